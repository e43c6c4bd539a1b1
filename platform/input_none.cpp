// The backend for a desktop that cannot be reached: injection goes nowhere, queries find nothing.
#include "platform/input.h"

namespace win {

namespace {

class none_input final : public input_backend {
  public:
    void mouse_event(DWORD, DWORD, DWORD, DWORD) override {}
    void keybd_event(BYTE, DWORD) override {}
    bool cursor_pos(POINT*) override { return false; }
    bool set_cursor_pos(int, int) override { return false; }
    int system_metrics(int) override { return 0; }
    HWND window_from_point(POINT) override { return 0; }
    HWND root_ancestor(HWND) override { return 0; }
    DWORD window_process(HWND) override { return 0; }
    HWND foreground_window() override { return 0; }
    bool set_foreground_window(HWND) override { return false; }
    void release_held() override {}
    const char* name() const override { return "none"; }
};

} // namespace

std::unique_ptr<input_backend> make_none_input() {
    return std::make_unique<none_input>();
}

} // namespace win
