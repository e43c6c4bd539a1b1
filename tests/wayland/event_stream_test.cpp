#include "pen/parse.h"
#include "tests/wayland/uinput_fixture.h"

#include <cstring>
#include <linux/input.h>
#include <string>

namespace {

using records_t = std::vector<event_record>;

constexpr event_record syn{EV_SYN, SYN_REPORT, 0};
event_record key(uint16_t code, int32_t value) {
    return {EV_KEY, code, value};
}
event_record rel(uint16_t code, int32_t value) {
    return {EV_REL, code, value};
}
// Absolute values of pixels on the two-output layout, 65536 units over 3200 x 1080 pixels, at
// the centre of each pixel.
records_t at(int32_t abs_x, int32_t abs_y) {
    return {{EV_ABS, ABS_X, abs_x}, {EV_ABS, ABS_Y, abs_y}, syn};
}

records_t operator+(records_t a, const records_t& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct stream_case {
    const char* what;
    // One message as the handheld sends it; the pointer starts at (960, 540).
    const char* message;
    records_t expected;
    uint8_t vk_zoom = win::VK_CONTROL;
    uint8_t vk_hscroll = 0;
    uint8_t mickeys = 1;
};

const stream_case k_cases[] = {
    {"a small move", "touchmove 10,0", at(46090, 32798)},
    {"a move by nothing still places the pointer", "touchmove 0,0", at(45885, 32798)},
    {"a move placed directly, without absolute units", "touchmove 10,0", at(46090, 32798),
     win::VK_CONTROL, 0, 0},
    {"up to 100 pixels past the left edge stops at it", "touchmove -2340,0", at(10, 32798)},
    {"further past the left edge wraps to the right edge", "touchmove -2240,0\ntouchmove -101,0",
     at(10, 32798) + at(65525, 32798)},
    {"further past the right edge wraps to the left edge", "touchmove 959,0\ntouchmove 102,0",
     at(65525, 32798) + at(10, 32798)},
    {"up to 100 pixels past the right edge stops at it", "touchmove 1060,0", at(65525, 32798)},
    {"further past the top edge wraps to the bottom", "touchmove 0,-641", at(45885, 65505)},
    {"further past the bottom edge wraps to the top, here into the gap above the left output, "
     "which puts the pointer on that output's top row",
     "touchmove -1500,0\ntouchmove 0,642", at(15165, 32798) + at(15165, 3428)},
    {"a saturating move lands on the screen", "touchmove 2147483647,2147483647", at(65525, 65505)},
    {"each button",
     "down L\nup L\ndown M\nup M\ndown R\nup R\ndown X\nup X",
     {key(BTN_LEFT, 1), syn, key(BTN_LEFT, 0), syn, key(BTN_MIDDLE, 1), syn, key(BTN_MIDDLE, 0),
      syn, key(BTN_RIGHT, 1), syn, key(BTN_RIGHT, 0), syn, key(BTN_SIDE, 1), syn, key(BTN_SIDE, 0),
      syn}},
    {"no button for other letters", "down x\ndown Q", {}},
    {"below one notch", "scroll 0,40", {rel(REL_WHEEL_HI_RES, 40), syn}},
    {"one notch", "scroll 0,120", {rel(REL_WHEEL, 1), rel(REL_WHEEL_HI_RES, 120), syn}},
    {"above one notch, down",
     "scroll 0,-300",
     {rel(REL_WHEEL, -2), rel(REL_WHEEL_HI_RES, -300), syn}},
    {"what is short of a notch adds up",
     "scroll 0,40\nscroll 0,80",
     {rel(REL_WHEEL_HI_RES, 40), syn, rel(REL_WHEEL, 1), rel(REL_WHEEL_HI_RES, 80), syn}},
    {"sideways below one notch", "scroll -40,0", {rel(REL_HWHEEL_HI_RES, -40), syn}},
    {"sideways one notch", "scroll 120,0", {rel(REL_HWHEEL, 1), rel(REL_HWHEEL_HI_RES, 120), syn}},
    {"sideways above one notch",
     "scroll 250,0",
     {rel(REL_HWHEEL, 2), rel(REL_HWHEEL_HI_RES, 250), syn}},
    {"a scroll of nothing sends no record", "scroll 0,0", {}},
    {"a saturating scroll turns 1000 notches",
     "scroll 0,2147483647",
     {rel(REL_WHEEL, 1000), rel(REL_WHEEL_HI_RES, 120000), syn}},
    {"a saturating sideways scroll turns 1000 notches back",
     "scroll -2147483647,0",
     {rel(REL_HWHEEL, -1000), rel(REL_HWHEEL_HI_RES, -120000), syn}},
    {"sideways as a vertical turn with Shift",
     "scroll 50,0",
     {key(KEY_LEFTSHIFT, 1), syn, rel(REL_WHEEL_HI_RES, -50), syn, key(KEY_LEFTSHIFT, 0), syn},
     win::VK_CONTROL,
     win::VK_SHIFT},
    {"zoom with Ctrl",
     "zoom 120",
     {key(KEY_LEFTCTRL, 1), syn, rel(REL_WHEEL, 1), rel(REL_WHEEL_HI_RES, 120), syn,
      key(KEY_LEFTCTRL, 0), syn}},
    {"zoom with Alt",
     "zoom -240",
     {key(KEY_LEFTALT, 1), syn, rel(REL_WHEEL, -2), rel(REL_WHEEL_HI_RES, -240), syn,
      key(KEY_LEFTALT, 0), syn},
     win::VK_MENU},
};

class event_stream : public uinput_pipe_test, public ::testing::WithParamInterface<stream_case> {};

TEST_P(event_stream, of_a_message) {
    const stream_case& c = GetParam();
    use_mickeys = c.mickeys;
    pen_t pen{};
    pen.init();
    pen.vk_zoom = c.vk_zoom;
    pen.vk_hscroll = c.vk_hscroll;
    std::string message = c.message;
    uint8_t print = 0;
    parse_msg(pen, print, 0, message.data(), message.size());
    EXPECT_EQ(records(), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(commands, event_stream, ::testing::ValuesIn(k_cases));

struct call_case {
    const char* what;
    void (*inject)();
    records_t expected;
};

const call_case k_calls[] = {
    {"a press and a release in one call go in two frames",
     [] { win::mouse_event(win::MOUSEEVENTF_LEFTDOWN | win::MOUSEEVENTF_LEFTUP, 0, 0, 0, 0); },
     {key(BTN_LEFT, 1), syn, key(BTN_LEFT, 0), syn}},
    {"the second extra button is forward",
     [] { win::mouse_event(win::MOUSEEVENTF_XDOWN, 0, 0, win::XBUTTON2, 0); },
     {key(BTN_EXTRA, 1), syn}},
    {"both extra buttons at once",
     [] { win::mouse_event(win::MOUSEEVENTF_XUP, 0, 0, win::XBUTTON1 | win::XBUTTON2, 0); },
     {key(BTN_SIDE, 0), key(BTN_EXTRA, 0), syn}},
    {"a relative move starts from the backend's own position",
     [] { win::mouse_event(win::MOUSEEVENTF_MOVE, 5, static_cast<win::DWORD>(-3), 0, 0); },
     at(45987, 32616)},
    {"a relative move by nothing says nothing",
     [] { win::mouse_event(win::MOUSEEVENTF_MOVE, 0, 0, 0, 0); },
     {}},
    {"a move, a press and a wheel turn in one call share a frame",
     [] {
         win::mouse_event(win::MOUSEEVENTF_MOVE | win::MOUSEEVENTF_ABSOLUTE |
                              win::MOUSEEVENTF_RIGHTDOWN | win::MOUSEEVENTF_WHEEL,
                          0, 0, 120, 0);
     },
     {{EV_ABS, ABS_X, 26224},
      {EV_ABS, ABS_Y, 30},
      key(BTN_RIGHT, 1),
      rel(REL_WHEEL, 1),
      rel(REL_WHEEL_HI_RES, 120),
      syn}},
    {"placing the cursor off every screen puts it on the nearest pixel",
     [] { win::SetCursorPos(-5000, -5000); }, at(10, 3428)},
    {"keys other than Shift, Ctrl and Alt are not injected",
     [] { win::keybd_event(65, 0, 0, 0); },
     {}},
    {"Shift",
     [] { win::keybd_event(win::VK_SHIFT, 0, win::KEYEVENTF_KEYUP, 0); },
     {key(KEY_LEFTSHIFT, 0), syn}},
    {"what is held is let go of, once",
     [] {
         win::mouse_event(win::MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
         win::mouse_event(win::MOUSEEVENTF_XDOWN, 0, 0, win::XBUTTON2, 0);
         win::keybd_event(win::VK_CONTROL, 0, 0, 0);
         win::keybd_event(win::VK_CONTROL, 0, win::KEYEVENTF_KEYUP, 0);
         win::keybd_event(win::VK_MENU, 0, 0, 0);
         win::release_held_input();
         win::release_held_input();
     },
     {key(BTN_LEFT, 1), syn, key(BTN_EXTRA, 1), syn, key(KEY_LEFTCTRL, 1), syn,
      key(KEY_LEFTCTRL, 0), syn, key(KEY_LEFTALT, 1), syn, key(BTN_LEFT, 0), key(BTN_EXTRA, 0),
      key(KEY_LEFTALT, 0), syn}},
};

class call_stream : public uinput_pipe_test, public ::testing::WithParamInterface<call_case> {};

TEST_P(call_stream, of_a_call) {
    GetParam().inject();
    EXPECT_EQ(records(), GetParam().expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(calls, call_stream, ::testing::ValuesIn(k_calls));

TEST_F(uinput_pipe_test, answers_the_screen_and_window_questions) {
    EXPECT_EQ(win::GetSystemMetrics(win::SM_XVIRTUALSCREEN), -1280);
    EXPECT_EQ(win::GetSystemMetrics(win::SM_YVIRTUALSCREEN), 0);
    EXPECT_EQ(win::GetSystemMetrics(win::SM_CXVIRTUALSCREEN), 3200);
    EXPECT_EQ(win::GetSystemMetrics(win::SM_CYVIRTUALSCREEN), 1080);
    EXPECT_EQ(win::GetSystemMetrics(win::SM_CXSCREEN), 1920);
    EXPECT_EQ(win::GetSystemMetrics(win::SM_CYSCREEN), 1080);
    win::POINT cursor{};
    ASSERT_TRUE(win::GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x, 960);
    EXPECT_EQ(cursor.y, 540);
    pen_move(-2000, -600);
    ASSERT_TRUE(win::GetCursorPos(&cursor));
    EXPECT_EQ(cursor.x, -1040);
    EXPECT_EQ(cursor.y, 56);
    EXPECT_EQ(win::WindowFromPoint(cursor), 0u);
    EXPECT_EQ(win::GetForegroundWindow(), 0u);
    EXPECT_EQ(win::SetForegroundWindow(1), 0);
    records();
}

// A compositor maps an absolute value v to v * size / 65536 within the virtual screen and keeps
// the pixel that falls in: every pixel of the layout must come back as itself.
TEST_F(uinput_pipe_test, every_pixel_placed_comes_back_as_itself) {
    for (int32_t x = -1280; x < 1920; ++x) {
        win::SetCursorPos(x, 600);
        records_t placed = records();
        ASSERT_EQ(placed.size(), 3u);
        int64_t back = placed[0].value * int64_t{3200} / 65536 - 1280;
        ASSERT_EQ(back, x);
    }
    for (int32_t y = 0; y < 1080; ++y) {
        win::SetCursorPos(100, y);
        records_t placed = records();
        ASSERT_EQ(placed.size(), 3u);
        ASSERT_EQ(placed[1].value * int64_t{1080} / 65536, y);
    }
}

} // namespace
