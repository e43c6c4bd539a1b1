// Which input backend serves the program, from its environment, and the start-up line that
// names it and why.
#pragma once

#include "platform/input.h"

#include <functional>
#include <memory>
#include <string>

namespace win {

enum class input_kind { uinput, x11, recorder, none };
enum class uinput_access { writable, missing, not_writable };

struct input_environment {
    const char* requested = nullptr;       // KINETROPE_INPUT
    const char* session_type = nullptr;    // XDG_SESSION_TYPE
    const char* wayland_display = nullptr; // WAYLAND_DISPLAY
    const char* record_path = nullptr;     // KINETROPE_RECORD
    uinput_access uinput = uinput_access::missing;
};

// Opens a backend, or gives null with the reason.
using backend_opener = std::function<std::unique_ptr<input_backend>(std::string* why_not)>;

struct input_choice {
    input_kind kind;
    std::unique_ptr<input_backend> backend;
    // What to print at start, whole lines; empty for the recorder.
    std::string lines;
};

input_environment read_input_environment();

// KINETROPE_INPUT names the backend; without it a Wayland session with a usable /dev/uinput
// gets uinput, else X11 when its display opens, else none.
input_choice choose_input_backend(const input_environment& environment,
                                  const backend_opener& open_uinput,
                                  const backend_opener& open_x11);

} // namespace win
