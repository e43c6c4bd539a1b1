/*
 * Checks that the screen layout read from a real weston compositor over Wayland matches what
 * weston was asked for: each output's position and size in logical pixels, with scale and rotation
 * applied. The layouts come from a headless weston, and from a weston nested in it that has two
 * outputs. One test hands that screen to the uinput backend and checks its virtual-screen metrics,
 * its starting cursor and where a point on no output is moved. Others check that a layout outlives
 * its compositor and that a missing socket gives no screen. Each test starts its own weston
 * through weston_run.
 */
#include "platform/posix/input_uinput.h"
#include "platform/posix/screen_layout.h"
#include "tests/support/capture.h"
#include "tests/wayland/weston_harness.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace win {

// gtest finds this overload by argument-dependent lookup in namespace win, so a failed comparison
// of outputs prints as "1280x720 at 0,0" instead of raw bytes.
void PrintTo(const output_rect& rect, std::ostream* out) {
    *out << rect.width << "x" << rect.height << " at " << rect.x << "," << rect.y;
}

} // namespace win

namespace {

using outputs_t = std::vector<win::output_rect>;

// weston makes its socket before it serves clients, and a loaded machine may keep it from
// answering for a while: ask again until it does, for 20 seconds at most.
std::unique_ptr<win::screen_source> screen_of(const weston_run& weston) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::unique_ptr<win::screen_source> screen =
            win::open_wayland_screen(weston.socket().c_str());
        // A null screen before the deadline means weston has not answered yet; once past it the
        // null is returned, and the caller's ASSERT_NE reports it along with weston's log.
        if (screen != nullptr || std::chrono::steady_clock::now() > deadline)
            return screen;
        // At 100 ms a try, the 20-second deadline allows about 200 attempts.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

outputs_t outputs_of(const win::screen_layout& layout) {
    // Copies only the first count entries of the layout's array, so two layouts compare with
    // EXPECT_EQ and print output by output.
    return outputs_t(layout.outputs, layout.outputs + layout.count);
}

struct headless_case {
    const char* what;
    std::vector<std::string> options;
    win::output_rect expected;
};

TEST(weston_geometry, one_headless_output) {
    // In the rotated case the mode 1024x768 turned by 90 degrees is read as 768 wide and 1024
    // high; expected rectangles are {x, y, width, height}.
    const headless_case cases[] = {
        {"plain", {"--width=1280", "--height=720"}, {0, 0, 1280, 720}},
        // The headless backend takes the size in logical pixels and draws 3200x1800 of them.
        {"scaled by 2", {"--width=1600", "--height=900", "--scale=2"}, {0, 0, 1600, 900}},
        {"turned by 90 degrees",
         {"--width=1024", "--height=768", "--transform=rotate-90"},
         {0, 0, 768, 1024}},
    };
    // A fresh weston_run for each case means a fresh runtime folder and process, which are stopped
    // and removed when it goes out of scope at the end of the iteration.
    for (const headless_case& c : cases) {
        weston_run weston;
        ASSERT_TRUE(weston.start_headless(c.options)) << c.what << "\n" << weston.log();
        std::unique_ptr<win::screen_source> screen = screen_of(weston);
        ASSERT_NE(screen, nullptr) << c.what << "\n" << weston.log();
        EXPECT_EQ(outputs_of(screen->layout()), outputs_t{c.expected}) << c.what;
    }
}

// Two outputs of a weston nested in the headless one: 1280x720, and 1600x1200 logical pixels
// drawn at scale 2, to its right.
class two_weston_outputs : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(weston_.start_headless({"--width=4000", "--height=3000"})) << weston_.log();
        // Started second, the nested weston's socket is the one socket() returns, so the tests
        // read its two outputs and not the headless one's single output.
        ASSERT_TRUE(weston_.start_nested("[output]\nname=WL1\nmode=1280x720\n\n"
                                         "[output]\nname=WL2\nmode=1600x1200\nscale=2\n",
                                         {"--output-count=2"}))
            << weston_.log();
    }

    weston_run weston_;
};

