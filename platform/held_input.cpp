#include "platform/held_input.h"

namespace win {

namespace {

// Button press flags and the release flag that undoes each.
struct button_flags_t {
    DWORD down;
    DWORD up;
};
constexpr button_flags_t k_buttons[] = {
    {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP},
    {MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP},
    {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP},
    {MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP},
};

} // namespace

void held_input_t::note_mouse(DWORD flags, DWORD data) {
    for (const button_flags_t& button : k_buttons) {
        if ((flags & button.down) != 0)
            buttons_ |= button.up;
        if ((flags & button.up) != 0)
            buttons_ &= ~button.up;
    }
    if ((flags & MOUSEEVENTF_XDOWN) != 0)
        x_data_ = data;
}

void held_input_t::note_key(BYTE vk, DWORD flags) {
    keys_[vk] = (flags & KEYEVENTF_KEYUP) == 0;
}

void held_input_t::release(const std::function<void(DWORD flags, DWORD data)>& release_button,
                           const std::function<void(BYTE vk)>& release_key) const {
    DWORD buttons = buttons_;
    DWORD x_data = x_data_;
    std::bitset<256> keys = keys_;
    for (const button_flags_t& button : k_buttons) {
        if ((buttons & button.up) != 0)
            release_button(button.up, button.up == MOUSEEVENTF_XUP ? x_data : 0);
    }
    for (unsigned vk = 0; vk < keys.size(); ++vk) {
        if (keys[vk])
            release_key(static_cast<BYTE>(vk));
    }
}

} // namespace win
