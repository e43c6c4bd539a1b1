/*
 * Gives a test a live process whose executable sits at a chosen relative path inside a fresh
 * temporary folder. The constructor copies the file and spawns it, stop kills and reaps it, and
 * the destructor stops it before removing the whole folder.
 */
#include "tests/pen/spawned_program.h"

#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <vector>

extern char** environ;

spawned_program::spawned_program(const std::string& source, const std::string& relative_path,
                                 const std::vector<std::string>& arguments) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kt-prog-XXXXXX").string();
    // mkdtemp fills in the trailing XXXXXX in place, so afterwards pattern names the folder it
    // created.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp");
    root_ = pattern;
    std::filesystem::path target = std::filesystem::path(root_) / relative_path;
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(source, target);
    path_ = target.string();
    std::vector<char*> argv{path_.data()};
    // argv needs writable char pointers, so it points into these local copies, which outlive the
    // posix_spawn call.
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // posix_spawn returns an error number rather than setting errno, so only nonzero is tested.
    if (posix_spawn(&pid_, path_.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("posix_spawn " + path_);
}

spawned_program::~spawned_program() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void spawned_program::stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    // Resetting to -1 makes a later stop, such as the destructor's, return at once.
    pid_ = -1;
}
