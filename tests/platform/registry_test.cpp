/*
 * Tests the registry calls against a .reg-style text file that registry_home writes for each test.
 * A parameterized table checks how each value line is parsed and typed. Other tests cover when a
 * key exists, size reporting and buffer refusal, where the file is looked for from HOME and
 * XDG_CONFIG_HOME, and how RegSetValueExW rewrites the file. The query helper opens, reads and
 * closes, and it records each step's result so that a case can stop at the first step expected to
 * fail.
 */
#include "platform/last_error.h"
#include "platform/registry.h"
#include "tests/support/registry_home.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Same path as the section header in k_header, so a file built on that header makes this key
// exist.
const wchar_t k_pen_key[] = L"SOFTWARE\\korvane\\quillrest\\pen";

// Puts HOME back as it was, or removes it if it was unset, because setenv changes the environment
// that later tests in the process share.
void restore_home(bool had_home, const std::string& home) {
    if (had_home)
        setenv("HOME", home.c_str(), 1);
    else
        unsetenv("HOME");
}

struct query_result {
    // -1 marks a step never reached: when the open fails, query keeps -1, and type and data stay
    // empty.
    win::LONG open = -1;
    win::LONG query = -1;
    win::DWORD type = 0;
    std::vector<uint8_t> data;
};

query_result query(const wchar_t* key_path, const wchar_t* value_name) {
    query_result result;
    win::HKEY key = nullptr;
    result.open =
        win::RegOpenKeyExW(win::HKEY_CURRENT_USER, key_path, 0, win::KEY_QUERY_VALUE, &key);
    if (result.open != win::ERROR_SUCCESS)
        return result;
    // 64 bytes hold every value in the table. A larger value would give ERROR_MORE_DATA and leave
    // data empty.
    uint8_t buffer[64] = {};
    win::DWORD size = sizeof buffer;
    result.query = win::RegQueryValueExW(key, value_name, nullptr, &result.type, buffer, &size);
    // RegQueryValueExW rewrites size to the byte count it stored, so data holds only the value's
    // bytes and not the zeroed rest of the buffer.
    if (result.query == win::ERROR_SUCCESS)
        result.data.assign(buffer, buffer + size);
    // Checking the close here makes every query also prove that the handle it opened can be
    // closed.
    EXPECT_EQ(win::RegCloseKey(key), win::ERROR_SUCCESS);
    return result;
}

// name becomes the test's name suffix, and open and query are the expected results of those two
// steps. type and data are only compared when both steps are expected to succeed.
struct value_case {
    const char* name;
    std::string file;
    win::LONG open;
    win::LONG query;
    win::DWORD type;
    std::vector<uint8_t> data;
};

// The first line is the .reg signature, then a blank line, then the section of the key that
// k_pen_key names.
const std::string k_header = "Windows Registry Editor Version 5.00\n\n"
                             "[HKEY_CURRENT_USER\\SOFTWARE\\korvane\\quillrest\\pen]\n";

class registry_value : public testing::TestWithParam<value_case> {};

TEST_P(registry_value, reads_with_its_own_type) {
    const value_case& c = GetParam();
    registry_home home;
    // An empty file text means no file is written at all, as the no_file case needs.
    if (!c.file.empty())
        home.write(c.file);
    query_result got = query(k_pen_key, L"use_mickeys");
    EXPECT_EQ(got.open, c.open);
    // Later fields mean nothing once an expected failure is reached, so the case stops at the
    // first step expected to fail.
    if (c.open != win::ERROR_SUCCESS)
        return;
    EXPECT_EQ(got.query, c.query);
    if (c.query != win::ERROR_SUCCESS)
        return;
    EXPECT_EQ(got.type, c.type);
    EXPECT_EQ(got.data, c.data);
}

