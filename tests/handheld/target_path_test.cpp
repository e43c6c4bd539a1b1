/*
 * Tests how request targets are reduced to file paths and how the page's built-in files are looked
 * up by such a path.
 */
#include "handheld/page_files.h"
#include "handheld/target_path.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct path_case {
    std::string target;
    bool ok;
    std::string path;
};

// Escapes, dot segments and queries are resolved before a file is looked up, and nothing climbs
// above the root; what cannot be a clean path is refused.
TEST(target_path, reduces_every_target_to_one_clean_absolute_path) {
    const std::string long_segment(300, 'a');
    // Percent escapes are undone before the bytes are checked. Decoding to a zero byte, CR, LF,
    // ESC, slash or backslash is refused, as are a bad or short escape, a relative, star or
    // absolute-form target and an empty one. Escaped UTF-8 stays as its bytes. A path of one
    // 255-byte name passes, while 256 or 300 bytes are refused.
    const path_case cases[] = {
        {"/", true, "/"},
        {"/app.js", true, "/app.js"},
        {"/app.js?key=0123&x=1", true, "/app.js"},
        {"/./app.js", true, "/app.js"},
        {"/x/../app.js", true, "/app.js"},
        {"/../../etc/passwd", true, "/etc/passwd"},
        {"/%2e%2e/%2E%2E/etc/passwd", true, "/etc/passwd"},
        {"/a/b/..", true, "/a"},
        {"/x/", true, "/x/"},
        {"//app.js", true, "/app.js"},
        {"/%61pp.js", true, "/app.js"},
        {"/caf%C3%A9", true, "/caf\xC3\xA9"},
        {"/%00", false, ""},
        {"/app.js%00.png", false, ""},
        {"/%0d%0aSet-Cookie:x", false, ""},
        {"/%1b[31m", false, ""},
        {"/a%2fb", false, ""},
        {"/a%5c..%5capp.js", false, ""},
        {"/%zz", false, ""},
        {"/%4", false, ""},
        {"app.js", false, ""},
        {"*", false, ""},
        {"http://example.com/app.js", false, ""},
        {"", false, ""},
        {"/" + long_segment, false, ""},
        {"/" + std::string(255, 'a'), true, "/" + std::string(255, 'a')},
        {"/" + std::string(256, 'a'), false, ""},
    };
    for (const path_case& c : cases) {
        SCOPED_TRACE(c.target.substr(0, 60));
        char out[k_max_path + 1];
        // length starts at a value that no passing case produces, so a success that leaves it
        // unset shows up as a wrong path.
        size_t length = 99;
        bool ok = target_path(c.target, out, length);
        EXPECT_EQ(ok, c.ok);
        // The path is compared only when both sides agree on success, so a wrong verdict is
        // reported once, by the check above.
        if (ok && c.ok) {
            EXPECT_EQ(std::string(out, length), c.path);
        }
    }
}

TEST(page_files, the_index_and_every_file_of_the_page_are_found_by_path) {
    ASSERT_GT(k_page_file_count, 0u);
    // The root path resolves to the index file, which loads app.js as a module.
    const page_file* index = find_page_file("/");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->path, "/index.html");
    EXPECT_EQ(index->content_type, "text/html; charset=utf-8");
    EXPECT_NE(index->body.find("<script type=\"module\" src=\"app.js\">"), std::string::npos);
    const page_file* script = find_page_file("/app.js");
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->content_type, "text/javascript; charset=utf-8");
    EXPECT_EQ(find_page_file("/touchpad.css")->content_type, "text/css; charset=utf-8");
    // Each entry must be found by its own path at its own address, so no two entries share a path.
    // Each must also carry a 22-character tag and a non-empty body.
    for (size_t i = 0; i < k_page_file_count; ++i) {
        const page_file& file = k_page_files[i];
        EXPECT_EQ(find_page_file(file.path), &file);
        EXPECT_EQ(file.etag.size(), 22u) << file.path;
        EXPECT_FALSE(file.body.empty()) << file.path;
    }
    // Entity tags follow the content.
    EXPECT_NE(index->etag, script->etag);
    // Lookup is exact: an unknown path, a file name with a trailing slash and an empty path all
    // find nothing.
    EXPECT_EQ(find_page_file("/nope"), nullptr);
    EXPECT_EQ(find_page_file("/index.html/"), nullptr);
    EXPECT_EQ(find_page_file(""), nullptr);
}

} // namespace
