#include "platform/console_keys.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct decoded {
    size_t taken;
    win::WORD key;
    win::DWORD state;
    wchar_t character;
};

decoded decode(const std::string& bytes, bool complete) {
    win::KEY_EVENT_RECORD key{};
    size_t taken = win::decode_terminal_key(reinterpret_cast<const unsigned char*>(bytes.data()),
                                            bytes.size(), complete, &key);
    if (taken != 0) {
        EXPECT_TRUE(key.bKeyDown);
        EXPECT_EQ(key.wRepeatCount, 1);
    }
    return {taken, key.wVirtualKeyCode, key.dwControlKeyState, key.uChar.UnicodeChar};
}

TEST(console_keys, one_key_from_the_front_of_the_bytes) {
    constexpr win::DWORD alt = win::LEFT_ALT_PRESSED;
    constexpr win::DWORD ctrl = win::LEFT_CTRL_PRESSED;
    constexpr win::DWORD shift = win::SHIFT_PRESSED;
    const struct {
        std::string bytes;
        decoded expected;
    } cases[] = {
        {"q", {1, 'Q', 0, L'q'}},
        {"Qx", {1, 'Q', shift, L'Q'}},
        {"7", {1, '7', 0, L'7'}},
        {"\x11", {1, 'Q', ctrl, 0x11}},
        {"\x03", {1, 'C', ctrl, 0x03}},
        {"\r", {1, win::VK_RETURN, 0, L'\r'}},
        {"\t", {1, win::VK_TAB, 0, L'\t'}},
        {"\x7f", {1, win::VK_BACK, 0, 0x7F}},
        {" ", {1, win::VK_SPACE, 0, L' '}},
        {"%", {1, 0, 0, L'%'}},
        {"\x1b[A", {3, win::VK_UP, 0, 0}},
        {"\x1b[Dq", {3, win::VK_LEFT, 0, 0}},
        {"\x1bOB", {3, win::VK_DOWN, 0, 0}},
        {"\x1bOP", {3, win::VK_F1, 0, 0}},
        {"\x1b[1;5C", {6, win::VK_RIGHT, 0, 0}},
        {"\x1b[3~", {4, win::VK_DELETE, 0, 0}},
        {"\x1b[6~", {4, win::VK_NEXT, 0, 0}},
        {"\x1b[200~", {6, 0, 0, 0}},
        {"\x1bq", {2, 'Q', alt, L'q'}},
        {"\x1b\x1b[A", {4, win::VK_UP, alt, 0}},
        {"\xc3\xa9!", {2, 0, 0, 0xE9}},
        {"\xe2\x82\xac", {3, 0, 0, 0x20AC}},
        {"\xff", {1, 0, 0, 0xFFFD}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        for (bool complete : {false, true}) {
            decoded got = decode(c.bytes, complete);
            EXPECT_EQ(got.taken, c.expected.taken);
            EXPECT_EQ(got.key, c.expected.key);
            EXPECT_EQ(got.state, c.expected.state);
            EXPECT_EQ(got.character, c.expected.character);
        }
    }
}

// An Esc may be the first byte of a sequence whose rest is still on its way: it is the Esc key
// only once no more bytes are coming. The same holds for a sequence or a character cut short.
TEST(console_keys, a_key_cut_short_waits_for_the_rest) {
    const struct {
        std::string bytes;
        size_t taken_when_complete;
        win::WORD key_when_complete;
        win::DWORD state_when_complete;
    } cases[] = {
        {"\x1b", 1, win::VK_ESCAPE, 0},
        {"\x1b\x1b", 2, win::VK_ESCAPE, win::LEFT_ALT_PRESSED},
        {"\x1b[", 2, 0, 0},
        {"\x1b[1;5", 5, 0, 0},
        {"\x1bO", 2, 0, 0},
        {"\xe2\x82", 2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(decode(c.bytes, false).taken, 0u);
        decoded got = decode(c.bytes, true);
        EXPECT_EQ(got.taken, c.taken_when_complete);
        EXPECT_EQ(got.key, c.key_when_complete);
        EXPECT_EQ(got.state, c.state_when_complete);
    }
    EXPECT_EQ(decode("", true).taken, 0u);
}

// What a terminal answers to a query comes in as input: it is consumed whole and is no key, so a
// letter inside it never quits. A string sequence ends at ST or BEL.
TEST(console_keys, terminal_answers_are_consumed_whole) {
    const struct {
        const char* name;
        std::string bytes;
        size_t taken;
    } cases[] = {
        {"DCS status answer with a q inside", "\x1bP1$r0\"q\x1b\\", 10},
        {"DCS answer, then a typed q", "\x1bP1$r0\"q\x1b\\q", 10},
        {"OSC colour answer ended by ST", "\x1b]10;rgb:ffff/ffff/ffff\x1b\\", 25},
        {"OSC ended by BEL", "\x1b]0;quit\x07", 9},
        {"APC", "\x1b_Gq=1\x1b\\", 8},
        {"PM", "\x1b^qq\x1b\\", 6},
        {"SOS", "\x1bXq\x1b\\", 5},
        {"an Esc inside ends the string before a new sequence", "\x1bPqq\x1b[A", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool complete : {false, true}) {
            decoded got = decode(c.bytes, complete);
            EXPECT_EQ(got.taken, c.taken);
            EXPECT_EQ(got.key, 0);
            EXPECT_EQ(got.state, 0u);
        }
    }
    // A cursor position report is a CSI sequence: one key that is none of the quit keys.
    decoded report = decode("\x1b[24;80R", false);
    EXPECT_EQ(report.taken, 8u);
    EXPECT_NE(report.key, win::VK_ESCAPE);
    EXPECT_NE(report.key, 'Q');

    // Cut short: the rest is awaited, and when nothing more comes all of it is dropped.
    for (const std::string cut : {"\x1bP1$r0\"q", "\x1b]0;x\x1b"}) {
        SCOPED_TRACE(testing::PrintToString(cut));
        EXPECT_EQ(decode(cut, false).taken, 0u);
        decoded got = decode(cut, true);
        EXPECT_EQ(got.taken, cut.size());
        EXPECT_EQ(got.key, 0);
    }
}

} // namespace
