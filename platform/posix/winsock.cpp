#include "platform/winsock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace win {

namespace {

int fail_with_errno() {
    SetLastError(static_cast<DWORD>(winsock_code_from_errno(errno)));
    return SOCKET_ERROR;
}

// The sockets are blocking: a call that comes back empty-handed ran out of its time limit.
int fail_transfer_with_errno() {
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        SetLastError(WSAETIMEDOUT);
        return SOCKET_ERROR;
    }
    return fail_with_errno();
}

// Time limits are DWORD milliseconds; the socket takes a timeval.
int set_time_limit(SOCKET so, int linux_option, const void* value, int size) {
    if (size < static_cast<int>(sizeof(DWORD))) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    DWORD milliseconds = *static_cast<const DWORD*>(value);
    ::timeval limit{static_cast<time_t>(milliseconds / 1000),
                    static_cast<suseconds_t>(milliseconds % 1000) * 1000};
    if (::setsockopt(static_cast<int>(so), SOL_SOCKET, linux_option, &limit, sizeof limit) != 0)
        return fail_with_errno();
    return 0;
}

bool map_option(int level, int option, int& linux_level, int& linux_option) {
    if (level == opt::sol_socket) {
        linux_level = SOL_SOCKET;
        switch (option) {
        case opt::so_reuseaddr:
            linux_option = SO_REUSEADDR;
            return true;
        case opt::so_keepalive:
            linux_option = SO_KEEPALIVE;
            return true;
        case opt::so_linger:
            linux_option = SO_LINGER;
            return true;
        case opt::so_sndbuf:
            linux_option = SO_SNDBUF;
            return true;
        case opt::so_rcvbuf:
            linux_option = SO_RCVBUF;
            return true;
        case opt::so_sndtimeo:
            linux_option = SO_SNDTIMEO;
            return true;
        case opt::so_rcvtimeo:
            linux_option = SO_RCVTIMEO;
            return true;
        default:
            return false;
        }
    }
    if (level == opt::ipproto_tcp) {
        linux_level = IPPROTO_TCP;
        switch (option) {
        case opt::tcp_nodelay:
            linux_option = TCP_NODELAY;
            return true;
        case opt::tcp_keepidle:
            linux_option = TCP_KEEPIDLE;
            return true;
        case opt::tcp_fastopen:
            linux_option = TCP_FASTOPEN;
            return true;
        case opt::tcp_keepcnt:
            linux_option = TCP_KEEPCNT;
            return true;
        case opt::tcp_keepintvl:
            linux_option = TCP_KEEPINTVL;
            return true;
        case opt::tcp_maxrt:
            linux_option = TCP_USER_TIMEOUT;
            return true;
        default:
            return false;
        }
    }
    return false;
}

// bind or connect with the Windows address layout.
int with_address(int (*call)(int, const ::sockaddr*, socklen_t), SOCKET so,
                 const sockaddr_in_t* address, int size) {
    ::sockaddr_in a{};
    if (address == nullptr || size < static_cast<int>(sizeof a)) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    a.sin_family = AF_INET;
    a.sin_port = address->sin_port;
    a.sin_addr.s_addr = address->sin_addr;
    if (call(static_cast<int>(so), reinterpret_cast<::sockaddr*>(&a), sizeof a) != 0)
        return fail_with_errno();
    return 0;
}

} // namespace

int WSAStartup(uint16_t version_requested, wsadata_t* data) {
    if (data == nullptr)
        return WSAEFAULT;
    data->wVersion = version_requested;
    data->wHighVersion = 0x0202;
    return 0;
}

int WSACleanup() {
    return 0;
}

int WSAGetLastError() {
    return static_cast<int>(GetLastError());
}

void WSASetLastError(int code) {
    SetLastError(static_cast<DWORD>(code));
}

