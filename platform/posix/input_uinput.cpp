// The uinput backend's event records: what each injected call becomes on the virtual device.
#include "platform/posix/input_uinput.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <linux/input.h>
#include <mutex>
#include <unistd.h>

namespace win {

namespace {

// One wheel event turns at most this many notches; the rest of an absurd amount is dropped
// rather than spinning a client's view through millions of lines.
constexpr int64_t k_max_notches_per_event = 1000;
constexpr int64_t k_max_wheel_units = k_max_notches_per_event * WHEEL_DELTA;

// The events of one injected call: at most a position, five buttons pressed, two wheels with
// two codes each, five buttons released and two reports.
class batch_t {
  public:
    void add(uint16_t type, uint16_t code, int32_t value) {
        input_event& record = records_[count_++];
        record = {};
        record.type = type;
        record.code = code;
        record.value = value;
    }
    // Ends the frame of the records added since the last one, if there are any.
    void end_frame() {
        if (count_ == framed_)
            return;
        add(EV_SYN, SYN_REPORT, 0);
        framed_ = count_;
    }
    // One write: the kernel takes a whole write under the device's lock.
    void write_to(int fd) const {
        if (count_ == 0)
            return;
        ssize_t written;
        do {
            written = ::write(fd, records_, count_ * sizeof(input_event));
        } while (written < 0 && errno == EINTR);
    }

  private:
    input_event records_[24];
    size_t count_ = 0;
    size_t framed_ = 0;
};

struct button_t {
    DWORD down;
    DWORD up;
    uint16_t code;
};
constexpr button_t k_buttons[] = {
    {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, BTN_LEFT},
    {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, BTN_RIGHT},
    {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, BTN_MIDDLE},
};

constexpr uint16_t k_keys[] = {KEY_LEFTSHIFT, KEY_LEFTCTRL, KEY_LEFTALT};

// Held buttons and keys, by their event code.
constexpr uint16_t k_held_codes[] = {BTN_LEFT,  BTN_RIGHT,     BTN_MIDDLE,   BTN_SIDE,
                                     BTN_EXTRA, KEY_LEFTSHIFT, KEY_LEFTCTRL, KEY_LEFTALT};

// The absolute value of the pixel's centre: a compositor maps value * size / units back to the
// pixel and lands inside it, not on its edge where rounding could tip it into the next.
int32_t abs_value(int64_t pixel, int32_t low, int32_t high) {
    int64_t size = std::max<int64_t>(int64_t{high} - low, 1);
    int64_t value = ((pixel - low) * 2 + 1) * k_uinput_abs_units / (size * 2);
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, k_uinput_abs_units - 1));
}

class uinput_input final : public input_backend {
  public:
    uinput_input(int fd, std::unique_ptr<screen_source> screen, uinput_device_ptr device)
        : fd_(fd), screen_(std::move(screen)), device_(std::move(device)) {
        const output_rect& primary = screen_->layout().primary();
        position_ = {primary.width / 2, primary.height / 2};
    }

    ~uinput_input() override { release_held(); }

