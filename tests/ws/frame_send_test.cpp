/*
 * Tests ws_t::send_msg, which builds a frame inside ws.send_buf and writes it to the stream,
 * returning the frame size or a value of zero or less. The fixture connects the stream to a
 * socket_peer, sets version 13, and fills send_buf with k_untouched so every byte written into it
 * shows. After calls, send_lock_free checks that ev_send was given back. The tests cover both
 * framings, refusals, buffer size limits, messages already inside the buffer, the three length
 * forms, the opcode choice, failed writes, printing and waiting on ev_send.
 */
#include "tests/support/capture.h"
#include "tests/support/threads.h"
#include "tests/ws/socket_peer.h"
#include "ws/ws.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bytes_t = std::vector<uint8_t>;

constexpr uint8_t k_untouched = 0xEE;

// A connected slot: the stream writes into a socket the test reads, the send buffer is filled
// with a mark so that every byte written into it shows.
class sender : public testing::Test {
  protected:
    void SetUp() override {
        ws.construct();
        peer = std::make_unique<socket_peer>(ws);
        use_buffer(64);
        ws.version = 13;
        ws.connected = true;
    }
    void TearDown() override {
        ws.teardown();
        peer.reset();
    }

    // Refills the buffer with the marker and points ws at it; a test may set a smaller send_size
    // afterwards.
    void use_buffer(size_t size) {
        send_buf.assign(size, k_untouched);
        ws.send_buf = send_buf.data();
        ws.send_size = size;
    }
    // ev_send is free again: it can be taken at once.
    bool send_lock_free() {
        // wait(0) takes ev_send only if it is free at once; set() then releases it again, so the
        // check leaves the event as it found it.
        if (ws.ev_send.wait(0) != 0)
            return false;
        ws.ev_send.set();
        return true;
    }

    ws_t ws;
    std::unique_ptr<socket_peer> peer;
    bytes_t send_buf;
};

TEST_F(sender, ok_frame_in_each_framing) {
    struct {
        uint32_t version;
        bytes_t frame;
        size_t offset;
    } const cases[] = {
        {13, {0x81, 0x04, 'O', 'K', '\r', '\n'}, 8},
        {8, {0x00, 'O', 'K', '\r', '\n', 0xFF}, 0},
    };
    for (const auto& c : cases) {
        use_buffer(64);
        ws.version = c.version;
        EXPECT_EQ(ws.send_msg("OK\r\n", 4), 6) << c.version;
        EXPECT_EQ(peer->take(), c.frame) << c.version;
        // The frame is built in place in the send buffer; nothing else of it is written.
        bytes_t expected(64, k_untouched);
        std::copy(c.frame.begin(), c.frame.end(), expected.begin() + c.offset);
        EXPECT_EQ(send_buf, expected) << c.version;
        EXPECT_TRUE(send_lock_free());
    }
}

// Each case must fail before any byte is written and must still release ev_send.
TEST_F(sender, nothing_is_sent_without_a_connection_or_framing) {
    struct {
        const char* what;
        bool connected;
        uint32_t version;
        bool has_buffer;
        bool has_message;
    } const cases[] = {
        {"before the handshake", false, 0, true, true}, {"connection ended", false, 13, true, true},
        {"after the peer closed", true, 0, true, true}, {"no send buffer", true, 13, false, true},
        {"no message", true, 13, true, false},
    };
    for (const auto& c : cases) {
        use_buffer(64);
        ws.connected = c.connected;
        ws.version = c.version;
        if (!c.has_buffer)
            ws.send_buf = nullptr;
        EXPECT_EQ(ws.send_msg(c.has_message ? "OK\r\n" : nullptr, 4), -1) << c.what;
        EXPECT_TRUE(peer->take().empty()) << c.what;
        EXPECT_EQ(send_buf, bytes_t(64, k_untouched)) << c.what;
        EXPECT_TRUE(send_lock_free()) << c.what;
    }
}

TEST_F(sender, payload_that_does_not_fit_is_neither_copied_nor_sent) {
    struct {
        uint32_t version;
        uint64_t send_size;
        int64_t result;
    } const cases[] = {
        {13, 13, -1}, {13, 14, 6}, {13, 5, -1}, {13, 0, -1},
        {8, 5, -1},   {8, 6, 6},   {8, 1, -1},  {8, 0, -1},
    };
    for (const auto& c : cases) {
        use_buffer(64);
        ws.send_size = c.send_size;
        ws.version = c.version;
        EXPECT_EQ(ws.send_msg("OK\r\n", 4), c.result) << c.version << "/" << c.send_size;
        EXPECT_EQ(peer->take().size(), c.result > 0 ? 6u : 0u);
        if (c.result < 0) {
            EXPECT_EQ(send_buf, bytes_t(64, k_untouched)) << c.version << "/" << c.send_size;
        }
        EXPECT_TRUE(send_lock_free());
    }
}

