// The choice of the input backend and the line that tells the user about it.
#include "platform/posix/input_choice.h"

#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace win {

namespace {

constexpr const char* k_uinput_path = "/dev/uinput";

bool is(const char* value, std::string_view wanted) {
    return value != nullptr && wanted == value;
}

std::string uinput_problem(uinput_access access) {
    if (access == uinput_access::missing)
        return "/dev/uinput is missing (load the module: modprobe uinput)";
    return "/dev/uinput is not writable (run as root, or give your group access with the udev "
           "rule in the README)";
}

input_choice nothing(std::string lines, const std::string& reason) {
    lines += "!! no input backend: " + reason + "; input goes nowhere\n";
    return {input_kind::none, make_none_input(), std::move(lines)};
}

input_choice requested_uinput(std::string lines, const input_environment& environment,
                              const backend_opener& open_uinput) {
    if (environment.uinput != uinput_access::writable)
        return nothing(std::move(lines), uinput_problem(environment.uinput));
    std::string why_not;
    std::unique_ptr<input_backend> backend = open_uinput(&why_not);
    if (backend == nullptr)
        return nothing(std::move(lines), why_not);
    lines += ":: input through uinput: KINETROPE_INPUT is uinput\n";
    return {input_kind::uinput, std::move(backend), std::move(lines)};
}

input_choice requested_x11(std::string lines, const backend_opener& open_x11) {
    std::string why_not;
    std::unique_ptr<input_backend> backend = open_x11(&why_not);
    if (backend == nullptr)
        return nothing(std::move(lines), why_not);
    lines += ":: input through X11: KINETROPE_INPUT is x11\n";
    return {input_kind::x11, std::move(backend), std::move(lines)};
}

input_choice by_session(std::string lines, const input_environment& environment,
                        const backend_opener& open_uinput, const backend_opener& open_x11) {
    bool wayland = is(environment.session_type, "wayland") ||
                   (environment.wayland_display != nullptr && *environment.wayland_display != 0);
    std::string uinput_why_not;
    if (wayland && environment.uinput == uinput_access::writable) {
        if (std::unique_ptr<input_backend> backend = open_uinput(&uinput_why_not)) {
            lines += ":: input through uinput: Wayland session and /dev/uinput is writable\n";
            return {input_kind::uinput, std::move(backend), std::move(lines)};
        }
    } else if (wayland) {
        uinput_why_not = uinput_problem(environment.uinput);
    }
    std::string x11_why_not;
    std::unique_ptr<input_backend> x11 = open_x11(&x11_why_not);
    if (x11 == nullptr && wayland)
        return nothing(std::move(lines), uinput_why_not + ", and " + x11_why_not);
    if (x11 == nullptr)
        return nothing(std::move(lines), x11_why_not);
    if (wayland)
        lines += "!! input through X11, which reaches only the X programs of XWayland: " +
                 uinput_why_not + "\n";
    else
        lines += ":: input through X11: no Wayland session, and the X display opened\n";
    return {input_kind::x11, std::move(x11), std::move(lines)};
}

} // namespace

input_environment read_input_environment() {
    input_environment environment;
    environment.requested = std::getenv("KINETROPE_INPUT");
    environment.session_type = std::getenv("XDG_SESSION_TYPE");
    environment.wayland_display = std::getenv("WAYLAND_DISPLAY");
    environment.record_path = std::getenv("KINETROPE_RECORD");
    if (access(k_uinput_path, F_OK) != 0)
        environment.uinput = uinput_access::missing;
    else if (access(k_uinput_path, R_OK | W_OK) != 0)
        environment.uinput = uinput_access::not_writable;
    else
        environment.uinput = uinput_access::writable;
    return environment;
}

input_choice choose_input_backend(const input_environment& environment,
                                  const backend_opener& open_uinput,
                                  const backend_opener& open_x11) {
    const char* requested = environment.requested;
    if (is(requested, "none"))
        return nothing("", "KINETROPE_INPUT is none");
    if (is(requested, "recorder")) {
        const char* path = environment.record_path != nullptr ? environment.record_path : "";
        return {input_kind::recorder,
                std::make_unique<input_recorder>(screen_metrics_t{}, false, path), ""};
    }
    if (is(requested, "uinput"))
        return requested_uinput("", environment, open_uinput);
    if (is(requested, "x11"))
        return requested_x11("", open_x11);
    std::string lines;
    if (requested != nullptr && *requested != 0)
        lines = "!! KINETROPE_INPUT=" + std::string(requested) +
                " is not uinput, x11, recorder or none\n";
    return by_session(std::move(lines), environment, open_uinput, open_x11);
}

} // namespace win
