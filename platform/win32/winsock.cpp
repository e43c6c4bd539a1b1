// Winsock 2.2 itself: the interface already numbers options, levels and errors as Windows does.
#include "platform/winsock.h"

#include <winsock2.h>

namespace win {

namespace {

::SOCKET native(SOCKET so) {
    return static_cast<::SOCKET>(so);
}

// A blocking call cancelled by a shutdown is an interrupted call, as Winsock names it.
int interrupted_if_cancelled(int result) {
    if (result == SOCKET_ERROR && ::WSAGetLastError() == WSA_OPERATION_ABORTED)
        ::WSASetLastError(WSAEINTR);
    return result;
}

} // namespace

int WSAStartup(uint16_t version_requested, wsadata_t* data) {
    if (data == nullptr)
        return WSAEFAULT;
    ::WSADATA native_data{};
    int result = ::WSAStartup(version_requested, &native_data);
    if (result == 0) {
        data->wVersion = native_data.wVersion;
        data->wHighVersion = native_data.wHighVersion;
    }
    return result;
}

int WSACleanup() {
    return ::WSACleanup();
}

int WSAGetLastError() {
    return ::WSAGetLastError();
}

void WSASetLastError(int code) {
    ::WSASetLastError(code);
}

SOCKET socket(int family, int type, int protocol) {
    // The kernel's INVALID_SOCKET (all bits set) is the interface's -1.
    return static_cast<SOCKET>(::socket(family, type, protocol));
}

int setsockopt(SOCKET so, int level, int option, const void* value, int size) {
    return ::setsockopt(native(so), level, option, static_cast<const char*>(value), size);
}

int bind(SOCKET so, const sockaddr_in_t* address, int size) {
    return ::bind(native(so), reinterpret_cast<const ::sockaddr*>(address), size);
}

int connect(SOCKET so, const sockaddr_in_t* address, int size) {
    return ::connect(native(so), reinterpret_cast<const ::sockaddr*>(address), size);
}

int getsockname(SOCKET so, sockaddr_in_t* address, int* size) {
    return ::getsockname(native(so), reinterpret_cast<::sockaddr*>(address), size);
}

int listen(SOCKET so, int backlog) {
    return ::listen(native(so), backlog);
}

SOCKET accept(SOCKET so, sockaddr_in_t* address, int* size) {
    for (;;) {
        auto taken =
            static_cast<SOCKET>(::accept(native(so), reinterpret_cast<::sockaddr*>(address), size));
        // Every thread blocked in accept may be woken for one connection; those that find it
        // taken by another are told it would block, though the listener blocks: they wait on.
        if (taken != INVALID_SOCKET || ::WSAGetLastError() != WSAEWOULDBLOCK)
            return taken;
    }
}

int recv(SOCKET so, char* buffer, int size, int flags) {
    int result = interrupted_if_cancelled(::recv(native(so), buffer, size, flags));
    // After this side's shutdown the stream has ended, as for a peer that closed.
    if (result == SOCKET_ERROR && ::WSAGetLastError() == WSAESHUTDOWN) {
        ::WSASetLastError(0);
        return 0;
    }
    return result;
}

int send(SOCKET so, const char* buffer, int size, int flags) {
    return interrupted_if_cancelled(::send(native(so), buffer, size, flags));
}

// Winsock has no per-call way not to wait, and making the socket non-blocking would change the
// receive another thread is waiting in; a socket that reports room takes a small send at once.
int send_if_room(SOCKET so, const char* buffer, int size) {
    ::WSAPOLLFD watched{native(so), POLLWRNORM, 0};
    int ready = ::WSAPoll(&watched, 1, 0);
    if (ready == SOCKET_ERROR)
        return SOCKET_ERROR;
    if (ready == 0 || (watched.revents & POLLWRNORM) == 0) {
        ::WSASetLastError(WSAEWOULDBLOCK);
        return SOCKET_ERROR;
    }
    return send(so, buffer, size, 0);
}

// The system counts on a shutdown to end every call still blocked on the socket in other threads;
// Winsock may leave them waiting (Wine's does), so they are cancelled.
int shutdown(SOCKET so, int how) {
    int result = ::shutdown(native(so), how);
    int error = ::WSAGetLastError();
    ::CancelIoEx(reinterpret_cast<::HANDLE>(native(so)), nullptr);
    ::WSASetLastError(error);
    return result;
}

int WSAPoll(WSAPOLLFD* sockets, uint32_t count, int timeout) {
    constexpr uint32_t k_most = 64;
    if (sockets == nullptr || count > k_most) {
        ::WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    // The event bits are Windows' own; only the socket's width differs from the kernel's record.
    ::WSAPOLLFD watched[k_most];
    for (uint32_t i = 0; i < count; ++i)
        watched[i] = {native(sockets[i].fd), sockets[i].events, 0};
    int ready = ::WSAPoll(watched, count, timeout);
    if (ready == SOCKET_ERROR)
        return SOCKET_ERROR;
    for (uint32_t i = 0; i < count; ++i)
        sockets[i].revents = watched[i].revents;
    return ready;
}

int closesocket(SOCKET so) {
    return ::closesocket(native(so));
}

uint32_t inet_addr(const char* text) {
    return ::inet_addr(text);
}

uint16_t htons(uint16_t value) {
    return ::htons(value);
}

uint16_t ntohs(uint16_t value) {
    return ::ntohs(value);
}

} // namespace win
