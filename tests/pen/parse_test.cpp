#include "pen/parse.h"
#include "tests/pen/recorder_fixture.h"
#include "tests/support/capture.h"

#include <cstring>
#include <memory>
#include <random>

namespace {

// Moves are checked with use_mickeys off: the placement line shows the target pixel.
lines move_to(int x, int y) {
    return {"SetCursorPos " + std::to_string(x) + " " + std::to_string(y), "mouse_event 0x1 0 0 0"};
}

lines join(std::initializer_list<lines> parts) {
    lines all;
    for (const lines& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class parse_test : public recorder_test {
  protected:
    void SetUp() override {
        recorder_test::SetUp();
        use_mickeys = 0;
        recorder_->place_cursor({100, 100});
    }

    // Parses a copy held in a buffer of exactly len + 1 bytes, so that any read past the NUL
    // is caught by the address sanitizer.
    int parse(const std::string& message) {
        auto buffer = std::make_unique<char[]>(message.size() + 1);
        std::memcpy(buffer.get(), message.data(), message.size());
        buffer[message.size()] = 0;
        uint8_t print = 0;
        return parse_msg(pen_, print, 0, buffer.get(), message.size());
    }
};

struct grammar_case_t {
    const char* name;
    std::string message;
    int result;
    lines expected;
};

TEST_F(parse_test, grammar) {
    const lines press_l{"mouse_event 0x2 0 0 0"};
    const lines release_l{"mouse_event 0x4 0 0 0"};
    const lines press_r{"mouse_event 0x8 0 0 0"};
    auto zoom = [](int n) {
        return lines{"keybd_event 17 0x0", "mouse_event 0x800 0 0 " + std::to_string(n),
                     "mouse_event 0x800 0 0 0", "keybd_event 17 0x2"};
    };
    const grammar_case_t cases[] = {
        {"press and release on two lines", "down L\nup L", 0, join({press_l, release_l})},
        {"only the first letter counts", "up Left", 0, release_l},
        {"every button letter",
         "down M\ndown R\ndown X\nup M\nup R\nup X",
         0,
         {"mouse_event 0x20 0 0 0", "mouse_event 0x8 0 0 0", "mouse_event 0x80 0 0 0",
          "mouse_event 0x40 0 0 0", "mouse_event 0x10 0 0 0", "mouse_event 0x100 0 0 0"}},
        {"lower-case letter and unknown letter", "down l\ndown Q\nup x", 0, {}},
        {"comma and space separate", "touchmove 5,3, touchmove -2,1", 0,
         join({move_to(105, 103), move_to(103, 104)})},
        {"comma and letter do not separate", "touchmove 5,3,touchmove -2,1", 0, move_to(105, 103)},
        {"a space alone does not separate", "touchmove 5,3 touchmove -2,1", 0, move_to(105, 103)},
        {"comma search runs into the next command", "touchmove 5\ntouchmove 1,2", 0,
         move_to(105, 102)},
        {"comma search feeds a scroll too", "scroll 5\nzoom 1,2", 0, {"mouse_event 0x1000 0 0 5"}},
        {"space after the comma is skipped by the conversion", "touchmove 1, 2", 0,
         move_to(101, 102)},
        {"comma as last byte", "scroll 7,", 0, {}},
        {"pair without comma ends the parse", "touchmove 5\ndown L", 0, {}},
        {"comma and newline separate", "down L,\ndown R", 0, join({press_l, press_r})},
        {"spaces after a separator are skipped", "zoom 5,   zoom 6", 0, join({zoom(5), zoom(6)})},
        {"carriage return is passed over", "zoom 120\r\nzoom -120", 0,
         join({zoom(120), zoom(-120)})},
        {"zoom without space", "zoom", -1, {}},
        {"zoom with a space and nothing after it", "zoom ", 0, {}},
        {"no space at all", "hello", -1, {}},
        {"a later command without space", "down L\nzoom", -1, press_l},
        {"leading space makes an empty keyword", " down L\ndown R", 0, press_r},
        {"keyword runs to the first space", "foo\ndown L", 0, {}},
        {"keywords are case-sensitive", "Down L\nDOWN L\nUP L", 0, {}},
        {"an empty line is no separator", "down L\n\ndown R", 0, press_l},
        {"unknown keyword skips its argument", "xyz 1,2\nzoom 3", 0, zoom(3)},
        {"comma then newline after a pair", "touchmove 3,4,\nzoom 1", 0,
         join({move_to(103, 104), zoom(1)})},
        {"trailing spaces end the message", "down L\n   ", 0, press_l},
        {"a NUL where the next command starts ends it", std::string("down L\n\0down R", 14), 0,
         press_l},
        {"saturation of integers", "zoom 2147483648\nzoom -2147483649", 0,
         join({zoom(2147483647), zoom(-2147483647 - 1)})},
        {"atol skips white space and reads a sign", "zoom \t+42x", 0, zoom(42)},
        {"no digits read as 0", "zoom abc", 0, zoom(0)},
    };
    for (const grammar_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        recorder_->place_cursor({100, 100});
        pen_.init();
        EXPECT_EQ(parse(c.message), c.result);
        EXPECT_EQ(calls(), c.expected);
    }
}

TEST_F(parse_test, saturated_move_wraps_from_the_far_side) {
    // 100 + 2147483647 wraps to a large negative x, which lands on the right edge; the same for
    // y, which lands on the bottom edge.
    EXPECT_EQ(parse("touchmove 2147483648,-2147483649"), 0);
    EXPECT_EQ(calls(), move_to(1920, 1080));
}

TEST_F(parse_test, keyword_space_is_overwritten_in_place) {
    char message[] = "zoom 1\nup L";
    uint8_t print = 0;
    parse_msg(pen_, print, 0, message, sizeof message - 1);
    EXPECT_EQ(std::string(message, sizeof message - 1), std::string("zoom\0"
                                                                    "1\nup\0L",
                                                                    11));
}

TEST_F(parse_test, length_notice) {
    struct {
        size_t length;
        uint8_t print;
        uint8_t print_once;
        const char* printed;
        uint8_t print_after;
    } cases[] = {
        {64, 1, 0, "", 1}, {65, 1, 0, "... (truncated)\n", 1},
        {65, 0, 0, "", 0}, {65, 1, 1, "... (truncated)\n", 0},
        {10, 1, 1, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string message = "zoom 1" + std::string(c.length - 6, ' ');
        uint8_t print = c.print;
        print_capture out;
        parse_msg(pen_, print, c.print_once, message.data(), message.size());
        EXPECT_EQ(out.text(), c.printed);
        EXPECT_EQ(print, c.print_after);
    }
}

// Random messages built from the bytes the grammar cares about: whatever they hold, the parse
// ends, returns one of its two results and stays inside the buffer.
TEST_F(parse_test, random_messages_stay_in_bounds) {
    const std::string pieces[] = {"down ",
                                  "up ",
                                  "touchmove ",
                                  "scroll ",
                                  "zoom ",
                                  "L",
                                  "X",
                                  ",",
                                  ", ",
                                  ",\n",
                                  "\n",
                                  " ",
                                  "-",
                                  "12",
                                  "2147483649",
                                  "\r",
                                  std::string(1, '\0'),
                                  "\xff",
                                  "zo",
                                  "om"};
    std::mt19937 random(20240611);
    for (int round = 0; round < 3000; ++round) {
        std::string message;
        int count = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i)
            message += pieces[random() % std::size(pieces)];
        int result = parse(message);
        ASSERT_TRUE(result == 0 || result == -1) << message;
    }
    calls();
}

} // namespace
