#include "platform/print.h"
#include "tls/engine.h"
#include "tls/stream.h"

#include <algorithm>
#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/ssl.h>

namespace {

// The most application data encrypted in one go.
constexpr uint64_t piece_limit = 0x30000;

} // namespace

int64_t stream_t::send_tls(const uint8_t* data, uint64_t size) {
    send_turn.wait();
    take_lock();
    SSL* held = take_reference();
    if (held == nullptr) {
        give_lock();
        send_turn.set();
        tls_error = -1;
        return -1;
    }
    const uint8_t* next = data;
    uint64_t left = size;
    int64_t result = static_cast<int64_t>(size);
    bool sending = true;
    while (sending) {
        int n = ssl.load() != nullptr
                    ? SSL_write(held, next, call_count(std::min(left, piece_limit)))
                    : -1;
        if (n <= 0) {
            tls_error = ssl.load() != nullptr ? tls_error_of(held, n) : -1;
            result = n;
            break;
        }
        next += n;
        left -= static_cast<uint64_t>(n);

        BIO* output = SSL_get_wbio(held);
        BUF_MEM* queued = nullptr;
        if (ssl.load() != nullptr)
            BIO_get_mem_ptr(output, &queued);
        if (queued == nullptr) {
            tls_error = ssl.load() != nullptr ? tls_error_of(held, n) : -1;
            win::nprint(win::std_stream::out, "tls.send::tls_bio_get_mem_ptr  %i  so %i %i\n",
                        tls_error.load(), static_cast<int>(last_sock.load()),
                        static_cast<int>(sock.load()));
            result = n;
            break;
        }
        // Everything queued leaves now. The buffer on the socket is first taken out of wbio and
        // the spare put in its place, so that what the reader's engine appends meanwhile (an
        // alert, a key update) can never move the bytes being sent.
        while (queued->length > 0) {
            auto* spare = static_cast<BUF_MEM*>(SSL_get_app_data(held));
            BIO_set_shutdown(output, BIO_NOCLOSE);
            BIO_set_mem_buf(output, spare, BIO_CLOSE);
            SSL_set_app_data(held, queued);
            give_lock();
            int sent = send_whole(queued->data, call_count(queued->length), held);
            take_lock();
            queued->length = 0;
            if (sent <= 0) {
                tls_error = 0;
                result = sent;
                sending = false;
                break;
            }
            if (ssl.load() == nullptr) {
                // Closed meanwhile: nothing more can be encrypted, what was asked for is out.
                if (left > 0) {
                    tls_error = -1;
                    result = -1;
                }
                sending = false;
                break;
            }
            queued = nullptr;
            BIO_get_mem_ptr(output, &queued);
            // Output the reader's engine appended meanwhile leaves in front of the next piece.
            if (queued == nullptr || left > 0)
                break;
        }
        if (left == 0)
            break;
    }
    give_lock();
    drop_reference(held);
    send_turn.set();
    return result;
}
