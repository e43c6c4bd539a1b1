#include "pen/pen.h"
#include "platform/input.h"
#include "platform/version.h"

#include <cwchar>
#include <gtest/gtest.h>
#include <iterator>

namespace {

struct profile_case_t {
    const wchar_t* path;
    app_profile_t expected;
};

// One path per row, each naming the row's program as it would appear in a real path; the values
// are the row's whole profile.
const profile_case_t k_rows[] = {
    {L"c:\\program files\\google\\chrome\\application\\chrome.exe", {64, 64, 0, 0, 0, 17, 0}},
    {L"c:\\windows\\explorer.exe", {256, 128, 8, 0, 0, 17, 0}},
    {L"c:\\windows\\regedit.exe", {256, 64, 0, 0, 0, 17, 0}},
    {L"c:\\program files\\skype\\phone\\skype.exe", {128, 128, 0, 0, 0, 17, 0}},
    {L"c:\\vs\\common7\\ide\\devenv.exe", {512, 128, 0, 4, 0, 17, 0}},
    {L"c:\\office\\visio.exe", {64, 64, 64, 64, 16, 17, 0}},
    {L"c:\\office\\winword.exe", {64, 192, 0, 4, 0, 17, 0}},
    {L"c:\\adobe\\acrobat reader\\acrord32.exe", {64, 64, 0, 0, 0, 18, 0}},
    {L"c:\\adobe\\illustrator.exe", {64, 64, 8, 8, 0, 18, 0}},
    {L"c:\\adobe\\indesign.exe", {64, 64, 64, 64, 17, 18, 0}},
    {L"/opt/photoshop/bin/app", {256, 256, 16, 16, 17, 18, 0}},
    {L"c:\\tools\\notepad++\\notepad++.exe", {64, 128, 16, 16, 0, 17, 0}},
    {L"c:\\tools\\ollydbg.exe", {64, 512, 0, 120, 0, 17, 0}},
    {L"c:\\tools\\winhex.exe", {64, 128, 0, 120, 0, 17, 0}},
    {L"/usr/bin/wireshark", {64, 64, 0, 24, 0, 17, 0}},
    {L"c:\\immunitydebugger\\dbg.exe", {64, 256, 0, 60, 0, 17, 0}},
    {L"c:\\apps\\plugin-container.exe", {64, 64, 0, 0, 0, 17, 1}},
    {L"/usr/bin/mplayer", {64, 64, 0, 24, 0, 17, 0}},
    {L"c:\\games\\terraria.exe", {64, -128, 0, 120, 0, 17, 0}},
    {L"c:\\google\\picasaphotoviewer.exe", {64, -64, 16, 120, 0, 17, 0}},
    {L"c:\\euroscope\\es.exe", {64, 64, 16, 16, 0, 17, 0}},
    {L"c:\\euroskit.exe", {512, 64, 0, 0, 0, 17, 0}},
    {L"c:\\sony\\sound forge 9\\forge.exe", {64, -128, 0, 120, 0, 17, 0}},
    {L"/usr/bin/pidgin", {32, 32, 16, 16, 0, 17, 0}},
    {L"c:\\x1\\x1.exe", {64, 64, 16, 16, 0, 17, 0}},
    {L"c:\\x1\\x1viewer.exe", {64, 64, 16, 16, 0, 17, 0}},
};

const app_profile_t k_default{64, 64, 0, 0, 0, 17, 0};

void expect_profile(const wchar_t* path, const app_profile_t& expected) {
    pen_t pen{};
    pen.init();
    // Values of another profile first: every field must be set by the lookup.
    pen.min_x = 99;
    pen.min_y = 99;
    pen.vk_hscroll = 99;
    pen.vk_zoom = 99;
    pen.no_activate = 1;
    mul_pair_t mul = find_profile(pen, path);
    EXPECT_EQ(mul.mul_x, expected.mul_x);
    EXPECT_EQ(mul.mul_y, expected.mul_y);
    EXPECT_EQ(pen.min_x, expected.min_x);
    EXPECT_EQ(pen.min_y, expected.min_y);
    EXPECT_EQ(pen.vk_hscroll, expected.vk_hscroll);
    EXPECT_EQ(pen.vk_zoom, expected.vk_zoom);
    EXPECT_EQ(pen.no_activate, expected.no_activate);
}

TEST(find_profile, each_row_by_its_program_path) {
    for (const profile_case_t& row : k_rows) {
        SCOPED_TRACE(::testing::Message() << row.path);
        expect_profile(row.path, row.expected);
    }
}

TEST(find_profile, first_matching_row_wins_and_anything_else_is_default) {
    const profile_case_t cases[] = {
        {L"c:\\explorer\\chrome.exe", k_rows[0].expected},
        {L"c:\\chrome\\explorer.exe", k_rows[0].expected},
        {L"c:\\photoshop\\plugin-container.exe", k_rows[10].expected},
        {L"", k_default},
        {L"/usr/bin/xterm", k_default},
        // The path is lower-cased before the lookup; the lookup itself is exact.
        {L"C:\\PROGRAM FILES\\CHROME.EXE", k_default},
        {L"c:\\sound-forge.exe", k_default},
    };
    for (const profile_case_t& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.path);
        expect_profile(c.path, c.expected);
    }
}

