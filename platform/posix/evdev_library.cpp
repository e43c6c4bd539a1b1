// Loading libevdev for the uinput backend.
#include "platform/posix/evdev_library.h"

namespace win {

namespace {

bool load_evdev(evdev_functions& table, std::string* why_not) {
    return take_functions("libevdev.so.2", why_not,
                          [&](shared_library& library) { KT_EVDEV_FUNCTIONS(KT_TAKE_FUNCTION) });
}

} // namespace

const evdev_functions* evdev_library(std::string* why_not) {
    return load_once<evdev_functions, load_evdev>(why_not);
}

} // namespace win
