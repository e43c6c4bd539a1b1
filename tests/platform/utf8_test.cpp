/*
 * Checks that utf8_encode writes the expected bytes and returns their count for code points at the
 * bounds of the one- to four-byte lengths.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(utf8_encode, every_length_at_its_bounds) {
    struct {
        uint32_t code_point;
        std::string bytes;
    } const cases[] = {
        {0x00, std::string(1, '\0')},
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD800, "\xED\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    // The surrogate 0xD800 is expected to encode as three bytes like any other value, not to be
    // rejected.
    for (const auto& c : cases) {
        char out[4] = {};
        // For example, 0xE9 is 00011 101001, giving 110 00011 and 10 101001, that is C3 A9, with a
        // count of 2.
        int count = utf8_encode(c.code_point, out);
        EXPECT_EQ(std::string(out, static_cast<size_t>(count)), c.bytes)
            << std::hex << c.code_point;
    }
}

} // namespace
