/*
 * A thread's state is read from its entries under /proc/self/task. stat tells whether the thread
 * sleeps and whether it still exists, and status holds its count of voluntary context switches.
 * The two waits poll these through wait_until.
 */
#include "tests/support/threads.h"

#include "tests/support/wait.h"

#include <fstream>
#include <unistd.h>

namespace {
std::string task_file(pid_t tid, const char* name) {
    return "/proc/self/task/" + std::to_string(tid) + "/" + name;
}
} // namespace

bool thread_sleeps(pid_t tid) {
    std::ifstream stat(task_file(tid, "stat"));
    std::string line;
    std::getline(stat, line);
    // The state letter follows ") " after the command name, which may itself hold parentheses, so
    // the last ')' is used.
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

bool thread_ended(pid_t tid) {
    // A thread counts as ended once its stat entry no longer exists.
    return access(task_file(tid, "stat").c_str(), F_OK) != 0;
}

uint64_t sleep_count(pid_t tid) {
    std::ifstream status(task_file(tid, "status"));
    std::string key;
    while (status >> key) {
        if (key == "voluntary_ctxt_switches:") {
            uint64_t count = 0;
            status >> count;
            return count;
        }
    }
    return 0;
}

::testing::AssertionResult wait_until_sleeping(const std::atomic<pid_t>& tid,
                                               const std::string& what, uint64_t after) {
    return wait_until(
        [&] {
            pid_t id = tid.load();
            // Requiring more than `after` voluntary switches lets a caller that read the count
            // earlier tell a new sleep from an old one.
            return id != 0 && sleep_count(id) > after && thread_sleeps(id);
        },
        what);
}

::testing::AssertionResult wait_until_ended(const std::atomic<pid_t>& tid,
                                            const std::string& what) {
    return wait_until(
        [&] {
            pid_t id = tid.load();
            return id != 0 && thread_ended(id);
        },
        what);
}
