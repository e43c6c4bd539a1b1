// Linux desktops: uinput in a Wayland session, X11 when the display can be had, the recorder or
// nothing on request.
#include "platform/input.h"
#include "platform/input_system.h"
#include "platform/posix/input_choice.h"
#include "platform/posix/input_uinput.h"
#include "platform/print.h"

namespace win {

std::unique_ptr<input_backend> open_system_input() {
    input_choice choice =
        choose_input_backend(read_input_environment(), open_uinput_input, open_x11_input);
    if (!choice.lines.empty())
        wprint(std_stream::out, L"%hs", choice.lines.c_str());
    return std::move(choice.backend);
}

bool install_x11_input(std::string* why_not) {
    std::unique_ptr<input_backend> x11 = open_x11_input(why_not);
    if (x11 == nullptr)
        return false;
    install_input_backend(std::move(x11));
    return true;
}

} // namespace win
