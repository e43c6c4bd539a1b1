// Geometry of the output layout: the virtual screen, the nearest on-screen pixel, and the
// logical size of an output that reports only its mode.
#include "platform/posix/screen_layout.h"

#include <algorithm>
#include <limits>

namespace win {

namespace {

class fixed_screen final : public screen_source {
  public:
    explicit fixed_screen(const screen_layout& layout) : layout_(layout) {}
    const screen_layout& layout() override { return layout_; }

  private:
    screen_layout layout_;
};

int64_t squared(int64_t value) {
    return value * value;
}

} // namespace

void screen_layout::add(const output_rect& output) {
    if (output.width <= 0 || output.height <= 0 || count == k_max_outputs)
        return;
    outputs[count++] = output;
}

RECT screen_layout::virtual_screen() const {
    if (count == 0)
        return {0, 0, 0, 0};
    int64_t left = outputs[0].x;
    int64_t top = outputs[0].y;
    int64_t right = left + outputs[0].width;
    int64_t bottom = top + outputs[0].height;
    for (size_t i = 1; i < count; ++i) {
        left = std::min<int64_t>(left, outputs[i].x);
        top = std::min<int64_t>(top, outputs[i].y);
        right = std::max<int64_t>(right, int64_t{outputs[i].x} + outputs[i].width);
        bottom = std::max<int64_t>(bottom, int64_t{outputs[i].y} + outputs[i].height);
    }
    const output_rect& origin = outputs[0];
    return {static_cast<int32_t>(left - origin.x), static_cast<int32_t>(top - origin.y),
            static_cast<int32_t>(right - origin.x), static_cast<int32_t>(bottom - origin.y)};
}

POINT screen_layout::nearest_pixel(int64_t x, int64_t y) const {
    if (count == 0)
        return {0, 0};
    // Into the bounding box first, so that the distances below stay far from overflowing.
    RECT box = virtual_screen();
    x = std::clamp<int64_t>(x, box.left, int64_t{box.right} - 1);
    y = std::clamp<int64_t>(y, box.top, int64_t{box.bottom} - 1);
    POINT best{0, 0};
    int64_t best_distance = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < count; ++i) {
        int64_t left = int64_t{outputs[i].x} - outputs[0].x;
        int64_t top = int64_t{outputs[i].y} - outputs[0].y;
        int64_t px = std::clamp<int64_t>(x, left, left + outputs[i].width - 1);
        int64_t py = std::clamp<int64_t>(y, top, top + outputs[i].height - 1);
        int64_t distance = squared(px - x) + squared(py - y);
        if (distance < best_distance) {
            best_distance = distance;
            best = {static_cast<int32_t>(px), static_cast<int32_t>(py)};
        }
    }
    return best;
}

output_rect logical_output(int32_t x, int32_t y, int32_t mode_width, int32_t mode_height,
                           int32_t scale, int32_t transform) {
    // wl_output's transforms 90, 270, flipped-90 and flipped-270 are the odd ones.
    if (transform % 2 != 0)
        std::swap(mode_width, mode_height);
    if (scale < 1)
        scale = 1;
    return {x, y, mode_width / scale, mode_height / scale};
}

std::unique_ptr<screen_source> make_fixed_screen(const screen_layout& layout) {
    return std::make_unique<fixed_screen>(layout);
}

} // namespace win
