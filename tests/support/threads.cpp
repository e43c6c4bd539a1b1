#include "tests/support/threads.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {
std::string task_file(pid_t tid, const char* name) {
    return "/proc/self/task/" + std::to_string(tid) + "/" + name;
}
} // namespace

bool thread_sleeps(pid_t tid) {
    std::ifstream stat(task_file(tid, "stat"));
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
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

bool wait_until_sleeping(pid_t tid, uint64_t after) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (tid != 0 && sleep_count(tid) > after && thread_sleeps(tid))
            return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}
