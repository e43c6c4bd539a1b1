/*
 * Drives the pen input backend against the Xvfb display the harness starts and checks what reaches
 * the X server: the pointer read back through xdotool, button, wheel and key events seen by an
 * observer window, and window, process, profile and focus lookups. Tests place the pointer, act
 * through pen_move, pen_button, pen_scroll or pen_zoom, then wait with eventually or events_until,
 * since the server applies input asynchronously. Tests that change use_mickeys set it back to 1
 * for the ones after.
 */
#include "pen/pen.h"
#include "platform/input.h"
#include "tests/pen/spawned_program.h"
#include "tests/x11/x_harness.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

// Polls the real pointer until it stands exactly at (x, y), giving up after the harness's
// patience.
bool pointer_reaches(int x, int y) {
    return eventually([&] {
        pointer_location now = pointer_now();
        return now.x == x && now.y == y;
    });
}

TEST(x11_screen, metrics_of_a_single_screen) {
    EXPECT_EQ(win::GetSystemMetrics(win::SM_XVIRTUALSCREEN), 0);
    EXPECT_EQ(win::GetSystemMetrics(win::SM_YVIRTUALSCREEN), 0);
    EXPECT_EQ(win::GetSystemMetrics(win::SM_CXVIRTUALSCREEN), 1600);
    EXPECT_EQ(win::GetSystemMetrics(win::SM_CYVIRTUALSCREEN), 1200);
    EXPECT_EQ(win::GetSystemMetrics(win::SM_CXSCREEN), 1600);
    EXPECT_EQ(win::GetSystemMetrics(win::SM_CYSCREEN), 1200);
}

TEST(x11_motion, steps_move_the_real_pointer_without_drift) {
    // Runs once with use_mickeys set and once with it cleared, the two paths the trace names
    // absolute units and cursor placement.
    for (uint8_t mickeys : {1, 0}) {
        SCOPED_TRACE(mickeys != 0 ? "absolute units" : "cursor placement");
        use_mickeys = mickeys;
        move_pointer(100, 100);
        ASSERT_TRUE(pointer_reaches(100, 100));
        pen_move(25, -10);
        EXPECT_TRUE(pointer_reaches(125, 90));
        // Sixty steps of (3, 2) add 180 and 120 to (125, 90), so the pointer must end at (305,
        // 210) with no step lost or rounded away.
        for (int i = 0; i < 60; ++i)
            pen_move(3, 2);
        EXPECT_TRUE(pointer_reaches(305, 210));
        win::POINT cursor{};
        ASSERT_NE(win::GetCursorPos(&cursor), 0);
        EXPECT_EQ(cursor.x, 305);
        EXPECT_EQ(cursor.y, 210);
    }
    use_mickeys = 1;
}

TEST(x11_motion, flings_past_an_edge_wrap_to_the_opposite_edge) {
    // Past more than 100 pixels a move wraps: 1599 + 102 = 1701 is 101 beyond the edge at 1600, so
    // it comes out at 0; 10 - 111 = -101 is 101 above the top, so it comes out on row 1199.
    const struct {
        int from_x, from_y, dx, dy, to_x, to_y;
    } cases[] = {
        // Up to 100 pixels past an edge is passed on; the server keeps the pointer on screen.
        {10, 500, -110, 0, 0, 500},
        // The right edge is one past the last column: the pointer stops on the last one.
        {10, 500, -111, 0, 1599, 500},
        {1599, 500, 102, 0, 0, 500},
        {800, 10, 0, -111, 800, 1199},
        {800, 1199, 0, 102, 800, 0},
    };
    for (uint8_t mickeys : {1, 0}) {
        use_mickeys = mickeys;
        for (const auto& c : cases) {
            SCOPED_TRACE(::testing::Message()
                         << "from " << c.from_x << "," << c.from_y << " by " << c.dx << "," << c.dy
                         << " mickeys " << int{mickeys});
            move_pointer(c.from_x, c.from_y);
            ASSERT_TRUE(pointer_reaches(c.from_x, c.from_y));
            pen_move(c.dx, c.dy);
            EXPECT_TRUE(pointer_reaches(c.to_x, c.to_y));
        }
    }
    use_mickeys = 1;
}

// The layout of the monitors is read again with each cursor read, as every move makes one.
int primary_width() {
    win::POINT cursor{};
    win::GetCursorPos(&cursor);
    return win::GetSystemMetrics(win::SM_CXSCREEN);
}

