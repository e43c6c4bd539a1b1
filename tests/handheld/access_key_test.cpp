/*
 * Tests the access key helpers only through what they return. Keys are made into a caller's buffer
 * and checked for form. A request target is tested for carrying one exact key in its query. A raw
 * request is masked in place. Each test builds its own strings, and nothing is shared between
 * them.
 */
#include "handheld/access_key.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

// Eight keys made in a row must be eight distinct strings, so a maker that repeats itself or
// returns a fixed value fails here.
TEST(access_key, new_keys_are_128_random_bits_in_hex) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        // The buffer holds k_access_key_length characters plus the terminating zero. The size
        // check below expects 32 characters before that zero.
        char key[k_access_key_length + 1];
        ASSERT_TRUE(make_access_key(key));
        EXPECT_EQ(std::string(key).size(), 32u);
        EXPECT_TRUE(is_access_key(key)) << key;
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 8u);
}

// The accepted form is exactly 32 lowercase hexadecimal digits. Uppercase digits, 31 or 33
// characters, a letter past f and the empty string all fail.
TEST(access_key, only_the_form_kinetrope_makes_counts_as_a_key) {
    EXPECT_TRUE(is_access_key("0123456789abcdef0123456789abcdef"));
    EXPECT_FALSE(is_access_key("0123456789ABCDEF0123456789abcdef"));
    EXPECT_FALSE(is_access_key("0123456789abcdef0123456789abcde"));
    EXPECT_FALSE(is_access_key("0123456789abcdef0123456789abcdef0"));
    EXPECT_FALSE(is_access_key("0123456789abcdef0123456789abcdeg"));
    EXPECT_FALSE(is_access_key(""));
}

TEST(access_key, the_target_must_carry_exactly_the_key) {
    const std::string key = "0123456789abcdef0123456789abcdef";
    struct target_case {
        std::string target;
        bool carries;
    };
    // Only a query parameter named exactly key counts, at the start of the query or after an
    // ampersand. A later parameter with the right value is found even after a wrong one. A prefix
    // such as xkey, uppercase KEY, a key in the path or fragment, and a value cut short,
    // lengthened or changed in its last digit do not match.
    const target_case cases[] = {
        {"/?key=" + key, true},
        {"/?x=1&key=" + key, true},
        {"/?key=" + key + "&x=1", true},
        {"/?key=wrong&key=" + key, true},
        {"/", false},
        {"/?key=", false},
        {"/?key=" + key.substr(0, 31), false},
        {"/?key=" + key + "0", false},
        {"/?key=" + key.substr(0, 31) + "e", false},
        {"/?KEY=" + key, false},
        {"/?xkey=" + key, false},
        {"/key=" + key, false},
        {"/#key=" + key, false},
    };
    for (const target_case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(target_carries_key(c.target, key), c.carries);
    }
    // Without a key nothing matches, not even an empty one.
    EXPECT_FALSE(target_carries_key("/?key=", ""));
}

TEST(access_key, shown_requests_have_every_key_value_of_the_target_masked) {
    struct mask_case {
        std::string request;
        std::string shown;
    };
    // Each value of a key parameter in the request line's target becomes one asterisk per
    // character, so the request keeps its length. An empty value, key= inside another parameter's
    // value and a key in a header line are left alone. A request with no line end is still masked.
    const mask_case cases[] = {
        {"GET /?key=0123abcd HTTP/1.1\r\nHost: h\r\n\r\n",
         "GET /?key=******** HTTP/1.1\r\nHost: h\r\n\r\n"},
        {"GET /?a=1&key=99&key=7&b=key=3 HTTP/1.1\r\n\r\n",
         "GET /?a=1&key=**&key=*&b=key=3 HTTP/1.1\r\n\r\n"},
        {"GET /?key= HTTP/1.1\r\n\r\n", "GET /?key= HTTP/1.1\r\n\r\n"},
        {"GET / HTTP/1.1\r\nX: ?key=abc\r\n\r\n", "GET / HTTP/1.1\r\nX: ?key=abc\r\n\r\n"},
        {"GET /?key=abc", "GET /?key=***"},
    };
    for (const mask_case& c : cases) {
        std::string request = c.request;
        mask_access_keys(request.data(), request.size());
        EXPECT_EQ(request, c.shown);
    }
}

} // namespace
