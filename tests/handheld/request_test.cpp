/*
 * Tests the helpers that read raw request text. They cover the request line's method and target, a
 * header's value looked up in the head only, whether a request is a WebSocket handshake, and the
 * query part of a target. Every case is a literal string handed straight to the helper.
 */
#include "handheld/request.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct line_case {
    std::string request;
    bool ok;
    std::string method;
    std::string target;
};

TEST(request_line, reads_method_target_and_version_of_http_1) {
    // Any token method is read, and bare LF line ends are accepted, but only HTTP/1.0 and 1.1
    // pass. A doubled space, a missing target, a leading space, a separator in the method, a
    // control byte in the target and trailing words all fail.
    const line_case cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", true, "GET", "/"},
        {"HEAD /app.js?x=1 HTTP/1.0\r\n\r\n", true, "HEAD", "/app.js?x=1"},
        {"POST / HTTP/1.1\n\n", true, "POST", "/"},
        {"BREW /pot HTTP/1.1\r\n\r\n", true, "BREW", "/pot"},
        {"GET / HTTP/2\r\n\r\n", false, "", ""},
        {"GET /  HTTP/1.1\r\n\r\n", false, "", ""},
        {"GET HTTP/1.1\r\n\r\n", false, "", ""},
        {" GET / HTTP/1.1\r\n\r\n", false, "", ""},
        {"G(T / HTTP/1.1\r\n\r\n", false, "", ""},
        {"GET /a\x01 HTTP/1.1\r\n\r\n", false, "", ""},
        {"GET / HTTP/1.1 extra\r\n\r\n", false, "", ""},
        {"", false, "", ""},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.request);
        request_line line{};
        EXPECT_EQ(parse_request_line(c.request, line), c.ok);
        if (c.ok) {
            EXPECT_EQ(line.method, c.method);
            EXPECT_EQ(line.target, c.target);
        }
    }
}

TEST(request_header, names_ignore_case_values_are_trimmed_and_the_body_is_not_searched) {
    // The Origin: inside the query and the X-Origin header must not match. Of two Origin headers
    // the first is found. A tab after the colon is trimmed like spaces. The Referer after the
    // blank line is body, not head.
    const std::string request = "GET /?Origin:x HTTP/1.1\r\n"
                                "host:  desk:81 \r\n"
                                "X-Origin: wrong\r\n"
                                "ORIGIN:\thttp://desk:8080\r\n"
                                "Origin: http://second\r\n"
                                "Empty:\r\n"
                                "\r\n"
                                "Referer: after-the-end\r\n";
    std::string_view value;
    ASSERT_TRUE(find_header(request, "Host", value));
    EXPECT_EQ(value, "desk:81");
    ASSERT_TRUE(find_header(request, "origin", value));
    EXPECT_EQ(value, "http://desk:8080");
    ASSERT_TRUE(find_header(request, "Empty", value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(find_header(request, "Referer", value));
    EXPECT_FALSE(find_header(request, "Orig", value));
    // A head with no line end has no header lines to search.
    EXPECT_FALSE(find_header("GET / HTTP/1.1", "Host", value));
}

// Only the head is looked at, so an Upgrade line after the blank line does not count. POST and
// HEAD never open a WebSocket, even with the handshake headers.
TEST(request_kind, only_a_get_naming_an_upgrade_or_a_handshake_key_opens_a_websocket) {
    EXPECT_TRUE(is_upgrade_request("GET / HTTP/1.1\r\nupgrade: websocket\r\n\r\n"));
    EXPECT_TRUE(is_upgrade_request("GET / HTTP/1.1\r\nSec-WebSocket-Key: x\r\n\r\n"));
    EXPECT_TRUE(is_upgrade_request("GET / HTTP/1.1\r\nSec-WebSocket-Key1: 1 2\r\n\r\n"));
    EXPECT_FALSE(is_upgrade_request("GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
    EXPECT_FALSE(is_upgrade_request("GET /status HTTP/1.1\r\n\r\nUpgrade: later\r\n"));
    EXPECT_FALSE(is_upgrade_request("POST / HTTP/1.1\r\nUpgrade: websocket\r\n"
                                    "Sec-WebSocket-Key: x\r\n\r\n"));
    EXPECT_FALSE(is_upgrade_request("HEAD / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n"));
}

TEST(request_target, the_query_is_what_follows_the_question_mark) {
    // The query starts after the first question mark, so later ones stay part of it; a target with
    // none has an empty query.
    EXPECT_EQ(target_query("/?key=1"), "key=1");
    EXPECT_EQ(target_query("/a?b?c"), "b?c");
    EXPECT_EQ(target_query("/"), "");
}

} // namespace
