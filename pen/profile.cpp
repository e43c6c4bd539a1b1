// Application profiles: how scrolling and zooming are tuned for the program under the pointer.
#include "pen/pen.h"
#include "platform/input.h"
#include "platform/version.h"

#include <cwchar>

// Maps a program's image path to an app_profile_t by trying the rows of app_profiles in order and
// copying the first match, or the default, into a pen_t. The explorer row depends on the system
// version, so the version flags are computed during static initialisation, ahead of the table that
// is built from them.
bool version_at_least(uint32_t major, uint32_t minor) {
    win::OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    info.dwMajorVersion = major;
    info.dwMinorVersion = minor;
    info.wServicePackMajor = 0;
    win::ULONGLONG mask = 0;
    // VerifyVersionInfoW compares major, then minor, then service pack, each with
    // greater-or-equal, so a 6.1 system passes a 6.0 test and a 5.2 system fails it.
    mask = win::VerSetConditionMask(mask, win::VER_MAJORVERSION, win::VER_GREATER_EQUAL);
    mask = win::VerSetConditionMask(mask, win::VER_MINORVERSION, win::VER_GREATER_EQUAL);
    mask = win::VerSetConditionMask(mask, win::VER_SERVICEPACKMAJOR, win::VER_GREATER_EQUAL);
    return win::VerifyVersionInfoW(
               &info, win::VER_MAJORVERSION | win::VER_MINORVERSION | win::VER_SERVICEPACKMAJOR,
               mask) != 0;
}

// These initialisations are dynamic, so code in another source file that reads them during its own
// static initialisation may still see false.
const bool is_win_6_0 = version_at_least(6, 0);
const bool is_win_6_2 = version_at_least(6, 2);

namespace {

constexpr uint8_t k_shift = win::VK_SHIFT;
constexpr uint8_t k_control = win::VK_CONTROL;
constexpr uint8_t k_alt = win::VK_MENU;

// Used when no row's substring occurs in the path, which includes an empty path; its fields match
// what pen_t::init gives.
constexpr app_profile_t k_default_profile{64, 64, 0, 0, 0, k_control, 0};

} // namespace

// The 6.2 test comes first because a 6.2 system also passes the 6.0 test; with both flags set, the
// result is {256, 128, 8, 0}.
app_profile_t explorer_profile(bool win_6_0, bool win_6_2) {
    if (win_6_2)
        return {256, 128, 8, 0, 0, k_control, 0};
    if (win_6_0)
        return {256, 64, 15, 15, 0, k_control, 0};
    return {256, 64, 0, 0, 0, k_control, 0};
}

// Defined after the version flags, so that row 2 sees them set.
const app_profile_row_t app_profiles[k_app_profile_count] = {
    // substring           mul_x mul_y min_x min_y vk_hscroll vk_zoom no_activate
    {L"chrome", {64, 64, 0, 0, 0, k_control, 0}},
    {L"explorer", explorer_profile(is_win_6_0, is_win_6_2)},
    {L"regedit", {256, 64, 0, 0, 0, k_control, 0}},
    {L"skype", {128, 128, 0, 0, 0, k_control, 0}},
    {L"devenv", {512, 128, 0, 4, 0, k_control, 0}},
    {L"visio", {64, 64, 64, 64, k_shift, k_control, 0}},
    {L"winword", {64, 192, 0, 4, 0, k_control, 0}},
    {L"acrobat", {64, 64, 0, 0, 0, k_alt, 0}},
    {L"illustrator", {64, 64, 8, 8, 0, k_alt, 0}},
    {L"indesign", {64, 64, 64, 64, k_control, k_alt, 0}},
    {L"photoshop", {256, 256, 16, 16, k_control, k_alt, 0}},
    {L"notepad++", {64, 128, 16, 16, 0, k_control, 0}},
    {L"ollydbg", {64, 512, 0, 120, 0, k_control, 0}},
    {L"winhex", {64, 128, 0, 120, 0, k_control, 0}},
    {L"wireshark", {64, 64, 0, 24, 0, k_control, 0}},
    {L"immunitydebugger", {64, 256, 0, 60, 0, k_control, 0}},
    {L"plugin-container", {64, 64, 0, 0, 0, k_control, 1}},
    {L"mplayer", {64, 64, 0, 24, 0, k_control, 0}},
    {L"terraria", {64, -128, 0, 120, 0, k_control, 0}},
    {L"picasaphotoviewer", {64, -64, 16, 120, 0, k_control, 0}},
    {L"euroscope", {64, 64, 16, 16, 0, k_control, 0}},
    {L"euroskit", {512, 64, 0, 0, 0, k_control, 0}},
    {L"sound forge", {64, -128, 0, 120, 0, k_control, 0}},
    {L"pidgin", {32, 32, 16, 16, 0, k_control, 0}},
    {L"x1.exe", {64, 64, 16, 16, 0, k_control, 0}},
    {L"x1viewer.exe", {64, 64, 16, 16, 0, k_control, 0}},
};

namespace {

// Copies every field except the multipliers into pen; those are returned, and track_window stores
// them.
mul_pair_t apply(pen_t& pen, const app_profile_t& profile) {
    pen.min_x = profile.min_x;
    pen.min_y = profile.min_y;
    pen.vk_hscroll = profile.vk_hscroll;
    pen.vk_zoom = profile.vk_zoom;
    pen.no_activate = profile.no_activate;
    return {profile.mul_x, profile.mul_y};
}

} // namespace

// wcsstr is case-sensitive and the rows are lower-case. The first row found wins, so a path
// holding both "chrome" and "skype" gets the chrome row.
mul_pair_t find_profile(pen_t& pen, const wchar_t* path) {
    for (const app_profile_row_t& row : app_profiles) {
        if (std::wcsstr(path, row.substring) != nullptr)
            return apply(pen, row.profile);
    }
    return apply(pen, k_default_profile);
}