TEST_F(sender, message_already_in_the_send_buffer) {
    // At offsets 10 to 16 the message is sent where it lies; elsewhere it is moved to offset 10.
    for (size_t offset : {10u, 13u, 16u, 9u, 17u, 2u}) {
        use_buffer(64);
        std::memcpy(send_buf.data() + offset, "OK\r\n", 4);
        EXPECT_EQ(ws.send_msg(send_buf.data() + offset, 4), 6) << offset;
        EXPECT_EQ(peer->take(), (bytes_t{0x81, 0x04, 'O', 'K', '\r', '\n'})) << offset;
        // The short header is written just before the payload, so 0x81 is expected two bytes
        // before wherever the payload ends up.
        size_t payload_at = offset >= 10 && offset <= 16 ? offset : 10;
        EXPECT_EQ(send_buf[payload_at - 2], 0x81) << offset;
        EXPECT_EQ(std::memcmp(send_buf.data() + payload_at, "OK\r\n", 4), 0) << offset;
    }
}

TEST_F(sender, longer_payloads_get_the_longer_length_forms) {
    struct {
        size_t size;
        bytes_t header;
    } const cases[] = {
        {125, {0x81, 125}},
        {126, {0x81, 126, 0x00, 126}},
        {65535, {0x81, 126, 0xFF, 0xFF}},
        {65536, {0x81, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const auto& c : cases) {
        std::string message(c.size, 'k');
        // The payload goes at offset 10, so 10 + size bytes hold it; the 65536 case uses the
        // 10-byte header.
        use_buffer(10 + c.size);
        bytes_t received;
        // Reads concurrently while send_msg writes up to 65546 bytes, so the frame is drained
        // while it is sent.
        std::thread reader([&] { received = peer->take(c.header.size() + c.size); });
        EXPECT_EQ(ws.send_msg(message.data(), message.size()),
                  static_cast<int64_t>(c.header.size() + c.size));
        reader.join();
        ASSERT_EQ(received.size(), c.header.size() + c.size) << c.size;
        EXPECT_EQ(bytes_t(received.begin(), received.begin() + c.header.size()), c.header);
        EXPECT_EQ(std::string(received.begin() + c.header.size(), received.end()), message);
    }
}

// The first message goes as text (0x81); once one goes as binary (0x82), the following plain
// "OK\r\n" also goes as binary, as the expectations show.
TEST_F(sender, opcode_follows_the_utf8_check_across_messages) {
    EXPECT_EQ(ws.send_msg("\xC3\xA9", 2), 4);
    EXPECT_EQ(peer->take(), (bytes_t{0x81, 0x02, 0xC3, 0xA9}));
    EXPECT_EQ(ws.send_msg("\xDB\x80", 2), 4);
    EXPECT_EQ(peer->take(), (bytes_t{0x82, 0x02, 0xDB, 0x80}));
    EXPECT_EQ(ws.send_msg("OK\r\n", 4), 6);
    EXPECT_EQ(peer->take(), (bytes_t{0x82, 0x04, 'O', 'K', '\r', '\n'}));
}

TEST_F(sender, failed_write_is_passed_back) {
    // After the hang-up the write fails; the error shows in the result and in tls.send_error, and
    // ev_send is still released.
    peer->hang_up();
    EXPECT_LE(ws.send_msg("OK\r\n", 4), 0);
    EXPECT_NE(ws.tls.send_error, 0);
    EXPECT_TRUE(send_lock_free());
}

TEST_F(sender, messages_are_printed_when_asked) {
    ws.print_sent = true;
    print_capture out;
    EXPECT_EQ(ws.send_msg("OK\r\n", 4), 6);
    ws.connected = false;
    EXPECT_EQ(ws.send_msg("OK\r\n", 4), -1);
    // A sent message is printed as is. A refused one prints the NOT CONNECTED line, then the
    // message and a newline. With print_sent off, nothing more is added.
    EXPECT_EQ(out.text(), "OK\r\n*** send_msg() NOT CONNECTED\nOK\r\n\n");
    ws.print_sent = false;
    EXPECT_EQ(ws.send_msg("OK\r\n", 4), -1);
    EXPECT_EQ(out.text(), "OK\r\n*** send_msg() NOT CONNECTED\nOK\r\n\n");
}

TEST_F(sender, a_frame_waits_while_another_sender_holds_ev_send) {
    // The test holds ev_send itself, so the second thread's send_msg must sleep until it is
    // released.
    ASSERT_EQ(ws.ev_send.wait(), 0);
    std::atomic<pid_t> tid{0};
    int64_t result = 0;
    std::thread other([&] {
        tid = gettid();
        result = ws.send_msg("OK\r\n", 4);
    });
    ASSERT_TRUE(wait_until_sleeping(tid, "the second sender to sleep on ev_send"));
    EXPECT_TRUE(peer->take().empty());
    ws.ev_send.set();
    ASSERT_TRUE(wait_until_ended(tid, "the second sender to get ev_send and send"));
    other.join();
    EXPECT_EQ(result, 6);
    EXPECT_EQ(peer->take(), (bytes_t{0x81, 0x04, 'O', 'K', '\r', '\n'}));
}

TEST_F(sender, closed_send_event_does_not_stop_sending) {
    // Even with ev_send closed, the frame is still built and sent.
    ws.ev_send.close();
    EXPECT_EQ(ws.send_msg("OK\r\n", 4), 6);
    EXPECT_EQ(peer->take().size(), 6u);
}

} // namespace
