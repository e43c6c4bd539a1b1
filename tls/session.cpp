#include "platform/print.h"
#include "tls/engine.h"
#include "tls/stream.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/ssl.h>
#include <thread>

int stream_t::open_server(const uint8_t* first, int first_size) {
    // The connection before must have been closed first: its object would be lost here.
    if (ssl.load() != nullptr)
        return -1;
    // The count belongs to one object at a time: a send of the previous connection that still
    // holds its object must let it go before a new object is counted here.
    while (refs.load() != 0)
        std::this_thread::yield();
    SSL* created = ssl_ctx_server != nullptr ? SSL_new(ssl_ctx_server) : nullptr;
    if (created == nullptr) {
        ERR_clear_error();
        return -1;
    }
    BIO* input = BIO_new(BIO_s_mem());
    BIO* output = input != nullptr ? BIO_new(BIO_s_mem()) : nullptr;
    // The second write buffer: a send takes the filled one out of wbio while it is on the
    // socket and leaves this one for the reader's engine to append to meanwhile.
    BUF_MEM* spare = output != nullptr ? BUF_MEM_new() : nullptr;
    if (spare == nullptr) {
        BIO_free(output);
        BIO_free(input);
        SSL_free(created);
        ERR_clear_error();
        return -1;
    }
    SSL_set_bio(created, input, output);
    SSL_set_app_data(created, spare);
    take_lock();
    rbio = input;
    wbio = output;
    ssl = created;
    refs.exchange(1);
    give_lock();
    sock_error = 0;
    send_error = 0;
    tls_error = 0;
    return handshake(first, first_size);
}

int stream_t::handshake(const uint8_t* first, int first_size) {
    tls_error = -1;
    if (ssl.load() == nullptr)
        return -1;
    take_lock();
    SSL* held = take_reference();
    give_lock();
    if (held == nullptr)
        return -1;
    int accepted = 0;
    if (p_recv == nullptr || p_recv_size == 0) {
        win::nprint(win::std_stream::out, "p_recv or p_recv_size not set\n");
    } else {
        char* piece = reinterpret_cast<char*>(p_recv);
        int piece_size = call_count(p_recv_size);
        while (ssl.load() != nullptr && !SSL_is_init_finished(held)) {
            // The bytes read before the session began go in first; they may lie in p_recv, so
            // they are taken before anything is read or flushed through it.
            const char* input = piece;
            int got = 0;
            if (first_size > 0) {
                input = reinterpret_cast<const char*>(first);
                got = first_size;
                first_size = 0;
            } else {
                got = receive(piece, piece_size, held);
            }
            if (got <= 0) {
                tls_error = 0;
                break;
            }
            if (ssl.load() == nullptr) {
                tls_error = -1;
                break;
            }
            int written = BIO_write(SSL_get_rbio(held), input, got);
            if (written <= 0) {
                tls_error = tls_error_of(held, written);
                break;
            }
            tls_error = 0;
            accepted = SSL_accept(held);
            if (accepted <= 0)
                tls_error = tls_error_of(held, accepted);
            if (tls_error != SSL_ERROR_NONE && tls_error != SSL_ERROR_WANT_READ)
                break;
            // The whole flight leaves before the next receive, however many pieces it takes.
            bool flushed = true;
            for (;;) {
                if (ssl.load() == nullptr) {
                    flushed = false;
                    break;
                }
                int queued = BIO_read(SSL_get_wbio(held), piece, piece_size);
                if (queued <= 0)
                    break;
                if (send_whole(piece, queued, held) <= 0) {
                    flushed = false;
                    break;
                }
            }
            if (!flushed) {
                tls_error = -1;
                break;
            }
            if (tls_error != SSL_ERROR_WANT_READ)
                break;
        }
    }
    drop_reference(held);
    return accepted == 1 ? 0 : -1;
}
