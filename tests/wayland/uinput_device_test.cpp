// The real device through /dev/uinput: what the kernel makes of it, and the events it reports.
// Machines without uinput in their kernel skip this with "skipped: no /dev/uinput".
#include "platform/posix/input_uinput.h"
#include "tests/wayland/event_records.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <thread>
#include <unistd.h>

namespace {

// The kernel names the event node a moment after the device is made.
std::string node_of(const win::uinput_device& device) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string node = win::uinput_device_node(device);
    while (node.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        node = win::uinput_device_node(device);
    }
    return node;
}

TEST(uinput_device, offers_what_the_commands_need_and_reports_what_is_injected) {
    if (access("/dev/uinput", F_OK) != 0)
        GTEST_SKIP() << "skipped: no /dev/uinput";
    std::string why_not;
    win::uinput_device_ptr device = win::create_uinput_device(&why_not);
    ASSERT_NE(device, nullptr) << why_not;
    std::string node = node_of(*device);
    ASSERT_FALSE(node.empty()) << "the kernel named no event node within 10 seconds";
    int fd = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << node;
    libevdev* seen = nullptr;
    ASSERT_EQ(libevdev_new_from_fd(fd, &seen), 0);
    for (unsigned code : {BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA, KEY_LEFTSHIFT,
                          KEY_LEFTCTRL, KEY_LEFTALT, KEY_ESC, KEY_S})
        EXPECT_TRUE(libevdev_has_event_code(seen, EV_KEY, code)) << "key " << code;
    for (unsigned code : {REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES})
        EXPECT_TRUE(libevdev_has_event_code(seen, EV_REL, code)) << "rel " << code;
    EXPECT_FALSE(libevdev_has_event_code(seen, EV_REL, REL_X));
    for (unsigned code : {ABS_X, ABS_Y}) {
        ASSERT_TRUE(libevdev_has_event_code(seen, EV_ABS, code)) << "abs " << code;
        EXPECT_EQ(libevdev_get_abs_minimum(seen, code), 0);
        EXPECT_EQ(libevdev_get_abs_maximum(seen, code), win::k_uinput_abs_units - 1);
    }
    libevdev_free(seen);

    win::screen_layout layout;
    layout.add({0, 0, 1920, 1080});
    int device_fd = win::uinput_device_fd(*device);
    std::unique_ptr<win::input_backend> backend =
        win::make_uinput_input(device_fd, win::make_fixed_screen(layout), std::move(device));
    backend->mouse_event(win::MOUSEEVENTF_LEFTDOWN, 0, 0, 0);
    backend->mouse_event(win::MOUSEEVENTF_WHEEL, 0, 0, 240);
    const std::vector<event_record> expected{
        {EV_KEY, BTN_LEFT, 1},           {EV_SYN, SYN_REPORT, 0}, {EV_REL, REL_WHEEL, 2},
        {EV_REL, REL_WHEEL_HI_RES, 240}, {EV_SYN, SYN_REPORT, 0},
    };
    std::vector<event_record> reported;
    event_record record{};
    while (reported.size() < expected.size() && next_record(fd, &record)) {
        // The kernel reports a button also by its scan code; that record is its own business.
        if (record.type != EV_MSC)
            reported.push_back(record);
    }
    EXPECT_EQ(reported, expected);
    backend.reset();
    close(fd);
}

} // namespace
