# libqrencode for the Windows build: a static library cross-built from Debian's source package once
# per machine and version (see qrencode_mingw64.sh), unless QRENCODE_ROOT_DIR names another build.
if(NOT QRENCODE_ROOT_DIR)
    execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/qrencode_mingw64.sh
        OUTPUT_VARIABLE kt_qrencode_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE kt_qrencode_result)
    if(NOT kt_qrencode_result EQUAL 0 OR NOT EXISTS "${kt_qrencode_prefix}/lib/libqrencode.a")
        message(FATAL_ERROR "libqrencode for MinGW-w64 could not be built (cmake/qrencode_mingw64.sh)")
    endif()
    set(QRENCODE_ROOT_DIR "${kt_qrencode_prefix}" CACHE PATH "libqrencode built for MinGW-w64")
endif()
message(STATUS "libqrencode for MinGW-w64: ${QRENCODE_ROOT_DIR}")

add_library(qrencode STATIC IMPORTED)
set_target_properties(qrencode PROPERTIES
    IMPORTED_LOCATION "${QRENCODE_ROOT_DIR}/lib/libqrencode.a"
    INTERFACE_INCLUDE_DIRECTORIES "${QRENCODE_ROOT_DIR}/include")
