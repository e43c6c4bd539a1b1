/*
 * Reads CPU time and memory figures from Linux /proc files, and an 8-byte counter from a file. One
 * stat-parsing helper serves both the process and the thread CPU readers, turning clock ticks into
 * nanoseconds through clock_tick_ns. Every reader reports -1 when its source cannot be read.
 */
#include "proc_stats.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::int64_t stat_cpu_ns(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!std::getline(in, line))
        return -1;
    // The command name in parentheses may hold spaces; fields are counted after its ')'.
    auto close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Adding 2 skips the ") " after the name, so the first word read is field 3.
    std::istringstream fields(line.substr(close + 2));
    std::string skip;
    // Fields 3 to 13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i)
        fields >> skip;
    long long utime = 0;
    long long stime = 0;
    if (!(fields >> utime >> stime))
        return -1;
    // With 100 ticks per second a tick is 10,000,000 ns, so utime 150 plus stime 50 gives
    // 2,000,000,000 ns.
    return (utime + stime) * clock_tick_ns();
}

} // namespace

std::int64_t read_counter(const std::string& path) {
    if (path.empty())
        return -1;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::uint64_t value = 0;
    // pread reads from offset 0 whatever the file position is; a file shorter than 8 bytes gives a
    // short read and so -1.
    ssize_t n = ::pread(fd, &value, sizeof value, 0);
    ::close(fd);
    return n == sizeof value ? static_cast<std::int64_t>(value) : -1;
}

std::int64_t clock_tick_ns() {
    return 1'000'000'000 / sysconf(_SC_CLK_TCK);
}

std::int64_t process_cpu_ns(pid_t pid) {
    return stat_cpu_ns("/proc/" + std::to_string(pid) + "/stat");
}

std::int64_t thread_cpu_ns(pid_t tid) {
    return stat_cpu_ns("/proc/self/task/" + std::to_string(tid) + "/stat");
}

memory_kib process_memory(pid_t pid) {
    memory_kib m;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line)) {
        long kib = 0;
        // Each line is tried against the three patterns in turn; a field whose line never appears,
        // or a file that cannot be opened, stays at -1.
        if (std::sscanf(line.c_str(), "Rss: %ld kB", &kib) == 1)
            m.resident = kib;
        else if (std::sscanf(line.c_str(), "Pss: %ld kB", &kib) == 1)
            m.proportional = kib;
        else if (std::sscanf(line.c_str(), "Private_Dirty: %ld kB", &kib) == 1)
            m.private_dirty = kib;
    }
    return m;
}
