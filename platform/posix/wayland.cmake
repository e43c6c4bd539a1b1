# The headers of libevdev and libwayland-client for kt_platform, with the client code of the
# Wayland core and xdg-output protocols generated from Debian's XML: the core's interfaces are
# the program's own, since the library that also defines them is loaded only when needed.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KT_UINPUT REQUIRED libevdev wayland-client)
pkg_get_variable(KT_WAYLAND_PROTOCOLS wayland-protocols pkgdatadir)
pkg_get_variable(KT_WAYLAND_CORE wayland-scanner pkgdatadir)
find_program(KT_WAYLAND_SCANNER wayland-scanner REQUIRED)

set(kt_protocol_dir ${CMAKE_CURRENT_BINARY_DIR}/protocols)
set(kt_wayland_xml ${KT_WAYLAND_CORE}/wayland.xml)
set(kt_xdg_output_xml ${KT_WAYLAND_PROTOCOLS}/unstable/xdg-output/xdg-output-unstable-v1.xml)
add_custom_command(
    OUTPUT ${kt_protocol_dir}/wayland-protocol.c
           ${kt_protocol_dir}/xdg-output-unstable-v1-client-protocol.h
           ${kt_protocol_dir}/xdg-output-unstable-v1-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kt_protocol_dir}
    COMMAND ${KT_WAYLAND_SCANNER} private-code ${kt_wayland_xml}
            ${kt_protocol_dir}/wayland-protocol.c
    COMMAND ${KT_WAYLAND_SCANNER} client-header ${kt_xdg_output_xml}
            ${kt_protocol_dir}/xdg-output-unstable-v1-client-protocol.h
    COMMAND ${KT_WAYLAND_SCANNER} private-code ${kt_xdg_output_xml}
            ${kt_protocol_dir}/xdg-output-unstable-v1-protocol.c
    DEPENDS ${kt_wayland_xml} ${kt_xdg_output_xml})
target_sources(kt_platform PRIVATE ${kt_protocol_dir}/wayland-protocol.c
                                   ${kt_protocol_dir}/xdg-output-unstable-v1-client-protocol.h
                                   ${kt_protocol_dir}/xdg-output-unstable-v1-protocol.c)
target_include_directories(kt_platform PRIVATE ${kt_protocol_dir} ${KT_UINPUT_INCLUDE_DIRS})
