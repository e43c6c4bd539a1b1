/*
 * Connects a ws_t stream to one end of a Unix stream socket pair and lets the test read the other
 * end, either draining what is already there or blocking until an exact byte count has arrived.
 */
#include "tests/ws/socket_peer.h"

#include "tests/support/wait.h"

#include <cerrno>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

socket_peer::socket_peer(ws_t& ws) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        throw std::runtime_error("socketpair");
    // Both sock and last_sock get the stream's end, while fd_ keeps the test's end, the only one
    // hang_up closes.
    ws.tls.sock = fds[0];
    ws.tls.last_sock = fds[0];
    fd_ = fds[1];
    limit_receive_waits(fd_);
}

socket_peer::~socket_peer() {
    hang_up();
}

std::vector<uint8_t> socket_peer::take() {
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    for (;;) {
        // MSG_DONTWAIT makes recv fail instead of block once nothing is queued, which ends the
        // loop, as does 0 after the stream closes.
        ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

std::vector<uint8_t> socket_peer::take(size_t size) {
    std::vector<uint8_t> bytes(size);
    size_t got = 0;
    while (got < size) {
        ssize_t n = recv(fd_, bytes.data() + got, size - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

void socket_peer::hang_up() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}
