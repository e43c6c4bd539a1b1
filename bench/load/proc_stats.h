#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

// User plus system CPU time of a whole process, from /proc/<pid>/stat, in nanoseconds (the
// kernel counts it in clock ticks, so the resolution is one tick); -1 when unreadable.
std::int64_t process_cpu_ns(pid_t pid);

// The same for one thread of this process, from /proc/self/task/<tid>/stat.
std::int64_t thread_cpu_ns(pid_t tid);

// What a process holds in memory, in KiB; -1 when unreadable. Resident counts every page mapped,
// shared library pages too; proportional divides each shared page among the processes that map
// it; private dirty is what this process alone has written.
struct memory_kib {
    long resident = -1;
    long proportional = -1;
    long private_dirty = -1;
};

// From /proc/<pid>/smaps_rollup.
memory_kib process_memory(pid_t pid);

// The 8-byte counter another process keeps in the file; -1 without a file or when unreadable.
std::int64_t read_counter(const std::string& path);

// Nanoseconds in one clock tick of the counters above.
std::int64_t clock_tick_ns();
