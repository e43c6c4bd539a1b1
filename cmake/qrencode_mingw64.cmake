# libqrencode for the Windows build: a static library cross-built from Debian's source package once
# per machine and version (see qrencode_mingw64.sh), unless QRENCODE_ROOT_DIR names another build.
include(${CMAKE_CURRENT_LIST_DIR}/cross_built_library.cmake)
kt_cross_built_library(libqrencode QRENCODE_ROOT_DIR qrencode_mingw64.sh lib/libqrencode.a)

add_library(qrencode STATIC IMPORTED)
set_target_properties(qrencode PROPERTIES
    IMPORTED_LOCATION "${QRENCODE_ROOT_DIR}/lib/libqrencode.a"
    INTERFACE_INCLUDE_DIRECTORIES "${QRENCODE_ROOT_DIR}/include")
