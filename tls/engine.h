// Small pieces shared by the TLS paths of the stream.
#pragma once

#include <climits>
#include <cstdint>
#include <openssl/err.h>
#include <openssl/ssl.h>

// The library's verdict on a call that returned result. The thread's error queue is emptied
// afterwards: an entry left there would be read as the cause of the next failure on this thread,
// which may belong to another connection.
inline int tls_error_of(SSL* held, int result) {
    int error = SSL_get_error(held, result);
    ERR_clear_error();
    return error;
}

// Socket and library calls take 32-bit counts.
inline int call_count(uint64_t size) {
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}
