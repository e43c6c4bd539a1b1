// Winsock 2.2 over BSD sockets. Options and levels are numbered as Windows numbers them and
// mapped here; failures leave the Winsock code in the thread's last error.
#pragma once

#include "platform/last_error.h"
#include "platform/win_types.h"

#include <cstdint>

namespace win {

// Layout of the IPv4 socket address (sockaddr_in); the address is in network order.
struct sockaddr_in_t {
    uint16_t sin_family;
    uint16_t sin_port;
    uint32_t sin_addr;
    uint8_t sin_zero[8];
};

struct wsadata_t {
    uint16_t wVersion;
    uint16_t wHighVersion;
};

namespace opt {
constexpr int af_inet = 2;
constexpr int sock_stream = 1;
constexpr int sock_dgram = 2;
constexpr int ipproto_tcp = 6;
constexpr int ipproto_udp = 17;
constexpr int sol_socket = 0xffff;
constexpr int so_reuseaddr = 0x0004;
constexpr int so_keepalive = 0x0008;
constexpr int so_linger = 0x0080;
constexpr int so_sndbuf = 0x1001;
constexpr int so_rcvbuf = 0x1002;
// Milliseconds as a DWORD; a blocked call that runs out fails with WSAETIMEDOUT.
constexpr int so_sndtimeo = 0x1005;
constexpr int so_rcvtimeo = 0x1006;
constexpr int tcp_nodelay = 1;
constexpr int tcp_keepidle = 3;
// Seconds as a DWORD: how long sent data may stay unacknowledged before the connection fails.
constexpr int tcp_maxrt = 5;
constexpr int tcp_fastopen = 15;
constexpr int tcp_keepcnt = 16;
constexpr int tcp_keepintvl = 17;
constexpr int msg_peek = 2;
constexpr int sd_both = 2;
// WSAPoll events: normal data to read (on a listener: a connection to accept).
constexpr short pollrdnorm = 0x0100;
constexpr short pollin = 0x0300;
// WSAPoll events: room to send without waiting.
constexpr short pollwrnorm = 0x0010;
constexpr short pollerr = 0x0001;
constexpr short pollhup = 0x0002;
constexpr short pollnval = 0x0004;
} // namespace opt

struct WSAPOLLFD {
    SOCKET fd;
    short events;
    short revents;
};

struct linger_t {
    uint16_t l_onoff;
    uint16_t l_linger;
};

int WSAStartup(uint16_t version_requested, wsadata_t* data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int code);

SOCKET socket(int family, int type, int protocol);
int setsockopt(SOCKET so, int level, int option, const void* value, int size);
int bind(SOCKET so, const sockaddr_in_t* address, int size);
int listen(SOCKET so, int backlog);
int connect(SOCKET so, const sockaddr_in_t* address, int size);
// The address the socket is bound to (its port chosen by the system after a bind to port 0).
int getsockname(SOCKET so, sockaddr_in_t* address, int* size);
SOCKET accept(SOCKET so, sockaddr_in_t* address, int* size);
// Blocking receive; 0 when the peer closed, SOCKET_ERROR on failure.
int recv(SOCKET so, char* buffer, int size, int flags);
// Blocking send of the whole buffer; never raises SIGPIPE. The size, or SOCKET_ERROR.
int send(SOCKET so, const char* buffer, int size, int flags);
// Send of what the socket takes without waiting for the peer to read: the count sent, which
// may fall short of size, or SOCKET_ERROR, with WSAEWOULDBLOCK when it takes nothing now.
int send_if_room(SOCKET so, const char* buffer, int size);
int shutdown(SOCKET so, int how);
// How many of the sockets are ready (revents filled), 0 after the time-out (milliseconds, -1 for
// none), SOCKET_ERROR on failure.
int WSAPoll(WSAPOLLFD* sockets, uint32_t count, int timeout);
int closesocket(SOCKET so);

uint32_t inet_addr(const char* text);
uint16_t htons(uint16_t value);
uint16_t ntohs(uint16_t value);

} // namespace win
