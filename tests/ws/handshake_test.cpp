/*
 * Tests ws_t::upgrade, which reads an HTTP upgrade request and writes the handshake response into
 * a 2048-byte buffer, returning the response length or handshake_result::refused. If a
 * Sec-WebSocket-Key is found, it answers with an accept value and sets version 13. Otherwise it
 * tries the draft-76 form, which needs Key1, Key2, Origin, Host and the 8 bytes at the end of the
 * request; it answers with a text followed by 16 bytes and sets version 8. The handshake helper
 * sizes both buffers exactly, and zero_from checks that nothing was written past the response.
 */
#include "ws/ws.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr size_t k_response_size = 2048;

// One handshake: the request in a buffer of exactly its length plus the NUL the reader puts
// behind it, the response in a zero-filled buffer of exactly 2048 bytes, so that any access
// outside either shows in the sanitizer build.
struct handshake {
    // The request is given its length without the trailing 0, so the 0 sits just outside what
    // upgrade may read.
    explicit handshake(const std::string& text) : request(text.begin(), text.end()) {
        request.push_back(0);
    }
    int64_t upgrade() {
        return ws.upgrade(request.data(), static_cast<int64_t>(request.size() - 1),
                          response.data());
    }
    std::string response_text(int64_t count) const {
        return std::string(response.data(), static_cast<size_t>(std::max<int64_t>(count, 0)));
    }
    // True when every byte from offset to the end of the response buffer is still zero.
    bool zero_from(size_t offset) const {
        return std::all_of(response.begin() + static_cast<std::ptrdiff_t>(offset), response.end(),
                           [](char c) { return c == 0; });
    }

    ws_t ws;
    std::vector<char> request;
    std::vector<char> response = std::vector<char>(k_response_size, 0);
};

const std::string k_sample_key_request = "GET /chat HTTP/1.1\r\n"
                                         "Host: server.example.com\r\n"
                                         "Upgrade: websocket\r\n"
                                         "Connection: Upgrade\r\n"
                                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                         "Origin: http://example.com\r\n"
                                         "Sec-WebSocket-Version: 13\r\n"
                                         "\r\n";

// The optional protocol line goes just before the blank line that ends the response.
std::string accept_response(const std::string& accept, const std::string& protocol_line = "") {
    return "HTTP/1.1 101 Switching Protocols\r\n"
           "Upgrade: WebSocket\r\n"
           "Connection: Upgrade\r\n"
           "Sec-WebSocket-Accept: " +
           accept + "\r\n" + protocol_line + "\r\n";
}

const std::string k_sample_accept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

TEST(upgrade, rfc6455_sample_key_gets_the_published_accept_value) {
    handshake h(k_sample_key_request);
    int64_t result = h.upgrade();
    std::string expected = accept_response(k_sample_accept);
    ASSERT_EQ(result, static_cast<int64_t>(expected.size()));
    EXPECT_EQ(h.response_text(result), expected);
    EXPECT_TRUE(h.zero_from(static_cast<size_t>(result)));
    EXPECT_EQ(h.ws.version, 13u);
    // After the digest, the hash state is reset: not ready and without a provider.
    EXPECT_FALSE(h.ws.hasher.ready) << "the hash state is left empty after the digest";
    EXPECT_EQ(h.ws.hasher.h_prov, nullptr);
}

TEST(upgrade, offered_protocols_echo_the_first_name) {
    struct {
        const char* header;
        const char* name;
    } const cases[] = {
        {"Sec-WebSocket-Protocol: a, b\r\n", "a"},
        {"Sec-WebSocket-Protocol: chat,superchat\r\n", "chat"},
        {"Sec-WebSocket-Protocol:\t\x80 x y\r\n", "x"},
        {"Sec-WebSocket-Protocol: soap\x7f\xc3\xa9\r\n", "soap\x7f"},
    };
    // Each case's protocol line adds 26 bytes, that is "Sec-WebSocket-Protocol: " (24) and "\r\n"
    // (2), plus the name; the cases show tab and bytes of 0x80 and above skipped before the name,
    // and space, comma or 0xC3 ending it.
    size_t plain = accept_response(k_sample_accept).size();
    for (const auto& c : cases) {
        // Drops the request's final "\r\n" so that the protocol header goes in before the blank
        // line.
        handshake h(k_sample_key_request.substr(0, k_sample_key_request.size() - 2) + c.header +
                    "\r\n");
        int64_t result = h.upgrade();
        std::string name = c.name;
        EXPECT_EQ(result, static_cast<int64_t>(plain + 26 + name.size())) << c.header;
        EXPECT_EQ(h.response_text(result),
                  accept_response(k_sample_accept, "Sec-WebSocket-Protocol: " + name + "\r\n"));
        // The byte at result itself is not checked; only the bytes after it must be zero.
        EXPECT_TRUE(h.zero_from(static_cast<size_t>(result) + 1));
    }
}

