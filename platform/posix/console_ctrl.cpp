// Control events from signals: one thread receives them with sigwait and calls the handlers, so no
// handler ever runs inside a signal handler.
#include "platform/console.h"
#include "platform/last_error.h"

#include <csignal>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>

namespace win {

namespace {

constexpr DWORD k_error_invalid_parameter = 87;
// At most 8 handlers at once; adding a ninth fails with ERROR_NOT_ENOUGH_MEMORY.
constexpr int k_max_handlers = 8;

// Used during static initialisation: all of it is constant-initialised.
constinit std::mutex g_mutex;
constinit PHANDLER_ROUTINE g_handlers[k_max_handlers] = {};
constinit int g_handler_count = 0;
constinit bool g_receiving = false;

sigset_t ctrl_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGQUIT);
    sigaddset(&signals, SIGHUP);
    sigaddset(&signals, SIGTERM);
    return signals;
}

// SIGTERM, the only other signal received, becomes CTRL_SHUTDOWN_EVENT.
DWORD ctrl_type_of(int signal_number) {
    switch (signal_number) {
    case SIGINT:
        return CTRL_C_EVENT;
    case SIGQUIT:
        return CTRL_BREAK_EVENT;
    case SIGHUP:
        return CTRL_CLOSE_EVENT;
    }
    return CTRL_SHUTDOWN_EVENT;
}

bool run_handlers(DWORD ctrl_type) {
    // Copied under the lock and called without it, so a handler may add or remove handlers without
    // deadlocking.
    PHANDLER_ROUTINE handlers[k_max_handlers];
    int count = 0;
    {
        std::lock_guard lock(g_mutex);
        count = g_handler_count;
        for (int i = 0; i < count; ++i)
            handlers[i] = g_handlers[i];
    }
    // Newest handler first; the first to return TRUE stops the rest and keeps the process alive.
    for (int i = count - 1; i >= 0; --i) {
        if (handlers[i](ctrl_type))
            return true;
    }
    return false;
}

// What the signal does to a process that has no handlers for it.
void end_process_by(int signal_number) {
    console_restore_terminal();
    // Restores the default action and unblocks the signal in this thread only, so raise delivers
    // it here and the default action ends the process.
    std::signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal_number);
}

void receive_ctrl_signals() {
    const sigset_t signals = ctrl_signals();
    for (;;) {
        int signal_number = 0;
        if (sigwait(&signals, &signal_number) != 0)
            continue;
        if (!run_handlers(ctrl_type_of(signal_number)))
            end_process_by(signal_number);
    }
}

bool start_receiving_locked() {
    if (g_receiving)
        return true;
    const sigset_t signals = ctrl_signals();
    // The receiving thread inherits this mask, which sigwait needs: the signals must be blocked
    // where they are awaited.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    try {
        std::thread(receive_ctrl_signals).detach();
    } catch (const std::system_error&) {
        // Blocked signals that nobody receives would never end the process.
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        return false;
    }
    // Set only once the thread is running, so a failed start is tried again on the next call.
    g_receiving = true;
    return true;
}

} // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    if (handler == nullptr) {
        SetLastError(k_error_invalid_parameter);
        return 0;
    }
    std::lock_guard lock(g_mutex);
    // Receiving starts on the first call of either kind, removal included.
    if (!start_receiving_locked()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (add) {
        if (g_handler_count == k_max_handlers) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        g_handlers[g_handler_count++] = handler;
        return 1;
    }
    // Removes only the newest matching entry; an earlier duplicate stays registered.
    for (int i = g_handler_count - 1; i >= 0; --i) {
        if (g_handlers[i] != handler)
            continue;
        for (int j = i + 1; j < g_handler_count; ++j)
            g_handlers[j - 1] = g_handlers[j];
        --g_handler_count;
        return 1;
    }
    SetLastError(k_error_invalid_parameter);
    return 0;
}

} // namespace win
