#include "pen/parse.h"
#include "platform/print.h"
#include "tests/pen/recorder_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> result;
    for (std::string line; std::getline(file, line);)
        result.push_back(line);
    return result;
}

class backend_choice : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The program's own choice runs once per process: each case runs in a child of its own. The
// child sends standard output to standard error, where the death test reads it.
TEST_F(backend_choice, none_says_so_once) {
    EXPECT_EXIT(
        {
            setenv("KINETROPE_INPUT", "none", 1);
            win::set_print_fd(win::std_stream::out, 2);
            win::input_backend_init();
            win::input_backend_init();
            pen_move(5, 5);
            win::POINT point{};
            std::exit(win::GetCursorPos(&point) == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "^!! no input backend: KINETROPE_INPUT is none; input goes nowhere\n$");
}

TEST_F(backend_choice, default_without_a_display_is_none) {
    EXPECT_EXIT(
        {
            unsetenv("KINETROPE_INPUT");
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("XDG_SESSION_TYPE");
            win::set_print_fd(win::std_stream::out, 2);
            win::input_backend_init();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^!! no input backend: cannot open the X display; input goes nowhere\n$");
}

TEST_F(backend_choice, recorder_writes_each_injected_call_and_releases_at_exit) {
    // The child runs this test again from the top: it takes the parent's file name from the
    // environment it inherits.
    if (std::getenv("KT_TEST_RECORD") == nullptr) {
        std::string name = "kt-record-" + std::to_string(getpid());
        setenv("KT_TEST_RECORD", (std::filesystem::temp_directory_path() / name).c_str(), 1);
    }
    std::string path = std::getenv("KT_TEST_RECORD");
    std::filesystem::remove(path);
    EXPECT_EXIT(
        {
            setenv("KINETROPE_INPUT", "recorder", 1);
            setenv("KINETROPE_RECORD", path.c_str(), 1);
            win::set_print_fd(win::std_stream::out, 2);
            win::input_backend_init();
            pen_t pen{};
            pen.init();
            char message[] = "touchmove 960,540\ndown L\nzoom 120\nscroll 0,-40";
            uint8_t print = 0;
            parse_msg(pen, print, 0, message, sizeof message - 1);
            use_mickeys = 0;
            pen_move(-5, 3);
            win::keybd_event(win::VK_SHIFT, 0, 0, 0);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
    EXPECT_EQ(read_lines(path), (lines{
                                    "mouse_event 0x8001 32768 32768 0",
                                    "mouse_event 0x2 0 0 0",
                                    "keybd_event 17 0x0",
                                    "mouse_event 0x800 0 0 120",
                                    "mouse_event 0x800 0 0 0",
                                    "keybd_event 17 0x2",
                                    "mouse_event 0x800 0 0 -40",
                                    "SetCursorPos 955 543",
                                    "mouse_event 0x1 0 0 0",
                                    "keybd_event 16 0x0",
                                    "mouse_event 0x4 0 0 0",
                                    "keybd_event 16 0x2",
                                }));
    std::filesystem::remove(path);
}

TEST_F(recorder_test, release_held_input_lets_go_of_what_is_still_down) {
    win::mouse_event(win::MOUSEEVENTF_LEFTDOWN | win::MOUSEEVENTF_RIGHTDOWN, 0, 0, 0, 0);
    win::mouse_event(win::MOUSEEVENTF_RIGHTUP, 0, 0, 0, 0);
    win::mouse_event(win::MOUSEEVENTF_XDOWN, 0, 0, win::XBUTTON2, 0);
    win::keybd_event(win::VK_MENU, 0, 0, 0);
    win::keybd_event(win::VK_CONTROL, 0, 0, 0);
    win::keybd_event(win::VK_CONTROL, 0, win::KEYEVENTF_KEYUP, 0);
    calls();
    win::release_held_input();
    EXPECT_EQ(calls(),
              (lines{"mouse_event 0x4 0 0 0", "mouse_event 0x100 0 0 2", "keybd_event 18 0x2"}));
    win::release_held_input();
    EXPECT_EQ(calls(), lines{});
}

TEST_F(recorder_test, many_threads_inject_at_once) {
    constexpr int k_threads = 8;
    constexpr int k_moves = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
        threads.emplace_back([] {
            pen_t pen{};
            pen.init();
            for (int i = 0; i < k_moves; ++i) {
                pen_move(1, 1);
                pen_scroll(pen, 0, 1);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(recorder_->call_count(), uint64_t{k_threads} * k_moves * 2);
    EXPECT_EQ(calls().size(), size_t{k_threads} * k_moves * 2);
}

} // namespace
