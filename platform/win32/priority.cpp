/*
 * Passes the process priority class and the priority-boost switch straight to the kernel.
 */
#include "platform/priority.h"

#include <windows.h>

namespace win {

BOOL SetPriorityClass(HANDLE process, DWORD priority_class) {
    return ::SetPriorityClass(process, priority_class);
}

BOOL SetProcessPriorityBoost(HANDLE process, BOOL disable) {
    return ::SetProcessPriorityBoost(process, disable);
}

} // namespace win