TEST(upgrade, protocol_line_is_left_out_when_it_would_not_fit) {
    int64_t count = static_cast<int64_t>(accept_response(k_sample_accept).size());
    // count + t + 27 reaching 2048 drops the line; one byte less ends the response at 2046.
    for (int64_t t : {2048 - 27 - count, 2048 - 28 - count, 5000 - count}) {
        std::string request = k_sample_key_request + "Sec-WebSocket-Protocol: " +
                              std::string(static_cast<size_t>(t), 'p') + "\r\n\r\n";
        handshake h(request);
        int64_t result = h.upgrade();
        // The line takes t + 26 bytes. With t = 2021 - count, count + t + 27 is 2048 and the line
        // is dropped. With t = 2020 - count, the sum is 2047, and the response ends at count + t +
        // 26 = 2046.
        if (count + t + 27 >= 2048) {
            EXPECT_EQ(result, count) << t;
            EXPECT_EQ(h.response_text(result), accept_response(k_sample_accept));
            EXPECT_TRUE(h.zero_from(static_cast<size_t>(count)));
        } else {
            EXPECT_EQ(result, 2046);
            EXPECT_EQ(h.response_text(result),
                      accept_response(k_sample_accept,
                                      "Sec-WebSocket-Protocol: " +
                                          std::string(static_cast<size_t>(t), 'p') + "\r\n"));
            EXPECT_TRUE(h.zero_from(2046));
        }
    }
}

// Every case finds a key and answers with version 13. Some search rules shown: the first match is
// used, it may sit inside the request line, empty values run on past whitespace into the next
// line, and a key or an empty key can end at the end of the request.
TEST(upgrade, key_lookup_rules) {
    struct {
        const char* what;
        std::string request;
        std::string accept;
    } const cases[] = {
        {"first occurrence wins",
         "GET / HTTP/1.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
         "Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAA==\r\n\r\n",
         k_sample_accept},
        {"found anywhere, even inside another line",
         "GET /?Sec-WebSocket-Key:dGhlIHNhbXBsZSBub25jZQ== HTTP/1.1\r\n\r\n", k_sample_accept},
        {"empty value runs on into the next line",
         "GET / HTTP/1.1\r\nSec-WebSocket-Key:\r\n\tdGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
         k_sample_accept},
        {"bytes of 0x80 and above are skipped before the value and end it",
         "GET / HTTP/1.1\r\nSec-WebSocket-Key: \xc3\xa9 dGhlIHNhbXBsZSBub25jZQ==\xff"
         "rest\r\n\r\n",
         k_sample_accept},
        {"key running to the end of the request",
         "GET / HTTP/1.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", k_sample_accept},
        {"empty key at the end of the request",
         "GET / HTTP/1.1\r\nSec-WebSocket-Key:", "Kfh9QIsMVZcl6xEPYxPHzW8SZ8w="},
        {"empty key followed by a header", "GET / HTTP/1.1\r\nSec-WebSocket-Key:\r\nX-Other: y\r\n",
         "W8Za1ljkrEk+r7nhEtCU4woDMME="},
    };
    for (const auto& c : cases) {
        handshake h(c.request);
        int64_t result = h.upgrade();
        std::string expected = accept_response(c.accept);
        EXPECT_EQ(result, static_cast<int64_t>(expected.size())) << c.what;
        EXPECT_EQ(h.response_text(result), expected) << c.what;
        EXPECT_EQ(h.ws.version, 13u) << c.what;
    }
}

