#include "tls/stream.h"

#include <openssl/buffer.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

SSL* stream_t::take_reference() {
    SSL* held = ssl.load();
    if (held == nullptr)
        return nullptr;
    if (refs.fetch_add(1) <= 0) {
        refs.fetch_sub(1);
        return nullptr;
    }
    return held;
}

void stream_t::drop_reference(SSL* held) {
    if (refs.fetch_sub(1) != 1)
        return;
    auto* spare = static_cast<BUF_MEM*>(SSL_get_app_data(held));
    // The close alert this queues is freed unsent with the BIOs: the socket is already gone.
    SSL_shutdown(held);
    SSL_free(held);
    BUF_MEM_free(spare);
    // A shutdown in the middle of a handshake leaves an error behind; later calls on this
    // thread must not mistake it for theirs.
    ERR_clear_error();
}
