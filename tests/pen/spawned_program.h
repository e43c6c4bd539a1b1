// A copy of a small system program, placed under a folder of the test's choosing and run, so
// that a real process has the image path a test needs.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class spawned_program {
  public:
    // Copies `source` to <temporary folder>/<relative_path> and starts it with `arguments`.
    spawned_program(const std::string& source, const std::string& relative_path,
                    const std::vector<std::string>& arguments);
    ~spawned_program();
    spawned_program(const spawned_program&) = delete;
    spawned_program& operator=(const spawned_program&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& path() const { return path_; }
    // Ends the program and waits for it.
    void stop();

  private:
    std::string root_;
    std::string path_;
    pid_t pid_ = -1;
};
