/*
 * Tests origin_admitted, which takes the Origin value, the request's Host value and a
 * space-separated list of allowed origins. An origin passes when its host equals the Host's host,
 * ignoring case, port and scheme. It also passes when it equals a listed entry as a whole,
 * ignoring case and surrounding spaces.
 */
#include "handheld/origin_rule.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct origin_case {
    std::string origin;
    std::string host;
    std::string allowed;
    bool admitted;
};

TEST(origin_rule, the_page_of_the_requests_own_host_or_a_listed_origin_is_admitted) {
    // The host comparison is exact. A longer name that begins with the host fails, as does a
    // shorter prefix of it, loopback under another name, a different IPv6 literal or an empty
    // Host. The literal null passes only when listed. A listed entry must match the port as well.
    const origin_case cases[] = {
        // Same host, any port or scheme: the page from kinetrope or from a static server.
        {"http://192.168.1.23:81", "192.168.1.23:81", "", true},
        {"http://192.168.1.23:8080", "192.168.1.23:81", "", true},
        {"https://Desk.Local", "desk.local:81", "", true},
        {"http://[::1]:8080", "[::1]:81", "", true},
        {"http://localhost", "localhost", "", true},
        // Another site's page in the desktop's browser.
        {"https://evil.example", "localhost:81", "", false},
        {"http://127.0.0.1:8080", "localhost:81", "", false},
        {"http://192.168.1.23.evil.example", "192.168.1.23:81", "", false},
        {"http://192.168.1", "192.168.1.23:81", "", false},
        {"null", "localhost:81", "", false},
        {"", "localhost:81", "", false},
        {"http://desk:81", "", "", false},
        {"http://[::1]", "[::2]:81", "", false},
        // Listed origins, whole and ignoring case.
        {"https://pad.example", "localhost:81", "http://a.example https://pad.example", true},
        {"https://PAD.example", "localhost:81", "  https://pad.example  ", true},
        {"null", "localhost:81", "null", true},
        {"https://pad.example:444", "localhost:81", "https://pad.example", false},
        {"https://pad.example", "localhost:81", "https://pad.example.evil", false},
        {"https://pad", "localhost:81", "https://pad.example", false},
    };
    for (const origin_case& c : cases) {
        SCOPED_TRACE(c.origin + " -> " + c.host + " [" + c.allowed + "]");
        // Each case's inputs are traced, so a failure names the origin, host and list that caused
        // it.
        EXPECT_EQ(origin_admitted(c.origin, c.host, c.allowed), c.admitted);
    }
}

} // namespace
