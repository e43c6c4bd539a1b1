#include "burst.h"

#include "clients.h"
#include "clock.h"
#include "report.h"
#include "websocket.h"

#include <algorithm>
#include <sys/socket.h>

namespace {

// A burst that has not been worked through in this long counts as a failure.
constexpr std::int64_t k_round_limit_ns = 20'000'000'000;
constexpr unsigned char k_masked_close[] = {0x88, 0x80, 0x11, 0x22, 0x33, 0x44};

std::string burst_bytes(std::size_t bytes, std::size_t& frames) {
    std::string out;
    unsigned char frame[max_command_frame];
    frames = 0;
    while (out.size() < bytes) {
        std::size_t n =
            masked_text_frame("touchmove 1,-1", static_cast<std::uint32_t>(frames), frame);
        out.append(reinterpret_cast<const char*>(frame), n);
        ++frames;
    }
    out.append(reinterpret_cast<const char*>(k_masked_close), sizeof k_masked_close);
    return out;
}

// Reads until the close reply, or fails at the limit.
bool await_close_reply(client& c, std::int64_t started, std::string& error) {
    unsigned char buffer[4096];
    while (c.replies.other_frames() == 0) {
        if (now_ns() - started > k_round_limit_ns) {
            error = "no close reply within the round limit";
            return false;
        }
        long n = c.conn.read_some(buffer, sizeof buffer);
        if (n < 0) {
            error = "the server closed before its close reply";
            return false;
        }
        c.replies.feed(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

burst_result measure_burst(path_kind path, std::uint16_t port, SSL_CTX* tls, std::size_t bytes,
                           int rounds) {
    burst_result result;
    result.path = path;
    std::string burst = burst_bytes(bytes, result.frames);
    for (int i = 0; i < rounds && result.error.empty(); ++i) {
        opened_clients opened = open_clients(path, 1, port, tls);
        if (!opened.error.empty()) {
            result.error = opened.error;
            break;
        }
        client& c = opened.clients.front();
        // Reads wake now and then, so that the round limit is checked.
        timeval tick{0, 100'000};
        ::setsockopt(c.conn.fd(), SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
        std::int64_t started = now_ns();
        if (!c.conn.write_all(burst.data(), burst.size())) {
            result.error = "the burst could not be written";
            break;
        }
        if (!await_close_reply(c, started, result.error))
            break;
        result.elapsed_ns.push_back(now_ns() - started);
    }
    return result;
}

void print_bursts(std::ostream& out, const std::vector<burst_result>& results, std::size_t bytes) {
    out << "| path | burst bytes | frames | rounds | p50 ms | max ms |\n"
        << "|-----:|------------:|-------:|-------:|-------:|-------:|\n";
    for (const burst_result& r : results) {
        std::vector<std::int64_t> sorted = r.elapsed_ns;
        std::sort(sorted.begin(), sorted.end());
        out << "| " << (r.path == path_kind::wss ? "wss" : "ws") << " | " << bytes << " | "
            << r.frames << " | " << sorted.size() << " | ";
        if (sorted.empty()) {
            out << "- | - |";
        } else {
            out << static_cast<double>(nearest_rank(sorted, 0.5)) / 1e6 << " | "
                << static_cast<double>(sorted.back()) / 1e6 << " |";
        }
        if (!r.error.empty())
            out << " failed: " << r.error;
        out << '\n';
    }
}
