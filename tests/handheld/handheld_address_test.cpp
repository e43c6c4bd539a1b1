/*
 * Tests what a handheld needs to reach the server. It covers the URL built from an address, port,
 * TLS flag and admission rules, and the addresses a listener offers. It also covers the QR code
 * drawn as terminal text for such a URL.
 */
#include "handheld/handheld_address.h"
#include "handheld/qr_text.h"
#include "platform/winsock.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(handheld_url, scheme_address_port_and_the_key_in_the_fragment) {
    admission_t open{};
    admission_t keyed{};
    keyed.key_required = true;
    std::snprintf(keyed.key, sizeof keyed.key, "0123456789abcdef0123456789abcdef");
    uint32_t address = win::inet_addr("192.168.1.23");
    char url[128];
    struct url_case {
        bool tls;
        const admission_t* rules;
        std::string url;
    };
    // TLS only changes the scheme. key_required alone decides whether the key is appended after #,
    // and a browser does not send a fragment to the server.
    const url_case cases[] = {
        {false, &open, "http://192.168.1.23:81/"},
        {true, &open, "https://192.168.1.23:81/"},
        {false, &keyed, "http://192.168.1.23:81/#key=0123456789abcdef0123456789abcdef"},
        {true, &keyed, "https://192.168.1.23:81/#key=0123456789abcdef0123456789abcdef"},
    };
    for (const url_case& c : cases) {
        // handheld_url returns the number of bytes written, so the result is compared over exactly
        // that many bytes.
        size_t length = handheld_url(address, 81, c.tls, *c.rules, url, sizeof url);
        EXPECT_EQ(std::string(url, length), c.url);
    }
}

TEST(handheld_addresses, a_bound_listener_names_its_own_address_and_loopback_is_never_listed) {
    uint32_t found[16];
    ASSERT_EQ(handheld_addresses("10.1.2.3", found, 16), 1u);
    EXPECT_EQ(found[0], win::inet_addr("10.1.2.3"));
    // An empty bind address lists the host's own addresses, so only their properties are checked:
    // none is zero or in 127.x.x.x. The addresses are in network byte order, as inet_addr gives
    // them, so byte 0 is the first octet.
    size_t count = handheld_addresses("", found, 16);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_NE(reinterpret_cast<const uint8_t*>(&found[i])[0], 127);
        EXPECT_NE(found[i], 0u);
    }
}

// Lines of the drawing: every line has the same number of cells and the code is square.
TEST(qr_text, draws_a_square_code_with_its_quiet_zone_in_80_columns) {
    std::string text =
        qr_text("https://255.255.255.255:65535/#key=0123456789abcdef0123456789abcdef");
    ASSERT_FALSE(text.empty());
    size_t lines = 0;
    size_t width = 0;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        ASSERT_EQ(line.rfind("\x1b[30;107m", 0), 0u);
        ASSERT_EQ(line.substr(line.size() - 4), "\x1b[0m");
        // The prefix "\x1b[30;107m" is 9 bytes and the reset "\x1b[0m" is 4 bytes. The cells
        // therefore start at byte 9 and run for the line size minus 13.
        std::string cells = line.substr(9, line.size() - 13);
        size_t count = 0;
        // Only non-continuation bytes are counted, so a multi-byte UTF-8 cell counts once.
        for (unsigned char c : cells)
            count += (c & 0xC0) != 0x80;
        if (lines == 0)
            width = count;
        EXPECT_EQ(count, width);
        ++lines;
        // The first two rows of modules are quiet zone.
        if (lines == 1) {
            EXPECT_EQ(cells, std::string(width, ' '));
        }
    }
    // start reaches the end of the text only if the last line ends in a newline with nothing after
    // it.
    EXPECT_EQ(start, text.size());
    EXPECT_LE(width, 80u);
    // Each text line draws two rows of modules, so a square code w modules wide needs (w+1)/2
    // lines; 37 columns give 19 lines.
    EXPECT_EQ(lines, (width + 1) / 2);
    // Anything too long for 80 columns is not drawn.
    EXPECT_EQ(qr_text(std::string(400, 'x')), "");
}

} // namespace