// Two monitors side by side with the primary on the right: Windows coordinates start at the
// primary monitor, so the left one lies at negative x.
TEST(x11_motion, primary_monitor_right_of_another) {
    // The asterisk makes kt-right primary; each geometry is width/mm x height/mm + x + y, so the
    // left monitor covers X columns 0 to 399 and the primary 400 to 1599.
    ASSERT_EQ(system("xrandr --setmonitor kt-left 400/100x1200/300+0+0 none >/dev/null 2>&1 && "
                     "xrandr --setmonitor '*kt-right' 1200/300x1200/300+400+0 none "
                     ">/dev/null 2>&1"),
              0);
    ASSERT_TRUE(eventually([] { return primary_width() == 1200; }));
    EXPECT_EQ(win::GetSystemMetrics(win::SM_XVIRTUALSCREEN), -400);
    EXPECT_EQ(win::GetSystemMetrics(win::SM_CXVIRTUALSCREEN), 1600);
    // X column 500 is 100 columns into the primary, which starts at X 400, so the Windows x read
    // below is 100.
    move_pointer(500, 100);
    ASSERT_TRUE(pointer_reaches(500, 100));
    win::POINT cursor{};
    ASSERT_NE(win::GetCursorPos(&cursor), 0);
    EXPECT_EQ(cursor.x, 100);
    use_mickeys = 1;
    pen_move(5, 7);
    EXPECT_TRUE(pointer_reaches(505, 107));
    pen_move(-500, 0);
    EXPECT_TRUE(pointer_reaches(5, 107));
    // Windows x -395 - 106 = -501 is beyond the left edge (-400) by 101: it wraps right.
    pen_move(-106, 0);
    EXPECT_TRUE(pointer_reaches(1599, 107));
    // Removes both monitors and waits until the single 1600-pixel screen is back for the tests
    // that follow.
    system("xrandr --delmonitor kt-left >/dev/null 2>&1; xrandr --delmonitor kt-right "
           ">/dev/null 2>&1");
    EXPECT_TRUE(eventually([] { return primary_width() == 1600; }));
}

// Fixture: an observer window at (200, 200) sized 400x300 holding the focus, the pointer at (400,
// 350) inside it, and a freshly initialised pen_ for each test.
class x11_window : public ::testing::Test {
  protected:
    void SetUp() override {
        window_ = watcher_.open_window(200, 200, 400, 300);
        move_pointer(400, 350);
        ASSERT_TRUE(pointer_reaches(400, 350));
        pen_.init();
    }

    unsigned keycode(KeySym symbol) { return XKeysymToKeycode(watcher_.display(), symbol); }

    observer watcher_;
    Window window_ = None;
    pen_t pen_{};
};

TEST_F(x11_window, buttons_arrive_as_x_buttons) {
    const struct {
        uint8_t letter;
        unsigned button;
    } cases[] = {{'L', 1}, {'M', 2}, {'R', 3}, {'X', 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.letter));
        pen_button(c.letter, true);
        pen_button(c.letter, false);
        // events_until returns every window event up to the release, so a size of 2 means nothing
        // but the press and the release arrived.
        std::vector<XEvent> events = watcher_.events_until(window_, ButtonRelease, c.button);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].type, ButtonPress);
        EXPECT_EQ(events[0].xbutton.button, c.button);
        EXPECT_EQ(events[1].type, ButtonRelease);
    }
}

TEST_F(x11_window, small_wheel_amounts_add_up_to_whole_notches) {
    // Each scroll of 40 is a third of a notch: nothing until the third. A middle click marks
    // the point up to which no wheel button may have arrived.
    pen_scroll(pen_, 0, 40);
    pen_scroll(pen_, 0, 40);
    pen_button('M', true);
    pen_button('M', false);
    std::vector<XEvent> before = watcher_.events_until(window_, ButtonRelease, 2);
    EXPECT_FALSE(has_button_press(before, 4));
    EXPECT_TRUE(has_button_press(before, 2));
    pen_scroll(pen_, 0, 40);
    std::vector<XEvent> third = watcher_.events_until(window_, ButtonRelease, 4);
    EXPECT_TRUE(has_button_press(third, 4));

    // Down two notches, then left: 130 gives one notch and keeps 10 for the next 110.
    pen_scroll(pen_, 0, -240);
    pen_scroll(pen_, -130, 0);
    pen_scroll(pen_, -110, 0);
    pen_button('M', true);
    pen_button('M', false);
    // The wait stops at the second middle release, so rest holds the whole batch; button 5 counts
    // down notches and button 6 left ones.
    std::vector<XEvent> rest = watcher_.events_until(window_, ButtonRelease, 2);
    int down = 0;
    int left = 0;
    for (const XEvent& event : rest) {
        down += event.type == ButtonPress && event.xbutton.button == 5;
        left += event.type == ButtonPress && event.xbutton.button == 6;
    }
    EXPECT_EQ(down, 2);
    EXPECT_EQ(left, 2);
}

