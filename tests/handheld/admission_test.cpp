/*
 * Tests how WebSocket upgrade requests are admitted and where the admission settings come from.
 * The verdict test runs whole requests through admit_upgrade with rules built by a helper. Origin
 * is checked before the key. The configuration tests set up a registry file through registry_home
 * and check what config_admission reads from it and writes back to it.
 */
#include "handheld/admission.h"
#include "tests/support/capture.h"
#include "tests/support/registry_home.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

const std::string k_key = "0123456789abcdef0123456789abcdef";

// The key field is always filled with k_key, so the key only decides a case when key_required is
// set.
admission_t rules(const char* allowed, bool key_required) {
    admission_t out{};
    std::snprintf(out.allowed_origins, sizeof out.allowed_origins, "%s", allowed);
    out.key_required = key_required;
    std::snprintf(out.key, sizeof out.key, "%s", k_key.c_str());
    return out;
}

// origin_line must be a whole header line with its CRLF, or empty for a request with no Origin
// header.
std::string upgrade(const std::string& target, const std::string& origin_line) {
    return "GET " + target + " HTTP/1.1\r\nHost: 10.0.0.5:81\r\n" + origin_line +
           "Upgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
}

TEST(admission, origin_first_then_the_key_when_one_is_required) {
    using v = admission_verdict;
    struct verdict_case {
        std::string request;
        bool key_required;
        v verdict;
    };
    const std::string own = "Origin: http://10.0.0.5:8080\r\n";
    const std::string foreign = "Origin: https://evil.example\r\n";
    const std::string listed = "Origin: https://pad.example\r\n";
    // An origin on the request's own host but another port passes without being listed. A foreign
    // origin is refused even with the right key, which shows the origin verdict comes first. A key
    // with its first digit dropped and a zero appended keeps its length but still fails.
    const verdict_case cases[] = {
        {upgrade("/", ""), false, v::admitted},
        {upgrade("/", own), false, v::admitted},
        {upgrade("/", foreign), false, v::origin_not_allowed},
        {upgrade("/", listed), false, v::admitted},
        {upgrade("/", ""), true, v::wrong_key},
        {upgrade("/?key=" + k_key, ""), true, v::admitted},
        {upgrade("/?key=" + k_key, own), true, v::admitted},
        {upgrade("/?key=" + k_key, foreign), true, v::origin_not_allowed},
        {upgrade("/?key=" + k_key.substr(1) + "0", own), true, v::wrong_key},
        // A draft-76 request carries its key the same way.
        {"GET /?key=" + k_key +
             " HTTP/1.1\r\nHost: h\r\nOrigin: http://h\r\n"
             "Sec-WebSocket-Key1: 1 2\r\nSec-WebSocket-Key2: 3 4\r\n\r\n12345678",
         true, v::admitted},
        {"GET / HTTP/1.1\r\nHost: h\r\nOrigin: http://h\r\n"
         "Sec-WebSocket-Key1: 1 2\r\nSec-WebSocket-Key2: 3 4\r\n\r\n12345678",
         true, v::wrong_key},
    };
    for (const verdict_case& c : cases) {
        SCOPED_TRACE(c.request);
        admission_t r = rules("https://pad.example", c.key_required);
        EXPECT_EQ(admit_upgrade(r, c.request), c.verdict);
    }
}

const std::string k_section = "[HKEY_CURRENT_USER\\SOFTWARE\\korvane\\quillrest\\pen]\n";

std::string file_text(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(admission_config, settings_come_from_the_registry_and_nothing_is_required_by_default) {
    {
        registry_home home;
        admission_t r = rules("stale", true);
        // With no settings at all, config_admission overwrites what the struct held before, here a
        // stale origin list and a set key_required.
        config_admission(r);
        EXPECT_FALSE(r.key_required);
        EXPECT_STREQ(r.allowed_origins, "");
    }
    registry_home home(k_section + "\"allowed_origins\"=\"https://a.example http://b:8000\"\n"
                                   "\"use_access_key\"=dword:00000000\n");
    admission_t r{};
    config_admission(r);
    EXPECT_FALSE(r.key_required);
    EXPECT_STREQ(r.allowed_origins, "https://a.example http://b:8000");
    // While use_access_key is zero, no access_key value is written to the registry.
    EXPECT_EQ(file_text(home.registry_file()).find("\"access_key\"="), std::string::npos);
}

TEST(admission_config, the_key_is_made_once_kept_in_the_registry_and_used_from_then_on) {
    registry_home home(k_section + "\"use_access_key\"=dword:00000001\n");
    // print_capture collects everything printed during the test, so the final check can show that
    // nothing was printed.
    print_capture out;
    admission_t first{};
    // The first call finds no stored key, so it makes one and writes it to the registry under
    // access_key.
    config_admission(first);
    ASSERT_TRUE(first.key_required);
    ASSERT_TRUE(is_access_key(first.key)) << first.key;
    EXPECT_NE(file_text(home.registry_file()).find("\"access_key\"=\"" + std::string(first.key)),
              std::string::npos);

    admission_t second{};
    // The second call reads the stored key back instead of making a new one.
    config_admission(second);
    EXPECT_STREQ(second.key, first.key);
    // A stored value that is no key of ours is replaced by a new one.
    std::ofstream(home.registry_file(), std::ios::app)
        << k_section << "\"access_key\"=\"secret\"\n";
    admission_t third{};
    config_admission(third);
    EXPECT_TRUE(is_access_key(third.key));
    EXPECT_STRNE(third.key, first.key);
    // Making and keeping a key is silent, and the key itself is never printed.
    EXPECT_EQ(out.text(), "");
}

} // namespace
