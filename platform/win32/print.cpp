// The console writers over the Windows C runtime, whose wide formats are the ones the log is
// written in. A console gets UTF-16 through WriteConsoleW, so every character shows as itself; a
// file or pipe gets UTF-8.
#include "platform/print.h"

#include <atomic>
#include <cstdio>
#include <io.h>
#include <windows.h>

namespace win {

namespace {

constexpr int k_line_chars = 2048;

std::atomic<int> g_fd_out{-1};
std::atomic<int> g_fd_err{-1};

HANDLE handle_of(std_stream stream) {
    int fd = stream == std_stream::err ? g_fd_err.load(std::memory_order_relaxed)
                                       : g_fd_out.load(std::memory_order_relaxed);
    if (fd >= 0)
        return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    return ::GetStdHandle(stream == std_stream::err ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

void write_bytes(HANDLE handle, const char* data, size_t size) {
    while (size > 0) {
        ::DWORD written = 0;
        if (!::WriteFile(handle, data, static_cast<::DWORD>(size), &written, nullptr) ||
            written == 0)
            return;
        data += written;
        size -= written;
    }
}

bool is_console(HANDLE handle) {
    ::DWORD mode = 0;
    return ::GetConsoleMode(handle, &mode) != 0;
}

void write_console(HANDLE handle, const wchar_t* text, int length) {
    ::DWORD written = 0;
    ::WriteConsoleW(handle, text, static_cast<::DWORD>(length), &written, nullptr);
}

// Narrow texts may carry colours (the QR code's), which a console draws only with its
// virtual-terminal processing on; every byte a peer chose reaches a text escaped.
void enable_escape_sequences(HANDLE handle) {
    ::DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode) != 0 && (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0)
        ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

void write_wide(std_stream stream, const wchar_t* text, int length) {
    HANDLE handle = handle_of(stream);
    if (is_console(handle))
        return write_console(handle, text, length);
    char bytes[k_line_chars * 3];
    int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text, length, bytes, sizeof bytes, nullptr, nullptr);
    write_bytes(handle, bytes, static_cast<size_t>(size));
}

// A text the formats could not hold whole is cut, never lost.
int formatted_length(int result, int capacity) {
    return result < 0 || result >= capacity ? capacity - 1 : result;
}

} // namespace

void vwprint(std_stream stream, const wchar_t* format, va_list args) {
    wchar_t line[k_line_chars];
    int length = formatted_length(::_vsnwprintf(line, k_line_chars, format, args), k_line_chars);
    line[length] = 0;
    write_wide(stream, line, length);
}

void nprint(std_stream stream, const char* format, ...) {
    char line[k_line_chars * 2];
    va_list args;
    va_start(args, format);
    int size = formatted_length(std::vsnprintf(line, sizeof line, format, args), sizeof line);
    va_end(args);
    HANDLE handle = handle_of(stream);
    if (!is_console(handle))
        return write_bytes(handle, line, static_cast<size_t>(size));
    enable_escape_sequences(handle);
    wchar_t wide[k_line_chars * 2];
    write_console(handle, wide,
                  ::MultiByteToWideChar(CP_UTF8, 0, line, size, wide, k_line_chars * 2));
}

const wchar_t* system_message(DWORD code) {
    thread_local wchar_t t_message[512];
    wchar_t* text = nullptr;
    ::DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (text == nullptr || length == 0) {
        t_message[0] = L'\n';
        t_message[1] = 0;
    } else {
        ::lstrcpynW(t_message, text, static_cast<int>(std::size(t_message)));
        ::LocalFree(text);
    }
    return t_message;
}

void set_print_fd(std_stream stream, int fd) {
    auto& target = stream == std_stream::err ? g_fd_err : g_fd_out;
    target.store(fd, std::memory_order_relaxed);
}

} // namespace win