TEST_F(x11_window, modifier_keys_frame_the_wheel_turn) {
    const struct {
        const char* name;
        uint8_t vk;
        KeySym symbol;
        unsigned mask;
    } cases[] = {{"ctrl", 17, XK_Control_L, ControlMask},
                 {"alt", 18, XK_Alt_L, Mod1Mask},
                 {"shift", 16, XK_Shift_L, ShiftMask}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // vk_zoom is the virtual key held around a zoom turn; 17, 18 and 16 must come out as the
        // left Control, Alt and Shift keys.
        pen_.vk_zoom = c.vk;
        pen_zoom(pen_, 120);
        std::vector<XEvent> events = watcher_.events_until(window_, KeyRelease, keycode(c.symbol));
        // Exactly four events: key press, the up-notch press carrying the modifier in its state,
        // its release, then the key release.
        ASSERT_EQ(events.size(), 4u);
        EXPECT_EQ(events[0].type, KeyPress);
        EXPECT_EQ(events[0].xkey.keycode, keycode(c.symbol));
        EXPECT_EQ(events[1].type, ButtonPress);
        EXPECT_EQ(events[1].xbutton.button, 4u);
        EXPECT_NE(events[1].xbutton.state & c.mask, 0u);
        EXPECT_EQ(events[2].type, ButtonRelease);
        EXPECT_EQ(events[3].type, KeyRelease);
    }
}

TEST_F(x11_window, sideways_scroll_as_a_vertical_turn_with_shift) {
    // Settled on the window first, so that the key set below stays.
    track_window(pen_);
    // With vk_hscroll set to shift, one notch to the right (120) must arrive as shift held around
    // a downward turn, button 5.
    pen_.vk_hscroll = win::VK_SHIFT;
    pen_scroll(pen_, 120, 0);
    std::vector<XEvent> events = watcher_.events_until(window_, KeyRelease, keycode(XK_Shift_L));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, KeyPress);
    EXPECT_EQ(events[1].xbutton.button, 5u);
    EXPECT_NE(events[1].xbutton.state & ShiftMask, 0u);
}

TEST_F(x11_window, held_buttons_and_keys_are_released) {
    pen_button('R', true);
    win::keybd_event(win::VK_CONTROL, 0, 0, 0);
    // Waiting for the Control press makes both inputs held before the release; the right button's
    // press is consumed in this wait, so the next batch starts with its release.
    watcher_.events_until(window_, KeyPress, keycode(XK_Control_L));
    win::release_held_input();
    std::vector<XEvent> events = watcher_.events_until(window_, KeyRelease, keycode(XK_Control_L));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().type, ButtonRelease);
    EXPECT_EQ(events.front().xbutton.button, 3u);
}

