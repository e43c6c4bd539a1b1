// Process priority as Windows classes it, over the threads' nice values.
#pragma once

#include "platform/win_types.h"

namespace win {

constexpr DWORD IDLE_PRIORITY_CLASS = 0x40;
constexpr DWORD BELOW_NORMAL_PRIORITY_CLASS = 0x4000;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x20;
constexpr DWORD ABOVE_NORMAL_PRIORITY_CLASS = 0x8000;
constexpr DWORD HIGH_PRIORITY_CLASS = 0x80;
constexpr DWORD REALTIME_PRIORITY_CLASS = 0x100;

// Gives every thread of the process the nice value of the class (high: -10); threads started
// later inherit it from their creator. Fails (last error EPERM) where raising is not allowed.
BOOL SetPriorityClass(HANDLE process, DWORD priority_class);
// The Linux scheduler has no priority boost to turn off: succeeds and changes nothing.
BOOL SetProcessPriorityBoost(HANDLE process, BOOL disable);

} // namespace win
