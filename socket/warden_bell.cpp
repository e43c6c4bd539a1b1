/*
 * Keeps one loopback datagram socket that sends to its own address. Each ring is a one-byte
 * datagram queued on it, and drain empties the queue by polling without waiting and receiving
 * until nothing is readable.
 */
#include "socket/warden_bell.h"

#include "platform/winsock.h"

#include <atomic>

namespace {

std::atomic<win::SOCKET> bell{win::INVALID_SOCKET};

} // namespace

namespace warden_bell {

int open(const wchar_t*& failed_call) {
    win::SOCKET so = win::socket(win::opt::af_inet, win::opt::sock_dgram, win::opt::ipproto_udp);
    if (so == win::INVALID_SOCKET) {
        failed_call = L"socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)";
        return win::WSAGetLastError();
    }
    win::sockaddr_in_t self{};
    self.sin_family = win::opt::af_inet;
    self.sin_addr = win::inet_addr("127.0.0.1");
    // Port 0 lets bind pick a free port; getsockname reads it back so that connect aims the socket
    // at itself.
    int size = sizeof self;
    if (win::bind(so, &self, sizeof self) != 0)
        failed_call = L"bind(bell, 127.0.0.1:0)";
    else if (win::getsockname(so, &self, &size) != 0)
        failed_call = L"getsockname(bell)";
    else if (win::connect(so, &self, sizeof self) != 0)
        failed_call = L"connect(bell, itself)";
    else {
        bell = so;
        return 0;
    }
    // Read before closesocket, so that the error returned is the one of the call that failed.
    int error = win::WSAGetLastError();
    win::closesocket(so);
    return error;
}

void ring() {
    win::SOCKET so = bell.load();
    if (so == win::INVALID_SOCKET)
        return;
    // A ring that finds the queue full is not needed: the rings in it wake the warden already.
    char one = 1;
    win::send(so, &one, 1, 0);
}

win::SOCKET socket() {
    return bell.load();
}

void drain() {
    win::SOCKET so = bell.load();
    win::WSAPOLLFD watched{so, win::opt::pollrdnorm, 0};
    char rings[64];
    // Each recv takes one datagram; a ring matters only by arriving, so its byte is dropped.
    while (win::WSAPoll(&watched, 1, 0) > 0 && (watched.revents & win::opt::pollrdnorm) != 0)
        win::recv(so, rings, sizeof rings, 0);
}

} // namespace warden_bell