// The child runs this test again from the top: only the parent opens the window and places the
// pointer, the child presses and exits.
TEST(x11_exit, exit_releases_what_the_program_still_holds) {
    // The threadsafe style runs the test binary again in the child instead of forking the current
    // state, which is why the child takes this test from the top.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    bool in_child = !GTEST_FLAG_GET(internal_run_death_test).empty();
    std::unique_ptr<observer> watcher;
    Window window = None;
    if (!in_child) {
        watcher = std::make_unique<observer>();
        window = watcher->open_window(200, 200, 400, 300);
        move_pointer(400, 350);
        ASSERT_TRUE(pointer_reaches(400, 350));
    }
    // The child holds the left button and shift and exits without releasing them, so the releases
    // must come from what runs at exit.
    EXPECT_EXIT(
        {
            pen_button('L', true);
            win::keybd_event(win::VK_SHIFT, 0, 0, 0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Only the parent gets here, since the child ends inside EXPECT_EXIT, so watcher is set.
    unsigned shift = XKeysymToKeycode(watcher->display(), XK_Shift_L);
    std::vector<XEvent> events = watcher->events_until(window, KeyRelease, shift);
    // Button press, key press, then the button release ahead of the shift release that ends the
    // wait.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, ButtonPress);
    EXPECT_EQ(events[1].type, KeyPress);
    EXPECT_EQ(events[2].type, ButtonRelease);
    EXPECT_EQ(events[2].xbutton.button, 1u);
}

TEST_F(x11_window, window_under_the_pointer_and_its_process) {
    win::POINT cursor{};
    ASSERT_NE(win::GetCursorPos(&cursor), 0);
    // The pointer is inside the fixture window, a direct child of the root, so the window is its
    // own root ancestor.
    win::HWND window = win::WindowFromPoint(cursor);
    EXPECT_EQ(window, window_);
    EXPECT_EQ(win::GetAncestor(window, win::GA_ROOT), window_);
    win::DWORD process_id = 0;
    win::GetWindowThreadProcessId(window, &process_id);
    EXPECT_EQ(process_id, static_cast<win::DWORD>(getpid()));
    EXPECT_EQ(win::WindowFromPoint({1500, 1100}), 0u);
}

// Each thread scrolls 30 times by a third of a notch on its own pen_t, 1200 units or ten notches
// per thread, so 8 x 10 = 80 up notches must arrive in all; pen_move(0, 0) interleaves motion with
// the wheel.
TEST_F(x11_window, many_threads_scroll_at_once_and_every_notch_arrives) {
    constexpr int k_threads = 8;
    constexpr int k_scrolls = 30;
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
        threads.emplace_back([] {
            pen_t pen{};
            pen.init();
            for (int i = 0; i < k_scrolls; ++i) {
                pen_scroll(pen, 0, 40);
                pen_move(0, 0);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    pen_button('M', true);
    pen_button('M', false);
    std::vector<XEvent> events = watcher_.events_until(window_, ButtonRelease, 2);
    int notches = 0;
    for (const XEvent& event : events)
        notches += event.type == ButtonPress && event.xbutton.button == 4;
    EXPECT_EQ(notches, k_threads * k_scrolls / 3);
}

// A client whose binary lies in a folder named like a profiled program.
TEST(x11_profile, owning_program_path_selects_the_profile) {
    // The client is started from a path whose folder matches a profile, with its window spanning X
    // 900 to 1200 and Y 100 to 300.
    spawned_program client(KT_X11_TEST_CLIENT, "Photoshop/x11_test_client",
                           {"kt-photoshop", "900", "100", "300", "200"});
    observer watcher;
    Window window = None;
    ASSERT_TRUE(eventually([&] {
        window = watcher.find_named("kt-photoshop");
        return window != None && win::WindowFromPoint({1000, 150}) == window;
    }));
    move_pointer(1000, 150);
    ASSERT_TRUE(pointer_reaches(1000, 150));
    pen_t pen{};
    pen.init();
    // Picking up the window under the pointer must set pen.hwnd and the profile's multiplier and
    // keys.
    track_window(pen);
    EXPECT_EQ(pen.hwnd, window);
    EXPECT_EQ(pen.mul_x, 256);
    EXPECT_EQ(pen.vk_hscroll, 17);
    EXPECT_EQ(pen.vk_zoom, 18);
}

TEST(x11_activation, without_a_window_manager_focus_moves_to_the_scrolled_window) {
    observer watcher;
    Window first = watcher.open_window(100, 600, 300, 200);
    Window second = watcher.open_window(700, 600, 300, 200);
    // open_window gives each new window the input focus, so the second holds it once both are
    // open.
    ASSERT_TRUE(eventually([&] { return watcher.input_focus() == second; }));
    move_pointer(200, 700);
    ASSERT_TRUE(pointer_reaches(200, 700));
    pen_t pen{};
    pen.init();
    // Scrolling over the unfocused first window must hand it the X input focus when no window
    // manager runs.
    pen_scroll(pen, 0, 120);
    EXPECT_EQ(pen.hwnd, first);
    EXPECT_TRUE(eventually([&] { return watcher.input_focus() == first; }));
    EXPECT_EQ(win::GetForegroundWindow(), first);
}

TEST(x11_activation, under_a_window_manager_the_client_window_is_activated) {
    window_manager manager;
    ASSERT_TRUE(manager.running()) << "openbox did not start (install the openbox package)";
    spawned_program first(KT_X11_TEST_CLIENT, "first/x11_test_client",
                          {"kt-first", "100", "100", "300", "200"});
    spawned_program second(KT_X11_TEST_CLIENT, "second/x11_test_client",
                           {"kt-second", "800", "100", "300", "200"});
    observer watcher;
    Window first_window = None;
    Window second_window = None;
    ASSERT_TRUE(eventually([&] {
        first_window = watcher.find_named("kt-first");
        second_window = watcher.find_named("kt-second");
        return watcher.managed(first_window) && watcher.managed(second_window);
    }));
    win::SetForegroundWindow(second_window);
    ASSERT_TRUE(eventually([&] { return watcher.active_window() == second_window; }));
    EXPECT_EQ(win::GetForegroundWindow(), second_window);

    // The pointer over the client area of the first window, wherever the manager put it.
    ASSERT_TRUE(eventually([&] {
        // The manager may reparent and place the client anywhere, so the pointer goes 150, 100
        // past the client's origin until the backend's lookup lands in the first window.
        pointer_location corner = watcher.origin(first_window);
        move_pointer(corner.x + 150, corner.y + 100);
        return win::GetAncestor(win::WindowFromPoint({corner.x + 150, corner.y + 100}),
                                win::GA_ROOT) == first_window;
    }));
    pen_t pen{};
    pen.init();
    // Scrolling over the inactive client must make it the window the manager reports as active.
    pen_scroll(pen, 0, 120);
    EXPECT_EQ(pen.hwnd, first_window);
    EXPECT_TRUE(eventually([&] { return watcher.active_window() == first_window; }));
}

} // namespace
