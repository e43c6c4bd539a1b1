/*
 * Tests base64_encode, which writes standard padded base64 plus a terminating NUL into the
 * caller's buffer and returns the number of characters, not counting the NUL. encode first fills
 * the buffer with '#', so a missing NUL or a count that disagrees with the text shows up. The
 * tests cover the standard vectors, every alphabet character in order, the 20- and 16-byte inputs
 * that digests produce, and counts of zero or less.
 */
#include "ws/hasher.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

std::string encode(const std::string& data, int64_t n) {
    char out[64];
    std::memset(out, '#', sizeof out);
    int64_t count = base64_encode(reinterpret_cast<const uint8_t*>(data.data()), n, out);
    // For a count of zero or less the NUL must be at out[0].
    EXPECT_EQ(out[count > 0 ? count : 0], 0) << "terminated by a NUL";
    EXPECT_EQ(static_cast<size_t>(count), std::strlen(out));
    return out;
}

TEST(base64, rfc4648_vectors) {
    struct {
        const char* data;
        const char* text;
    } const cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        std::string data = c.data;
        EXPECT_EQ(encode(data, static_cast<int64_t>(data.size())), c.text) << c.data;
    }
}

TEST(base64, whole_alphabet_in_order) {
    // The 64 six-bit values 0..63 packed into 48 bytes spell the alphabet.
    std::string data;
    uint32_t bits = 0;
    int held = 0;
    for (uint32_t value = 0; value < 64; ++value) {
        bits = bits << 6 | value;
        held += 6;
        while (held >= 8) {
            held -= 8;
            data += static_cast<char>((bits >> held) & 0xFF);
        }
    }
    ASSERT_EQ(data.size(), 48u);
    char out[80];
    EXPECT_EQ(base64_encode(reinterpret_cast<const uint8_t*>(data.data()), 48, out), 64);
    EXPECT_STREQ(out, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    // 0xFFFFFF splits into four 6-bit values of 63, giving "////"; 0xFBEFBE splits into four 6-bit
    // values of 62, giving "++++".
    EXPECT_EQ(encode(std::string("\xff\xff\xff\xfb\xef\xbe", 6), 6), "////++++");
}

TEST(base64, digest_sized_inputs_and_counts_of_zero_or_less) {
    std::string twenty(20, '\x5a');
    std::string out = encode(twenty, 20);
    // 20 bytes make six full 3-byte groups plus 2 bytes left over, so 7 groups of 4 give 28
    // characters with one '='.
    EXPECT_EQ(out.size(), 28u);
    EXPECT_EQ(out.back(), '=');
    EXPECT_NE(out[26], '=');

    std::string sixteen(16, '\xa5');
    out = encode(sixteen, 16);
    // 16 bytes make five full groups plus 1 byte left over, so 24 characters, the last two '='.
    EXPECT_EQ(out.size(), 24u);
    EXPECT_EQ(out.substr(22), "==");
    EXPECT_NE(out[21], '=');

    EXPECT_EQ(encode("abc", 0), "");
    EXPECT_EQ(encode("abc", -5), "");
}

} // namespace
