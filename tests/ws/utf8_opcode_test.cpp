/*
 * Feeds payloads through ws_t::utf8_opcode frame by frame and checks both the opcode each frame
 * gets, 1 or 2, and the op left behind. The UTF-8 decoding state and op carry over between calls
 * on the same ws_t, and op_forced overrides the check.
 */
#include "ws/ws.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

struct frame_case {
    std::string payload;
    uint32_t opcode;
};

struct sequence_case {
    const char* what;
    std::vector<frame_case> frames;
    int32_t op_after;
};

uint32_t opcode_of(ws_t& ws, const std::string& payload) {
    return ws.utf8_opcode(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
}

TEST(utf8_opcode, state_carries_across_frames) {
    // Each case starts from a fresh ws_t, and op_after is ws.op once all its frames are fed: it
    // shows whether a bad frame turns later frames binary, as in the surrogate-range case, or only
    // itself, as in the leading-continuation cases.
    const sequence_case cases[] = {
        {"ascii", {{"OK\r\n", 1}, {"OK\r\n", 1}}, 1},
        {"two-byte character", {{"\xC3\xA9", 1}}, 1},
        {"first frame may open with continuation bytes", {{"\xA9", 2}, {"a", 1}}, 1},
        {"up to three of them", {{"\xA9\xA9\xA9", 2}, {"a", 1}}, 1},
        {"a fourth fails", {{"\xA9\xA9\xA9\xA9", 2}, {"a", 2}}, 2},
        {"surrogate-range lead is invalid for good", {{"\xDB\x80", 2}, {"OK\r\n", 2}}, 2},
        {"character cut by the frame end, then ascii", {{"\xC3", 1}, {"a", 2}, {"b", 2}}, 2},
        {"character split over frames", {{"\xE2\x82", 1}, {"\xAC", 1}, {"a", 1}}, 1},
        {"four-byte character", {{"\xF1\x9F\x98\x80", 1}}, 1},
        {"0xF5 accepted as a lead", {{"\xF5\x80\x80\x80", 1}}, 1},
        {"0xC1 accepted as a lead", {{"\xC1\x81", 1}}, 1},
        {"0xF0 invalid", {{"\xF0\x9F\x98\x80", 2}}, 2},
        {"0xE0 invalid", {{"\xE0\xA0\x80", 2}}, 2},
        {"0xC0 invalid", {{"\xC0\x80", 2}}, 2},
        {"continuation after a whole character", {{"\xC3\xA9\xA9", 2}}, 2},
        {"lead inside an open sequence", {{"\xC3\xC3", 2}}, 2},
        {"0xF8 up in the first byte of the connection", {{"\xF8", 2}, {"a", 1}}, 1},
        {"0xF8 up later", {{"a", 1}, {"\xFF\xFE", 2}}, 2},
        {"lone 0xFF is binary but harmless between characters", {{"\xFF", 2}, {"a", 1}}, 1},
        {"lone 0xFF inside a character", {{"\xC3", 1}, {"\xFF", 2}, {"a", 2}}, 2},
        {"0x00 0xFF", {{"a", 1}, {std::string("\x00\xFF", 2), 2}, {"b", 1}}, 1},
        {"0x00 0xFF inside a character", {{"\xC3", 1}, {std::string("\x00\xFF", 2), 2}}, 2},
        {"empty frame", {{"", 1}, {"a", 1}}, 1},
    };
    for (const auto& c : cases) {
        ws_t ws;
        for (size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(opcode_of(ws, c.frames[i].payload), c.frames[i].opcode)
                << c.what << ", frame " << i;
        EXPECT_EQ(ws.op, c.op_after) << c.what;
    }
}

TEST(utf8_opcode, forced_opcode_wins_and_sticks_in_op) {
    ws_t ws;
    // op_forced decides the returned opcode and is copied into op whether the payload would have
    // passed as text or not.
    ws.op_forced = 2;
    EXPECT_EQ(opcode_of(ws, "OK\r\n"), 2u);
    EXPECT_EQ(ws.op, 2);
    ws.op_forced = 1;
    EXPECT_EQ(opcode_of(ws, "\xDB\x80"), 1u);
    EXPECT_EQ(ws.op, 1);
}

TEST(utf8_opcode, a_new_connection_starts_over) {
    ws_t ws;
    EXPECT_EQ(opcode_of(ws, "\xC3"), 1u);
    EXPECT_EQ(ws.utf8_need, 1);
    EXPECT_EQ(ws.utf8_fresh, 0);
    // The accept loop's reset for the next connection.
    ws.op = 1;
    ws.utf8_need = 3;
    ws.utf8_fresh = 1;
    EXPECT_EQ(opcode_of(ws, "\xA9"), 2u);
    EXPECT_EQ(ws.op, 1);
}

} // namespace