SOCKET socket(int family, int type, int protocol) {
    if (family != opt::af_inet) {
        SetLastError(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    int so = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    if (so < 0) {
        fail_with_errno();
        return INVALID_SOCKET;
    }
    return so;
}

int setsockopt(SOCKET so, int level, int option, const void* value, int size) {
    int linux_level = 0;
    int linux_option = 0;
    if (!map_option(level, option, linux_level, linux_option)) {
        SetLastError(WSAENOPROTOOPT);
        return SOCKET_ERROR;
    }
    if (linux_option == SO_LINGER && linux_level == SOL_SOCKET) {
        if (size < static_cast<int>(sizeof(linger_t))) {
            SetLastError(WSAEFAULT);
            return SOCKET_ERROR;
        }
        const auto* windows_linger = static_cast<const linger_t*>(value);
        ::linger l{windows_linger->l_onoff, windows_linger->l_linger};
        if (::setsockopt(static_cast<int>(so), SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0)
            return fail_with_errno();
        return 0;
    }
    if (linux_level == SOL_SOCKET && (linux_option == SO_SNDTIMEO || linux_option == SO_RCVTIMEO))
        return set_time_limit(so, linux_option, value, size);
    if (linux_level == IPPROTO_TCP && linux_option == TCP_USER_TIMEOUT) {
        if (size < static_cast<int>(sizeof(DWORD))) {
            SetLastError(WSAEFAULT);
            return SOCKET_ERROR;
        }
        unsigned milliseconds = *static_cast<const DWORD*>(value) * 1000u;
        if (::setsockopt(static_cast<int>(so), IPPROTO_TCP, TCP_USER_TIMEOUT, &milliseconds,
                         sizeof milliseconds) != 0)
            return fail_with_errno();
        return 0;
    }
    if (::setsockopt(static_cast<int>(so), linux_level, linux_option, value,
                     static_cast<socklen_t>(size)) != 0)
        return fail_with_errno();
    return 0;
}

int bind(SOCKET so, const sockaddr_in_t* address, int size) {
    return with_address(::bind, so, address, size);
}

int connect(SOCKET so, const sockaddr_in_t* address, int size) {
    return with_address(::connect, so, address, size);
}

int getsockname(SOCKET so, sockaddr_in_t* address, int* size) {
    ::sockaddr_in a{};
    socklen_t length = sizeof a;
    if (address == nullptr || size == nullptr || *size < static_cast<int>(sizeof(sockaddr_in_t))) {
        SetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    if (::getsockname(static_cast<int>(so), reinterpret_cast<::sockaddr*>(&a), &length) != 0)
        return fail_with_errno();
    address->sin_family = a.sin_family;
    address->sin_port = a.sin_port;
    address->sin_addr = a.sin_addr.s_addr;
    *size = static_cast<int>(sizeof(sockaddr_in_t));
    return 0;
}

int listen(SOCKET so, int backlog) {
    if (::listen(static_cast<int>(so), backlog) != 0)
        return fail_with_errno();
    return 0;
}

SOCKET accept(SOCKET so, sockaddr_in_t* address, int* size) {
    ::sockaddr_in a{};
    socklen_t length = sizeof a;
    int s =
        ::accept4(static_cast<int>(so), reinterpret_cast<::sockaddr*>(&a), &length, SOCK_CLOEXEC);
    if (s < 0) {
        fail_with_errno();
        return INVALID_SOCKET;
    }
    if (address != nullptr && size != nullptr && *size >= static_cast<int>(sizeof(sockaddr_in_t))) {
        address->sin_family = a.sin_family;
        address->sin_port = a.sin_port;
        address->sin_addr = a.sin_addr.s_addr;
        *size = static_cast<int>(sizeof(sockaddr_in_t));
    }
    return s;
}

int recv(SOCKET so, char* buffer, int size, int flags) {
    int linux_flags = (flags & opt::msg_peek) ? MSG_PEEK : 0;
    ssize_t n =
        ::recv(static_cast<int>(so), buffer, static_cast<size_t>(size < 0 ? 0 : size), linux_flags);
    if (n < 0)
        return fail_transfer_with_errno();
    return static_cast<int>(n);
}

int send(SOCKET so, const char* buffer, int size, int /*flags*/) {
    int sent = 0;
    while (sent < size) {
        ssize_t n = ::send(static_cast<int>(so), buffer + sent, static_cast<size_t>(size - sent),
                           MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail_transfer_with_errno();
        }
        sent += static_cast<int>(n);
    }
    return sent;
}

int send_if_room(SOCKET so, const char* buffer, int size) {
    for (;;) {
        ssize_t n = ::send(static_cast<int>(so), buffer, static_cast<size_t>(size < 0 ? 0 : size),
                           MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EINTR)
            return fail_with_errno();
    }
}

int shutdown(SOCKET so, int how) {
    int linux_how = how == opt::sd_both ? SHUT_RDWR : (how == 0 ? SHUT_RD : SHUT_WR);
    if (::shutdown(static_cast<int>(so), linux_how) != 0)
        return fail_with_errno();
    return 0;
}

int WSAPoll(WSAPOLLFD* sockets, uint32_t count, int timeout) {
    constexpr uint32_t k_most = 64;
    if (sockets == nullptr || count > k_most) {
        SetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    ::pollfd watched[k_most];
    for (uint32_t i = 0; i < count; ++i) {
        short events = (sockets[i].events & opt::pollrdnorm) != 0 ? POLLIN : 0;
        if ((sockets[i].events & opt::pollwrnorm) != 0)
            events |= POLLOUT;
        watched[i] = {static_cast<int>(sockets[i].fd), events, 0};
    }
    int ready = ::poll(watched, count, timeout);
    if (ready < 0)
        return fail_with_errno();
    for (uint32_t i = 0; i < count; ++i) {
        short seen = 0;
        if ((watched[i].revents & POLLIN) != 0)
            seen |= opt::pollrdnorm;
        if ((watched[i].revents & POLLOUT) != 0)
            seen |= opt::pollwrnorm;
        if ((watched[i].revents & POLLERR) != 0)
            seen |= opt::pollerr;
        if ((watched[i].revents & POLLHUP) != 0)
            seen |= opt::pollhup;
        if ((watched[i].revents & POLLNVAL) != 0)
            seen |= opt::pollnval;
        sockets[i].revents = seen;
    }
    return ready;
}

int closesocket(SOCKET so) {
    if (::close(static_cast<int>(so)) != 0)
        return fail_with_errno();
    return 0;
}

uint32_t inet_addr(const char* text) {
    in_addr a{};
    if (text == nullptr || ::inet_aton(text, &a) == 0)
        return INADDR_NONE;
    return a.s_addr;
}

uint16_t(htons)(uint16_t value) {
    return static_cast<uint16_t>((value << 8) | (value >> 8));
}

uint16_t(ntohs)(uint16_t value) {
    return static_cast<uint16_t>((value << 8) | (value >> 8));
}

} // namespace win