    void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data) override {
        std::lock_guard lock(mutex_);
        batch_t batch;
        if ((flags & MOUSEEVENTF_MOVE) != 0)
            move(batch, flags, static_cast<int32_t>(dx), static_cast<int32_t>(dy));
        for (const button_t& button : k_buttons) {
            if ((flags & button.down) != 0)
                press(batch, button.code, 1);
        }
        if ((flags & MOUSEEVENTF_XDOWN) != 0)
            extra_buttons(batch, data, 1);
        if ((flags & MOUSEEVENTF_WHEEL) != 0)
            wheel(batch, wheel_rest_[0], static_cast<int32_t>(data), REL_WHEEL, REL_WHEEL_HI_RES);
        if ((flags & MOUSEEVENTF_HWHEEL) != 0)
            wheel(batch, wheel_rest_[1], static_cast<int32_t>(data), REL_HWHEEL, REL_HWHEEL_HI_RES);
        // A press and a release in one frame could be taken for a bounce and dropped.
        batch.end_frame();
        for (const button_t& button : k_buttons) {
            if ((flags & button.up) != 0)
                press(batch, button.code, 0);
        }
        if ((flags & MOUSEEVENTF_XUP) != 0)
            extra_buttons(batch, data, 0);
        batch.end_frame();
        batch.write_to(fd_);
    }

    void keybd_event(BYTE vk, DWORD flags) override {
        if (vk < VK_SHIFT || vk > VK_MENU)
            return;
        std::lock_guard lock(mutex_);
        batch_t batch;
        press(batch, k_keys[vk - VK_SHIFT], (flags & KEYEVENTF_KEYUP) != 0 ? 0 : 1);
        batch.end_frame();
        batch.write_to(fd_);
    }

    bool cursor_pos(POINT* point) override {
        std::lock_guard lock(mutex_);
        // The outputs may have changed since the pointer was last placed.
        position_ = screen_->layout().nearest_pixel(position_.x, position_.y);
        *point = position_;
        return true;
    }

    bool set_cursor_pos(int x, int y) override {
        std::lock_guard lock(mutex_);
        batch_t batch;
        place(batch, x, y);
        batch.end_frame();
        batch.write_to(fd_);
        return true;
    }

    int system_metrics(int index) override {
        std::lock_guard lock(mutex_);
        const screen_layout& layout = screen_->layout();
        RECT box = layout.virtual_screen();
        switch (index) {
        case SM_CXSCREEN:
            return layout.primary().width;
        case SM_CYSCREEN:
            return layout.primary().height;
        case SM_XVIRTUALSCREEN:
            return box.left;
        case SM_YVIRTUALSCREEN:
            return box.top;
        case SM_CXVIRTUALSCREEN:
            return box.right - box.left;
        case SM_CYVIRTUALSCREEN:
            return box.bottom - box.top;
        default:
            return 0;
        }
    }

    HWND window_from_point(POINT) override { return 0; }
    HWND root_ancestor(HWND) override { return 0; }
    DWORD window_process(HWND) override { return 0; }
    HWND foreground_window() override { return 0; }
    bool set_foreground_window(HWND) override { return false; }

    const char* name() const override { return "uinput"; }
    void release_held() override {
        std::lock_guard lock(mutex_);
        batch_t batch;
        for (size_t i = 0; i < std::size(k_held_codes); ++i) {
            if (held_[i])
                press(batch, k_held_codes[i], 0);
        }
        batch.end_frame();
        batch.write_to(fd_);
    }

  private:
    // XBUTTON1 is "back", XBUTTON2 "forward"; data that names neither means "back".
    void extra_buttons(batch_t& batch, DWORD data, int32_t value) {
        if ((data & XBUTTON1) != 0 || (data & XBUTTON2) == 0)
            press(batch, BTN_SIDE, value);
        if ((data & XBUTTON2) != 0)
            press(batch, BTN_EXTRA, value);
    }

    void press(batch_t& batch, uint16_t code, int32_t value) {
        batch.add(EV_KEY, code, value);
        for (size_t i = 0; i < std::size(k_held_codes); ++i) {
            if (k_held_codes[i] == code)
                held_[i] = value != 0;
        }
    }

    // Absolute units span the primary output, as on Windows; a relative move starts from the
    // backend's own position. The device itself is absolute either way.
    void move(batch_t& batch, DWORD flags, int32_t dx, int32_t dy) {
        if ((flags & MOUSEEVENTF_ABSOLUTE) != 0) {
            const output_rect& primary = screen_->layout().primary();
            place(batch, MulDiv(dx, primary.width, k_uinput_abs_units),
                  MulDiv(dy, primary.height, k_uinput_abs_units));
        } else if (dx != 0 || dy != 0) {
            place(batch, int64_t{position_.x} + dx, int64_t{position_.y} + dy);
        }
    }

    void place(batch_t& batch, int64_t x, int64_t y) {
        const screen_layout& layout = screen_->layout();
        position_ = layout.nearest_pixel(x, y);
        RECT box = layout.virtual_screen();
        batch.add(EV_ABS, ABS_X, abs_value(position_.x, box.left, box.right));
        batch.add(EV_ABS, ABS_Y, abs_value(position_.y, box.top, box.bottom));
    }

    // High-resolution units are the program's own (120 a notch) and go out as they are, bounded;
    // the classic notch goes out whenever the units gathered on the axis make a whole one.
    static void wheel(batch_t& batch, int64_t& rest, int32_t amount, uint16_t notch_code,
                      uint16_t units_code) {
        int64_t units = std::clamp<int64_t>(amount, -k_max_wheel_units, k_max_wheel_units);
        rest += units;
        int64_t notches = rest / WHEEL_DELTA;
        rest -= notches * WHEEL_DELTA;
        if (notches != 0)
            batch.add(EV_REL, notch_code, static_cast<int32_t>(notches));
        if (units != 0)
            batch.add(EV_REL, units_code, static_cast<int32_t>(units));
    }

    std::mutex mutex_;
    int fd_;
    std::unique_ptr<screen_source> screen_;
    uinput_device_ptr device_;
    POINT position_{0, 0};
    // Wheel units short of a notch, vertical and horizontal.
    int64_t wheel_rest_[2] = {0, 0};
    bool held_[std::size(k_held_codes)] = {};
};

} // namespace

std::unique_ptr<input_backend> make_uinput_input(int fd, std::unique_ptr<screen_source> screen,
                                                 uinput_device_ptr device) {
    return std::make_unique<uinput_input>(fd, std::move(screen), std::move(device));
}

std::unique_ptr<input_backend> open_uinput_input(std::string* why_not) {
    uinput_device_ptr device = create_uinput_device(why_not);
    if (device == nullptr)
        return nullptr;
    int fd = uinput_device_fd(*device);
    return make_uinput_input(fd, open_screen_source(nullptr, "/sys/class/drm"), std::move(device));
}

} // namespace win