// With the key name in lower case, behind a NUL, or without its colon, the key is not found. None
// of these requests has draft-76 headers, so the upgrade is refused, version stays 0 and nothing
// is written.
TEST(upgrade, key_not_found_goes_to_the_draft76_form) {
    const std::string cases[] = {
        // Names are case-sensitive.
        "GET / HTTP/1.1\r\nsec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
        // The text ends at its first NUL.
        std::string("GET / HTTP/1.1\r\n") + '\0' +
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
        "GET / HTTP/1.1\r\nSec-WebSocket-Key dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
    };
    for (const std::string& request : cases) {
        handshake h(request);
        EXPECT_EQ(h.upgrade(), handshake_result::refused) << request;
        EXPECT_EQ(h.ws.version, 0u);
        EXPECT_TRUE(h.zero_from(0));
    }
}

TEST(upgrade, search_never_reads_past_the_length) {
    // The bytes behind the length are not part of the request, even without a NUL in between.
    std::string full = "GET / HTTP/1.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    std::vector<char> request(full.begin(), full.end());
    ws_t ws;
    std::vector<char> response(k_response_size, 0);
    // 20 bytes end inside the header name, so no key is found and the upgrade is refused.
    EXPECT_EQ(ws.upgrade(request.data(), 20, response.data()), handshake_result::refused);
    // 16 bytes for "GET / HTTP/1.1\r\n" plus 19 for "Sec-WebSocket-Key: " plus 10 key characters
    // gives 45; the response is built from only those ten characters, so the sample accept value
    // must not appear.
    int64_t cut = 16 + 19 + 10; // the key's first ten characters
    int64_t result = ws.upgrade(request.data(), cut, response.data());
    EXPECT_GT(result, 0);
    EXPECT_EQ(std::string(response.data(), static_cast<size_t>(result)).find(k_sample_accept),
              std::string::npos);
}

// The sample request of the draft-76 handshake.
const std::string k_draft76_request = "GET /demo HTTP/1.1\r\n"
                                      "Host: example.com\r\n"
                                      "Connection: Upgrade\r\n"
                                      "Sec-WebSocket-Key2: 12998 5 Y3 1  .P00\r\n"
                                      "Sec-WebSocket-Protocol: sample\r\n"
                                      "Upgrade: WebSocket\r\n"
                                      "Sec-WebSocket-Key1: 4 @1  46546xW%0l 1 5\r\n"
                                      "Origin: http://example.com\r\n"
                                      "\r\n"
                                      "^n:ds[4U";

std::string draft76_text(const std::string& origin, const std::string& host) {
    return "HTTP/1.1 101 WebSocket Protocol Handshake\r\n"
           "Upgrade: WebSocket\r\n"
           "Connection: Upgrade\r\n"
           "Sec-WebSocket-Origin: " +
           origin +
           "\r\n"
           "Sec-WebSocket-Location: ws://" +
           host +
           "/\r\n"
           "Sec-WebSocket-Protocol: dumb-increment-protocol\r\n"
           "\r\n";
}

// Replaces the first occurrence; if the text is missing, the EXPECT fails the test.
std::string replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

TEST(upgrade_76, draft_sample_gets_the_published_answer) {
    handshake h(k_draft76_request);
    int64_t result = h.upgrade();
    std::string text = draft76_text("http://example.com", "example.com");
    // The response is the text followed by a 16-byte answer.
    ASSERT_EQ(result, static_cast<int64_t>(text.size() + 16));
    EXPECT_EQ(h.response_text(result), text + "8jKS'y:G*Co,Wxa-");
    EXPECT_TRUE(h.zero_from(static_cast<size_t>(result)));
    EXPECT_EQ(h.ws.version, 8u);
    EXPECT_FALSE(h.ws.hasher.ready);
}

