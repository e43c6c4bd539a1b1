# OpenSSL for the Windows build: static libraries cross-built from Debian's source package once per
# machine and version (see openssl_mingw64.sh), unless OPENSSL_ROOT_DIR names another build.
if(NOT OPENSSL_ROOT_DIR)
    execute_process(COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/openssl_mingw64.sh
        OUTPUT_VARIABLE kt_openssl_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE kt_openssl_result)
    if(NOT kt_openssl_result EQUAL 0 OR NOT EXISTS "${kt_openssl_prefix}/lib/libssl.a")
        message(FATAL_ERROR "OpenSSL for MinGW-w64 could not be built (cmake/openssl_mingw64.sh)")
    endif()
    set(OPENSSL_ROOT_DIR "${kt_openssl_prefix}" CACHE PATH "OpenSSL built for MinGW-w64")
endif()
message(STATUS "OpenSSL for MinGW-w64: ${OPENSSL_ROOT_DIR}")

# The libraries sit outside the cross compiler's root: named directly, not searched for.
add_library(OpenSSL::Crypto STATIC IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES
    IMPORTED_LOCATION "${OPENSSL_ROOT_DIR}/lib/libcrypto.a"
    INTERFACE_INCLUDE_DIRECTORIES "${OPENSSL_ROOT_DIR}/include"
    INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;user32;advapi32")
add_library(OpenSSL::SSL STATIC IMPORTED)
set_target_properties(OpenSSL::SSL PROPERTIES
    IMPORTED_LOCATION "${OPENSSL_ROOT_DIR}/lib/libssl.a"
    INTERFACE_INCLUDE_DIRECTORIES "${OPENSSL_ROOT_DIR}/include"
    INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)
