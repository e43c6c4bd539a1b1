// Console input on a terminal: raw mode while a wait watches it, keys decoded into records, and
// the terminal's own mode put back on every way out of the process.
#include "platform/console.h"
#include "platform/console_keys.h"
#include "platform/last_error.h"
#include "platform/thread.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace win {

namespace {

constexpr DWORD k_error_handle_eof = 38;
constexpr DWORD k_error_invalid_parameter = 87;
// How long the rest of an escape sequence may take to follow its Esc byte; a terminal sends a
// sequence in one go, a person cannot type the next key this fast.
constexpr int k_escape_interval_ms = 50;

// The terminal's mode from before raw mode; put back by console_restore_terminal.
constinit termios g_saved_mode{};
constinit std::atomic<bool> g_raw{false};

// Bytes read from the terminal and not yet handed out as keys. Console preparation uses it during
// static initialisation, so it must be ready before any of that runs.
struct pending_input {
    std::mutex mutex;
    unsigned char bytes[256] = {};
    size_t begin = 0;
    size_t end = 0;
};
constinit pending_input g_input;

// A terminal the process may read: not one of whose background jobs the process is part of
// (reading or changing the mode there would stop the process).
bool is_console_input(HANDLE handle) {
    if (handle == nullptr || handle != GetStdHandle(STD_INPUT_HANDLE))
        return false;
    if (::isatty(STDIN_FILENO) != 1)
        return false;
    pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
    return foreground == -1 || foreground == ::getpgrp();
}

constexpr int k_fatal_signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constinit struct sigaction g_previous_actions[std::size(k_fatal_signals)] = {};

void restore_before_fatal_signal(int signal_number, siginfo_t* info, void*) {
    console_restore_terminal();
    for (size_t i = 0; i < std::size(k_fatal_signals); ++i) {
        if (k_fatal_signals[i] == signal_number)
            sigaction(signal_number, &g_previous_actions[i], nullptr);
    }
    // A fault happens again when the handler returns and then meets the previous action; a signal
    // that was sent (abort, kill) has to be sent again.
    if (info->si_code <= 0)
        raise(signal_number);
}

void restore_on_abnormal_exit() {
    register_process_detach(console_restore_terminal);
    struct sigaction action {};
    action.sa_sigaction = restore_before_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(k_fatal_signals); ++i)
        sigaction(k_fatal_signals[i], &action, &g_previous_actions[i]);
}

