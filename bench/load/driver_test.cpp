/*
 * Tests load_session against loopback peers whose behaviour each test fixes: scripted_peer greets
 * on accept, answers each whole command with a set reply or closes instead, and echo_peer is also
 * run. run_against opens floor-path clients on the peer's port and runs prepare, two 50 ms windows
 * and finish. It returns the measured count, strays, unasked replies and the error, so each test
 * checks how the session pairs replies with commands.
 */
#include "clients.h"
#include "driver.h"
#include "echo_peer.h"
#include "websocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const std::string ok_frame = "\x81\x04OK\r\n";
constexpr std::size_t command_size = 20; // "touchmove 1,-1" masked

// A stand-in server on loopback: greets each connection with `greeting`, answers every whole
// command with `reply`, and closes a connection instead when `reply` is empty.
class scripted_peer {
  public:
    scripted_peer(std::string greeting, std::string reply)
        : greeting_(std::move(greeting)), reply_(std::move(reply)) {
        // Binding to port 0 lets the kernel pick a free loopback port, which getsockname reads
        // back into port_.
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_fd_, 16);
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, after port_ is set; stop_fd_ already exists because member initialisers
        // run before the constructor body.
        thread_ = std::thread([this] { serve(); });
    }
    ~scripted_peer() {
        // Writing to the eventfd wakes the poll in serve, which leaves its loop before touching
        // any other descriptor, so join returns.
        std::uint64_t one = 1;
        (void)!::write(stop_fd_, &one, sizeof one);
        thread_.join();
        ::close(listen_fd_);
        ::close(stop_fd_);
    }
    std::uint16_t port() const { return port_; }

  private:
    void serve() {
        // Slot 0 is the stop eventfd, slot 1 the listener, and accepted connections are appended
        // after them; held runs in step with fds, counting each connection's bytes of a partial
        // command.
        std::vector<pollfd> fds{{stop_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
        std::vector<std::size_t> held(2, 0);
        for (;;) {
            ::poll(fds.data(), fds.size(), -1);
            if (fds[0].revents != 0)
                break;
            if (fds[1].revents != 0) {
                int c = ::accept(listen_fd_, nullptr, nullptr);
                ::send(c, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
                fds.push_back({c, POLLIN, 0});
                held.push_back(0);
            }
            for (std::size_t i = 2; i < fds.size(); ++i) {
                // A closed connection keeps its slot with fd -1, which poll ignores, so indexes in
                // fds and held never shift.
                if (fds[i].revents == 0 || fds[i].fd < 0)
                    continue;
                char buf[256];
                ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                if (n > 0 && !reply_.empty()) {
                    // Bytes add up across reads and each whole command of command_size bytes gets
                    // one reply: 30 bytes give one reply and hold 10, and a following 10 give a
                    // second and hold 0.
                    held[i] += static_cast<std::size_t>(n);
                    for (; held[i] >= command_size; held[i] -= command_size)
                        ::send(fds[i].fd, reply_.data(), reply_.size(), MSG_NOSIGNAL);
                    continue;
                }
                ::close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i)
            if (fds[i].fd >= 0)
                ::close(fds[i].fd);
    }

    std::string greeting_;
    std::string reply_;
    int listen_fd_ = -1;
    int stop_fd_ = ::eventfd(0, 0);
    std::uint16_t port_ = 0;
    std::thread thread_;
};

struct run_figures {
    std::size_t measured = 0;
    std::size_t strays = 0;
    std::size_t unasked = 0;
    std::string error;
};

run_figures run_against(std::uint16_t port, int clients, mode_kind mode) {
    opened_clients opened = open_clients(path_kind::floor, clients, port, nullptr);
    EXPECT_EQ(opened.error, "");
    // 400 commands per second per client, 20 warm-up round trips, a cap of 100000 messages and a
    // 2000 ms reply timeout.
    load_plan plan{mode, 400, 20, 100'000, 2000};
    probe no_probe{[] { return std::int64_t{-1}; }, [] { return memory_kib{}; },
                   [] { return std::int64_t{-1}; }};
    load_session session(opened.clients, plan, no_probe);
    bool ok =
        session.prepare() && session.measure(0.05) && session.measure(0.05) && session.finish();
    load_result& r = session.result();
    // A false return from any step must come with an error, and a fully true run with none.
    EXPECT_EQ(ok, r.error.empty());
    return {r.latencies_ns.size(), r.strays, r.unasked, r.error};
}

TEST(LoadSession, OneReplyPerCommandPairsEveryCommandAndLeavesNoStray) {
    for (mode_kind mode : {mode_kind::closed, mode_kind::paced}) {
        scripted_peer peer("", ok_frame);
        run_figures f = run_against(peer.port(), 3, mode);
        EXPECT_EQ(f.error, "");
        EXPECT_GT(f.measured, 0u);
        EXPECT_EQ(f.strays, 0u);
        EXPECT_EQ(f.unasked, 0u);
    }
}

TEST(LoadSession, EchoPeerAnswersEveryCommandOnItsOwnThreads) {
    echo_peer peer(command_size, ok_frame);
    std::string error;
    ASSERT_TRUE(peer.start(error)) << error;
    for (int clients : {1, 5}) {
        run_figures f = run_against(peer.port(), clients, mode_kind::closed);
        EXPECT_EQ(f.error, "");
        EXPECT_GT(f.measured, 0u);
        EXPECT_EQ(f.strays, 0u);
    }
    EXPECT_GE(peer.cpu_ns(), 0);
}

TEST(LoadSession, ReplyToTheHandshakeIsDrainedNotPairedWithACommand) {
    scripted_peer peer(ok_frame, ok_frame);
    run_figures f = run_against(peer.port(), 4, mode_kind::closed);
    EXPECT_EQ(f.error, "");
    // The greeting is one unasked frame per connection, drained by prepare instead of being paired
    // with a command: 4 clients, 4 unasked.
    EXPECT_EQ(f.unasked, 4u);
    EXPECT_EQ(f.strays, 0u);
    EXPECT_GT(f.measured, 0u);
}

TEST(LoadSession, TwoRepliesPerCommandShowAsStrays) {
    scripted_peer peer("", ok_frame + ok_frame);
    run_figures f = run_against(peer.port(), 2, mode_kind::closed);
    EXPECT_EQ(f.error, "");
    // The second reply of each pair arrives while its client has nothing in flight.
    EXPECT_GT(f.strays, 0u);
}

TEST(LoadSession, PacedClientsSendNoMoreThanTheirRate) {
    scripted_peer peer("", ok_frame);
    run_figures f = run_against(peer.port(), 2, mode_kind::paced);
    // Two windows of 50 ms at 400/s: at most 20 due per client per window, plus one each that
    // may fall due at a window's first instant.
    EXPECT_LE(f.measured, 2u * 2u * (20u + 1u));
}

TEST(LoadSession, APeerThatClosesFailsTheRow) {
    scripted_peer peer("", "");
    run_figures f = run_against(peer.port(), 1, mode_kind::closed);
    EXPECT_EQ(f.error, "the server closed a connection");
}

TEST(LoadSession, AnUnexpectedFrameFailsTheRow) {
    scripted_peer peer("", std::string("\x88\x02\x03\xe8", 4));
    run_figures f = run_against(peer.port(), 1, mode_kind::closed);
    EXPECT_EQ(f.error, "the server sent a frame other than OK");
}

} // namespace
