/*
 * Tests the HTTP answers given to page, status and refused requests. The page helper sends each
 * request through answer_page_request with fixed service facts and copies the resulting head and
 * body into strings. Expected bodies and entity tags come from the page file table, so the checks
 * hold whatever the files contain.
 */
#include "handheld/page_answer.h"
#include "handheld/page_files.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// These are the input back end, screen width and height, and TLS flag that the status body must
// report exactly.
const service_facts k_facts{"x11", 1280, 800, false};

struct answer {
    std::string head;
    std::string body;
    int status;
};

// Default rules require no key, as the last status check shows.
answer page(const std::string& request, const admission_t& rules = admission_t{}) {
    http_answer out{};
    answer_page_request(request, rules, k_facts, out);
    // The head is copied by its recorded length.
    return {std::string(out.head, out.head_length), std::string(out.body), out.status};
}

std::string status_line(const std::string& head) {
    return head.substr(0, head.find("\r\n"));
}

// Each answer carries the same closing and hardening headers.
void expect_common_headers(const std::string& head) {
    EXPECT_NE(head.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nContent-Security-Policy: default-src 'none'; script-src 'self'"),
              std::string::npos)
        << head;
    // The final CRLF, the Connection header and the blank line make up the last 23 bytes, so every
    // head must end with Connection: close.
    EXPECT_EQ(head.substr(head.size() - 23), "\r\nConnection: close\r\n\r\n") << head;
}

TEST(page_answer, requests_get_their_exact_status_lines) {
    struct status_case {
        std::string request;
        std::string line;
    };
    // Dot segments and queries are resolved before lookup, so /x/../app.js?v=2 finds app.js, and
    // an HTTP/1.0 request is still answered as 1.1. Climbing above the root, encoded dots, an
    // escaped zero byte and a very long path all end in 404. Other methods get 405, and an
    // unreadable line or version gets 400.
    const status_case cases[] = {
        {"GET / HTTP/1.1\r\nHost: h\r\n\r\n", "HTTP/1.1 200 OK"},
        {"HEAD / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET /app.js HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET /status HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET /x/../app.js?v=2 HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK"},
        {"GET /nope HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /../../etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /index.html%00.png HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /" + std::string(1000, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"DELETE /app.js HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"GET / HTTP/9.9\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"\x16\x03\x01 junk\r\n\r\n", "HTTP/1.1 400 Bad Request"},
    };
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 60));
        answer a = page(c.request);
        EXPECT_EQ(status_line(a.head), c.line);
        expect_common_headers(a.head);
        // A HEAD answer announces the length of the index body it leaves out, so the expected
        // Content-Length is taken from the file table, not from the empty body.
        EXPECT_NE(a.head.find("\r\nContent-Length: " +
                              std::to_string(c.request.rfind("HEAD", 0) == 0
                                                 ? find_page_file("/")->body.size()
                                                 : a.body.size()) +
                              "\r\n"),
                  std::string::npos)
            << a.head;
    }
    // A 405 answer names the methods that are allowed.
    EXPECT_NE(page("PUT / HTTP/1.1\r\n\r\n").head.find("\r\nAllow: GET, HEAD\r\n"),
              std::string::npos);
}