// Each case's name becomes its test name, so names must be valid identifiers. A value under
// another key leaves the pen key unopenable. dword 12a4bCdE accepts mixed-case hex and stores DE
// BC A4 12, low byte first. A trailing backslash continues a hex list on the next line. "0"
// becomes '0',0 plus a 0,0 terminator, 4 bytes. The UTF-8 pair D0 B6 becomes one UTF-16 unit
// stored as 0x36, 0x04. A 0x prefix voids the value but not the key, and a [-...] section deletes
// the key beneath it too.
INSTANTIATE_TEST_SUITE_P(
    file, registry_value,
    testing::Values(value_case{"no_file", "", win::ERROR_FILE_NOT_FOUND, 0, 0, {}},
                    value_case{"other_key_only",
                               "[HKEY_CURRENT_USER\\SOFTWARE\\other]\n\"use_mickeys\"=dword:0\n",
                               win::ERROR_FILE_NOT_FOUND,
                               0,
                               0,
                               {}},
                    value_case{"key_without_the_value",
                               k_header + "\"other\"=dword:00000001\n",
                               win::ERROR_SUCCESS,
                               win::ERROR_FILE_NOT_FOUND,
                               0,
                               {}},
                    value_case{"dword_0",
                               k_header + "\"use_mickeys\"=dword:00000000\n",
                               win::ERROR_SUCCESS,
                               win::ERROR_SUCCESS,
                               win::REG_DWORD,
                               {0, 0, 0, 0}},
                    value_case{"dword_1",
                               k_header + "\"use_mickeys\"=dword:00000001\n",
                               win::ERROR_SUCCESS,
                               win::ERROR_SUCCESS,
                               win::REG_DWORD,
                               {1, 0, 0, 0}},
                    value_case{"dword_little_endian",
                               k_header + "\"use_mickeys\"=dword:12a4bCdE\n",
                               win::ERROR_SUCCESS,
                               win::ERROR_SUCCESS,
                               win::REG_DWORD,
                               {0xDE, 0xBC, 0xA4, 0x12}},
                    value_case{"qword_0",
                               k_header + "\"use_mickeys\"=hex(b):00,00,00,00,00,00,00,00\n",
                               win::ERROR_SUCCESS,
                               win::ERROR_SUCCESS,
                               win::REG_QWORD,
                               {0, 0, 0, 0, 0, 0, 0, 0}},
                    value_case{"qword_over_two_lines",
                               k_header + "\"use_mickeys\"=hex(b):01,02,03,04,\\\n  05,06,07,08\n",
                               win::ERROR_SUCCESS,
                               win::ERROR_SUCCESS,
                               win::REG_QWORD,
                               {1, 2, 3, 4, 5, 6, 7, 8}},
                    value_case{"sz_0",
                               k_header + "\"use_mickeys\"=\"0\"\n",
                               win::ERROR_SUCCESS,
                               win::ERROR_SUCCESS,
                               win::REG_SZ,
                               {'0', 0, 0, 0}},
                    value_case{"sz_escapes_and_utf8",
                               k_header + "\"use_mickeys\"=\"a\\\"\\\\\xD0\xB6\"\n",
                               win::ERROR_SUCCESS,
                               win::ERROR_SUCCESS,
                               win::REG_SZ,
                               {'a', 0, '"', 0, '\\', 0, 0x36, 0x04, 0, 0}},
                    value_case{"binary",
                               k_header + "\"use_mickeys\"=hex:ff,00\n",
                               win::ERROR_SUCCESS,
                               win::ERROR_SUCCESS,
                               win::REG_BINARY,
                               {0xFF, 0}},
                    value_case{"names_ignore_case_and_crlf",
                               "[hkey_current_user\\software\\KORVANE\\quillrest\\PEN]\r\n"
                               "\"USE_Mickeys\"=dword:00000002\r\n",
                               win::ERROR_SUCCESS,
                               win::ERROR_SUCCESS,
                               win::REG_DWORD,
                               {2, 0, 0, 0}},
                    value_case{"later_line_wins",
                               k_header + "\"use_mickeys\"=dword:1\n\"use_mickeys\"=dword:0\n",
                               win::ERROR_SUCCESS,
                               win::ERROR_SUCCESS,
                               win::REG_DWORD,
                               {0, 0, 0, 0}},
                    value_case{"malformed_dword_is_no_value",
                               k_header + "\"use_mickeys\"=dword:0x1\n",
                               win::ERROR_SUCCESS,
                               win::ERROR_FILE_NOT_FOUND,
                               0,
                               {}},
                    value_case{"deleted_key",
                               k_header + "\"use_mickeys\"=dword:0\n"
                                          "[-HKEY_CURRENT_USER\\SOFTWARE\\korvane]\n",
                               win::ERROR_FILE_NOT_FOUND,
                               0,
                               0,
                               {}}),
    [](const testing::TestParamInfo<value_case>& info) { return info.param.name; });

