/*
 * Tests the reply reader's framing at every split of one byte stream and byte by byte, checks the
 * masked frame writer by unmasking it by hand, and checks nearest_rank on small sample sets.
 */
#include "report.h"
#include "websocket.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// FIN plus text opcode (0x81), unmasked length 4, then the reply itself.
const std::string ok_frame = "\x81\x04OK\r\n";

// What a server may send: replies, a close, and a long text frame no reply ever is.
std::string mixed_stream() {
    // 0x7e (126) says a 16-bit length follows; the bytes 0 and 200 make it 200, so this 204-byte
    // frame is larger than the reader's 64-byte buffer and takes its skip path.
    std::string long_frame = "\x81\x7e";
    long_frame += static_cast<char>(0);
    long_frame += static_cast<char>(200);
    long_frame += std::string(200, 'x');
    std::string close_frame("\x88\x02\x03\xe8", 4);
    // Three OK replies and two other frames (the close and the long text), as the tests expect.
    return ok_frame + ok_frame + close_frame + long_frame + ok_frame;
}

TEST(ReplyReader, CountsRepliesAndOtherFramesWhereverTheBytesAreCut) {
    const std::string stream = mixed_stream();
    // The cut runs from 0 to the full size, so both an empty first feed and an empty second feed
    // are covered.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        reply_reader reader;
        int oks = reader.feed(stream.substr(0, cut));
        oks += reader.feed(stream.substr(cut));
        EXPECT_EQ(oks, 3) << "cut at " << cut;
        EXPECT_EQ(reader.other_frames(), 2u) << "cut at " << cut;
    }
}

TEST(ReplyReader, ByteByByteFeedFindsEveryReply) {
    const std::string stream = mixed_stream() + ok_frame;
    reply_reader reader;
    int oks = 0;
    for (char ch : stream)
        oks += reader.feed(std::string(1, ch));
    EXPECT_EQ(oks, 4);
    EXPECT_EQ(reader.other_frames(), 2u);
}

TEST(ReplyReader, TextOtherThanOkIsNotAReply) {
    reply_reader reader;
    EXPECT_EQ(reader.feed(std::string("\x81\x04NO\r\n", 6)), 0);
    // "OK" without the CRLF, length 2, is not a reply either.
    EXPECT_EQ(reader.feed(std::string("\x81\x02OK", 4)), 0);
    EXPECT_EQ(reader.other_frames(), 2u);
}

TEST(MaskedTextFrame, HeaderAndMaskedPayloadAsABrowserSendsThem) {
    unsigned char frame[max_command_frame];
    const std::string payload = "touchmove 1,-1";
    std::size_t size = masked_text_frame(payload, 0xa1b2c3d4, frame);
    ASSERT_EQ(size, 6 + payload.size());
    EXPECT_EQ(frame[0], 0x81);
    EXPECT_EQ(frame[1], 0x80 | payload.size());
    std::string unmasked;
    for (std::size_t i = 0; i < payload.size(); ++i)
        unmasked += static_cast<char>(frame[6 + i] ^ frame[2 + i % 4]);
    EXPECT_EQ(unmasked, payload);
    // With a nonzero mask the bytes on the wire must differ from the payload.
    EXPECT_NE(std::string(reinterpret_cast<char*>(frame + 6), payload.size()), payload);
}

TEST(NearestRank, PicksTheSampleAtTheRank) {
    std::vector<std::int64_t> hundred;
    for (int i = 1; i <= 100; ++i)
        hundred.push_back(i);
    struct {
        std::vector<std::int64_t> sorted;
        double q;
        std::int64_t expected;
    } cases[] = {
        {{}, 0.5, -1},       {{7}, 0.5, 7},         {{7}, 0.999, 7},
        {{1, 2}, 0.5, 1},    {{1, 2, 3}, 0.5, 2},   {hundred, 0.5, 50},
        {hundred, 0.99, 99}, {hundred, 0.999, 100}, {hundred, 1.0, 100},
    };
    // For {1, 2} at 0.5, ceil(1.0) is 1, so the first sample; for a hundred samples at 0.999,
    // ceil(99.9) is 100, so the last.
    for (const auto& c : cases)
        EXPECT_EQ(nearest_rank(c.sorted, c.q), c.expected)
            << c.sorted.size() << " samples, q " << c.q;
}

} // namespace
