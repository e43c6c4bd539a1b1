/*
 * Checks how bytes received from a peer are made fit to print. Printable ASCII, CRLF line ends,
 * bare LF and well-formed UTF-8 outside the C1 range are kept. Every other byte becomes a
 * four-character \xNN escape. The shown helper escapes a whole input into a large buffer and
 * checks that all of it was consumed and that the output is NUL-terminated. The second test checks
 * where output stops when the buffer is short, and the third prints through a capture.
 */
#include "socket/peer_text.h"
#include "tests/support/capture.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string shown(const std::string& bytes) {
    char out[512];
    size_t written = 0;
    // written receives the character count without the NUL. 512 is ample here: the longest input,
    // 16 bytes all escaped, needs 64 characters.
    size_t taken = escape_peer_text(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                    out, sizeof out, written);
    EXPECT_EQ(taken, bytes.size());
    // Comparing the C string with the counted string checks that the NUL sits exactly at written
    // and that no NUL comes earlier.
    EXPECT_EQ(std::string(out), std::string(out, written));
    return std::string(out, written);
}

TEST(escape_peer_text, keeps_text_and_line_ends_and_escapes_everything_a_terminal_obeys) {
    struct case_t {
        const char* name;
        std::string bytes;
        std::string shown;
    };
    // Escaping works byte by byte. A valid two-byte encoding of a C1 control such as U+009B is
    // escaped just like the raw byte. A lead byte followed by a non-continuation escapes only the
    // lead and leaves the next character as it is.
    const case_t cases[] = {
        {"request line", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"bare LF", "a\nb", "a\nb"},
        {"lone CR", "a\rb", "a\\x0db"},
        {"CR at the end", "a\r", "a\\x0d"},
        {"CSI", "\x1b[2J", "\\x1b[2J"},
        {"OSC title", "\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
        {"DCS query", "\x1bP$qm\x1b\\", "\\x1bP$qm\\x1b\\"},
        {"C0 and DEL", std::string("\x00\x01\x09\x7f", 4), "\\x00\\x01\\x09\\x7f"},
        {"two-byte UTF-8", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"three and four bytes", "\xe2\x82\xac\xf0\x9f\x98\x80", "\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"C1 CSI as UTF-8",
         "\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},
        {"C1 as a raw byte",
         "\x9b"
         "2J",
         "\\x9b2J"},
        {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"overlong three bytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"cut short", "\xe2\x82", "\\xe2\\x82"},
        {"lead without continuation", "\xc3(", "\\xc3("},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(shown(c.bytes), c.shown) << c.name;
}

TEST(escape_peer_text, stops_before_what_does_not_fit_and_never_splits_a_unit) {
    const std::string bytes = "ab\x1b\r\n";
    char out[6];
    size_t written = 0;
    // "ab" and the 4-character escape need 6 characters and the NUL one more.
    size_t taken = escape_peer_text(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                    out, sizeof out, written);
    EXPECT_EQ(taken, 2u);
    EXPECT_EQ(std::string(out), "ab");
    // The second call starts at the ESC byte. Its escape needs 4 characters plus the NUL, 5 of 6.
    // CRLF would bring the total to 7. The CR is not written alone either, although one character
    // would still fit, so taken is 1.
    taken = escape_peer_text(reinterpret_cast<const uint8_t*>(bytes.data()) + 2, 3, out, sizeof out,
                             written);
    EXPECT_EQ(taken, 1u);
    EXPECT_EQ(std::string(out), "\\x1b");
}

TEST(print_peer_text, prints_a_long_text_whole_and_escaped) {
    std::string bytes;
    // The 1200 input bytes expand to 3000 characters. The text is compared whole, so every piece
    // must be printed and in order.
    for (int i = 0; i < 600; ++i)
        bytes += "x\x1b";
    // The capture must exist before printing starts; it takes only what is written while it lives.
    print_capture capture(win::std_stream::out);
    print_peer_text(win::std_stream::out, bytes.data(), bytes.size());
    std::string expected;
    for (int i = 0; i < 600; ++i)
        expected += "x\\x1b";
    EXPECT_EQ(capture.text(), expected);
}

} // namespace
