/*
 * Tests how a WebSocket opening handshake is found and read from a socket. opening_request_length
 * is expected to end a request at the first CRLF CRLF. When both draft-76 key headers appear
 * before that point, it also takes the 8 challenge bytes after it, and it returns 0 while any of
 * this is missing. The request_reading fixture joins a ws_t to one end of a Unix socket pair and
 * writes the other end from a thread. This lets read_opening_request and read_at_least be checked
 * against one-byte writes, bytes already held, a closing peer, a full buffer and a failing
 * descriptor.
 */
#include "tests/ws/socket_peer.h"
#include "ws/opening_request.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// 52 bytes: 16 for the request line, 9 for Host, 25 for the key header and 2 for the blank line.
const std::string k_rfc_request = "GET / HTTP/1.1\r\nHost: h\r\nSec-WebSocket-Key: a2V5\r\n\r\n";
// Carries both draft-76 key headers, so a complete request is this head plus 8 challenge bytes.
const std::string k_draft76_head = "GET / HTTP/1.1\r\nHost: h\r\nOrigin: o\r\n"
                                   "Sec-WebSocket-Key1: 1 2\r\nSec-WebSocket-Key2: 3 4\r\n\r\n";

// Hands the string's bytes over with size(), so embedded NUL bytes are counted.
uint64_t length_of(const std::string& bytes) {
    return opening_request_length(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(opening_request_length, ends_after_the_blank_line_and_the_draft76_challenge) {
    struct case_t {
        const char* name;
        std::string bytes;
        uint64_t length;
    };
    // Bytes past the end never count: "GET / HTTP/1.1\r\n\r\n" alone is 18, and the head with only
    // Key1 is 16 + 25 + 2 = 43 with no challenge. The NUL case is built with an explicit length of
    // 18, since a plain literal would stop at the NUL.
    const case_t cases[] = {
        {"rfc request alone", k_rfc_request, k_rfc_request.size()},
        {"rfc request and a frame", k_rfc_request + "\x81\x80", k_rfc_request.size()},
        {"no blank line yet", k_rfc_request.substr(0, k_rfc_request.size() - 1), 0},
        {"lone LFs are no blank line", "GET / HTTP/1.1\n\n", 0},
        {"empty", "", 0},
        {"draft-76 without its challenge", k_draft76_head, 0},
        {"draft-76 with part of it", k_draft76_head + "1234567", 0},
        {"draft-76 with it", k_draft76_head + "12345678", k_draft76_head.size() + 8},
        {"draft-76 with it and a frame", k_draft76_head + "12345678\x00x\xff",
         k_draft76_head.size() + 8},
        {"a key header after the blank line does not count",
         "GET / HTTP/1.1\r\n\r\nSec-WebSocket-Key1: 1\r\nSec-WebSocket-Key2: 2\r\n", 18},
        {"Key1 without Key2 takes no challenge",
         "GET / HTTP/1.1\r\nSec-WebSocket-Key1: 1 2\r\n\r\n", 43},
        {"NUL bytes in the head", std::string("GET \0 HTTP/1.1\r\n\r\n", 18), 18},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(length_of(c.bytes), c.length) << c.name;
}

// A stream whose peer writes from a thread of the test.
class request_reading : public ::testing::Test {
  protected:
    // Each test gets a fresh ws_t whose socket is fds[0], while the writer thread uses fds[1].
    void SetUp() override {
        ws_.construct();
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ws_.tls.sock = fds[0];
        peer_ = fds[1];
    }
    // The writer is joined before its socket is closed, so it never writes to a closed descriptor.
    void TearDown() override {
        if (writer_.joinable())
            writer_.join();
        if (peer_ >= 0)
            close(peer_);
        ws_.teardown();
    }
    // Sends the bytes one write at a time, then closes the peer's end when asked.
    void send_in_pieces(const std::string& bytes, bool then_close) {
        // bytes is captured by value, so the thread does not depend on the caller's string.
        // shutdown with SHUT_WR gives the reader end-of-stream while peer_ stays open until
        // TearDown.
        writer_ = std::thread([this, bytes, then_close] {
            for (char c : bytes)
                ASSERT_EQ(write(peer_, &c, 1), 1);
            if (then_close)
                shutdown(peer_, SHUT_WR);
        });
    }

    ws_t ws_;
    int peer_ = -1;
    std::thread writer_;
    // 256 bytes holds every request here; the too_long case passes a smaller room instead.
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(256);
};

TEST_F(request_reading, a_request_sent_byte_by_byte_is_read_whole_with_what_follows) {
    const std::string frame = "\x81\x80\x01\x02\x03\x04";
    send_in_pieces(k_rfc_request + frame, false);
    uint64_t have = 0;
    uint64_t length = 0;
    // have counts the bytes held in buffer_, and length receives the request size once the request
    // is complete.
    ASSERT_EQ(read_opening_request(ws_.tls, buffer_.data(), buffer_.size(), have, length),
              read_result::complete);
    ASSERT_EQ(length, k_rfc_request.size());
    ASSERT_GE(have, length);
    writer_.join();
    // Whatever the last read brought past the request is kept behind it; the rest is still in
    // the socket.
    EXPECT_EQ(std::string(buffer_.begin(), buffer_.begin() + static_cast<long>(length)),
              k_rfc_request);
    // The second read resumes at have and stops once at least length + 6 bytes are held, here 52 +
    // 6 = 58.
    uint64_t rest = have - length;
    EXPECT_EQ(read_at_least(ws_.tls, buffer_.data(), buffer_.size(), have, length + frame.size()),
              read_result::complete);
    EXPECT_EQ(std::string(buffer_.begin() + static_cast<long>(length),
                          buffer_.begin() + static_cast<long>(length + frame.size())),
              frame)
        << rest << " bytes came with the request";
}

TEST_F(request_reading, draft76_waits_for_its_challenge) {
    // The 8 challenge bytes arrive last, one per write, so completion must wait for them even
    // after the blank line.
    send_in_pieces(k_draft76_head + "abcdefgh", false);
    uint64_t have = 0;
    uint64_t length = 0;
    ASSERT_EQ(read_opening_request(ws_.tls, buffer_.data(), buffer_.size(), have, length),
              read_result::complete);
    EXPECT_EQ(length, k_draft76_head.size() + 8);
    EXPECT_EQ(std::string(buffer_.begin() + static_cast<long>(length) - 8,
                          buffer_.begin() + static_cast<long>(length)),
              "abcdefgh");
}

TEST_F(request_reading, bytes_already_held_count_and_the_ends_are_told_apart) {
    struct case_t {
        const char* name;
        std::string held;
        std::string sent;
        bool close_after;
        uint64_t room;
        read_result result;
    };
    // The first 20 bytes stop inside the Host line, so half alone has no end.
    const std::string half = k_rfc_request.substr(0, 20);
    const case_t cases[] = {
        {"held and read", half, k_rfc_request.substr(20), false, 256, read_result::complete},
        {"all held", k_rfc_request, "", false, 256, read_result::complete},
        {"peer closes inside", half, "Host: x\r\n", true, 256, read_result::closed},
        {"buffer fills first", "GET / HTTP/1.1\r\n", std::string(100, 'x'), false, 64,
         read_result::too_long},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs the fixture steps again so each case gets a new socket pair and writer.
        ASSERT_NO_FATAL_FAILURE(TearDown());
        ASSERT_NO_FATAL_FAILURE(SetUp());
        std::copy(c.held.begin(), c.held.end(), buffer_.begin());
        send_in_pieces(c.sent, c.close_after);
        // Starting have at the held count tells the read that those bytes are already in buffer_.
        uint64_t have = c.held.size();
        uint64_t length = 0;
        EXPECT_EQ(read_opening_request(ws_.tls, buffer_.data(), c.room, have, length), c.result);
        if (c.result == read_result::complete) {
            EXPECT_EQ(length, k_rfc_request.size());
        }
        if (c.result == read_result::too_long) {
            EXPECT_EQ(have, c.room);
        }
    }
}

TEST_F(request_reading, a_failed_read_is_a_failure) {
    close(peer_);
    // Cleared so TearDown does not close the peer a second time.
    peer_ = -1;
    // A socket that is no longer one: the read fails instead of reporting a close.
    ws_.tls.abort = 1;
    ws_.tls.close();
    // 1 << 20 is 1048576, a descriptor number that none of the fixture's sockets holds; the read
    // is expected to report failed rather than a close.
    ws_.tls.sock = 1 << 20;
    uint64_t have = 0;
    EXPECT_EQ(read_at_least(ws_.tls, buffer_.data(), buffer_.size(), have, 6), read_result::failed);
    // Set back to -1 before TearDown calls ws_.teardown().
    ws_.tls.sock = -1;
}

} // namespace
