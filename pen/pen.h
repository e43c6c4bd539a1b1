// Pointer state of a slot and the pointer actions the command protocol drives.
#pragma once

#include "platform/win_types.h"

#include <cstdint>

// Absolute, normalised pointer moves (on) or cursor placement plus a zero move (off). Written
// once during configuration, before any slot runs.
extern uint8_t use_mickeys;

struct app_profile_t {
    int32_t mul_x;
    int32_t mul_y;
    int32_t min_x;
    int32_t min_y;
    uint8_t vk_hscroll;
    uint8_t vk_zoom;
    uint8_t no_activate;
};

struct pen_t {
    win::HWND hwnd;
    int32_t div_x;
    int32_t div_y;
    int32_t mul_x;
    int32_t mul_y;
    int32_t acc_x;
    int32_t acc_y;
    int32_t min_x;
    int32_t min_y;
    uint8_t no_activate;
    uint8_t vk_hscroll;
    uint8_t vk_zoom;

    // The initial values a slot's construction gives.
    void init();
};

// a * b / c in 64 bits, rounded to nearest with halves away from zero; -1 when c is 0 or the
// result does not fit in 32 bits.
int32_t mul_div(int32_t a, int32_t b, int32_t c);

// 'L', 'M', 'R' or 'X'; any other byte sends nothing.
void pen_button(uint8_t letter, bool press);
void pen_move(int32_t dx, int32_t dy);

void track_window(pen_t& pen);
// Sets the profile fields of pen for the lower-cased image path and returns (mul_x, mul_y).
struct mul_pair_t {
    int32_t mul_x;
    int32_t mul_y;
};
mul_pair_t find_profile(pen_t& pen, const wchar_t* path);
void pen_scroll(pen_t& pen, int32_t dx, int32_t dy);
void pen_zoom(pen_t& pen, int32_t n);

// Whether the running system is at least Windows major.minor (service pack 0 or later).
bool version_at_least(uint32_t major, uint32_t minor);

// Windows version flags, computed once at start-up.
extern const bool is_win_6_0;
extern const bool is_win_6_2;

// One row of the application profile table: a path that contains substring selects profile.
struct app_profile_row_t {
    const wchar_t* substring;
    app_profile_t profile;
};
constexpr int k_app_profile_count = 26;
// The rows in the order they are tried; row 2 ("explorer") holds the running version's values.
extern const app_profile_row_t app_profiles[k_app_profile_count];
// The "explorer" profile for a system of the given version.
app_profile_t explorer_profile(bool win_6_0, bool win_6_2);