// The key and the 8 trailing bytes are changed one at a time, and each must still produce a full
// answer of the same length.
TEST(upgrade_76, challenge_variants) {
    struct {
        const char* what;
        std::string request;
        std::string answer;
    } const cases[] = {
        {"spaces but no digits give 0",
         replace(k_draft76_request, "4 @1  46546xW%0l 1 5", "x @y  z"),
         std::string("\xdc\x0c\x56\x40\xe4\x89\x8f\x71\x53\xbb\xd7\x6e\x2a\xde\xcb\x43", 16)},
        {"a number past 32 bits saturates",
         replace(k_draft76_request, "4 @1  46546xW%0l 1 5", "99999 99999999999 9"),
         std::string("\x44\xba\x91\x1b\x4d\xd6\x00\xda\xd1\x5b\x8e\x06\xac\xde\x8f\x1a", 16)},
        {"the last 8 bytes are taken whatever they are",
         replace(k_draft76_request, "^n:ds[4U", std::string("\0\0\0\0abcd", 8)),
         std::string("\x1c\xe3\x3a\x5b\x14\x43\x00\x71\xb5\x6a\x71\xf5\x7f\x97\x31\xdb", 16)},
    };
    for (const auto& c : cases) {
        handshake h(c.request);
        int64_t result = h.upgrade();
        std::string text = draft76_text("http://example.com", "example.com");
        ASSERT_EQ(result, static_cast<int64_t>(text.size() + 16)) << c.what;
        EXPECT_EQ(h.response_text(result), text + c.answer) << c.what;
        EXPECT_EQ(h.response[static_cast<size_t>(result)], 0);
    }
}

TEST(upgrade_76, refusals_leave_the_version_alone) {
    struct {
        const char* what;
        std::string request;
    } const cases[] = {
        {"no Key1", replace(k_draft76_request, "Sec-WebSocket-Key1:", "Sec-WebSocket-KeyA:")},
        {"no Key2", replace(k_draft76_request, "Sec-WebSocket-Key2:", "Sec-WebSocket-KeyB:")},
        {"no Origin", replace(k_draft76_request, "Origin:", "Origyn:")},
        {"no Host", replace(k_draft76_request, "Host:", "host:")},
        {"key without spaces", replace(k_draft76_request, "4 @1  46546xW%0l 1 5", "4146546015")},
        {"origin of 128 bytes",
         replace(k_draft76_request, "http://example.com", "http://" + std::string(121, 'o'))},
        {"host of 128 bytes",
         replace(k_draft76_request, "Host: example.com", "Host: " + std::string(128, 'h'))},
        {"key of 128 digits",
         replace(k_draft76_request, "12998 5 Y3 1  .P00", "1 " + std::string(127, '2'))},
    };
    for (const auto& c : cases) {
        handshake h(c.request);
        // Starts at 0 so the test can see that a refusal does not change version.
        h.ws.version = 0;
        EXPECT_EQ(h.upgrade(), handshake_result::refused) << c.what;
        EXPECT_EQ(h.ws.version, 0u) << c.what;
        EXPECT_EQ(h.ws.hasher.h_prov, nullptr) << c.what;
        EXPECT_TRUE(h.zero_from(0)) << c.what;
    }
}

TEST(upgrade_76, texts_and_keys_at_their_limits_are_answered) {
    // 7 + 120 = 127 bytes of origin, 127 of host and 127 digits are accepted, one below the sizes
    // refused above.
    std::string origin = "http://" + std::string(120, 'o');
    std::string host = std::string(127, 'h');
    std::string request = replace(k_draft76_request, "http://example.com", origin);
    request = replace(request, "Host: example.com", "Host: " + host);
    // 127 digits saturate; one space divides by 1.
    request = replace(request, "4 @1  46546xW%0l 1 5", "1 " + std::string(126, '9'));
    handshake h(request);
    int64_t result = h.upgrade();
    std::string text = draft76_text(origin, host);
    ASSERT_EQ(result, static_cast<int64_t>(text.size() + 16));
    EXPECT_EQ(h.response_text(result).substr(0, text.size()), text);
    EXPECT_EQ(h.ws.version, 8u);
}

TEST(upgrade_76, rfc6455_key_wins_when_both_forms_are_present) {
    // A request carrying both key forms takes the version 13 path and echoes the offered "sample"
    // protocol.
    handshake h(replace(k_draft76_request, "Upgrade: WebSocket\r\n",
                        "Upgrade: WebSocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"));
    int64_t result = h.upgrade();
    EXPECT_EQ(h.ws.version, 13u);
    EXPECT_EQ(h.response_text(result),
              accept_response(k_sample_accept, "Sec-WebSocket-Protocol: sample\r\n"));
}

} // namespace
