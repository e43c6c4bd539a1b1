#include "platform/posix/input_choice.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using win::input_kind;
using win::uinput_access;

// Stands in for a backend that opened.
std::unique_ptr<win::input_backend> opened(std::string*) {
    return win::make_none_input();
}

struct choice_case {
    const char* requested;
    const char* session_type;
    const char* wayland_display;
    uinput_access uinput;
    // What opening each backend gives: null for success, else the reason it fails with.
    const char* uinput_fails;
    const char* x11_fails;
    input_kind expected;
    const char* expected_lines;
};

constexpr const char* k_missing = "/dev/uinput is missing (load the module: modprobe uinput)";
constexpr const char* k_not_writable =
    "/dev/uinput is not writable (run as root, or give your group access with the udev rule in "
    "the README)";
constexpr const char* k_no_display = "cannot open the X display";
constexpr const char* k_no_device = "cannot create the uinput device: No such device";

const choice_case k_cases[] = {
    // By the session.
    {nullptr, "wayland", nullptr, uinput_access::writable, nullptr, nullptr, input_kind::uinput,
     ":: input through uinput: Wayland session and /dev/uinput is writable\n"},
    {nullptr, nullptr, "wayland-0", uinput_access::writable, nullptr, nullptr, input_kind::uinput,
     ":: input through uinput: Wayland session and /dev/uinput is writable\n"},
    {"", "wayland", "", uinput_access::writable, nullptr, k_no_display, input_kind::uinput,
     ":: input through uinput: Wayland session and /dev/uinput is writable\n"},
    {nullptr, "wayland", nullptr, uinput_access::missing, nullptr, nullptr, input_kind::x11,
     "!! input through X11, which reaches only the X programs of XWayland: /dev/uinput is "
     "missing (load the module: modprobe uinput)\n"},
    {nullptr, "wayland", "wayland-1", uinput_access::not_writable, nullptr, nullptr,
     input_kind::x11,
     "!! input through X11, which reaches only the X programs of XWayland: /dev/uinput is not "
     "writable (run as root, or give your group access with the udev rule in the README)\n"},
    {nullptr, "wayland", nullptr, uinput_access::writable, k_no_device, nullptr, input_kind::x11,
     "!! input through X11, which reaches only the X programs of XWayland: cannot create the "
     "uinput device: No such device\n"},
    {nullptr, nullptr, "wayland-0", uinput_access::missing, nullptr, k_no_display, input_kind::none,
     "!! no input backend: /dev/uinput is missing (load the module: modprobe uinput), and "
     "cannot open the X display; input goes nowhere\n"},
    {nullptr, "x11", nullptr, uinput_access::writable, nullptr, nullptr, input_kind::x11,
     ":: input through X11: no Wayland session, and the X display opened\n"},
    {nullptr, "tty", "", uinput_access::writable, nullptr, k_no_display, input_kind::none,
     "!! no input backend: cannot open the X display; input goes nowhere\n"},
    // Asked for by name.
    {"uinput", nullptr, nullptr, uinput_access::writable, nullptr, nullptr, input_kind::uinput,
     ":: input through uinput: KINETROPE_INPUT is uinput\n"},
    {"uinput", "wayland", nullptr, uinput_access::missing, nullptr, nullptr, input_kind::none,
     "!! no input backend: /dev/uinput is missing (load the module: modprobe uinput); input "
     "goes nowhere\n"},
    {"uinput", "wayland", nullptr, uinput_access::not_writable, nullptr, nullptr, input_kind::none,
     "!! no input backend: /dev/uinput is not writable (run as root, or give your group access "
     "with the udev rule in the README); input goes nowhere\n"},
    {"uinput", nullptr, nullptr, uinput_access::writable, k_no_device, nullptr, input_kind::none,
     "!! no input backend: cannot create the uinput device: No such device; input goes "
     "nowhere\n"},
    {"x11", "wayland", nullptr, uinput_access::writable, nullptr, nullptr, input_kind::x11,
     ":: input through X11: KINETROPE_INPUT is x11\n"},
    {"x11", nullptr, nullptr, uinput_access::writable, nullptr, k_no_display, input_kind::none,
     "!! no input backend: cannot open the X display; input goes nowhere\n"},
    {"none", "wayland", nullptr, uinput_access::writable, nullptr, nullptr, input_kind::none,
     "!! no input backend: KINETROPE_INPUT is none; input goes nowhere\n"},
    {"recorder", "wayland", nullptr, uinput_access::writable, nullptr, nullptr,
     input_kind::recorder, ""},
    {"mouse", "wayland", nullptr, uinput_access::writable, nullptr, nullptr, input_kind::uinput,
     "!! KINETROPE_INPUT=mouse is not uinput, x11, recorder or none\n"
     ":: input through uinput: Wayland session and /dev/uinput is writable\n"},
};

std::string describe(const choice_case& c) {
    auto text = [](const char* value) {
        std::string shown = value != nullptr ? value : "(unset)";
        return "[" + shown + "]";
    };
    return "KINETROPE_INPUT " + text(c.requested) + ", XDG_SESSION_TYPE " + text(c.session_type) +
           ", WAYLAND_DISPLAY " + text(c.wayland_display) + ", /dev/uinput " +
           std::to_string(static_cast<int>(c.uinput)) + ", uinput fails " + text(c.uinput_fails) +
           ", X11 fails " + text(c.x11_fails);
}

TEST(backend_choice, from_the_environment) {
    for (const choice_case& c : k_cases) {
        win::input_environment environment;
        environment.requested = c.requested;
        environment.session_type = c.session_type;
        environment.wayland_display = c.wayland_display;
        environment.record_path = "/dev/null";
        environment.uinput = c.uinput;
        int uinput_tries = 0;
        int x11_tries = 0;
        auto opener = [](const char* fails, int* tries) {
            return [fails, tries](std::string* why_not) -> std::unique_ptr<win::input_backend> {
                ++*tries;
                if (fails == nullptr)
                    return opened(why_not);
                *why_not = fails;
                return nullptr;
            };
        };
        win::input_choice choice = win::choose_input_backend(
            environment, opener(c.uinput_fails, &uinput_tries), opener(c.x11_fails, &x11_tries));
        EXPECT_EQ(choice.kind, c.expected) << describe(c);
        EXPECT_EQ(choice.lines, c.expected_lines) << describe(c);
        EXPECT_NE(choice.backend, nullptr) << describe(c);
        // Only a backend that may be chosen is opened: a device is not made to be thrown away.
        EXPECT_LE(uinput_tries, 1) << describe(c);
        if (c.expected == input_kind::uinput) {
            EXPECT_EQ(x11_tries, 0) << describe(c);
        }
        if (c.uinput != uinput_access::writable) {
            EXPECT_EQ(uinput_tries, 0) << describe(c);
        }
    }
}

} // namespace
