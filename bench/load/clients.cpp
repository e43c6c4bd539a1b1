#include "clients.h"

#include "clock.h"
#include "websocket.h"

#include <poll.h>

namespace {

constexpr int close_wait_ms = 200;

// Reads and drops what the server still sends until it closes, for at most close_wait_ms.
void wait_for_close(connection& c) {
    std::int64_t deadline = now_ns() + close_wait_ms * 1'000'000LL;
    unsigned char buf[256];
    for (;;) {
        long n = c.read_some(buf, sizeof buf);
        if (n < 0)
            return;
        if (n > 0 || c.has_buffered())
            continue;
        int left_ms = static_cast<int>((deadline - now_ns()) / 1'000'000);
        pollfd p{c.fd(), POLLIN, 0};
        if (left_ms <= 0 || ::poll(&p, 1, left_ms) <= 0)
            return;
    }
}

} // namespace

opened_clients open_clients(path_kind path, int count, std::uint16_t port, SSL_CTX* tls) {
    opened_clients out;
    out.clients.resize(static_cast<std::size_t>(count));
    for (auto& c : out.clients) {
        handshake_times t;
        std::int64_t begin = now_ns();
        if (!c.conn.connect_tcp(port, out.error))
            return out;
        std::int64_t connected = now_ns();
        t.connect_ns = connected - begin;
        if (path == path_kind::wss) {
            if (!c.conn.start_tls(tls, out.error))
                return out;
            std::int64_t secured = now_ns();
            t.tls_ns = secured - connected;
            connected = secured;
            out.tls_description = c.conn.tls_description();
        }
        if (path != path_kind::floor) {
            std::string after;
            if (!upgrade_to_websocket(c.conn, port, after, out.error))
                return out;
            t.upgrade_ns = now_ns() - connected;
            // Bytes that followed the 101 can only be an unasked reply.
            c.unasked += c.replies.feed(after);
        }
        out.times.push_back(t);
    }
    return out;
}

void close_clients(std::vector<client>& clients, path_kind path) {
    if (path != path_kind::floor) {
        // Status 1000, masked with a zero key.
        const unsigned char close_frame[] = {0x88, 0x82, 0, 0, 0, 0, 0x03, 0xe8};
        for (auto& c : clients)
            if (c.conn.fd() >= 0 && c.conn.write_all(close_frame, sizeof close_frame))
                wait_for_close(c.conn);
    }
    clients.clear();
}
