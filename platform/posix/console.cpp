/*
 * Console calls over the three standard descriptors and the controlling terminal. The standard
 * handles are constant wrappers around descriptors 0 to 2; waiting on one polls for input, and
 * closing one does nothing. GetConsoleMode accepts only these, and only on a terminal. A console
 * window is reported while stdin or stdout is a terminal, until FreeConsole restores the terminal
 * mode and marks the console freed for good. _wfreopen turns console device names and ASCII paths
 * into narrow names for freopen.
 */
#include "platform/console.h"

#include "platform/last_error.h"
#include "platform/posix/kernel_object.h"
#include "platform/print.h"

#include <atomic>
#include <cerrno>
#include <cwchar>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace win {

namespace {

constexpr HWND k_console_window = 1;
constexpr DWORD k_error_access_denied = 5;
constexpr DWORD k_error_not_supported = 50;
constexpr DWORD k_error_invalid_parameter = 87;

class std_handle final : public kernel_object {
  public:
    explicit constexpr std_handle(int fd) : fd_(fd) {}

    // Signalled while there is something to read, as a file or pipe handle is.
    DWORD wait(DWORD milliseconds) override {
        // INFINITE becomes -1, so poll blocks; any other value is passed as the timeout in
        // milliseconds.
        pollfd watched{fd_, POLLIN, 0};
        int ready =
            ::poll(&watched, 1, milliseconds == INFINITE ? -1 : static_cast<int>(milliseconds));
        // Any returned event, hang-up at the end of a pipe included, counts as signalled, so the
        // next read sees the end of input.
        if (ready > 0)
            return WAIT_OBJECT_0;
        if (ready == 0)
            return WAIT_TIMEOUT;
        SetLastError(static_cast<DWORD>(errno));
        return WAIT_FAILED;
    }

    // The standard descriptors stay open for the life of the process.
    void close() override {}

    int fd() const { return fd_; }

  private:
    const int fd_;
};

// Used during static initialisation: all of it is constant-initialised.
constinit std_handle g_std_in{STDIN_FILENO};
constinit std_handle g_std_out{STDOUT_FILENO};
constinit std_handle g_std_err{STDERR_FILENO};

// Set once by FreeConsole and never cleared.
constinit std::atomic<bool> g_console_freed{false};

bool is_terminal(int fd) {
    return ::isatty(fd) == 1;
}

// Copies an ASCII text; false when it holds anything else or does not fit.
bool narrow_ascii(const wchar_t* text, char* out, size_t capacity) {
    // The check i + 1 >= capacity keeps room for the terminator: a capacity of 16 takes at most 15
    // characters.
    size_t i = 0;
    for (; text[i] != 0; ++i) {
        if (i + 1 >= capacity || text[i] > 0x7F)
            return false;
        out[i] = static_cast<char>(text[i]);
    }
    out[i] = 0;
    return true;
}

// The console device names a program may reopen its standard streams on.
const char* device_path(const wchar_t* path) {
    // Both console names open the controlling terminal.
    if (std::wcscmp(path, L"CONOUT$") == 0 || std::wcscmp(path, L"CONIN$") == 0)
        return "/dev/tty";
    if (std::wcscmp(path, L"NUL") == 0)
        return "/dev/null";
    return nullptr;
}

} // namespace

HANDLE GetStdHandle(DWORD which) {
    std_handle* handle = which == STD_INPUT_HANDLE    ? &g_std_in
                         : which == STD_OUTPUT_HANDLE ? &g_std_out
                         : which == STD_ERROR_HANDLE  ? &g_std_err
                                                      : nullptr;
    if (handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    // A closed standard descriptor gives null without setting the last error, as for a process
    // with no such handle.
    if (::fcntl(handle->fd(), F_GETFD) == -1)
        return nullptr;
    return static_cast<kernel_object*>(handle);
}

BOOL GetConsoleMode(HANDLE console, DWORD* mode) {
    // dynamic_cast turns away kernel objects that are not standard handles.
    auto* handle = dynamic_cast<std_handle*>(static_cast<kernel_object*>(console));
    if (handle == nullptr || mode == nullptr || !is_terminal(handle->fd())) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    *mode = 0;
    return 1;
}

HWND GetConsoleWindow() {
    if (g_console_freed.load(std::memory_order_acquire))
        return 0;
    // Any nonzero value stands for a console window; this one is a constant.
    return is_terminal(STDIN_FILENO) || is_terminal(STDOUT_FILENO) ? k_console_window : 0;
}

BOOL SetConsoleTitleW(const wchar_t* title) {
    if (GetConsoleWindow() == 0 || !is_terminal(STDOUT_FILENO)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The OSC 0 escape sequence, ended by BEL, sets the terminal window's title.
    wprint(std_stream::out, L"\x1b]0;%ls\a", title);
    return 1;
}

BOOL AllocConsole() {
    // A console is never created: access denied when one already exists, not supported otherwise.
    SetLastError(GetConsoleWindow() != 0 ? k_error_access_denied : k_error_not_supported);
    return 0;
}

BOOL FreeConsole() {
    if (GetConsoleWindow() == 0) {
        SetLastError(k_error_invalid_parameter);
        return 0;
    }
    console_restore_terminal();
    g_console_freed.store(true, std::memory_order_release);
    return 1;
}

FILE* _wfreopen(const wchar_t* path, const wchar_t* mode, FILE* stream) {
    char name[256];
    const char* file = device_path(path);
    if (file == nullptr) {
        if (!narrow_ascii(path, name, sizeof name)) {
            errno = EINVAL;
            return nullptr;
        }
        file = name;
    }
    char narrow_mode[16];
    if (!narrow_ascii(mode, narrow_mode, sizeof narrow_mode)) {
        errno = EINVAL;
        return nullptr;
    }
    char* kept = narrow_mode;
    // Drops every 't' (text mode), a letter freopen does not take: "rt" becomes "r".
    for (const char* c = narrow_mode; *c != 0; ++c) {
        if (*c != 't')
            *kept++ = *c;
    }
    *kept = 0;
    return std::freopen(file, narrow_mode, stream);
}

} // namespace win
