// Buttons and relative pointer moves that wrap around the edges of the virtual screen.
#include "pen/pen.h"
#include "platform/input.h"

#include <cstdint>

// Sends button presses and releases as input events, and moves the pointer by a relative step that
// wraps to the far edge of the virtual screen once it overshoots an edge by more than the margin.
// Each move reads the screen bounds and the cursor afresh, and use_mickeys picks an absolute input
// move or a cursor placement.
uint8_t use_mickeys = 1;

namespace {

// A fling this far past an edge lands on the opposite edge.
constexpr int32_t k_wrap_margin = 100;

// Two's-complement 32-bit addition, as the pointer arithmetic has always done it.
int32_t wrap_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Only overshoot beyond the margin wraps, and nothing is clamped. With low 0 and high 1920, -101
// becomes 1920, 2021 becomes 0, and -50 stays -50.
int32_t wrap_axis(int32_t value, int32_t low, int32_t high) {
    if (value < wrap_add(low, -k_wrap_margin))
        value = high;
    if (value > wrap_add(high, k_wrap_margin))
        value = low;
    return value;
}

struct button_t {
    uint8_t letter;
    win::DWORD down;
    win::DWORD up;
};

constexpr button_t k_buttons[] = {
    {'L', win::MOUSEEVENTF_LEFTDOWN, win::MOUSEEVENTF_LEFTUP},
    {'M', win::MOUSEEVENTF_MIDDLEDOWN, win::MOUSEEVENTF_MIDDLEUP},
    {'R', win::MOUSEEVENTF_RIGHTDOWN, win::MOUSEEVENTF_RIGHTUP},
    {'X', win::MOUSEEVENTF_XDOWN, win::MOUSEEVENTF_XUP},
};

} // namespace

int32_t mul_div(int32_t a, int32_t b, int32_t c) {
    return win::MulDiv(a, b, c);
}

void pen_button(uint8_t letter, bool press) {
    for (const button_t& button : k_buttons) {
        if (button.letter == letter) {
            win::mouse_event(press ? button.down : button.up, 0, 0, 0, 0);
            return;
        }
    }
}

void pen_move(int32_t dx, int32_t dy) {
    int32_t left = win::GetSystemMetrics(win::SM_XVIRTUALSCREEN);
    int32_t top = win::GetSystemMetrics(win::SM_YVIRTUALSCREEN);
    // right and bottom are one past the last pixel: a left of -1920 with a width of 3840 gives a
    // right of 1920.
    int32_t right = wrap_add(left, win::GetSystemMetrics(win::SM_CXVIRTUALSCREEN));
    int32_t bottom = wrap_add(top, win::GetSystemMetrics(win::SM_CYVIRTUALSCREEN));
    win::POINT cursor{0, 0};
    // If GetCursorPos fails, the cursor stays at (0, 0), so the step is taken from the origin.
    win::GetCursorPos(&cursor);
    int32_t x = wrap_axis(wrap_add(cursor.x, dx), left, right);
    int32_t y = wrap_axis(wrap_add(cursor.y, dy), top, bottom);
    if (use_mickeys != 0) {
        int32_t ax = mul_div(65536, x, win::GetSystemMetrics(win::SM_CXSCREEN));
        int32_t ay = mul_div(65536, y, win::GetSystemMetrics(win::SM_CYSCREEN));
        win::mouse_event(win::MOUSEEVENTF_MOVE | win::MOUSEEVENTF_ABSOLUTE,
                         static_cast<win::DWORD>(ax), static_cast<win::DWORD>(ay), 0, 0);
    } else {
        win::SetCursorPos(x, y);
        win::mouse_event(win::MOUSEEVENTF_MOVE, 0, 0, 0, 0);
    }
}
