// The libevdev functions that make the uinput backend's virtual device, loaded when the device is
// first made.
#pragma once

#include "platform/posix/shared_library.h"

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <string>

#define KT_EVDEV_FUNCTIONS(F)                                                                      \
    F(libevdev_enable_event_code)                                                                  \
    F(libevdev_enable_event_type)                                                                  \
    F(libevdev_free)                                                                               \
    F(libevdev_new)                                                                                \
    F(libevdev_set_id_bustype)                                                                     \
    F(libevdev_set_name)                                                                           \
    F(libevdev_uinput_create_from_device)                                                          \
    F(libevdev_uinput_destroy)                                                                     \
    F(libevdev_uinput_get_devnode)                                                                 \
    F(libevdev_uinput_get_fd)

namespace win {

struct evdev_functions {
    KT_EVDEV_FUNCTIONS(KT_FUNCTION_MEMBER)
};

// Null, with the reason, when libevdev or one of its functions is missing.
const evdev_functions* evdev_library(std::string* why_not);

} // namespace win
