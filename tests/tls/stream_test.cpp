/*
 * Checks stream_t with no TLS over a loopback pair: what recv and send deliver, how their errors
 * are recorded, and a receive interrupted by a signal. It also checks close and destroy: ordered
 * or aborting shutdown, closes from two threads, and a close that must wake a blocked reader. A
 * linker wrap of close counts how often the watched descriptor is closed, so the tests can require
 * exactly one close.
 */
#include "platform/last_error.h"
#include "platform/winsock.h"
#include "tests/support/wait.h"
#include "tests/tls/loopback.h"
#include "tls/stream.h"

#include <atomic>
#include <barrier>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <thread>

// Every close in this program passes through here (linked with --wrap=close), so a test can
// count how often one descriptor was closed.
namespace {
// Atomics because closes can come from several threads at once, as in
// from_two_threads_at_once_closes_the_socket_once.
std::atomic<int> g_watched_fd{-1};
std::atomic<int> g_watched_closes{0};
} // namespace

extern "C" int __real_close(int fd);
extern "C" int __wrap_close(int fd) {
    // Negative descriptors are never counted, so an unset watch counts nothing.
    if (fd >= 0 && fd == g_watched_fd.load())
        g_watched_closes.fetch_add(1);
    return __real_close(fd);
}

namespace {

// Clears the count and then starts watching fd; there is only one pair of globals, so only one
// watch can be active at a time.
struct close_watch {
    explicit close_watch(int fd) {
        g_watched_closes = 0;
        g_watched_fd = fd;
    }
    ~close_watch() { g_watched_fd = -1; }
    int count() const { return g_watched_closes.load(); }
};

class plain_stream : public ::testing::Test {
  protected:
    void SetUp() override {
        stream.construct();
        stream.last_sock = stream.sock = pair.hand_over();
    }
    void TearDown() override { stream.destroy(); }

    std::string receive(uint64_t size) {
        std::string bytes(size, '\0');
        int64_t n = stream.recv(bytes.data(), size);
        bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return bytes;
    }

