// The libwayland-client functions the screen layout of the uinput backend needs, loaded when a
// compositor is first looked for.
#pragma once

#include "platform/posix/shared_library.h"

#include <string>
#include <wayland-client-core.h>

#define KT_WAYLAND_DISPLAY_FUNCTIONS(F)                                                            \
    F(wl_display_cancel_read)                                                                      \
    F(wl_display_connect)                                                                          \
    F(wl_display_disconnect)                                                                       \
    F(wl_display_dispatch_pending)                                                                 \
    F(wl_display_flush)                                                                            \
    F(wl_display_get_fd)                                                                           \
    F(wl_display_prepare_read)                                                                     \
    F(wl_display_read_events)

// What the protocol headers' requests and listeners call.
#define KT_WAYLAND_PROXY_FUNCTIONS(F)                                                              \
    F(wl_proxy_add_listener)                                                                       \
    F(wl_proxy_destroy)                                                                            \
    F(wl_proxy_get_user_data)                                                                      \
    F(wl_proxy_get_version)                                                                        \
    F(wl_proxy_marshal_flags)                                                                      \
    F(wl_proxy_set_user_data)

namespace win {

struct wayland_functions {
    KT_WAYLAND_DISPLAY_FUNCTIONS(KT_FUNCTION_MEMBER)
    KT_WAYLAND_PROXY_FUNCTIONS(KT_FUNCTION_MEMBER)
};

// Null, with the reason, when libwayland-client or one of its functions is missing.
const wayland_functions* wayland_library(std::string* why_not);

} // namespace win
