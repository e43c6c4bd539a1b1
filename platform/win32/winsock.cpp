// Winsock 2.2 itself: the interface already numbers options, levels and errors as Windows does.
#include "platform/winsock.h"

#include <winsock2.h>

namespace win {

namespace {

::SOCKET native(SOCKET so) {
    return static_cast<::SOCKET>(so);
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

int listen(SOCKET so, int backlog) {
    return ::listen(native(so), backlog);
}

SOCKET accept(SOCKET so, sockaddr_in_t* address, int* size) {
    return static_cast<SOCKET>(::accept(native(so), reinterpret_cast<::sockaddr*>(address), size));
}

int recv(SOCKET so, char* buffer, int size, int flags) {
    return ::recv(native(so), buffer, size, flags);
}

int send(SOCKET so, const char* buffer, int size, int flags) {
    return ::send(native(so), buffer, size, flags);
}

int shutdown(SOCKET so, int how) {
    return ::shutdown(native(so), how);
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
