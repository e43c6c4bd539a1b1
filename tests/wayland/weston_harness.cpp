/*
 * Runs weston processes for the tests, each inside a private temporary runtime folder that the
 * constructor makes and the destructor removes. start spawns weston with a filtered environment
 * and sends its stdout and stderr to a log file named after its socket. It then polls until the
 * socket appears or the process exits. Pids are kept in start order, so stop can end them newest
 * first, escalating from SIGTERM to SIGKILL and reaping each one. log concatenates both log files
 * for failure messages.
 */
#include "tests/wayland/weston_harness.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The start deadline is polled every 20 ms; the stop deadline applies to each process in turn.
constexpr auto k_start_deadline = std::chrono::seconds(20);
constexpr auto k_stop_deadline = std::chrono::seconds(10);

// weston's environment: the test's own, with the runtime folder replaced and no compositor or X
// display of the machine's.
std::vector<std::string> environment_for(const std::string& runtime_dir) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        // rfind with position 0 is a prefix test: this drops XDG_RUNTIME_DIR, every WAYLAND_
        // variable and DISPLAY, so neither weston can reach the machine's own compositor or X
        // server.
        if (text.rfind("XDG_RUNTIME_DIR=", 0) == 0 || text.rfind("WAYLAND_", 0) == 0 ||
            text.rfind("DISPLAY=", 0) == 0)
            continue;
        result.emplace_back(text);
    }
    // Wayland resolves a relative socket name such as "headless" inside XDG_RUNTIME_DIR, so
    // pointing it at dir_ lets the nested weston find the headless one's socket there.
    result.push_back("XDG_RUNTIME_DIR=" + runtime_dir);
    return result;
}

// The char pointers point into texts, so they stay valid only while that vector lives unchanged;
// start keeps both vectors in scope across the spawn.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

bool reaped_within(pid_t pid, std::chrono::seconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        // WNOHANG returns 0 while the child still runs; only a return equal to pid means it has
        // exited and been reaped.
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

weston_run::weston_run() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kt-weston-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why it gets the string's own buffer; on
    // failure the constructor throws, and no destructor runs.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp");
    dir_ = pattern;
}

weston_run::~weston_run() {
    // Weston is stopped before its folder is removed, since its sockets and logs live in it.
    stop();
    std::filesystem::remove_all(dir_);
}

void weston_run::stop() {
    // The nested weston first: it is a client of the other.
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
        kill(*it, SIGTERM);
        if (!reaped_within(*it, k_stop_deadline)) {
            kill(*it, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends, and the child is reaped rather
            // than left behind.
            waitpid(*it, nullptr, 0);
        }
    }
    pids_.clear();
}

bool weston_run::start_headless(const std::vector<std::string>& options) {
    // --no-config keeps any weston.ini on the machine from changing the outputs the tests expect.
    std::vector<std::string> argv{"weston", "--backend=headless-backend.so", "--no-config"};
    argv.insert(argv.end(), options.begin(), options.end());
    return start("headless", argv);
}

bool weston_run::start_nested(const std::string& config, const std::vector<std::string>& options) {
    std::string config_path = dir_ + "/nested.ini";
    // The temporary stream is flushed and closed at the end of this statement, before weston is
    // spawned and reads the file.
    std::ofstream(config_path) << config;
    std::vector<std::string> argv{"weston", "--backend=wayland-backend.so",
                                  "--config=" + config_path, "--display=headless", "--use-pixman"};
    argv.insert(argv.end(), options.begin(), options.end());
    return start("nested", argv);
}

bool weston_run::start(const std::string& socket_name, std::vector<std::string> argv) {
    // The socket name is relative, so weston creates it in dir_, its XDG_RUNTIME_DIR; that is why
    // last_socket_ is dir_ plus the name.
    argv.push_back("--socket=" + socket_name);
    std::vector<std::string> environment = environment_for(dir_);
    std::vector<char*> argv_pointers = pointers(argv);
    std::vector<char*> environment_pointers = pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string output = dir_ + "/" + socket_name + ".out";
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // File actions run in order: stdout is opened on the log file first, and stderr is then made a
    // copy of it, so both streams go to the same file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int result = posix_spawnp(&pid, "weston", &actions, nullptr, argv_pointers.data(),
                              environment_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // If the spawn fails, nothing has been added to pids_, so stop has nothing to signal.
    if (result != 0)
        return false;
    pids_.push_back(pid);
    last_socket_ = dir_ + "/" + socket_name;
    auto deadline = std::chrono::steady_clock::now() + k_start_deadline;
    while (std::chrono::steady_clock::now() < deadline) {
        struct stat info;
        if (stat(last_socket_.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            return true;
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            // A weston that exited before making its socket has been reaped by this call, so it is
            // dropped from pids_ and stop never signals its pid.
            pids_.pop_back();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // On timeout the still-running weston stays in pids_, and stop or the destructor ends it.
    return false;
}

std::string weston_run::socket() const {
    return last_socket_;
}

std::string weston_run::log() const {
    std::ostringstream text;
    for (const char* name : {"headless", "nested"}) {
        std::ifstream file(dir_ + "/" + name + ".out");
        // A log that does not exist, such as "nested" when only the headless weston ran, is
        // skipped.
        if (file)
            text << "--- weston " << name << "\n" << file.rdbuf();
    }
    return text.str();
}
