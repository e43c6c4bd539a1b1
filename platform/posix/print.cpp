/*
 * Prints Windows-style wide formats to POSIX descriptors. vwprint rewrites the format into a fixed
 * stack buffer as a glibc narrow format, vnprint formats it into a stack buffer or, when longer, a
 * heap one, and write_whole writes all of it to the descriptor chosen for the stream. set_print_fd
 * redirects either stream. system_message returns text for a code from its Winsock table or from
 * strerror_r, in a per-thread buffer.
 */
#include "platform/print.h"

#include "platform/last_error.h"
#include "platform/utf8.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <unistd.h>

namespace win {

namespace {

// Descriptors per stream, starting as standard output and standard error.
std::atomic<int> g_fd_out{1};
std::atomic<int> g_fd_err{2};

int fd_of(std_stream stream) {
    return stream == std_stream::err ? g_fd_err.load(std::memory_order_relaxed)
                                     : g_fd_out.load(std::memory_order_relaxed);
}

void write_whole(std_stream stream, const char* data, size_t size) {
    int fd = fd_of(stream);
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            // A signal interrupting write is retried; any other error drops the rest of the text
            // silently.
            if (errno == EINTR)
                continue;
            return;
        }
        // Partial writes continue from where the kernel stopped.
        data += written;
        size -= static_cast<size_t>(written);
    }
}

// A format rewritten on the stack: log calls allocate nothing.
class format_buffer {
  public:
    void push_back(char c) {
        // The last byte is kept for the terminator, so text past 1023 bytes is dropped.
        if (size_ + 1 < sizeof data_)
            data_[size_++] = c;
        data_[size_] = 0;
    }
    format_buffer& operator+=(const char* text) {
        while (*text != 0)
            push_back(*text++);
        return *this;
    }
    const char* c_str() const { return data_; }

  private:
    char data_[1024] = {};
    size_t size_ = 0;
};

void append_utf8(format_buffer& out, wchar_t c) {
    char bytes[4];
    int count = utf8_encode(static_cast<uint32_t>(c), bytes);
    for (int i = 0; i < count; ++i)
        out.push_back(bytes[i]);
}

// Rewrites a Windows-style wide format as a glibc narrow format.
void translate_format(const wchar_t* format, format_buffer& out) {
    for (const wchar_t* p = format; *p != 0; ++p) {
        if (*p != L'%') {
            append_utf8(out, *p);
            continue;
        }
        out.push_back('%');
        ++p;
        // Flags, width and precision, including '*', are copied unchanged.
        while (*p != 0 && std::wcschr(L"-+ #0123456789.*", *p) != nullptr)
            out.push_back(static_cast<char>(*p++));
        bool narrow = false;
        bool wide = false;
        // In a Windows wide format, 'h' makes %s and %c narrow, so the 'h' is consumed and no 'l'
        // is added later.
        if (*p == L'h' && (p[1] == L's' || p[1] == L'S' || p[1] == L'c')) {
            narrow = true;
            ++p;
        } else if (*p == L'l' && (p[1] == L's' || p[1] == L'c')) {
            wide = true;
            ++p;
        } else if (*p == L'I') {
            ++p;
            if (p[0] == L'6' && p[1] == L'4') {
                out += "ll";
                p += 2;
            } else if (p[0] == L'3' && p[1] == L'2') {
                p += 2;
            } else {
                out.push_back('z');
            }
        } else {
            // Other length modifiers mean the same in glibc and are copied.
            while (*p == L'h' || *p == L'l' || *p == L'z' || *p == L'j' || *p == L't')
                out.push_back(static_cast<char>(*p++));
        }
        // A format ending inside a conversion stops here.
        if (*p == 0)
            break;
        // Windows wide printf takes wide arguments for %s and %c, so they become %ls and %lc
        // unless 'h' came first. For example, "%5s" becomes "%5ls" and "%5hs" becomes "%5s".
        if (*p == L's' || *p == L'c') {
            if (!narrow || wide)
                out.push_back('l');
            out.push_back(static_cast<char>(*p));
        } else if (*p == L'S') {
            out += "s"; // %S is the other width: a narrow text in a wide format
        } else {
            // The conversion letter, or the second '%' of "%%", is copied.
            append_utf8(out, *p);
        }
    }
}

void vnprint(std_stream stream, const char* format, va_list args) {
    char local[2048];
    va_list copy;
    // The first vsnprintf consumes its list, so it gets a copy and the original is kept for the
    // second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(local, sizeof local, format, copy);
    va_end(copy);
    if (n < 0)
        return;
    // n excludes the terminator, so a text of 2048 bytes or more is formatted again into a heap
    // buffer of n + 1.
    if (static_cast<size_t>(n) < sizeof local) {
        write_whole(stream, local, static_cast<size_t>(n));
        return;
    }
    std::unique_ptr<char[]> big(new char[static_cast<size_t>(n) + 1]);
    std::vsnprintf(big.get(), static_cast<size_t>(n) + 1, format, args);
    write_whole(stream, big.get(), static_cast<size_t>(n));
}

struct winsock_text {
    int code;
    const wchar_t* text;
};