bool enter_raw_mode() {
    if (g_raw.load(std::memory_order_acquire))
        return true;
    termios mode;
    if (::tcgetattr(STDIN_FILENO, &mode) != 0)
        return false;
    g_saved_mode = mode;
    // Keys are neither echoed nor gathered into lines. Ctrl+C and Ctrl+\ (quit) keep raising their
    // signals; Ctrl+Z must not stop a process that holds the terminal in raw mode. Output
    // processing stays as it is, so log lines still end where they should.
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    mode.c_cc[VSUSP] = _POSIX_VDISABLE;
    static std::once_flag restore_installed;
    std::call_once(restore_installed, restore_on_abnormal_exit);
    g_raw.store(true, std::memory_order_release);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) {
        g_raw.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

// Reads what the terminal has (waiting for one byte at least) behind the pending bytes; false at
// the end of input, on an error (last error set) or when there is no room.
bool read_more_locked() {
    if (g_input.begin > 0) {
        std::memmove(g_input.bytes, g_input.bytes + g_input.begin, g_input.end - g_input.begin);
        g_input.end -= g_input.begin;
        g_input.begin = 0;
    }
    if (g_input.end == sizeof g_input.bytes)
        return false;
    for (;;) {
        ssize_t got =
            ::read(STDIN_FILENO, g_input.bytes + g_input.end, sizeof g_input.bytes - g_input.end);
        if (got > 0) {
            g_input.end += static_cast<size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR)
            continue;
        SetLastError(got == 0 ? k_error_handle_eof : static_cast<DWORD>(errno));
        return false;
    }
}

bool more_arrives_within(int milliseconds) {
    pollfd watched{STDIN_FILENO, POLLIN, 0};
    return ::poll(&watched, 1, milliseconds) > 0;
}

bool input_pending() {
    std::lock_guard lock(g_input.mutex);
    return g_input.begin < g_input.end;
}

struct console_wait {
    WAITORTIMERCALLBACK callback;
    void* context;
    ULONG milliseconds;
    bool watches_terminal;
    int wake_fd;
    std::thread thread;
};

void run_wait(console_wait* wait) {
    const int timeout = wait->milliseconds == INFINITE ? -1 : static_cast<int>(wait->milliseconds);
    for (;;) {
        pollfd watched[2] = {{wait->wake_fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const nfds_t count = wait->watches_terminal ? 2 : 1;
        const bool pending = wait->watches_terminal && input_pending();
        int ready = ::poll(watched, count, pending ? 0 : timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[0].revents != 0)
            return;
        if (count == 2 && (watched[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            return; // the terminal is gone; its hang-up comes as a control event
        const bool keys = pending || (count == 2 && (watched[1].revents & POLLIN) != 0);
        wait->callback(wait->context, keys ? 0 : 1);
    }
}

} // namespace

void console_restore_terminal() {
    if (!g_raw.exchange(false, std::memory_order_acq_rel))
        return;
    int saved_errno = errno;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_mode);
    errno = saved_errno;
}

BOOL ReadConsoleInputW(HANDLE input, INPUT_RECORD* buffer, DWORD length, DWORD* read) {
    *read = 0;
    if (!is_console_input(input)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard lock(g_input.mutex);
    if (g_input.begin == g_input.end && !read_more_locked())
        return 0;
    DWORD count = 0;
    while (count < length && g_input.begin < g_input.end) {
        KEY_EVENT_RECORD key;
        const unsigned char* next = g_input.bytes + g_input.begin;
        size_t taken = decode_terminal_key(next, g_input.end - g_input.begin, false, &key);
        if (taken == 0) {
            if (more_arrives_within(k_escape_interval_ms) && read_more_locked())
                continue;
            next = g_input.bytes + g_input.begin;
            taken = decode_terminal_key(next, g_input.end - g_input.begin, true, &key);
        }
        g_input.begin += taken;
        buffer[count].EventType = KEY_EVENT;
        buffer[count].Event.KeyEvent = key;
        ++count;
    }
    *read = count;
    return 1;
}

BOOL FlushConsoleInputBuffer(HANDLE input) {
    if (!is_console_input(input)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::lock_guard lock(g_input.mutex);
    g_input.begin = 0;
    g_input.end = 0;
    ::tcflush(STDIN_FILENO, TCIFLUSH);
    return 1;
}

BOOL RegisterWaitForSingleObject(HANDLE* wait, HANDLE object, WAITORTIMERCALLBACK callback,
                                 void* context, ULONG milliseconds, ULONG) {
    if (wait == nullptr || callback == nullptr) {
        SetLastError(k_error_invalid_parameter);
        return 0;
    }
    if (object == nullptr || object != GetStdHandle(STD_INPUT_HANDLE)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    int wake_fd = ::eventfd(0, EFD_CLOEXEC);
    if (wake_fd < 0) {
        SetLastError(static_cast<DWORD>(errno));
        return 0;
    }
    auto* registered = new console_wait{
        callback, context, milliseconds, is_console_input(object) && enter_raw_mode(), wake_fd, {}};
    try {
        registered->thread = std::thread(run_wait, registered);
    } catch (const std::system_error&) {
        if (registered->watches_terminal)
            console_restore_terminal();
        ::close(wake_fd);
        delete registered;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    *wait = registered;
    return 1;
}

BOOL UnregisterWaitEx(HANDLE wait, HANDLE completion_event) {
    if (wait == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (completion_event != INVALID_HANDLE_VALUE) {
        SetLastError(k_error_invalid_parameter);
        return 0;
    }
    auto* registered = static_cast<console_wait*>(wait);
    const uint64_t one = 1;
    while (::write(registered->wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    registered->thread.join();
    ::close(registered->wake_fd);
    if (registered->watches_terminal)
        console_restore_terminal();
    delete registered;
    return 1;
}

} // namespace win
