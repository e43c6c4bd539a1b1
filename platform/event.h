// Windows-style events, and the event flag pair (a handle plus a validity byte) that every part
// of the system keeps its events in.
#pragma once

#include <atomic>

#include "platform/handle.h"

namespace win {

// Unnamed event; null on failure (the last error tells why).
HANDLE CreateEventW(bool manual_reset, bool initial_state);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

struct event_t {
    std::atomic<HANDLE> handle{nullptr};
    std::atomic<uint8_t> valid{0};

    // 0, or the system error code when the event cannot be created (the pair stays invalid).
    int create(bool manual_reset, bool initial_state);
    // 0 when set; ERROR_INVALID_HANDLE when the pair is not valid.
    int set();
    // 0 when signalled (or abandoned), ERROR_WAIT_TIMEOUT_CODE (138) on a time-out, otherwise an
    // error code. A pair that is not valid is not waited on and fails at once.
    int wait(DWORD milliseconds = INFINITE);
    // Clears the byte, sets the event so that a blocked waiter wakes and sees it gone, then closes
    // and forgets the handle.
    void close();
    bool is_valid() const { return valid.load(std::memory_order_acquire) != 0; }
};

} // namespace win
