#include "handheld/access_key.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

TEST(access_key, new_keys_are_128_random_bits_in_hex) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        char key[k_access_key_length + 1];
        ASSERT_TRUE(make_access_key(key));
        EXPECT_EQ(std::string(key).size(), 32u);
        EXPECT_TRUE(is_access_key(key)) << key;
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 8u);
}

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

} // namespace