    loopback_pair pair;
    stream_t stream;
};

TEST_F(plain_stream, recv_delivers_what_has_arrived_without_waiting_to_fill_the_buffer) {
    pair.write_client("abcdefghij");
    // recv returns what is queued up to the size asked, without waiting to fill the buffer.
    EXPECT_EQ(receive(4), "abcd");
    EXPECT_EQ(receive(4), "efgh");
    EXPECT_EQ(receive(100), "ij");
}

TEST_F(plain_stream, recv_returns_0_when_the_peer_closes) {
    pair.write_client("x");
    pair.close_client();
    EXPECT_EQ(receive(16), "x");
    char byte = 0;
    // Once the peer's data is drained, its close is reported as 0.
    EXPECT_EQ(stream.recv(&byte, 1), 0);
}

TEST_F(plain_stream, recv_failure_sets_so_error_from_the_socket_error) {
    // Resetting the client makes the server's next receive fail with a connection reset.
    pair.reset_client();
    char byte = 0;
    // Cleared first so that a stale error cannot satisfy the checks below.
    win::WSASetLastError(0);
    EXPECT_LT(stream.recv(&byte, 1), 0);
    EXPECT_EQ(stream.sock_error.load(), win::WSAECONNRESET);
    EXPECT_EQ(win::WSAGetLastError(), win::WSAECONNRESET);
}

// Does nothing; it exists only so that SIGUSR1 interrupts the blocked receive instead of ending
// the process.
void on_wake_signal(int) {}

TEST_F(plain_stream, recv_interrupted_by_a_signal_receives_again) {
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = on_wake_signal; // no SA_RESTART: a blocked recv fails with EINTR
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    std::atomic<bool> started{false};
    std::string got;
    std::thread reader([&] {
        started = true;
        got = receive(16);
    });
    ASSERT_TRUE(wait_until([&] { return started.load(); }, "the reader to start"));
    // Interrupt until the stream has seen the interrupted call at least once.
    ASSERT_TRUE(wait_until(
        [&] {
            // The signal may land before the reader is inside recv, so it is sent again until the
            // stream records WSAEINTR.
            if (stream.sock_error.load() == win::WSAEINTR)
                return true;
            pthread_kill(reader.native_handle(), SIGUSR1);
            return false;
        },
        "the stream to see its receive interrupted"));
    // Data arrives only after the interruption, so "after" shows recv retried instead of returning
    // the error.
    pair.write_client("after");
    reader.join();
    sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(got, "after");
}

TEST_F(plain_stream, send_hands_over_the_whole_data) {
    std::string data(1 << 20, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    std::string seen;
    // The peer reads on a thread because a 1 MiB send blocks until it is drained.
    std::thread peer([&] { seen = pair.read_client(data.size()); });
    EXPECT_EQ(stream.send(data.data(), data.size()), static_cast<int64_t>(data.size()));
    peer.join();
    EXPECT_EQ(seen, data);
}

TEST_F(plain_stream, send_failure_sets_send_error_from_the_socket_error) {
    win::shutdown(stream.sock.load(), win::opt::sd_both);
    EXPECT_LE(stream.send("abc", 3), 0);
    EXPECT_EQ(stream.send_error.load(), 32); // EPIPE keeps its C runtime number
}

TEST(stream_close, on_an_idle_stream_does_nothing) {
    stream_t stream;
    stream.construct();
    // An idle close finds no socket, so it leaves abort and every other field as they were.
    stream.abort = 1;
    stream.close();
    EXPECT_EQ(stream.sock.load(), win::INVALID_SOCKET);
    EXPECT_EQ(stream.ssl.load(), nullptr);
    EXPECT_EQ(stream.refs.load(), 0);
    EXPECT_EQ(stream.abort.load(), 1) << "abort is cleared only by a close that ends a connection";
    stream.destroy();
}

TEST(stream_close, ends_the_connection_in_order_or_resets_it_when_aborting) {
    struct {
        uint8_t abort;
        int peer_state;
    } cases[] = {{0, TCP_CLOSE_WAIT}, {1, TCP_CLOSE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.abort);
        loopback_pair pair;
        stream_t stream;
        stream.construct();
        int fd = pair.hand_over();
        stream.last_sock = stream.sock = fd;
        stream.abort = c.abort;
        close_watch watch(fd);
        stream.close();
        EXPECT_EQ(watch.count(), 1);
        EXPECT_EQ(stream.sock.load(), win::INVALID_SOCKET);
        // last_sock keeps the closed descriptor after sock is cleared.
        EXPECT_EQ(stream.last_sock.load(), fd);
        EXPECT_EQ(stream.abort.load(), 0);
        EXPECT_EQ(pair.client_receive_result(), 0);
        EXPECT_EQ(pair.client_tcp_state(), c.peer_state);
        stream.close();
        EXPECT_EQ(watch.count(), 1) << "a second close finds nothing to close";
        stream.destroy();
    }
}

TEST(stream_close, from_two_threads_at_once_closes_the_socket_once) {
    for (int round = 0; round < 200; ++round) {
        loopback_pair pair;
        stream_t stream;
        stream.construct();
        int fd = pair.hand_over();
        stream.last_sock = stream.sock = fd;
        close_watch watch(fd);
        // The barrier starts both closes together, and 200 rounds give the race many chances to
        // close twice.
        std::barrier start(2);
        auto closer = [&] {
            start.arrive_and_wait();
            stream.close();
        };
        std::thread reader(closer);
        std::thread writer(closer);
        reader.join();
        writer.join();
        ASSERT_EQ(watch.count(), 1) << "round " << round;
        EXPECT_EQ(pair.client_receive_result(), 0);
        stream.destroy();
    }
}

TEST(stream_close, while_the_reader_waits_in_recv_wakes_it_and_closes_after_it_left) {
    loopback_pair pair;
    stream_t stream;
    stream.construct();
    int fd = pair.hand_over();
    stream.last_sock = stream.sock = fd;
    close_watch watch(fd);
    std::atomic<int64_t> got{1};
    std::thread reader([&] {
        char byte = 0;
        got = stream.recv(&byte, 1);
    });
    ASSERT_TRUE(
        wait_until([&] { return stream.sock_users.load() != 0; }, "the reader to enter recv"));
    stream.close();
    // close waits for the receive to leave before closing, so the descriptor is never closed under
    // a running recv.
    EXPECT_EQ(stream.sock_users.load(), 0) << "close returns only after the receive left";
    reader.join();
    EXPECT_EQ(got.load(), 0);
    EXPECT_EQ(watch.count(), 1);
    stream.destroy();
}

TEST(stream_destroy, closes_the_lock_for_good_and_resets_the_connection) {
    loopback_pair pair;
    stream_t stream;
    stream.construct();
    ASSERT_TRUE(stream.lock.is_valid());
    int fd = pair.hand_over();
    stream.last_sock = stream.sock = fd;
    close_watch watch(fd);
    // destroy invalidates the lock and send_turn, closes the socket once and resets the
    // connection, so the peer is in CLOSE.
    stream.destroy();
    EXPECT_FALSE(stream.lock.is_valid());
    EXPECT_FALSE(stream.send_turn.is_valid());
    EXPECT_EQ(watch.count(), 1);
    EXPECT_EQ(stream.sock.load(), win::INVALID_SOCKET);
    EXPECT_EQ(pair.client_tcp_state(), TCP_CLOSE);
}

} // namespace