TEST(find_profile, table_rows_are_in_order) {
    const wchar_t* const order[] = {
        L"chrome",           L"explorer",    L"regedit",     L"skype",
        L"devenv",           L"visio",       L"winword",     L"acrobat",
        L"illustrator",      L"indesign",    L"photoshop",   L"notepad++",
        L"ollydbg",          L"winhex",      L"wireshark",   L"immunitydebugger",
        L"plugin-container", L"mplayer",     L"terraria",    L"picasaphotoviewer",
        L"euroscope",        L"euroskit",    L"sound forge", L"pidgin",
        L"x1.exe",           L"x1viewer.exe"};
    static_assert(std::size(order) == k_app_profile_count);
    for (int i = 0; i < k_app_profile_count; ++i)
        EXPECT_STREQ(app_profiles[i].substring, order[i]) << "row " << i + 1;
}

TEST(find_profile, explorer_row_follows_the_version) {
    const struct {
        bool win_6_0, win_6_2;
        app_profile_t expected;
    } cases[] = {
        {true, true, {256, 128, 8, 0, 0, 17, 0}},
        {true, false, {256, 64, 15, 15, 0, 17, 0}},
        {false, false, {256, 64, 0, 0, 0, 17, 0}},
    };
    for (const auto& c : cases) {
        app_profile_t got = explorer_profile(c.win_6_0, c.win_6_2);
        EXPECT_EQ(got.mul_x, c.expected.mul_x);
        EXPECT_EQ(got.mul_y, c.expected.mul_y);
        EXPECT_EQ(got.min_x, c.expected.min_x);
        EXPECT_EQ(got.min_y, c.expected.min_y);
        EXPECT_EQ(got.vk_hscroll, 0);
        EXPECT_EQ(got.vk_zoom, 17);
        EXPECT_EQ(got.no_activate, 0);
    }
}

TEST(version, the_system_answers_as_6_2) {
    EXPECT_TRUE(is_win_6_0);
    EXPECT_TRUE(is_win_6_2);
    const struct {
        uint32_t major, minor;
        bool at_least;
    } cases[] = {{5, 1, true},  {6, 0, true},  {6, 1, true},   {6, 2, true},
                 {6, 3, false}, {7, 0, false}, {10, 0, false}, {0, 9, true}};
    for (const auto& c : cases)
        EXPECT_EQ(version_at_least(c.major, c.minor), c.at_least) << c.major << "." << c.minor;
}

TEST(version, service_pack_and_conditions) {
    win::OSVERSIONINFOEXW info{};
    info.dwMajorVersion = 6;
    info.dwMinorVersion = 2;
    info.wServicePackMajor = 1;
    const win::DWORD all =
        win::VER_MAJORVERSION | win::VER_MINORVERSION | win::VER_SERVICEPACKMAJOR;
    auto mask_of = [](win::BYTE condition) {
        win::ULONGLONG mask = 0;
        mask = win::VerSetConditionMask(mask, win::VER_MAJORVERSION, condition);
        mask = win::VerSetConditionMask(mask, win::VER_MINORVERSION, condition);
        return win::VerSetConditionMask(mask, win::VER_SERVICEPACKMAJOR, condition);
    };
    EXPECT_EQ(win::VerifyVersionInfoW(&info, all, mask_of(win::VER_GREATER_EQUAL)), 0);
    EXPECT_NE(win::VerifyVersionInfoW(&info, all, mask_of(win::VER_LESS)), 0);
    info.wServicePackMajor = 0;
    EXPECT_NE(win::VerifyVersionInfoW(&info, all, mask_of(win::VER_EQUAL)), 0);
    EXPECT_EQ(win::VerifyVersionInfoW(&info, all, mask_of(win::VER_GREATER)), 0);
    // A later major with a smaller minor is still later.
    info.dwMajorVersion = 5;
    info.dwMinorVersion = 9;
    EXPECT_NE(win::VerifyVersionInfoW(&info, all, mask_of(win::VER_GREATER)), 0);
}

} // namespace
