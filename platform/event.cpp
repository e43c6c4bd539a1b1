// The event flag pair over whichever events the system has.
#include "platform/event.h"

#include "platform/last_error.h"

namespace win {

int event_t::create(bool manual_reset, bool initial_state) {
    HANDLE created = CreateEventW(manual_reset, initial_state);
    if (created == nullptr)
        return static_cast<int>(GetLastError());
    handle.store(created, std::memory_order_release);
    valid.store(1, std::memory_order_release);
    return 0;
}

int event_t::set() {
    if (!is_valid())
        return ERROR_INVALID_HANDLE;
    HANDLE current = handle.load(std::memory_order_acquire);
    return SetEvent(current) ? 0 : static_cast<int>(GetLastError());
}

int event_t::wait(DWORD milliseconds) {
    if (!is_valid())
        return ERROR_INVALID_HANDLE;
    HANDLE current = handle.load(std::memory_order_acquire);
    DWORD result = WaitForSingleObject(current, milliseconds);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
        return 0;
    if (result == WAIT_TIMEOUT)
        return ERROR_WAIT_TIMEOUT_CODE;
    return static_cast<int>(GetLastError());
}

void event_t::close() {
    valid.store(0, std::memory_order_release);
    HANDLE current = handle.exchange(nullptr, std::memory_order_acq_rel);
    if (current == nullptr)
        return;
    SetEvent(current);
    CloseHandle(current);
}

} // namespace win
