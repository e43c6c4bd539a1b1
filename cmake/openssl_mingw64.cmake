# OpenSSL for the Windows build: static libraries cross-built from Debian's source package once per
# machine and version (see openssl_mingw64.sh), unless OPENSSL_ROOT_DIR names another build.
include(${CMAKE_CURRENT_LIST_DIR}/cross_built_library.cmake)
kt_cross_built_library(OpenSSL OPENSSL_ROOT_DIR openssl_mingw64.sh lib/libssl.a)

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
