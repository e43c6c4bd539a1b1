#include "tests/pen/recorder_fixture.h"

#include <climits>

namespace {

TEST(mul_div, rounds_halves_away_from_zero_and_fails_with_minus_one) {
    struct {
        int32_t a, b, c, result;
    } cases[] = {
        {3, 1, 2, 2},
        {-3, 1, 2, -2},
        {3, 1, -2, -2},
        {-3, -1, -2, -2},
        {1, 1, 3, 0},
        {2, 1, 3, 1},
        {65536, 1, 3, 21845},
        {65536, -10, 1920, -341},
        {1, 2, 0, -1},
        {0, 0, 0, -1},
        {INT32_MAX, 2, 1, -1},
        {INT32_MIN, 1, 1, -1},
        {-INT32_MAX, 1, 1, -INT32_MAX},
        {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MIN, INT32_MIN, INT32_MIN, -1},
        {INT32_MIN, 1, -1, -1},
        {INT32_MIN, 1, 2, -1073741824},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " * " << c.b << " / " << c.c);
        EXPECT_EQ(mul_div(c.a, c.b, c.c), c.result);
    }
}

TEST_F(recorder_test, buttons_send_one_event_each_and_nothing_for_other_letters) {
    const struct {
        uint8_t letter;
        const char* down;
        const char* up;
    } cases[] = {
        {'L', "mouse_event 0x2 0 0 0", "mouse_event 0x4 0 0 0"},
        {'M', "mouse_event 0x20 0 0 0", "mouse_event 0x40 0 0 0"},
        {'R', "mouse_event 0x8 0 0 0", "mouse_event 0x10 0 0 0"},
        {'X', "mouse_event 0x80 0 0 0", "mouse_event 0x100 0 0 0"},
    };
    for (const auto& c : cases) {
        pen_button(c.letter, true);
        pen_button(c.letter, false);
        EXPECT_EQ(calls(), (lines{c.down, c.up}));
    }
    for (uint8_t letter : {'l', 'x', 'Q', '\0', '\xff'}) {
        pen_button(letter, true);
        pen_button(letter, false);
    }
    EXPECT_EQ(calls(), lines{});
}

struct wrap_case_t {
    int32_t cursor;
    int32_t step;
    int32_t target;
};

// Each case runs on both axes of a screen whose edges are given.
void check_wrap(win::input_recorder& recorder, const wrap_case_t& c, bool horizontal) {
    recorder.place_cursor(horizontal ? win::POINT{c.cursor, 500} : win::POINT{500, c.cursor});
    if (horizontal)
        pen_move(c.step, 0);
    else
        pen_move(0, c.step);
    std::string expected = horizontal ? "SetCursorPos " + std::to_string(c.target) + " 500"
                                      : "SetCursorPos 500 " + std::to_string(c.target);
    EXPECT_EQ(recorder.take_calls(), (lines{expected, "mouse_event 0x1 0 0 0"}));
}

class wrap_test : public recorder_test {};

TEST_F(wrap_test, a_fling_past_an_edge_lands_on_the_opposite_edge) {
    use_mickeys = 0;
    // Single 1920x1080 screen: 100 pixels past an edge is passed on, 101 wraps.
    const wrap_case_t x_cases[] = {
        {10, -110, -100}, {10, -111, 1920}, {1919, 101, 2020}, {1919, 102, 0}, {0, 0, 0}};
    const wrap_case_t y_cases[] = {
        {10, -110, -100}, {10, -111, 1080}, {1079, 101, 1180}, {1079, 102, 0}};
    for (const wrap_case_t& c : x_cases) {
        SCOPED_TRACE(::testing::Message() << "x " << c.cursor << " + " << c.step);
        check_wrap(*recorder_, c, true);
    }
    for (const wrap_case_t& c : y_cases) {
        SCOPED_TRACE(::testing::Message() << "y " << c.cursor << " + " << c.step);
        check_wrap(*recorder_, c, false);
    }
}

TEST_F(wrap_test, monitor_left_of_and_above_the_primary) {
    win::screen_metrics_t metrics;
    metrics.virtual_screen = {-1280, -200, 1920, 1080};
    install(metrics);
    use_mickeys = 0;
    const wrap_case_t x_cases[] = {
        {-1280, -100, -1380}, {-1280, -101, 1920}, {1919, 101, 2020}, {1919, 102, -1280}};
    const wrap_case_t y_cases[] = {
        {-200, -100, -300}, {-200, -101, 1080}, {1079, 101, 1180}, {1079, 102, -200}};
    for (const wrap_case_t& c : x_cases) {
        SCOPED_TRACE(::testing::Message() << "x " << c.cursor << " + " << c.step);
        check_wrap(*recorder_, c, true);
    }
    for (const wrap_case_t& c : y_cases) {
        SCOPED_TRACE(::testing::Message() << "y " << c.cursor << " + " << c.step);
        check_wrap(*recorder_, c, false);
    }
}

TEST_F(recorder_test, absolute_coordinates_count_65536_across_the_primary_screen) {
    const struct {
        win::POINT cursor;
        int32_t dx, dy;
        const char* sent;
    } cases[] = {
        {{0, 0}, 960, 540, "mouse_event 0x8001 32768 32768 0"},
        {{0, 0}, 1920, 1080, "mouse_event 0x8001 65536 65536 0"},
        {{0, 0}, -10, 0, "mouse_event 0x8001 -341 0 0"},
        {{5, 7}, 0, 0, "mouse_event 0x8001 171 425 0"},
    };
    for (const auto& c : cases) {
        recorder_->place_cursor(c.cursor);
        pen_move(c.dx, c.dy);
        EXPECT_EQ(calls(), lines{c.sent});
    }
}

TEST_F(recorder_test, absolute_steps_land_on_the_intended_pixel) {
    // An odd primary size, next to a monitor on the left: every step sent in absolute units
    // comes back as exactly the pixel aimed at, so the pointer never drifts.
    win::screen_metrics_t metrics;
    metrics.primary_width = 1366;
    metrics.primary_height = 767;
    metrics.virtual_screen = {-1024, 0, 1366, 767};
    install(metrics);
    recorder_->place_cursor({-1000, 3});
    win::POINT expected{-1000, 3};
    for (int i = 0; i < 700; ++i) {
        pen_move(3, 1);
        expected.x += 3;
        expected.y += 1;
        win::POINT now{};
        ASSERT_TRUE(win::GetCursorPos(&now));
        ASSERT_EQ(now.x, expected.x) << "step " << i;
        ASSERT_EQ(now.y, expected.y) << "step " << i;
    }
    calls();
}

TEST_F(recorder_test, unread_cursor_starts_the_step_at_the_origin) {
    use_mickeys = 0;
    recorder_->place_cursor({700, 300});
    recorder_->fail_cursor_reads(true);
    pen_move(5, 3);
    EXPECT_EQ(calls(), (lines{"SetCursorPos 5 3", "mouse_event 0x1 0 0 0"}));
}

} // namespace