TEST_F(two_weston_outputs, are_read_with_their_logical_positions_and_sizes) {
    std::unique_ptr<win::screen_source> screen = screen_of(weston_);
    ASSERT_NE(screen, nullptr) << weston_.log();
    // The second output starts at x 1280, right after the first output's 1280-pixel width, and is
    // taller than the first.
    EXPECT_EQ(outputs_of(screen->layout()), (outputs_t{{0, 0, 1280, 720}, {1280, 0, 1600, 1200}}))
        << weston_.log();
}

TEST_F(two_weston_outputs, give_the_backend_its_screen) {
    // Nothing ever reads fds[0], so both ends are nonblocking: the backend's writes into the
    // unread pipe cannot hang the test.
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    {
        // The inner scope destroys the backend, and the screen it owns, before the pipe it writes
        // to is closed.
        std::unique_ptr<win::screen_source> screen = screen_of(weston_);
        ASSERT_NE(screen, nullptr) << weston_.log();
        std::unique_ptr<win::input_backend> backend =
            win::make_uinput_input(fds[1], std::move(screen));
        EXPECT_EQ(backend->system_metrics(win::SM_XVIRTUALSCREEN), 0);
        EXPECT_EQ(backend->system_metrics(win::SM_YVIRTUALSCREEN), 0);
        // The virtual screen spans both outputs: 1280 + 1600 = 2880 wide, and 1200 high, the
        // taller second output's height.
        EXPECT_EQ(backend->system_metrics(win::SM_CXVIRTUALSCREEN), 2880);
        EXPECT_EQ(backend->system_metrics(win::SM_CYVIRTUALSCREEN), 1200);
        // SM_CXSCREEN and SM_CYSCREEN give the primary output only, the first one at 1280x720.
        EXPECT_EQ(backend->system_metrics(win::SM_CXSCREEN), 1280);
        EXPECT_EQ(backend->system_metrics(win::SM_CYSCREEN), 720);
        win::POINT cursor{};
        ASSERT_TRUE(backend->cursor_pos(&cursor));
        // The cursor starts at the centre of the primary output: 1280 / 2 = 640 and 720 / 2 = 360.
        EXPECT_EQ(cursor.x, 640);
        EXPECT_EQ(cursor.y, 360);
        // Below the first output lies no screen: the pointer goes to the second's nearest pixel.
        backend->set_cursor_pos(1279, 1000);
        ASSERT_TRUE(backend->cursor_pos(&cursor));
        // The point (1279, 1000) lies in the first output's columns but below its 720 rows; the
        // nearest pixel of the second output, which covers x 1280 to 2879 and y 0 to 1199, is
        // (1280, 1000).
        EXPECT_EQ(cursor.x, 1280);
        EXPECT_EQ(cursor.y, 1000);
    }
    close(fds[0]);
    close(fds[1]);
}

TEST(weston_geometry, a_compositor_that_goes_away_leaves_the_last_layout) {
    weston_run weston;
    ASSERT_TRUE(weston.start_headless({"--width=1280", "--height=720"})) << weston.log();
    std::unique_ptr<win::screen_source> screen = screen_of(weston);
    ASSERT_NE(screen, nullptr) << weston.log();
    // The capture starts before weston stops, so it catches the message printed when the screen
    // finds its compositor gone.
    print_capture out;
    weston.stop();
    EXPECT_EQ(outputs_of(screen->layout()), (outputs_t{{0, 0, 1280, 720}}));
    // The layout is asked for twice, and the capture then holds exactly one line: the loss is
    // reported once, and later calls go on returning the last layout without printing again.
    EXPECT_EQ(outputs_of(screen->layout()), (outputs_t{{0, 0, 1280, 720}}));
    EXPECT_EQ(out.text(), "!! lost the Wayland compositor; the screen layout stays as it was\n");
}

TEST(weston_geometry, no_compositor_no_screen) {
    // No compositor can listen under a folder that does not exist, so the connection fails and
    // open_wayland_screen returns null instead of throwing.
    EXPECT_EQ(win::open_wayland_screen("/nonexistent-kinetrope-runtime/wayland-0"), nullptr);
}

} // namespace
