#include "platform/posix/screen_layout.h"
#include "tests/support/capture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct logical_case {
    int32_t mode_width;
    int32_t mode_height;
    int32_t scale;
    int32_t transform;
    win::output_rect expected;
};

TEST(screen_layout, logical_size_of_an_output_known_only_by_its_mode) {
    const logical_case cases[] = {
        {1920, 1080, 1, 0, {10, 20, 1920, 1080}}, // normal
        {3840, 2160, 2, 0, {10, 20, 1920, 1080}}, // scaled
        {1920, 1080, 1, 1, {10, 20, 1080, 1920}}, // 90
        {1920, 1080, 1, 2, {10, 20, 1920, 1080}}, // 180
        {3840, 2160, 2, 3, {10, 20, 1080, 1920}}, // 270, scaled
        {1920, 1080, 1, 5, {10, 20, 1080, 1920}}, // flipped-90
        {1920, 1080, 0, 0, {10, 20, 1920, 1080}}, // a scale of 0 counts as 1
    };
    for (const logical_case& c : cases) {
        EXPECT_EQ(win::logical_output(10, 20, c.mode_width, c.mode_height, c.scale, c.transform),
                  c.expected)
            << c.mode_width << "x" << c.mode_height << " scale " << c.scale << " transform "
            << c.transform;
    }
}

TEST(screen_layout, virtual_screen_and_nearest_pixel_in_windows_coordinates) {
    win::screen_layout layout;
    layout.add({1280, 0, 1920, 1080});
    layout.add({0, 56, 1280, 1024});
    layout.add({0, 0, 0, 100}); // empty: ignored
    ASSERT_EQ(layout.count, 2u);
    win::RECT box = layout.virtual_screen();
    EXPECT_EQ(box.left, -1280);
    EXPECT_EQ(box.top, 0);
    EXPECT_EQ(box.right, 1920);
    EXPECT_EQ(box.bottom, 1080);
    struct nearest_case {
        int64_t x;
        int64_t y;
        int32_t expected_x;
        int32_t expected_y;
    };
    const nearest_case cases[] = {
        {100, 100, 100, 100},      // on the primary
        {-100, 100, -100, 100},    // on the left output
        {-100, 10, -100, 56},      // in the gap above the left output
        {-1, 0, 0, 0},             // in the gap, nearer the primary
        {5000, 5000, 1919, 1079},  // past the bottom right
        {-5000, -5000, -1280, 56}, // past the top left
        {INT64_MIN / 2, 500, -1280, 500},
    };
    for (const nearest_case& c : cases) {
        win::POINT point = layout.nearest_pixel(c.x, c.y);
        EXPECT_EQ(point.x, c.expected_x) << c.x << "," << c.y;
        EXPECT_EQ(point.y, c.expected_y) << c.x << "," << c.y;
    }
}

TEST(screen_layout, no_more_outputs_than_it_has_places_for) {
    win::screen_layout layout;
    for (int32_t i = 0; i < 20; ++i)
        layout.add({i * 100, 0, 100, 100});
    EXPECT_EQ(layout.count, win::screen_layout::k_max_outputs);
    EXPECT_EQ(layout.virtual_screen().right, 1600);
}

// A folder shaped like /sys/class/drm, made for each test and removed after it.
class drm_folder : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "kt-drm-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    void connector(const std::string& name, const std::string& status, const std::string& modes) {
        std::filesystem::create_directories(dir_ / name);
        std::ofstream(dir_ / name / "status") << status << "\n";
        std::ofstream(dir_ / name / "modes") << modes;
    }

    std::filesystem::path dir_;
};

TEST_F(drm_folder, connected_connectors_side_by_side_at_their_preferred_modes) {
    std::filesystem::create_directories(dir_ / "card0");
    std::filesystem::create_directories(dir_ / "renderD128");
    std::ofstream(dir_ / "version") << "drm 1.1.0 20060810\n";
    connector("card0-eDP-1", "connected", "1920x1200\n1600x1200\n");
    connector("card0-DP-1", "connected", "2560x1440\n1920x1080\n");
    connector("card0-HDMI-A-1", "disconnected", "");
    connector("card1-VGA-1", "connected", "");
    connector("card1-DP-2", "connected", "1920x1080i\n");
    connector("cardX-DP-3", "connected", "800x600\n");
    win::screen_layout layout;
    ASSERT_TRUE(win::read_drm_layout(dir_.c_str(), &layout));
    ASSERT_EQ(layout.count, 3u);
    EXPECT_EQ(layout.outputs[0], (win::output_rect{0, 0, 2560, 1440}));
    EXPECT_EQ(layout.outputs[1], (win::output_rect{2560, 0, 1920, 1200}));
    EXPECT_EQ(layout.outputs[2], (win::output_rect{4480, 0, 1920, 1080}));
}

TEST_F(drm_folder, nothing_connected_or_no_folder_gives_no_layout) {
    connector("card0-HDMI-A-1", "disconnected", "1920x1080\n");
    connector("card0-DP-1", "connected", "garbage\n");
    win::screen_layout layout;
    EXPECT_FALSE(win::read_drm_layout(dir_.c_str(), &layout));
    EXPECT_FALSE(win::read_drm_layout((dir_ / "absent").c_str(), &layout));
    EXPECT_EQ(layout.count, 0u);
}

TEST_F(drm_folder, without_a_compositor_the_drm_layout_serves) {
    connector("card0-DP-1", "connected", "2560x1440\n");
    print_capture out;
    auto source = win::open_screen_source((dir_ / "no-compositor").c_str(), dir_.c_str());
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->layout().count, 1u);
    EXPECT_EQ(source->layout().primary(), (win::output_rect{0, 0, 2560, 1440}));
    EXPECT_EQ(out.text(), "");
}

TEST_F(drm_folder, without_compositor_or_display_1920x1080_and_a_line_that_says_so) {
    print_capture out;
    auto source = win::open_screen_source((dir_ / "no-compositor").c_str(), dir_.c_str());
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(source->layout().count, 1u);
    EXPECT_EQ(source->layout().primary(), (win::output_rect{0, 0, 1920, 1080}));
    EXPECT_EQ(out.text(), "!! screen size unknown: no Wayland compositor answered and no display "
                          "is connected under " +
                              dir_.string() + "; taking 1920x1080\n");
}

} // namespace

namespace {

class screen_source_environment : public drm_folder {};

// Outside a session (sudo without -E keeps neither WAYLAND_DISPLAY nor XDG_RUNTIME_DIR) no
// compositor is looked for, and nothing but the program's own line reaches the terminal.
TEST_F(screen_source_environment, no_compositor_named_none_looked_for) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string dir = dir_.string();
    EXPECT_EXIT(
        {
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("WAYLAND_SOCKET");
            unsetenv("XDG_RUNTIME_DIR");
            win::set_print_fd(win::std_stream::out, 2);
            auto source = win::open_screen_source(nullptr, dir.c_str());
            std::exit(source->layout().primary().width == 1920 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "^!! screen size unknown: no Wayland compositor answered and no display is connected "
        "under [^\n]*; taking 1920x1080\n$");
}

} // namespace
