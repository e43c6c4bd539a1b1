// Loading the X11 backend's libraries: all four or the backend is unavailable.
#include "platform/posix/x11_library.h"

namespace win {

namespace {

bool load_x11(x11_functions& table, std::string* why_not) {
    return take_functions("libX11.so.6", why_not,
                          [&](shared_library& library) { KT_XLIB_FUNCTIONS(KT_TAKE_FUNCTION) }) &&
           take_functions("libXtst.so.6", why_not,
                          [&](shared_library& library) { KT_XTEST_FUNCTIONS(KT_TAKE_FUNCTION) }) &&
           take_functions("libXrandr.so.2", why_not,
                          [&](shared_library& library) { KT_XRANDR_FUNCTIONS(KT_TAKE_FUNCTION) }) &&
           take_functions("libXRes.so.1", why_not,
                          [&](shared_library& library) { KT_XRES_FUNCTIONS(KT_TAKE_FUNCTION) });
}

} // namespace

const x11_functions* x11_library(std::string* why_not) {
    return load_once<x11_functions, load_x11>(why_not);
}

} // namespace win
