/*
 * Tests ws_t::decode_frame, which is given the start and length of received bytes and returns the
 * payload length or a frame_result code. It also points payload into that same buffer and writes a
 * NUL behind the payload. Frames are built byte by byte with frame() and placed in a
 * receive_buffer with exactly one spare byte behind the data. Each test checks the result, where
 * the payload starts, that spare byte, the flags frame_incomplete, frame_follows, message_open and
 * skip, and version. The decoder_with_peer fixture lets the test read back any reply the decoder
 * writes to the stream. To walk several frames in one buffer, the next call starts at payload +
 * result with the consumed bytes taken off the length. The draft76_decoder tests run the same
 * calls with version 8 and 0x00 … 0xFF framing.
 */
#include "tests/ws/socket_peer.h"
#include "ws/ws.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes_t = std::vector<uint8_t>;
using key_t = std::array<uint8_t, 4>;

// Default mask key for frame(); the first case of complete_frames_alone_in_the_buffer writes these
// same four key bytes by hand, so the unmasking is checked against fixed bytes as well as against
// frame().
constexpr key_t k_key = {0x37, 0xfa, 0x21, 0x3d};
// Marker byte that receive_buffer puts behind the data; tests see it turned into the decoder's
// NUL, or find it unchanged where the buffer must be left alone.
constexpr uint8_t k_guard = 0xEE;

// shortest lets frame() pick the length encoding by size; form16 and form64 force the 126 or 127
// marker even for a short payload, to test non-minimal length encodings.
enum class length_form { shortest, form16, form64 };

// A client frame built the plain way, byte by byte.
bytes_t frame(uint8_t first, const std::string& payload, bool masked = true,
              length_form form = length_form::shortest, key_t key = k_key) {
    // The first byte goes in unchanged, so a test can set FIN, reserved bits and opcode freely;
    // for example 0xC1 is a final text frame with reserved bit 0x40 set.
    bytes_t out{first};
    uint8_t mask_bit = masked ? 0x80 : 0x00;
    uint64_t n = payload.size();
    // Resolves shortest by size: up to 125 fits the seven-bit field, 126 to 65535 take the 16-bit
    // form and larger sizes take the 64-bit form; for example 300 gives 126 followed by 0x01 0x2C.
    if (form == length_form::shortest)
        form = n < 126     ? length_form::shortest
               : n < 65536 ? length_form::form16
                           : length_form::form64;
    if (form == length_form::shortest) {
        // Here n is below 126, so ORing it in leaves the mask bit intact.
        out.push_back(static_cast<uint8_t>(mask_bit | n));
    } else if (form == length_form::form16) {
        out.push_back(mask_bit | 126);
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
    } else {
        out.push_back(mask_bit | 127);
        // Eight length bytes, most significant first; 70000 (0x11170) gives five zero bytes and
        // then 0x01, 0x11, 0x70.
        for (int shift = 56; shift >= 0; shift -= 8)
            out.push_back(static_cast<uint8_t>(n >> shift));
    }
    if (masked)
        out.insert(out.end(), key.begin(), key.end());
    // Each payload byte is XORed with key[i % 4]; for an unmasked frame the XOR with 0 leaves it
    // unchanged.
    for (size_t i = 0; i < n; ++i)
        out.push_back(static_cast<uint8_t>(payload[i]) ^ (masked ? key[i % 4] : 0));
    return out;
}

