#include "tests/pen/recorder_fixture.h"
#include "tests/pen/spawned_program.h"

#include <cstring>

namespace {

const win::RECT k_left_half{0, 0, 960, 1080};
const win::RECT k_right_half{960, 0, 1920, 1080};

class scroll_test : public recorder_test {
  protected:
    void SetUp() override {
        recorder_test::SetUp();
        recorder_->place_cursor({100, 100});
    }

    // The slot already follows the window under the pointer with the profile of this path, so
    // track_window leaves it alone.
    void settle_on(const wchar_t* path) {
        recorder_->clear_windows();
        recorder_->add_window({7, 7, 0, k_left_half});
        pen_.hwnd = 7;
        mul_pair_t mul = find_profile(pen_, path);
        pen_.mul_x = mul.mul_x;
        pen_.mul_y = mul.mul_y;
    }

    std::string wheel(int amount) { return "mouse_event 0x800 0 0 " + std::to_string(amount); }
    std::string hwheel(int amount) { return "mouse_event 0x1000 0 0 " + std::to_string(amount); }
};

struct step_t {
    int32_t dx, dy;
    lines sent;
    int32_t acc_x, acc_y;
};

struct scroll_case_t {
    const char* name;
    const wchar_t* path;
    std::vector<step_t> steps;
};

TEST_F(scroll_test, thresholds_directions_and_axes) {
    const scroll_case_t cases[] = {
        {"default profile sends at once", L"", {{0, 10, {wheel(10)}, 0, 0}}},
        {"equal magnitudes are vertical",
         L"",
         {{10, 10, {wheel(10)}, 0, 0}, {-10, 10, {wheel(10)}, 0, 0}}},
        {"larger sideways step is horizontal", L"", {{-11, 10, {hwheel(-11)}, 0, 0}}},
        {"a zero step still sends without threshold", L"", {{0, 0, {wheel(0)}, 0, 0}}},
        {"a zero step below a threshold sends nothing", L"/usr/bin/wireshark", {{0, 0, {}, 0, 0}}},
        {"visio gathers, then sends sideways with shift",
         L"c:\\office\\visio.exe",
         {{20, 0, {}, 20, 0},
          {50, 0, {"keybd_event 16 0x0", wheel(-70), "keybd_event 16 0x2"}, 0, 0}}},
        {"ollydbg gathers to its threshold",
         L"c:\\ollydbg.exe",
         {{0, 10, {}, 0, 80}, {0, 10, {wheel(160)}, 0, 0}}},
        {"winhex drops travel when the direction changes",
         L"c:\\winhex.exe",
         {{0, 25, {}, 0, 50}, {0, -10, {}, 0, -20}}},
        {"a zero step clears a gathered axis",
         L"c:\\winhex.exe",
         {{0, 25, {}, 0, 50}, {0, 0, {}, 0, 0}}},
        {"terraria inverts",
         L"c:\\terraria.exe",
         {{0, 10, {}, 0, -20}, {0, 50, {wheel(-120)}, 0, 0}}},
        {"pidgin rounds half away from zero",
         L"/usr/bin/pidgin",
         {{0, 1, {}, 0, 1}, {0, -1, {}, 0, -1}}},
        {"photoshop sends sideways with ctrl",
         L"/opt/photoshop/app",
         {{10, 0, {"keybd_event 17 0x0", wheel(-40), "keybd_event 17 0x2"}, 0, 0}}},
        {"a send clears both axes",
         L"/opt/photoshop/app",
         {{2, 0, {}, 8, 0}, {0, 5, {wheel(20)}, 0, 0}}},
        {"gathered travel saturates",
         L"c:\\winhex.exe",
         {{0, 25, {}, 0, 50}, {0, 1073741823, {wheel(2147483647)}, 0, 0}}},
        {"a scaled step beyond 32 bits is the largest of its sign",
         L"c:\\ollydbg.exe",
         {{0, 10, {}, 0, 80},
          {0, 2147483647, {wheel(2147483647)}, 0, 0},
          {0, -2147483647, {wheel(-2147483647)}, 0, 0},
          {0, -2147483648, {wheel(-2147483647)}, 0, 0}}},
        {"sideways beyond 32 bits keeps its sign through the negated wheel",
         L"/opt/photoshop/app",
         {{-2147483647, 0, {"keybd_event 17 0x0", wheel(2147483647), "keybd_event 17 0x2"}, 0, 0}}},
        {"a step just inside 32 bits is exact",
         L"c:\\ollydbg.exe",
         {{0, 268435455, {wheel(2147483640)}, 0, 0}}},
    };
    for (const scroll_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        pen_.init();
        settle_on(c.path);
        for (const step_t& step : c.steps) {
            pen_scroll(pen_, step.dx, step.dy);
            EXPECT_EQ(calls(), step.sent) << step.dx << "," << step.dy;
            EXPECT_EQ(pen_.acc_x, step.acc_x);
            EXPECT_EQ(pen_.acc_y, step.acc_y);
        }
    }
}

TEST_F(scroll_test, zoom_holds_the_profile_key_around_a_wheel_turn) {
    settle_on(L"");
    pen_.acc_y = 33;
    pen_zoom(pen_, 120);
    EXPECT_EQ(calls(), (lines{"keybd_event 17 0x0", wheel(120), wheel(0), "keybd_event 17 0x2"}));
    EXPECT_EQ(pen_.acc_y, 33);
    settle_on(L"/opt/photoshop/app");
    pen_zoom(pen_, -240);
    EXPECT_EQ(calls(), (lines{"keybd_event 18 0x0", wheel(-240), wheel(0), "keybd_event 18 0x2"}));
}

// Windows 10 (root 10, child 11) and 20 (root 20); no process behind either.
class track_test : public scroll_test {
  protected:
    void SetUp() override {
        scroll_test::SetUp();
        recorder_->add_window({11, 10, 0, k_left_half});
        recorder_->add_window({20, 20, 0, k_right_half});
        recorder_->set_foreground(99);
    }
};

TEST_F(track_test, activates_only_when_the_root_window_changes) {
    pen_scroll(pen_, 0, 10);
    EXPECT_EQ(calls(), (lines{"SetForegroundWindow 10", wheel(10)}));
    EXPECT_EQ(pen_.hwnd, 10u);
    // Someone else takes the foreground; scrolling on over the same window leaves it there.
    recorder_->set_foreground(99);
    pen_scroll(pen_, 0, 10);
    pen_zoom(pen_, 120);
    EXPECT_EQ(calls(),
              (lines{wheel(10), "keybd_event 17 0x0", wheel(120), wheel(0), "keybd_event 17 0x2"}));
    // Another window: activated, unless it already is the foreground window.
    recorder_->place_cursor({1000, 100});
    pen_scroll(pen_, 0, 10);
    EXPECT_EQ(calls(), (lines{"SetForegroundWindow 20", wheel(10)}));
    recorder_->place_cursor({100, 100});
    recorder_->set_foreground(10);
    pen_scroll(pen_, 0, 10);
    EXPECT_EQ(calls(), lines{wheel(10)});
    EXPECT_EQ(pen_.hwnd, 10u);
}

TEST_F(track_test, unknown_process_gets_the_default_profile) {
    // A process that cannot be opened, then no process at all.
    const win::DWORD process_ids[] = {0x7ffffff0, 0};
    for (win::DWORD process_id : process_ids) {
        settle_on(L"c:\\ollydbg.exe");
        recorder_->add_window({30, 30, process_id, k_right_half});
        recorder_->place_cursor({1000, 100});
        pen_scroll(pen_, 0, 10);
        EXPECT_EQ(pen_.hwnd, 30u);
        EXPECT_EQ(pen_.mul_y, 64);
        EXPECT_EQ(pen_.min_y, 0);
        EXPECT_EQ(calls(), (lines{"SetForegroundWindow 30", wheel(10)}));
        recorder_->set_foreground(99);
    }
}

TEST_F(track_test, nothing_under_the_pointer_keeps_window_profile_and_travel) {
    settle_on(L"c:\\ollydbg.exe");
    pen_scroll(pen_, 0, 10);
    EXPECT_EQ(pen_.acc_y, 80);
    recorder_->clear_windows();
    pen_scroll(pen_, 0, 10);
    EXPECT_EQ(calls(), lines{wheel(160)});
    EXPECT_EQ(pen_.hwnd, 7u);
    recorder_->add_window({40, 40, 0, k_left_half});
    recorder_->fail_cursor_reads(true);
    pen_scroll(pen_, 0, 10);
    EXPECT_EQ(pen_.hwnd, 7u);
    EXPECT_EQ(pen_.mul_y, 512);
    EXPECT_EQ(calls(), lines{});
}

TEST_F(track_test, travel_carries_over_to_the_next_window) {
    settle_on(L"c:\\ollydbg.exe");
    pen_scroll(pen_, 0, 10);
    EXPECT_EQ(pen_.acc_y, 80);
    recorder_->clear_windows();
    recorder_->add_window({50, 50, 0, k_left_half});
    pen_scroll(pen_, 0, 10);
    EXPECT_EQ(calls(), (lines{"SetForegroundWindow 50", wheel(90)}));
}

TEST_F(track_test, a_window_without_root_counts_as_its_own_root) {
    recorder_->clear_windows();
    recorder_->add_window({60, 0, 0, k_left_half});
    pen_scroll(pen_, 0, 10);
    EXPECT_EQ(pen_.hwnd, 60u);
    EXPECT_EQ(calls(), (lines{"SetForegroundWindow 60", wheel(10)}));
}

TEST_F(track_test, profile_comes_from_the_owning_process_image_path) {
    // The folder name carries the profile and is lower-cased before the lookup; that program
    // is never activated.
    spawned_program program("/bin/sleep", "Plugin-Container/sleep", {"60"});
    recorder_->clear_windows();
    recorder_->add_window({70, 70, static_cast<win::DWORD>(program.pid()), k_left_half});
    pen_scroll(pen_, 0, 10);
    EXPECT_EQ(pen_.no_activate, 1);
    EXPECT_EQ(calls(), lines{wheel(10)});

    spawned_program photoshop("/bin/sleep", "PhotoShop CS6/sleep", {"60"});
    recorder_->add_window({80, 80, static_cast<win::DWORD>(photoshop.pid()), k_right_half});
    recorder_->place_cursor({1000, 100});
    pen_zoom(pen_, 120);
    EXPECT_EQ(pen_.mul_x, 256);
    EXPECT_EQ(pen_.vk_hscroll, 17);
    EXPECT_EQ(calls(), (lines{"SetForegroundWindow 80", "keybd_event 18 0x0", wheel(120), wheel(0),
                              "keybd_event 18 0x2"}));
}

TEST_F(track_test, ended_process_gets_the_default_profile) {
    spawned_program program("/bin/sleep", "photoshop/sleep", {"60"});
    auto pid = static_cast<win::DWORD>(program.pid());
    program.stop();
    settle_on(L"c:\\ollydbg.exe");
    recorder_->clear_windows();
    recorder_->add_window({90, 90, pid, k_left_half});
    pen_zoom(pen_, 120);
    EXPECT_EQ(pen_.vk_zoom, 17);
    EXPECT_EQ(pen_.mul_y, 64);
}

TEST_F(recorder_test, gathered_travel_outlives_the_connection) {
    // The slot's pen is not reset between connections: only construction initialises it.
    pen_.init();
    find_profile(pen_, L"c:\\ollydbg.exe");
    pen_.mul_y = 512;
    pen_scroll(pen_, 0, 10);
    EXPECT_EQ(pen_.acc_y, 80);
    pen_scroll(pen_, 0, 10);
    EXPECT_EQ(calls(), lines{"mouse_event 0x800 0 0 160"});
}

TEST(pen_init, initial_values) {
    pen_t pen;
    std::memset(&pen, 0xA5, sizeof pen);
    pen.init();
    EXPECT_EQ(pen.hwnd, 0u);
    EXPECT_EQ(pen.div_x, 64);
    EXPECT_EQ(pen.div_y, 64);
    EXPECT_EQ(pen.mul_x, 64);
    EXPECT_EQ(pen.mul_y, 64);
    EXPECT_EQ(pen.acc_x, 0);
    EXPECT_EQ(pen.acc_y, 0);
    EXPECT_EQ(pen.min_x, 0);
    EXPECT_EQ(pen.min_y, 0);
    EXPECT_EQ(pen.no_activate, 0);
    EXPECT_EQ(pen.vk_hscroll, 0);
    EXPECT_EQ(pen.vk_zoom, 17);
}

} // namespace
