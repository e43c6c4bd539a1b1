/*
 * Maps Windows process priority classes onto Linux nice values. Only the current process is
 * accepted, and every thread listed under /proc/self/task gets the nice value.
 */
#include "platform/priority.h"

#include "platform/last_error.h"
#include "platform/thread.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <sys/resource.h>

namespace win {

namespace {

// Raising priority, here any negative nice below the current one, needs privilege, so those
// classes can fail with EPERM or EACCES.
bool nice_of(DWORD priority_class, int& nice) {
    switch (priority_class) {
    case IDLE_PRIORITY_CLASS:
        nice = 19;
        return true;
    case BELOW_NORMAL_PRIORITY_CLASS:
        nice = 10;
        return true;
    case NORMAL_PRIORITY_CLASS:
        nice = 0;
        return true;
    case ABOVE_NORMAL_PRIORITY_CLASS:
        nice = -5;
        return true;
    case HIGH_PRIORITY_CLASS:
        nice = -10;
        return true;
    case REALTIME_PRIORITY_CLASS:
        nice = -20;
        return true;
    default:
        return false;
    }
}

} // namespace

// The nice value belongs to each thread on Linux, so every thread is set.
BOOL SetPriorityClass(HANDLE process, DWORD priority_class) {
    int nice = 0;
    if (process != GetCurrentProcess() || !nice_of(priority_class, nice)) {
        SetLastError(EINVAL);
        return 0;
    }
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        SetLastError(static_cast<DWORD>(errno));
        return 0;
    }
    int failure = 0;
    // The loop skips the "." and ".." entries and parses each remaining name as a thread id.
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        auto tid = static_cast<id_t>(std::strtoul(entry->d_name, nullptr, 10));
        // ESRCH means the thread exited after listing and is ignored. Otherwise the last failure
        // is reported, after all threads have been tried.
        if (setpriority(PRIO_PROCESS, tid, nice) != 0 && errno != ESRCH)
            failure = errno;
    }
    closedir(tasks);
    if (failure != 0) {
        SetLastError(static_cast<DWORD>(failure));
        return 0;
    }
    return 1;
}

// The boost flag is accepted and has no effect.
BOOL SetProcessPriorityBoost(HANDLE process, BOOL) {
    if (process != GetCurrentProcess()) {
        SetLastError(EINVAL);
        return 0;
    }
    return 1;
}

} // namespace win
