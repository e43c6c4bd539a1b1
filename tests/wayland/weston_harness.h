// Debian's weston, started and stopped by the test, in a runtime folder of its own: a headless
// compositor, and optionally a second weston nested in it whose outputs are windows there (the
// headless backend makes one output only).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class weston_run {
  public:
    weston_run();
    ~weston_run();
    weston_run(const weston_run&) = delete;
    weston_run& operator=(const weston_run&) = delete;

    // Starts a headless weston with the given options; false, with the log, when its socket did
    // not appear within 20 seconds.
    bool start_headless(const std::vector<std::string>& options);
    // Starts a weston nested in the headless one, with the given weston.ini text and options.
    bool start_nested(const std::string& config, const std::vector<std::string>& options);

    // Ends every weston started, the nested one first, within 10 seconds each (then killed).
    void stop();

    // The socket of the last weston started, as an absolute path.
    std::string socket() const;
    std::string log() const;

  private:
    bool start(const std::string& socket_name, std::vector<std::string> argv);

    std::string dir_;
    std::vector<pid_t> pids_;
    std::string last_socket_;
};
