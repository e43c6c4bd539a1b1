// The buttons and keys a backend has pressed and not yet let go, so that they can be released
// when the program ends: a desktop keeps injected presses down after their sender is gone.
#pragma once

#include "platform/input.h"

#include <bitset>
#include <functional>

namespace win {

class held_input_t {
  public:
    void note_mouse(DWORD flags, DWORD data);
    void note_key(BYTE vk, DWORD flags);
    // Sends the release of every button (as mouse_event flags and data) and key held, oldest
    // kind first: buttons, then keys.
    void release(const std::function<void(DWORD flags, DWORD data)>& release_button,
                 const std::function<void(BYTE vk)>& release_key) const;

  private:
    // Release flags of the buttons held down, the extra button's data, and the keys held down.
    DWORD buttons_ = 0;
    DWORD x_data_ = 0;
    std::bitset<256> keys_;
};

} // namespace win