TEST(registry, a_key_exists_while_it_has_subkeys) {
    registry_home home;
    home.write(k_header + "\"use_mickeys\"=dword:0\n");
    // query stays -1 when the open fails, so getting ERROR_FILE_NOT_FOUND from the query proves
    // that the parent key opened because it has a subkey.
    EXPECT_EQ(query(L"SOFTWARE\\korvane", L"use_mickeys").query, win::ERROR_FILE_NOT_FOUND);
    // quill is only a prefix of the quillrest component, so it is no key: paths match whole
    // components.
    EXPECT_EQ(query(L"SOFTWARE\\korvane\\quill", L"x").open, win::ERROR_FILE_NOT_FOUND);
}

TEST(registry, sizes_are_reported_and_small_buffers_refused) {
    registry_home home;
    home.write(k_header + "\"name\"=\"hello\"\n");
    win::HKEY key = nullptr;
    ASSERT_EQ(win::RegOpenKeyExW(win::HKEY_CURRENT_USER, k_pen_key, 0, win::KEY_QUERY_VALUE, &key),
              win::ERROR_SUCCESS);
    win::DWORD type = 0;
    win::DWORD size = 0;
    // A null data pointer asks for the size only. "hello" is five UTF-16 units plus a terminator,
    // 6 × 2 = 12 bytes.
    EXPECT_EQ(win::RegQueryValueExW(key, L"name", nullptr, &type, nullptr, &size),
              win::ERROR_SUCCESS);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(type, win::REG_SZ);

    uint8_t small[4] = {9, 9, 9, 9};
    size = sizeof small;
    // A buffer too small gets ERROR_MORE_DATA and the size it would need, and the buffer is left
    // untouched.
    EXPECT_EQ(win::RegQueryValueExW(key, L"name", nullptr, &type, small, &size),
              win::ERROR_MORE_DATA);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(small[0], 9); // nothing written

    uint8_t exact[12] = {};
    size = sizeof exact;
    EXPECT_EQ(win::RegQueryValueExW(key, L"name", nullptr, &type, exact, &size),
              win::ERROR_SUCCESS);
    EXPECT_EQ(size, 12u);
    // 'o' is the fifth character, so it starts at byte 4 × 2 = 8.
    EXPECT_EQ(exact[8], 'o');
    // A data buffer without a size pointer is refused rather than written.
    EXPECT_EQ(win::RegQueryValueExW(key, L"name", nullptr, &type, exact, nullptr),
              win::ERROR_INVALID_PARAMETER);

    EXPECT_EQ(win::RegCloseKey(key), win::ERROR_SUCCESS);
    // A handle is good for one close: a second close of the same handle fails.
    EXPECT_NE(win::RegCloseKey(key), win::ERROR_SUCCESS);
}

TEST(registry, without_xdg_config_home_the_file_is_under_home_config) {
    registry_home home;
    const char* old_home = std::getenv("HOME");
    // HOME's text is copied, because the pointer getenv returned may not survive the setenv below.
    std::string saved = old_home != nullptr ? old_home : "";
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", home.root().c_str(), 1);
    // With XDG_CONFIG_HOME unset, the file has to be found under HOME/.config/kinetrope.
    registry_home::write_at(home.root() / ".config" / "kinetrope",
                            k_header + "\"use_mickeys\"=dword:0\n");
    query_result got = query(k_pen_key, L"use_mickeys");
    restore_home(old_home != nullptr, saved);
    EXPECT_EQ(got.open, win::ERROR_SUCCESS);
    EXPECT_EQ(got.type, win::REG_DWORD);
}

