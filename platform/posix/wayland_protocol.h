// The requests and listeners of the Wayland core and xdg-output protocols. Their headers are
// generated as inline functions that call libwayland-client's proxy functions by name; here
// those names lead to the loaded library's functions instead, so that nothing links the library.
// The interfaces the requests name are this program's own, generated from the protocols' XML
// beside their headers. A request may be made only once wayland_library() has given the functions.
#pragma once

#include "platform/posix/wayland_library.h"

#define wl_proxy_add_listener (::win::wayland_library(nullptr)->wl_proxy_add_listener)
#define wl_proxy_destroy (::win::wayland_library(nullptr)->wl_proxy_destroy)
#define wl_proxy_get_user_data (::win::wayland_library(nullptr)->wl_proxy_get_user_data)
#define wl_proxy_get_version (::win::wayland_library(nullptr)->wl_proxy_get_version)
#define wl_proxy_marshal_flags (::win::wayland_library(nullptr)->wl_proxy_marshal_flags)
#define wl_proxy_set_user_data (::win::wayland_library(nullptr)->wl_proxy_set_user_data)

#include <wayland-client-protocol.h>
#include <xdg-output-unstable-v1-client-protocol.h>
