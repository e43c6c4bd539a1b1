#include "socket/supervisor.h"

#include "socket/service.h"

#include <cstdlib>

win::event_t supervisor_event;
thread_t supervisor_thread;

namespace {

void supervisor_event_exit() {
    if (supervisor_event.valid.exchange(0) == 0)
        return;
    win::HANDLE handle = supervisor_event.handle.exchange(nullptr);
    win::SetEvent(handle);
    win::CloseHandle(handle);
}

void supervisor_thread_exit() {
    supervisor_thread.destroy();
}

// Registered before the console prepares itself, so that at exit the console is restored first
// and the supervisor is ended after it.
struct supervisor_exit_handlers {
    supervisor_exit_handlers() {
        std::atexit(supervisor_event_exit);
        std::atexit(supervisor_thread_exit);
    }
};
__attribute__((init_priority(200))) supervisor_exit_handlers g_supervisor_exit_handlers;

} // namespace

win::DWORD run_supervisor(void* slot_zero) {
    auto& slot = *static_cast<slot_t*>(slot_zero);
    int result = 0;
    do {
        if (supervisor_event.is_valid()) {
            result = supervisor_event.wait();
            if (!supervisor_event.is_valid())
                result = -1;
        } else {
            result = -1;
        }
    } while (slot.armed.load() && result == 0);
    supervisor_thread.release();
    return 0;
}