TEST(page_answer, files_come_whole_with_their_type_and_tag_and_head_leaves_the_body_out) {
    const page_file* index = find_page_file("/index.html");
    ASSERT_NE(index, nullptr);
    answer got = page("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(got.body, index->body);
    EXPECT_NE(got.head.find("\r\nContent-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(got.head.find("\r\nETag: " + std::string(index->etag) + "\r\n"), std::string::npos);
    EXPECT_NE(got.head.find("\r\nCache-Control: no-cache\r\n"), std::string::npos);

    answer head = page("HEAD / HTTP/1.1\r\n\r\n");
    // HEAD gets exactly the head that GET gets, including its length and tag.
    EXPECT_EQ(head.head, got.head);
    EXPECT_EQ(head.body, "");

    // A browser that holds the current file is told so without the body.
    answer same = page("GET / HTTP/1.1\r\nIf-None-Match: " + std::string(index->etag) + "\r\n\r\n");
    EXPECT_EQ(status_line(same.head), "HTTP/1.1 304 Not Modified");
    EXPECT_EQ(same.body, "");
    // A tag that differs from the current one gets the full answer.
    answer changed = page("GET / HTTP/1.1\r\nIf-None-Match: \"old\"\r\n\r\n");
    EXPECT_EQ(changed.status, 200);
}

TEST(page_answer, the_status_tells_backend_screen_tls_and_whether_the_key_fits) {
    admission_t rules{};
    rules.key_required = true;
    std::snprintf(rules.key, sizeof rules.key, "0123456789abcdef0123456789abcdef");
    answer without = page("GET /status HTTP/1.1\r\n\r\n", rules);
    EXPECT_NE(without.head.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
    // The body reports the back end, the screen, TLS, whether a key is required and whether the
    // query carries it. When no key is required, the key counts as accepted.
    EXPECT_EQ(without.body, "{\"input\":\"x11\",\"screen\":{\"width\":1280,\"height\":800},"
                            "\"tls\":false,\"key_required\":true,\"key_accepted\":false,"
                            "\"version\":\"" KT_TEST_VERSION "\"}\n");
    answer with = page("GET /status?key=0123456789abcdef0123456789abcdef HTTP/1.1\r\n\r\n", rules);
    EXPECT_NE(with.body.find("\"key_required\":true,\"key_accepted\":true"), std::string::npos);
    EXPECT_NE(page("GET /status HTTP/1.1\r\n\r\n")
                  .body.find("\"key_required\":false,\"key_accepted\":true"),
              std::string::npos);
}

TEST(page_answer, pages_of_admitted_origins_may_read_the_status_and_no_others) {
    admission_t rules{};
    std::snprintf(rules.allowed_origins, sizeof rules.allowed_origins, "https://pad.example");
    struct reader_case {
        std::string origin_line;
        bool readable;
    };
    // An admitted origin is echoed back. An Origin value containing a bare CR, or no Origin header
    // at all, gets no Access-Control header.
    const reader_case cases[] = {
        {"Origin: http://desk:8080\r\n", true},
        {"Origin: https://pad.example\r\n", true},
        {"Origin: https://evil.example\r\n", false},
        {"Origin: http://desk:8080\rX: y\r\n", false},
        {"", false},
    };
    for (const reader_case& c : cases) {
        SCOPED_TRACE(c.origin_line);
        std::string head =
            page("GET /status HTTP/1.1\r\nHost: desk:81\r\n" + c.origin_line + "\r\n", rules).head;
        size_t at = head.find("\r\nAccess-Control-Allow-Origin: ");
        EXPECT_EQ(at != std::string::npos, c.readable) << head;
        if (c.readable) {
            // Drops the 8 bytes of "Origin: " and the trailing CRLF, leaving the bare origin.
            std::string origin = c.origin_line.substr(8, c.origin_line.size() - 10);
            // The echoed origin must be followed directly by Vary: Origin.
            EXPECT_NE(
                head.find("\r\nAccess-Control-Allow-Origin: " + origin + "\r\nVary: Origin\r\n"),
                std::string::npos);
        }
    }
    // The page's files need no such header: they are loaded, not read by a script.
    EXPECT_EQ(page("GET / HTTP/1.1\r\nHost: desk:81\r\nOrigin: http://desk:8080\r\n\r\n", rules)
                  .head.find("Access-Control"),
              std::string::npos);
}

TEST(page_answer, refusals_and_oversized_requests) {
    http_answer out{};
    // A refused upgrade gets 403 with a body that names the reason.
    answer_refused_upgrade(admission_verdict::wrong_key, out);
    EXPECT_EQ(status_line(std::string(out.head, out.head_length)), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(out.body, "refused: missing or wrong key\n");
    answer_refused_upgrade(admission_verdict::origin_not_allowed, out);
    EXPECT_EQ(out.body, "refused: origin not allowed\n");
    expect_common_headers(std::string(out.head, out.head_length));

    // A request line too long to end gives 414. A line that ends but is followed by an oversized
    // header gives 431.
    answer_oversized_request("GET /" + std::string(5000, 'a'), out);
    EXPECT_EQ(status_line(std::string(out.head, out.head_length)), "HTTP/1.1 414 URI Too Long");
    answer_oversized_request("GET / HTTP/1.1\r\nX: " + std::string(5000, 'a'), out);
    EXPECT_EQ(status_line(std::string(out.head, out.head_length)),
              "HTTP/1.1 431 Request Header Fields Too Large");
}

} // namespace
