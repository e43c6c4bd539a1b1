// Loading libwayland-client for the screen layout.
#include "platform/posix/wayland_library.h"

namespace win {

namespace {

bool load_wayland(wayland_functions& table, std::string* why_not) {
    return take_functions("libwayland-client.so.0", why_not, [&](shared_library& library) {
        KT_WAYLAND_DISPLAY_FUNCTIONS(KT_TAKE_FUNCTION)
        KT_WAYLAND_PROXY_FUNCTIONS(KT_TAKE_FUNCTION)
    });
}

} // namespace

const wayland_functions* wayland_library(std::string* why_not) {
    return load_once<wayland_functions, load_wayland>(why_not);
}

} // namespace win
