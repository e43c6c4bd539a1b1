# libevdev and libwayland-client for kt_platform, with the client code of the xdg-output protocol
# generated from Debian's wayland-protocols.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KT_UINPUT REQUIRED IMPORTED_TARGET libevdev wayland-client)
pkg_get_variable(KT_WAYLAND_PROTOCOLS wayland-protocols pkgdatadir)
find_program(KT_WAYLAND_SCANNER wayland-scanner REQUIRED)

set(kt_xdg_output_xml ${KT_WAYLAND_PROTOCOLS}/unstable/xdg-output/xdg-output-unstable-v1.xml)
set(kt_protocol_dir ${CMAKE_CURRENT_BINARY_DIR}/protocols)
add_custom_command(
    OUTPUT ${kt_protocol_dir}/xdg-output-unstable-v1-client-protocol.h
           ${kt_protocol_dir}/xdg-output-unstable-v1-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kt_protocol_dir}
    COMMAND ${KT_WAYLAND_SCANNER} client-header ${kt_xdg_output_xml}
            ${kt_protocol_dir}/xdg-output-unstable-v1-client-protocol.h
    COMMAND ${KT_WAYLAND_SCANNER} private-code ${kt_xdg_output_xml}
            ${kt_protocol_dir}/xdg-output-unstable-v1-protocol.c
    DEPENDS ${kt_xdg_output_xml})
target_sources(kt_platform PRIVATE ${kt_protocol_dir}/xdg-output-unstable-v1-client-protocol.h
                                   ${kt_protocol_dir}/xdg-output-unstable-v1-protocol.c)
target_include_directories(kt_platform PRIVATE ${kt_protocol_dir})
target_link_libraries(kt_platform PUBLIC PkgConfig::KT_UINPUT)