// Looked up by code before strerror_r, so these codes get Windows texts. ERROR_NOT_ALL_ASSIGNED is
// here because AdjustTokenPrivileges reports it.
constexpr winsock_text k_winsock_texts[] = {
    {WSAEINTR, L"A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {WSAEBADF, L"The file handle supplied is not valid."},
    {WSAEACCES, L"An attempt was made to access a socket in a way forbidden by its access "
                L"permissions."},
    {WSAEFAULT, L"The system detected an invalid pointer address in attempting to use a pointer "
                L"argument in a call."},
    {WSAEINVAL, L"An invalid argument was supplied."},
    {WSAEMFILE, L"Too many open sockets."},
    {WSAEWOULDBLOCK, L"A non-blocking socket operation could not be completed immediately."},
    {WSAEINPROGRESS, L"A blocking operation is currently executing."},
    {WSAEALREADY, L"An operation was attempted on a non-blocking socket that already had an "
                  L"operation in progress."},
    {WSAENOTSOCK, L"An operation was attempted on something that is not a socket."},
    {WSAEDESTADDRREQ, L"A required address was omitted from an operation on a socket."},
    {WSAEMSGSIZE, L"A message sent on a datagram socket was larger than the internal message "
                  L"buffer or some other network limit."},
    {WSAEPROTOTYPE, L"A protocol was specified in the socket function call that does not support "
                    L"the semantics of the socket type requested."},
    {WSAENOPROTOOPT, L"An unknown, invalid, or unsupported option or level was specified in a "
                     L"getsockopt or setsockopt call."},
    {WSAEPROTONOSUPPORT, L"The requested protocol has not been configured into the system, or no "
                         L"implementation for it exists."},
    {WSAESOCKTNOSUPPORT, L"The support for the specified socket type does not exist in this "
                         L"address family."},
    {WSAEOPNOTSUPP, L"The attempted operation is not supported for the type of object "
                    L"referenced."},
    {WSAEAFNOSUPPORT, L"An address incompatible with the requested protocol was used."},
    {WSAEADDRINUSE, L"Only one usage of each socket address (protocol/network address/port) is "
                    L"normally permitted."},
    {WSAEADDRNOTAVAIL, L"The requested address is not valid in its context."},
    {WSAENETDOWN, L"A socket operation encountered a dead network."},
    {WSAENETUNREACH, L"A socket operation was attempted to an unreachable network."},
    {WSAENETRESET, L"The connection has been broken due to keep-alive activity detecting a "
                   L"failure while the operation was in progress."},
    {WSAECONNABORTED, L"An established connection was aborted by the software in your host "
                      L"machine."},
    {WSAECONNRESET, L"An existing connection was forcibly closed by the remote host."},
    {WSAENOBUFS, L"An operation on a socket could not be performed because the system lacked "
                 L"sufficient buffer space or because a queue was full."},
    {WSAEISCONN, L"A connect request was made on an already connected socket."},
    {WSAENOTCONN, L"A request to send or receive data was disallowed because the socket is not "
                  L"connected and (when sending on a datagram socket using a sendto call) no "
                  L"address was supplied."},
    {WSAESHUTDOWN, L"A request to send or receive data was disallowed because the socket had "
                   L"already been shut down in that direction with a previous shutdown call."},
    {WSAETIMEDOUT, L"A connection attempt failed because the connected party did not properly "
                   L"respond after a period of time, or established connection failed because "
                   L"connected host has failed to respond."},
    {WSAECONNREFUSED, L"No connection could be made because the target machine actively refused "
                      L"it."},
    {WSAEHOSTUNREACH, L"A socket operation was attempted to an unreachable host."},
    {static_cast<int>(ERROR_NOT_ALL_ASSIGNED),
     L"Not all privileges or groups referenced are assigned to the caller."},
};

// Per-thread, so the returned text stays valid until the same thread calls system_message again.
thread_local wchar_t t_message[512];

} // namespace

void vwprint(std_stream stream, const wchar_t* format, va_list args) {
    format_buffer narrow;
    translate_format(format, narrow);
    vnprint(stream, narrow.c_str(), args);
}

void nprint(std_stream stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vnprint(stream, format, args);
    va_end(args);
}

const wchar_t* system_message(DWORD code) {
    for (const winsock_text& entry : k_winsock_texts) {
        if (static_cast<DWORD>(entry.code) == code) {
            // Texts longer than the buffer are cut short, and the newline matches the strerror_r
            // path.
            std::swprintf(t_message, std::size(t_message), L"%ls\n", entry.text);
            return t_message;
        }
    }
    char text[256];
    // The GNU strerror_r returns a pointer that may be its own static string rather than text.
    const char* c_text = strerror_r(static_cast<int>(code), text, sizeof text);
    size_t i = 0;
    // i + 2 leaves room for the newline and the terminator.
    for (; c_text[i] != 0 && i + 2 < std::size(t_message); ++i)
        t_message[i] = static_cast<unsigned char>(c_text[i]);
    t_message[i++] = L'\n';
    t_message[i] = 0;
    return t_message;
}

void set_print_fd(std_stream stream, int fd) {
    auto& target = stream == std_stream::err ? g_fd_err : g_fd_out;
    // A negative fd restores the descriptor numbered by the stream's enumerator value.
    target.store(fd < 0 ? static_cast<int>(stream) : fd, std::memory_order_relaxed);
}

} // namespace win
