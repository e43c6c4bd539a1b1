/*
 * Checks utf16_to_utf8, which writes a zero-terminated UTF-8 form of a zero-terminated UTF-16 text
 * into a caller's buffer and returns the number of bytes before the terminator. The cases show it
 * drops stray surrogates, and that it returns 0 whenever the output with its terminator does not
 * fit in 65536 bytes.
 */
#include "tls/stream.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr size_t capacity = 65536;

struct converted {
    uint64_t result;
    std::vector<char> out;
};

converted convert(const std::u16string& text) {
    // The filler byte marks every position the conversion left alone.
    converted c{0, std::vector<char>(capacity, '\x55')};
    c.result = utf16_to_utf8(c.out.data(), text.c_str());
    return c;
}

TEST(utf16_to_utf8, characters_of_every_length_and_stray_surrogates) {
    struct {
        const char* name;
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {"ASCII and a two-byte letter", u"A\u00e9", "\x41\xC3\xA9"},
        {"surrogate pair", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {"lone low surrogate in the middle", u"a\xDC00z", "az"},
        {"high surrogate at the end is dropped", u"a\xD800", "a"},
        {"high surrogate before a plain unit pairs with DC00", u"\xD800Z", "\xF0\x90\x80\x80Z"},
        {"edges of each length", u"\x7F\x80\x7FF\x800\xFFFF",
         "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        {"highest code point", u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
        {"path of a certificate", u"localhost.pem", "localhost.pem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        converted got = convert(c.text);
        EXPECT_EQ(got.result, c.bytes.size());
        EXPECT_EQ(std::string(got.out.data(), c.bytes.size()), c.bytes);
        // The terminator follows directly behind the converted bytes.
        EXPECT_EQ(got.out[c.bytes.size()], '\0');
    }
}

TEST(utf16_to_utf8, missing_or_empty_text_gives_0) {
    std::vector<char> out(capacity, '\x55');
    EXPECT_EQ(utf16_to_utf8(out.data(), nullptr), 0u);
    // A null text writes nothing, while empty text below writes only the terminator.
    EXPECT_EQ(out[0], '\x55') << "nothing is written without a text";
    EXPECT_EQ(utf16_to_utf8(nullptr, u"a"), 0u);
    EXPECT_EQ(utf16_to_utf8(out.data(), u""), 0u);
    EXPECT_EQ(out[0], '\0');
}

TEST(utf16_to_utf8, room_for_the_terminator_decides_at_the_end_of_the_buffer) {
    struct {
        const char* name;
        size_t ascii;
        std::u16string tail;
        uint64_t result;
        size_t zero_at; // where the conversion left its last zero byte
        char before;    // the byte in front of it
    } cases[] = {
        {"65535 characters fit", 65535, u"", 65535, 65535, 'x'},
        {"65536 characters do not", 65536, u"", 0, 65535, 'x'},
        {"two-byte letter ending one before the end", 65533, u"\u00e9", 65535, 65535, '\xA9'},
        {"two-byte letter filling the buffer", 65534, u"\u00e9", 0, 65535, '\xC3'},
        {"two-byte letter that does not fit", 65535, u"\u00e9", 0, 65535, 'x'},
        {"four bytes that do not fit", 65533, u"\xD83D\xDE00", 0, 65533, 'x'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string text(c.ascii, u'x');
        text += c.tail;
        converted got = convert(text);
        EXPECT_EQ(got.result, c.result);
        EXPECT_EQ(got.out[c.zero_at], '\0');
        EXPECT_EQ(got.out[c.zero_at - 1], c.before);
    }
}

} // namespace
