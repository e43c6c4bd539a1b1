// A virtual desktop that records what is injected into it, for tests and for end-to-end runs
// that read back what the program did.
#include "platform/append_file.h"
#include "platform/held_input.h"
#include "platform/input.h"
#include "platform/print.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

namespace win {

namespace {

int32_t clamp_to(int64_t value, int32_t low, int32_t high_excluded) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, low, int64_t{high_excluded} - 1));
}

} // namespace

struct input_recorder::state {
    std::mutex mutex;
    screen_metrics_t metrics;
    bool keep_lines = true;
    int fd = -1;
    POINT cursor{0, 0};
    bool fail_reads = false;
    std::vector<recorded_window_t> windows;
    HWND foreground = 0;
    std::vector<std::string> lines;
    uint64_t count = 0;
    held_input_t held;

    void record(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        ++count;
        if (!keep_lines && fd < 0)
            return;
        char line[128];
        va_list args;
        va_start(args, format);
        int size = std::vsnprintf(line, sizeof line - 1, format, args);
        va_end(args);
        size = std::clamp(size, 0, static_cast<int>(sizeof line) - 2);
        if (keep_lines)
            lines.emplace_back(line, static_cast<size_t>(size));
        if (fd >= 0) {
            line[size] = '\n';
            append_file_write(fd, line, static_cast<size_t>(size) + 1);
        }
    }

    void place(int64_t x, int64_t y) {
        const RECT& screen = metrics.virtual_screen;
        cursor.x = clamp_to(x, screen.left, screen.right);
        cursor.y = clamp_to(y, screen.top, screen.bottom);
    }

    void inject_mouse(DWORD flags, DWORD dx, DWORD dy, DWORD data) {
        record("mouse_event 0x%x %d %d %d", flags, static_cast<int32_t>(dx),
               static_cast<int32_t>(dy), static_cast<int32_t>(data));
        if ((flags & MOUSEEVENTF_MOVE) != 0) {
            if ((flags & MOUSEEVENTF_ABSOLUTE) != 0) {
                place(MulDiv(static_cast<int32_t>(dx), metrics.primary_width, 65536),
                      MulDiv(static_cast<int32_t>(dy), metrics.primary_height, 65536));
            } else {
                place(int64_t{cursor.x} + static_cast<int32_t>(dx),
                      int64_t{cursor.y} + static_cast<int32_t>(dy));
            }
        }
        held.note_mouse(flags, data);
    }

    void inject_key(BYTE vk, DWORD flags) {
        record("keybd_event %u 0x%x", vk, flags);
        held.note_key(vk, flags);
    }
};

input_recorder::input_recorder(const screen_metrics_t& metrics, bool keep_lines,
                               const std::string& path)
    : state_(std::make_unique<state>()) {
    state_->metrics = metrics;
    state_->keep_lines = keep_lines;
    if (!path.empty()) {
        state_->fd = append_file_open(path.c_str());
        if (state_->fd < 0)
            wprint(std_stream::out, L"!! cannot open the input record file %hs\n", path.c_str());
    }
}

input_recorder::~input_recorder() {
    if (state_->fd >= 0)
        append_file_close(state_->fd);
}

void input_recorder::add_window(const recorded_window_t& window) {
    std::lock_guard lock(state_->mutex);
    state_->windows.push_back(window);
}

void input_recorder::clear_windows() {
    std::lock_guard lock(state_->mutex);
    state_->windows.clear();
}

void input_recorder::place_cursor(POINT point) {
    std::lock_guard lock(state_->mutex);
    state_->cursor = point;
}

void input_recorder::fail_cursor_reads(bool fail) {
    std::lock_guard lock(state_->mutex);
    state_->fail_reads = fail;
}

void input_recorder::set_foreground(HWND window) {
    std::lock_guard lock(state_->mutex);
    state_->foreground = window;
}

std::vector<std::string> input_recorder::take_calls() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->lines, {});
}

uint64_t input_recorder::call_count() {
    std::lock_guard lock(state_->mutex);
    return state_->count;
}

void input_recorder::mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data) {
    std::lock_guard lock(state_->mutex);
    state_->inject_mouse(flags, dx, dy, data);
}

void input_recorder::keybd_event(BYTE vk, DWORD flags) {
    std::lock_guard lock(state_->mutex);
    state_->inject_key(vk, flags);
}

bool input_recorder::cursor_pos(POINT* point) {
    std::lock_guard lock(state_->mutex);
    if (state_->fail_reads)
        return false;
    *point = state_->cursor;
    return true;
}

bool input_recorder::set_cursor_pos(int x, int y) {
    std::lock_guard lock(state_->mutex);
    state_->record("SetCursorPos %d %d", x, y);
    state_->place(x, y);
    return true;
}

int input_recorder::system_metrics(int index) {
    std::lock_guard lock(state_->mutex);
    const screen_metrics_t& metrics = state_->metrics;
    const RECT& screen = metrics.virtual_screen;
    switch (index) {
    case SM_CXSCREEN:
        return metrics.primary_width;
    case SM_CYSCREEN:
        return metrics.primary_height;
    case SM_XVIRTUALSCREEN:
        return screen.left;
    case SM_YVIRTUALSCREEN:
        return screen.top;
    case SM_CXVIRTUALSCREEN:
        return screen.right - screen.left;
    case SM_CYVIRTUALSCREEN:
        return screen.bottom - screen.top;
    default:
        return 0;
    }
}

HWND input_recorder::window_from_point(POINT point) {
    std::lock_guard lock(state_->mutex);
    for (const recorded_window_t& window : state_->windows) {
        const RECT& r = window.rect;
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            return window.hwnd;
    }
    return 0;
}

HWND input_recorder::root_ancestor(HWND hwnd) {
    std::lock_guard lock(state_->mutex);
    for (const recorded_window_t& window : state_->windows) {
        if (window.hwnd == hwnd)
            return window.root;
    }
    return 0;
}

DWORD input_recorder::window_process(HWND hwnd) {
    std::lock_guard lock(state_->mutex);
    for (const recorded_window_t& window : state_->windows) {
        if (window.hwnd == hwnd)
            return window.process_id;
    }
    return 0;
}

HWND input_recorder::foreground_window() {
    std::lock_guard lock(state_->mutex);
    return state_->foreground;
}

bool input_recorder::set_foreground_window(HWND window) {
    std::lock_guard lock(state_->mutex);
    state_->record("SetForegroundWindow %llu", static_cast<unsigned long long>(window));
    state_->foreground = window;
    return true;
}

void input_recorder::release_held() {
    std::lock_guard lock(state_->mutex);
    state& s = *state_;
    s.held.release([&s](DWORD flags, DWORD data) { s.inject_mouse(flags, 0, 0, data); },
                   [&s](BYTE vk) { s.inject_key(vk, KEYEVENTF_KEYUP); });
}

} // namespace win