// Joins frames so that several of them arrive as one read.
bytes_t operator+(bytes_t a, const bytes_t& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds a string of exactly n bytes, so embedded NULs and binary payloads compare correctly;
// callers pass only results already checked to be non-negative.
std::string text_of(const uint8_t* p, int64_t n) {
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

// A receive buffer holding exactly the bytes and the one byte behind them that may take the NUL:
// the sanitizer build sees any access beyond.
struct receive_buffer {
    // The guard goes behind a copy of the bytes, and length() is size - 1, so the decoder is told
    // about the data only and the guard is the single byte just past the read.
    explicit receive_buffer(const bytes_t& bytes) : data(bytes) { data.push_back(k_guard); }
    int64_t length() const { return static_cast<int64_t>(data.size() - 1); }
    bytes_t data;
};

// Each test gets a freshly constructed ws_t with version 13; version selects the framing: 13 here,
// 8 in draft76_decoder, and 0 where no_framing_in_force expects every call to return closed.
class decoder : public testing::Test {
  protected:
    void SetUp() override {
        ws.construct();
        ws.version = 13;
    }
    void TearDown() override { ws.teardown(); }

    int64_t decode(receive_buffer& buffer, uint8_t*& payload) {
        // Cleared first, so a path that never sets payload leaves null rather than a pointer from
        // an earlier call.
        payload = nullptr;
        return ws.decode_frame(buffer.data.data(), buffer.length(), payload);
    }

    ws_t ws;
};

// A decoder whose stream writes into a socket the test reads.
class decoder_with_peer : public decoder {
  protected:
    // The base SetUp runs first, because socket_peer is given ws and ws must already be
    // constructed.
    void SetUp() override {
        decoder::SetUp();
        peer = std::make_unique<socket_peer>(ws);
    }
    std::unique_ptr<socket_peer> peer;
};

TEST_F(decoder, complete_frames_alone_in_the_buffer) {
    // 300 bytes is above 125, which forces the 16-bit length form.
    const std::string long_text(300, 'x');
    struct {
        const char* what;
        bytes_t bytes;
        std::string payload;
        // Offset of the payload from the buffer start: 2 fixed bytes, plus 2 or 8 for an extended
        // length, plus 4 when masked; the masked 64-bit form gives 2 + 8 + 4 = 14.
        int64_t header;
    } const cases[] = {
        // The masked "Hello" of the RFC's examples.
        {"masked text",
         {0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58},
         "Hello",
         6},
        {"unmasked text", {0x81, 0x05, 'H', 'e', 'l', 'l', 'o'}, "Hello", 2},
        {"masked binary", frame(0x82, std::string("\x00\x01\xfe\xff", 4)),
         std::string("\x00\x01\xfe\xff", 4), 6},
        {"text without FIN", frame(0x01, "down L"), "down L", 6},
        {"125 bytes", frame(0x81, std::string(125, 'q')), std::string(125, 'q'), 6},
        {"16-bit length", frame(0x81, long_text), long_text, 8},
        {"16-bit length unmasked", frame(0x81, long_text, false), long_text, 4},
        {"16-bit form of a short length", frame(0x81, "abc", true, length_form::form16), "abc", 8},
        {"64-bit form of a short length", frame(0x81, "abc", true, length_form::form64), "abc", 14},
        {"64-bit form unmasked", frame(0x82, "abc", false, length_form::form64), "abc", 10},
    };
    for (const auto& c : cases) {
        // Resets the fragmentation state, so each case starts alike and is not affected by the
        // previous one, such as the frame without FIN that leaves a message open.
        ws.message_open = false;
        receive_buffer buffer(c.bytes);
        uint8_t* payload = nullptr;
        int64_t result = decode(buffer, payload);
        ASSERT_EQ(result, static_cast<int64_t>(c.payload.size())) << c.what;
        EXPECT_EQ(payload, buffer.data.data() + c.header) << c.what;
        EXPECT_EQ(text_of(payload, result), c.payload) << c.what;
        // The byte right behind the payload is the guard byte, which the decoder has replaced with
        // NUL.
        EXPECT_EQ(payload[result], 0) << c.what;
        EXPECT_FALSE(ws.frame_incomplete) << c.what;
        EXPECT_FALSE(ws.frame_follows) << c.what;
        EXPECT_EQ(ws.version, 13u) << c.what;
    }
}

TEST_F(decoder, frame_of_64_bit_length) {
    // 70000 is above 65535, so frame() uses the 64-bit form and the payload starts at 2 + 8 + 4 =
    // 14.
    std::string text(70000, 'm');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char>('a' + i % 26);
    receive_buffer buffer(frame(0x82, text));
    uint8_t* payload = nullptr;
    ASSERT_EQ(decode(buffer, payload), 70000);
    EXPECT_EQ(payload, buffer.data.data() + 14);
    EXPECT_EQ(text_of(payload, 70000), text);
    EXPECT_EQ(payload[70000], 0);
}

TEST_F(decoder, unmasking_matches_bytewise_xor_at_every_size_and_alignment) {
    // A fixed seed makes the random payloads the same on every run; sizes 0 to 200 at offsets 0 to
    // 7 cover every length remainder at every position within an 8-byte word.
    std::mt19937 random(7);
    const key_t key = {0x9c, 0x01, 0xa5, 0x7e};
    for (size_t size = 0; size <= 200; ++size) {
        std::string text(size, 0);
        for (char& c : text)
            c = static_cast<char>(random());
        for (size_t offset = 0; offset < 8; ++offset) {
            ws.message_open = false;
            // Bytes in front shift the payload to every alignment of a word.
            bytes_t bytes(offset, 0);
            // The offset zero bytes sit in front of the frame; the decoder is handed a start past
            // them, so they only move the payload's alignment.
            bytes = bytes + frame(0x82, text, true, length_form::shortest, key);
            receive_buffer buffer(bytes);
            uint8_t* payload = nullptr;
            int64_t result =
                ws.decode_frame(buffer.data.data() + offset,
                                buffer.length() - static_cast<int64_t>(offset), payload);
            ASSERT_EQ(result, static_cast<int64_t>(size)) << size << "@" << offset;
            ASSERT_EQ(text_of(payload, result), text) << size << "@" << offset;
        }
    }
}

// Each refused frame must leave the flags, version, skip and the buffer as they were, and must
// send nothing.
TEST_F(decoder_with_peer, results_without_a_message) {
    struct {
        const char* what;
        bytes_t bytes;
        int64_t result;
    } const cases[] = {
        {"reserved bit 0x40", frame(0xC1, "hello"), frame_result::malformed},
        {"reserved bit 0x20", frame(0xA1, "hello"), frame_result::malformed},
        {"reserved bit 0x10", frame(0x91, "hello"), frame_result::malformed},
        {"reserved bit on a close frame", frame(0x98, ""), frame_result::malformed},
        {"continuation without a fragmented message", frame(0x80, "more"),
         frame_result::stray_continuation},
        {"non-final continuation without one", frame(0x00, "more"),
         frame_result::stray_continuation},
        {"close without FIN", frame(0x08, std::string("\x03\xe8", 2)),
         frame_result::refused_opcode},
        {"ping without FIN", frame(0x09, "ping"), frame_result::refused_opcode},
        {"reserved data opcode", frame(0x83, "x"), frame_result::refused_opcode},
        {"reserved control opcode", frame(0x8B, "x"), frame_result::refused_opcode},
        {"opcode checked before the length", {0x8B}, frame_result::refused_opcode},
        {"ping longer than a control frame may be", frame(0x89, std::string(126, 'p')),
         frame_result::malformed},
    };
    for (const auto& c : cases) {
        // No message is open for any case, so both continuation cases are stray.
        ws.message_open = false;
        receive_buffer buffer(c.bytes);
        uint8_t* payload = nullptr;
        EXPECT_EQ(decode(buffer, payload), c.result) << c.what;
        EXPECT_FALSE(ws.frame_incomplete) << c.what;
        EXPECT_FALSE(ws.frame_follows) << c.what;
        EXPECT_EQ(ws.version, 13u) << c.what;
        EXPECT_FALSE(ws.skip) << c.what;
        // Refused frames are left as they came: nothing unmasked, nothing terminated.
        EXPECT_EQ(buffer.data, receive_buffer(c.bytes).data) << c.what;
    }
    // Any reply would have been written to the stream; an empty read shows that none of the
    // refused frames was answered.
    EXPECT_TRUE(peer->take().empty()) << "nothing is answered";
}

// A ping is answered with an unmasked pong (0x8A) that carries the same payload; pongs and empty
// data frames are returned with skip set and produce no answer.
TEST_F(decoder_with_peer, pings_are_answered_and_pongs_and_empty_messages_pass) {
    struct {
        const char* what;
        bytes_t bytes;
        int64_t result;
        bytes_t answer;
    } const cases[] = {
        {"ping", frame(0x89, "ping"), 4, {0x8A, 0x04, 'p', 'i', 'n', 'g'}},
        {"empty ping", frame(0x89, ""), 0, {0x8A, 0x00}},
        {"unmasked ping", frame(0x89, "x", false), 1, {0x8A, 0x01, 'x'}},
        {"ping of the largest size", frame(0x89, std::string(125, 'p')), 125,
         bytes_t{0x8A, 125} + bytes_t(125, 'p')},
        {"pong", frame(0x8A, "late"), 4, {}},
        {"empty masked text", frame(0x81, ""), 0, {}},
        {"empty unmasked binary", frame(0x82, "", false), 0, {}},
    };
    for (const auto& c : cases) {
        receive_buffer buffer(c.bytes);
        uint8_t* payload = nullptr;
        EXPECT_EQ(decode(buffer, payload), c.result) << c.what;
        // skip is set for every case here, including the empty text and binary frames.
        EXPECT_TRUE(ws.skip) << c.what;
        EXPECT_FALSE(ws.frame_incomplete) << c.what;
        EXPECT_EQ(ws.version, 13u) << c.what;
        // The next frame starts right behind the payload, which is ended like a message's.
        EXPECT_EQ(payload + c.result, buffer.data.data() + buffer.length()) << c.what;
        // The last byte of buffer.data is the guard byte, so the NUL went exactly one past the
        // frame.
        EXPECT_EQ(buffer.data.back(), 0) << c.what;
        EXPECT_EQ(peer->take(), c.answer) << c.what;
    }

    // Between the frames of a message and in front of the next one.
    receive_buffer mixed(frame(0x01, "do") + frame(0x89, "k") + frame(0x80, "wn") +
                         frame(0x81, "up"));
    // Walks the buffer frame by frame. Each step consumes the header and the payload; for "do"
    // that is 2 + 4 + 2 = 8 bytes, after which at points to the ping's first byte.
    uint8_t* at = mixed.data.data();
    int64_t left = mixed.length();
    std::vector<std::pair<std::string, bool>> seen;
    while (left > 0) {
        uint8_t* payload = nullptr;
        int64_t n = ws.decode_frame(at, left, payload);
        ASSERT_GE(n, 0);
        seen.emplace_back(text_of(payload, n), ws.skip);
        left -= (payload + n) - at;
        at = payload + n;
    }
    const std::vector<std::pair<std::string, bool>> expected = {
        {"do", false}, {"k", true}, {"wn", false}, {"up", false}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(peer->take(), (bytes_t{0x8A, 0x01, 'k'}));

    // A peer that stopped reading: an answer that cannot be sent ends the connection.
    peer->hang_up();
    receive_buffer ping(frame(0x89, "gone"));
    uint8_t* payload = nullptr;
    EXPECT_EQ(decode(ping, payload), frame_result::malformed);
}

// A close frame makes the decoder send 0x88 0x02 0x03 0xE8 and set version to 0; the "first byte
// alone" case shows a single 0x88 byte is enough to trigger this.
TEST_F(decoder_with_peer, close_frame_is_answered_with_status_1000) {
    const bytes_t reply = {0x88, 0x02, 0x03, 0xE8};
    struct {
        const char* what;
        bytes_t bytes;
    } const cases[] = {
        {"masked close with a status", frame(0x88, std::string("\x03\xe9", 2))},
        {"unmasked empty close", frame(0x88, "", false)},
        {"first byte alone", {0x88}},
    };
    // A send buffer is set up so that send_msg can be used to prove that sending works before the
    // close and is refused after it.
    bytes_t send_buf(64);
    ws.send_buf = send_buf.data();
    ws.send_size = send_buf.size();
    for (const auto& c : cases) {
        // Restored on every case because the previous case's close left version at 0 and connected
        // cleared.
        ws.version = 13;
        ws.connected = true;
        // 6 is the 2-byte header plus the 4-byte payload.
        ASSERT_EQ(ws.send_msg("OK\r\n", 4), 6) << c.what;
        EXPECT_EQ(peer->take().size(), 6u) << c.what;

        receive_buffer buffer(c.bytes);
        uint8_t* payload = nullptr;
        EXPECT_EQ(decode(buffer, payload), frame_result::closed) << c.what;
        EXPECT_EQ(ws.version, 0u) << c.what;
        EXPECT_EQ(peer->take(), reply) << c.what;
        // The close frame itself is not unmasked or terminated.
        EXPECT_EQ(buffer.data, receive_buffer(c.bytes).data) << c.what;

        // From now on nothing is decoded or sent.
        receive_buffer next(frame(0x81, "hello"));
        // With version 0, any further frame decodes as closed and send_msg returns -1.
        EXPECT_EQ(decode(next, payload), frame_result::closed) << c.what;
        EXPECT_EQ(ws.send_msg("OK\r\n", 4), -1) << c.what;
        EXPECT_TRUE(peer->take().empty()) << c.what;
    }
}

TEST_F(decoder_with_peer, call_without_bytes_means_the_peer_closed) {
    // A valid one-byte location is passed with length 0; zero length alone counts as the peer
    // closing, and the same close reply is sent.
    uint8_t byte = k_guard;
    uint8_t* payload = nullptr;
    EXPECT_EQ(ws.decode_frame(&byte, 0, payload), frame_result::closed);
    EXPECT_EQ(ws.version, 0u);
    EXPECT_EQ(peer->take(), (bytes_t{0x88, 0x02, 0x03, 0xE8}));
}

TEST_F(decoder, no_framing_in_force) {
    // Version 0 means no framing: decode returns closed at once and neither touches the flags nor
    // writes into the buffer.
    ws.version = 0;
    ws.frame_incomplete = true;
    receive_buffer buffer(frame(0x81, "hello"));
    uint8_t* payload = nullptr;
    EXPECT_EQ(decode(buffer, payload), frame_result::closed);
    EXPECT_TRUE(ws.frame_incomplete) << "flags are left alone without a framing";
    EXPECT_EQ(buffer.data, receive_buffer(frame(0x81, "hello")).data);
}

// Every prefix of a frame is incomplete and leaves the bytes, and the byte behind them, as they
// were; the whole frame then decodes.
void expect_partial_at_every_cut(ws_t& ws, const bytes_t& whole, const std::string& text,
                                 const std::vector<size_t>& cuts) {
    for (size_t cut : cuts) {
        bytes_t prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        receive_buffer buffer(prefix);
        uint8_t* payload = nullptr;
        // The result is ignored; only frame_incomplete and the unchanged buffer matter for a cut.
        ws.decode_frame(buffer.data.data(), buffer.length(), payload);
        ASSERT_TRUE(ws.frame_incomplete) << "cut at " << cut;
        EXPECT_FALSE(ws.frame_follows) << "cut at " << cut;
        // Comparing against a new receive_buffer also checks that the guard byte behind the prefix
        // is still unchanged.
        ASSERT_EQ(buffer.data, receive_buffer(prefix).data) << "cut at " << cut;
    }
    receive_buffer buffer(whole);
    uint8_t* payload = nullptr;
    EXPECT_EQ(ws.decode_frame(buffer.data.data(), buffer.length(), payload),
              static_cast<int64_t>(text.size()));
    EXPECT_FALSE(ws.frame_incomplete);
    EXPECT_EQ(text_of(payload, static_cast<int64_t>(text.size())), text);
}

// Cuts run from 1 to size - 1. A cut of 0 is excluded because a call with no bytes means the peer
// closed, and the full size is decoded separately.
std::vector<size_t> every_cut(size_t size) {
    std::vector<size_t> cuts;
    for (size_t cut = 1; cut < size; ++cut)
        cuts.push_back(cut);
    return cuts;
}

TEST_F(decoder, partial_at_every_cut_point) {
    const std::string medium(300, 'w');
    struct {
        const char* what;
        bytes_t bytes;
        std::string text;
    } const cases[] = {
        {"masked, 7-bit length", frame(0x81, "hello"), "hello"},
        {"unmasked, 7-bit length", frame(0x81, "hello", false), "hello"},
        {"masked, 16-bit length", frame(0x81, medium), medium},
        {"unmasked, 16-bit length", frame(0x82, medium, false), medium},
        {"masked, 64-bit form", frame(0x81, "hello", true, length_form::form64), "hello"},
        {"non-final fragment", frame(0x01, "part"), "part"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_partial_at_every_cut(ws, c.bytes, c.text, every_cut(c.bytes.size()));
    }
}

TEST_F(decoder, partial_in_a_frame_of_64_bit_length) {
    // 65539 bytes take the 64-bit form, so the masked header is 14 bytes; cuts 1 to 14 cover every
    // header prefix, and 100, 65536 and size - 1 fall inside the payload.
    std::string text(65536 + 3, 'z');
    bytes_t whole = frame(0x82, text);
    std::vector<size_t> cuts = every_cut(15);
    for (size_t cut : {size_t{100}, size_t{65536}, whole.size() - 1})
        cuts.push_back(cut);
    expect_partial_at_every_cut(ws, whole, text, cuts);
}

TEST_F(decoder, lengths_beyond_the_bytes_are_incomplete_without_overflow) {
    // Header and length may not be added: near 2^64 the sum wraps to a small number.
    const uint64_t lengths[] = {~uint64_t{0},      ~uint64_t{0} - 13,       ~uint64_t{0} - 9,
                                uint64_t{1} << 63, (uint64_t{1} << 63) - 1, 1000000};
    // A header length plus the frame length can wrap around: for example ~0 - 13 plus a 14-byte
    // masked header, or ~0 - 9 plus a 10-byte unmasked header, both wrap to 0 and would look
    // already complete. The check must therefore compare without adding.
    for (uint64_t length : lengths) {
        for (bool masked : {true, false}) {
            bytes_t bytes = {0x82, static_cast<uint8_t>((masked ? 0x80 : 0) | 127)};
            for (int shift = 56; shift >= 0; shift -= 8)
                bytes.push_back(static_cast<uint8_t>(length >> shift));
            if (masked)
                bytes.insert(bytes.end(), k_key.begin(), k_key.end());
            // Only 20 payload bytes are present, far fewer than any of the listed lengths.
            bytes.insert(bytes.end(), 20, 'p');
            receive_buffer buffer(bytes);
            uint8_t* payload = nullptr;
            decode(buffer, payload);
            EXPECT_TRUE(ws.frame_incomplete) << length;
            EXPECT_EQ(buffer.data, receive_buffer(bytes).data) << length;
        }
    }
    // The same for the 16-bit form.
    bytes_t bytes = {0x81, 0xFE, 0xFF, 0xFF, 1, 2, 3, 4, 'a', 'b'};
    receive_buffer buffer(bytes);
    uint8_t* payload = nullptr;
    decode(buffer, payload);
    EXPECT_TRUE(ws.frame_incomplete);
}

// Writing the NUL after the first payload overwrites the second frame's first byte, so the decoder
// keeps that byte in next_byte and sets frame_follows.
TEST_F(decoder, two_frames_in_one_read) {
    bytes_t first = frame(0x81, "down L");
    bytes_t second = frame(0x81, "up L");
    receive_buffer buffer(first + second);
    uint8_t* payload = nullptr;
    ASSERT_EQ(decode(buffer, payload), 6);
    EXPECT_EQ(text_of(payload, 6), "down L");
    EXPECT_EQ(payload[6], 0);
    EXPECT_TRUE(ws.frame_follows);
    EXPECT_FALSE(ws.frame_incomplete);
    EXPECT_EQ(ws.next_byte, second[0]);
    EXPECT_EQ(payload + 6, buffer.data.data() + first.size());

    uint8_t* next = payload + 6;
    // Bytes left after the first frame: the buffer length minus the distance from the start to the
    // second frame.
    int64_t rest = buffer.length() - (next - buffer.data.data());
    ASSERT_EQ(ws.decode_frame(next, rest, payload), 4);
    EXPECT_EQ(text_of(payload, 4), "up L");
    EXPECT_EQ(payload[4], 0);
    EXPECT_FALSE(ws.frame_follows);
    // The second payload ends at the end of the read, so its NUL lands in the guard byte.
    EXPECT_EQ(buffer.data.back(), 0) << "the NUL went into the byte behind the read";
}

TEST_F(decoder, frame_cut_short_after_a_complete_one_gets_its_first_byte_back) {
    bytes_t first = frame(0x81, "scroll 0,-40");
    bytes_t second = frame(0x81, "zoom 120");
    bytes_t cut_second(second.begin(), second.begin() + 5);
    receive_buffer buffer(first + cut_second);
    uint8_t* payload = nullptr;
    ASSERT_EQ(decode(buffer, payload), 12);
    EXPECT_TRUE(ws.frame_follows);
    uint8_t* next = payload + 12;
    // Five bytes are less than the 6-byte masked header. With frame_follows set, the decoder first
    // puts back the byte it overwrote, then reports the frame as incomplete.
    ws.decode_frame(next, 5, payload);
    EXPECT_TRUE(ws.frame_incomplete);
    EXPECT_FALSE(ws.frame_follows);
    // What the reader moves to the buffer start is the second frame's beginning, unchanged.
    EXPECT_EQ(bytes_t(next, next + 5), cut_second);

    // The rest arrives behind it.
    receive_buffer whole(second);
    // The completed second frame arrives in a new buffer and decodes on its own; frame_follows is
    // already clear.
    ASSERT_EQ(decode(whole, payload), 8);
    EXPECT_EQ(text_of(payload, 8), "zoom 120");
}

TEST_F(decoder, frames_of_every_kind_back_to_back) {
    // Mixes masked and unmasked frames, an empty payload, the 16-bit form and a forced 64-bit
    // form.
    bytes_t stream = frame(0x81, "a") + frame(0x82, "", false) +
                     frame(0x81, std::string(200, 'b')) +
                     frame(0x82, "cc", true, length_form::form64) + frame(0x81, "d", false);
    const std::vector<std::string> texts = {"a", "", std::string(200, 'b'), "cc", "d"};
    receive_buffer buffer(stream);
    uint8_t* at = buffer.data.data();
    int64_t left = buffer.length();
    for (size_t i = 0; i < texts.size(); ++i) {
        uint8_t* payload = nullptr;
        int64_t n = ws.decode_frame(at, left, payload);
        ASSERT_EQ(n, static_cast<int64_t>(texts[i].size())) << i;
        EXPECT_EQ(text_of(payload, n), texts[i]) << i;
        // frame_follows is set after every frame except the last.
        EXPECT_EQ(ws.frame_follows, i + 1 < texts.size()) << i;
        left -= (payload + n) - at;
        at = payload + n;
    }
    EXPECT_EQ(left, 0);
}

// Traced from the table: message_open stays set after a FIN continuation, is cleared by a final
// binary frame, and then a continuation is stray; a pong in the middle does not change it.
TEST_F(decoder, fragments_come_back_one_by_one) {
    struct {
        bytes_t bytes;
        int64_t result;
        bool continued_after;
    } const steps[] = {
        {frame(0x01, "abc"), 3, true},
        {frame(0x00, "def"), 3, true},
        {frame(0x80, "ghi"), 3, true},
        {frame(0x80, "again"), 5, true},
        {frame(0x82, "bin"), 3, false},
        {frame(0x80, "late"), frame_result::stray_continuation, false},
        {frame(0x02, "b1"), 2, true},
        {frame(0x8A, ""), 0, true},
        {frame(0x80, "b2", false), 2, true},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        receive_buffer buffer(steps[i].bytes);
        uint8_t* payload = nullptr;
        EXPECT_EQ(decode(buffer, payload), steps[i].result) << i;
        EXPECT_EQ(ws.message_open, steps[i].continued_after) << i;
    }
}

// Version 8 selects framing where each text frame is 0x00, the text, then 0xFF, with no opcodes
// and no length field.
class draft76_decoder : public decoder_with_peer {
  protected:
    void SetUp() override {
        decoder_with_peer::SetUp();
        ws.version = 8;
    }
};

// For example "hi" becomes 0x00 'h' 'i' 0xFF.
bytes_t text_frame(const std::string& text) {
    bytes_t out(text.size() + 2, 0x00);
    std::memcpy(out.data() + 1, text.data(), text.size());
    out.back() = 0xFF;
    return out;
}

TEST_F(draft76_decoder, text_frames) {
    receive_buffer buffer(text_frame("hello"));
    uint8_t* payload = nullptr;
    // The count includes the end mark, which the decoder turns into the NUL: "hello" gives 6, with
    // the payload starting at offset 1.
    ASSERT_EQ(decode(buffer, payload), 6);
    EXPECT_EQ(payload, buffer.data.data() + 1);
    EXPECT_EQ(text_of(payload, 6), std::string("hello\0", 6));
    EXPECT_FALSE(ws.frame_follows);
    EXPECT_FALSE(ws.frame_incomplete);

    receive_buffer two(text_frame("down L") + text_frame("up L"));
    ASSERT_EQ(decode(two, payload), 7);
    // The first frame's 0xFF became NUL, and next = payload + 7 is the second frame's 0x00.
    EXPECT_EQ(text_of(payload, 7), std::string("down L\0", 7));
    EXPECT_TRUE(ws.frame_follows);
    uint8_t* next = payload + 7;
    ASSERT_EQ(ws.decode_frame(next, two.length() - (next - two.data.data()), payload), 5);
    EXPECT_EQ(text_of(payload, 5), std::string("up L\0", 5));
    EXPECT_FALSE(ws.frame_follows);
    EXPECT_TRUE(peer->take().empty());
}

TEST_F(draft76_decoder, ends_errors_and_partial_frames) {
    struct {
        const char* what;
        bytes_t bytes;
        int64_t result;
        bool partial;
        uint32_t version_after;
    } const cases[] = {
        {"empty frame closes", {0x00, 0xFF}, frame_result::closed, false, 0},
        {"lone 0x00 closes", {0x00}, frame_result::closed, false, 0},
        {"first byte not 0x00", {0xFF, 0x00}, frame_result::malformed, false, 8},
        {"lone 0xFF", {0xFF}, frame_result::malformed, false, 8},
        {"no end mark yet", {0x00, 'a', 'b', 'c'}, 4, true, 8},
        {"no end mark after one byte", {0x00, 'a'}, 2, true, 8},
    };
    for (const auto& c : cases) {
        ws.version = 8;
        // frame_follows is set before every case so that each outcome can be seen to clear it.
        ws.frame_follows = true;
        receive_buffer buffer(c.bytes);
        uint8_t* payload = nullptr;
        EXPECT_EQ(decode(buffer, payload), c.result) << c.what;
        EXPECT_EQ(ws.frame_incomplete, c.partial) << c.what;
        EXPECT_FALSE(ws.frame_follows) << c.what;
        EXPECT_EQ(ws.version, c.version_after) << c.what;
        if (c.partial) {
            // For a partial frame the payload still points behind the 0x00, and the bytes,
            // including the guard, are untouched.
            EXPECT_EQ(payload, buffer.data.data() + 1) << c.what;
            EXPECT_EQ(buffer.data, receive_buffer(c.bytes).data) << c.what;
        }
    }
    EXPECT_TRUE(peer->take().empty()) << "no reply in this framing";
}

TEST_F(draft76_decoder, second_frame_cut_short) {
    receive_buffer buffer(text_frame("a") + bytes_t{0x00, 'b'});
    uint8_t* payload = nullptr;
    // The first frame counts 2 (its "a" plus the end mark); the second frame is only 0x00 'b',
    // with no end mark.
    ASSERT_EQ(decode(buffer, payload), 2);
    EXPECT_TRUE(ws.frame_follows);
    uint8_t* next = payload + 2;
    ws.decode_frame(next, 2, payload);
    EXPECT_TRUE(ws.frame_incomplete);
    // Its first byte, overwritten by the NUL of the first frame, is back as 0x00.
    EXPECT_EQ(bytes_t(next, next + 2), (bytes_t{0x00, 'b'}));
}

} // namespace
