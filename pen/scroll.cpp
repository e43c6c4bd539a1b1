// Scrolling and zooming: finger travel scaled by the profile of the window under the pointer,
// gathered per axis until it is worth a wheel event.
#include "pen/pen.h"
#include "platform/input.h"

#include <algorithm>
#include <cstdint>

namespace {

int64_t magnitude(int32_t value) {
    return value < 0 ? -int64_t{value} : value;
}

// Gathered travel stays within what a wheel event can carry, negated or not.
int32_t gather(int32_t accumulator, int32_t step) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(int64_t{accumulator} + step, -INT32_MAX, INT32_MAX));
}

// Finger travel scaled by the profile. mul_div gives -1 for a result beyond 32 bits; as a step
// that would scroll the wrong way, so such a result is the largest step of its sign instead.
int32_t scaled_step(int32_t travel, int32_t mul, int32_t div) {
    if (div == 0)
        return mul_div(travel, mul, div);
    int64_t product = int64_t{travel} * mul;
    uint64_t magnitude = product < 0 ? 0 - static_cast<uint64_t>(product) : product;
    uint64_t divisor = div < 0 ? 0 - static_cast<uint64_t>(int64_t{div}) : div;
    // Rounded to nearest, the quotient passes INT32_MAX exactly when this holds; both sides stay
    // below 2^63.
    if (2 * magnitude >= (2 * uint64_t{INT32_MAX} + 1) * divisor)
        return (product < 0) != (div < 0) ? -INT32_MAX : INT32_MAX;
    return mul_div(travel, mul, div);
}

void wheel(win::DWORD flag, int32_t amount) {
    win::mouse_event(flag, 0, 0, static_cast<win::DWORD>(amount), 0);
}

} // namespace

void pen_t::init() {
    hwnd = 0;
    div_x = 64;
    div_y = 64;
    mul_x = 64;
    mul_y = 64;
    acc_x = 0;
    acc_y = 0;
    min_x = 0;
    min_y = 0;
    no_activate = 0;
    vk_hscroll = 0;
    vk_zoom = win::VK_CONTROL;
}

void pen_scroll(pen_t& pen, int32_t dx, int32_t dy) {
    track_window(pen);
    bool horizontal = magnitude(dx) > magnitude(dy);
    int32_t step =
        horizontal ? scaled_step(dx, pen.mul_x, pen.div_x) : scaled_step(dy, pen.mul_y, pen.div_y);
    int32_t& accumulator = horizontal ? pen.acc_x : pen.acc_y;
    // A change of direction drops what was gathered the other way.
    if (accumulator != 0 && (step == 0 || (step < 0) != (accumulator < 0)))
        accumulator = 0;
    accumulator = gather(accumulator, step);
    if (magnitude(accumulator) < (horizontal ? pen.min_x : pen.min_y))
        return;
    if (horizontal && pen.vk_hscroll != 0) {
        // The program scrolls sideways on a vertical wheel turn with this key held.
        win::keybd_event(pen.vk_hscroll, 0, 0, 0);
        wheel(win::MOUSEEVENTF_WHEEL, -pen.acc_x);
        win::keybd_event(pen.vk_hscroll, 0, win::KEYEVENTF_KEYUP, 0);
    } else if (horizontal) {
        wheel(win::MOUSEEVENTF_HWHEEL, pen.acc_x);
    } else {
        wheel(win::MOUSEEVENTF_WHEEL, pen.acc_y);
    }
    pen.acc_x = 0;
    pen.acc_y = 0;
}

void pen_zoom(pen_t& pen, int32_t n) {
    track_window(pen);
    win::keybd_event(pen.vk_zoom, 0, 0, 0);
    wheel(win::MOUSEEVENTF_WHEEL, n);
    wheel(win::MOUSEEVENTF_WHEEL, 0);
    win::keybd_event(pen.vk_zoom, 0, win::KEYEVENTF_KEYUP, 0);
}
