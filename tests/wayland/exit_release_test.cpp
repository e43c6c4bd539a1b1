#include "tests/wayland/uinput_fixture.h"

#include <cstdlib>
#include <linux/input.h>

namespace {

// The child shares the pipe with the test: a forked child, not a fresh run of the binary.
TEST(uinput_exit, lets_go_of_held_buttons_and_keys) {
    GTEST_FLAG_SET(death_test_style, "fast");
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    EXPECT_EXIT(
        {
            win::install_input_backend(
                win::make_uinput_input(fds[1], win::make_fixed_screen(two_outputs())));
            pen_button('L', true);
            pen_button('R', true);
            pen_button('R', false);
            win::keybd_event(win::VK_CONTROL, 0, 0, 0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    constexpr event_record syn{EV_SYN, SYN_REPORT, 0};
    EXPECT_EQ(take_records(fds[0]), (std::vector<event_record>{
                                        {EV_KEY, BTN_LEFT, 1},
                                        syn,
                                        {EV_KEY, BTN_RIGHT, 1},
                                        syn,
                                        {EV_KEY, BTN_RIGHT, 0},
                                        syn,
                                        {EV_KEY, KEY_LEFTCTRL, 1},
                                        syn,
                                        {EV_KEY, BTN_LEFT, 0},
                                        {EV_KEY, KEY_LEFTCTRL, 0},
                                        syn,
                                    }));
    close(fds[0]);
    close(fds[1]);
}

} // namespace