TEST(registry, a_relative_xdg_config_home_is_ignored) {
    registry_home home;
    home.write(k_header + "\"use_mickeys\"=dword:0\n");
    const char* old_home = std::getenv("HOME");
    std::string saved = old_home != nullptr ? old_home : "";
    // HOME points at a folder with no file, so only the written file could satisfy the open. The
    // relative XDG_CONFIG_HOME must not lead to it.
    setenv("HOME", (home.root() / "elsewhere").c_str(), 1);
    setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    EXPECT_EQ(query(k_pen_key, L"use_mickeys").open, win::ERROR_FILE_NOT_FOUND);
    restore_home(old_home != nullptr, saved);
}

} // namespace

namespace {

// Widens each character to a UTF-16 unit stored low byte first and appends a two-byte terminator,
// so "ab" becomes 61 00 62 00 00 00.
std::vector<uint8_t> utf16_sz(const std::string& ascii) {
    std::vector<uint8_t> out;
    for (char c : ascii) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// A value set is read back by the next opening, replaces an older one, leaves the rest of the
// file as it was, and makes the file the user's alone.
TEST(registry_set, a_value_set_is_read_back_and_the_file_keeps_the_rest) {
    registry_home home;
    home.write(k_header + "\"use_mickeys\"=dword:00000000\n\"access_key\"=\"old\"\n");
    // others_read is set on purpose, so the final check proves that writing narrows the file to
    // owner read and write.
    fs::permissions(home.root() / "kinetrope" / "registry.reg",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    win::HKEY key = nullptr;
    ASSERT_EQ(win::RegOpenKeyExW(win::HKEY_CURRENT_USER, k_pen_key, 0, win::KEY_SET_VALUE, &key),
              win::ERROR_SUCCESS);
    // The quote and the backslash must be escaped in the file and come back unchanged when read.
    std::vector<uint8_t> text = utf16_sz("0123abc\"\\");
    EXPECT_EQ(win::RegSetValueExW(key, L"access_key", 0, win::REG_SZ, text.data(),
                                  static_cast<win::DWORD>(text.size())),
              win::ERROR_SUCCESS);
    const uint8_t one[4] = {1, 0, 0, 0};
    EXPECT_EQ(win::RegSetValueExW(key, L"use_access_key", 0, win::REG_DWORD, one, 4),
              win::ERROR_SUCCESS);
    // A string holding a line break is refused, and the read of other below confirms that nothing
    // was written under that name.
    std::vector<uint8_t> broken = utf16_sz("line\nbreak");
    EXPECT_EQ(win::RegSetValueExW(key, L"other", 0, win::REG_SZ, broken.data(),
                                  static_cast<win::DWORD>(broken.size())),
              win::ERROR_INVALID_PARAMETER);
    // REG_BINARY is refused too, so only the REG_SZ and REG_DWORD writes above succeed.
    EXPECT_EQ(win::RegSetValueExW(key, L"other", 0, win::REG_BINARY, one, 4),
              win::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(win::RegCloseKey(key), win::ERROR_SUCCESS);

    // Each read goes through a fresh open of the key, so it sees what was written to the file and
    // not the closed handle's state.
    query_result written = query(k_pen_key, L"access_key");
    EXPECT_EQ(written.type, win::REG_SZ);
    EXPECT_EQ(written.data, text);
    query_result flag = query(k_pen_key, L"use_access_key");
    EXPECT_EQ(flag.type, win::REG_DWORD);
    EXPECT_EQ(flag.data, std::vector<uint8_t>(one, one + 4));
    // The value that was not set keeps its four zero bytes when the file is rewritten.
    EXPECT_EQ(query(k_pen_key, L"use_mickeys").data, std::vector<uint8_t>(4, 0));
    EXPECT_EQ(query(k_pen_key, L"other").query, win::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(fs::status(home.root() / "kinetrope" / "registry.reg").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace
