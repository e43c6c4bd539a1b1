// What stands behind a HANDLE here: events, threads, tokens and process records share one base,
// so WaitForSingleObject and CloseHandle work on any of them, as on Windows.
#pragma once

#include "platform/win_types.h"

namespace win {

class event_object;

struct kernel_object {
    virtual ~kernel_object() = default;
    // WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (with the last error set).
    virtual DWORD wait(DWORD milliseconds) = 0;
    // Gives the handle up. An object may outlive its handle while a waiter still sleeps on it.
    virtual void close() = 0;
    // The event behind the handle, or null: asked on every set, so a plain virtual call.
    virtual event_object* as_event() { return nullptr; }
};

} // namespace win
