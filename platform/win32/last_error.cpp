/*
 * Forwards the thread's last-error code to and from the kernel.
 */
#include "platform/last_error.h"

#include <windows.h>

namespace win {

DWORD GetLastError() {
    return ::GetLastError();
}

void SetLastError(DWORD code) {
    ::SetLastError(code);
}

} // namespace win
