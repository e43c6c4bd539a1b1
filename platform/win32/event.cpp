// Kernel events and the handle calls that work on every kernel object.
#include "platform/event.h"

#include <windows.h>

namespace win {

HANDLE CreateEventW(bool manual_reset, bool initial_state) {
    return ::CreateEventW(nullptr, manual_reset, initial_state, nullptr);
}

BOOL SetEvent(HANDLE event) {
    return ::SetEvent(event);
}

BOOL ResetEvent(HANDLE event) {
    return ::ResetEvent(event);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return ::WaitForSingleObject(handle, milliseconds);
}

BOOL CloseHandle(HANDLE handle) {
    return ::CloseHandle(handle);
}

} // namespace win
