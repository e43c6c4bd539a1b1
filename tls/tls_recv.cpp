#include "platform/winsock.h"
#include "tls/engine.h"
#include "tls/stream.h"

#include <algorithm>
#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/ssl.h>

namespace {

// A whole record of the largest size plus room to spare: the read BIO's buffer is grown to this
// once and then received into directly.
constexpr uint64_t record_room = 0x4400;

} // namespace

int64_t stream_t::recv_tls(uint8_t* buffer, uint64_t size) {
    take_lock();
    SSL* held = take_reference();
    if (held == nullptr) {
        give_lock();
        tls_error = -1;
        return -1;
    }
    uint8_t* at = buffer;
    uint64_t room = size;
    int64_t result = 0;
    // With nothing held in the engine or in its input, a read could only ask for more; the first
    // one of a call is then left out.
    bool engine_empty = SSL_has_pending(held) == 0 && BIO_ctrl_pending(SSL_get_rbio(held)) == 0;
    for (;;) {
        int n = !engine_empty && ssl.load() != nullptr ? SSL_read(held, at, call_count(room)) : -1;
        if (n > 0) {
            at += n;
            room -= static_cast<uint64_t>(n);
            if (room > 0)
                continue;
            result = at - buffer;
            break;
        }
        if (at > buffer) {
            result = at - buffer;
            break;
        }
        if (ssl.load() == nullptr) {
            tls_error = -1;
            result = n;
            break;
        }
        tls_error = engine_empty ? SSL_ERROR_WANT_READ : tls_error_of(held, n);
        engine_empty = false;
        if (tls_error != SSL_ERROR_WANT_READ) {
            result = n;
            break;
        }

        // The engine needs input. It lands straight behind the unread bytes in the read BIO's
        // own buffer when that buffer has room; otherwise in the caller's buffer, then copied in.
        BIO* input = SSL_get_rbio(held);
        BUF_MEM* held_input = nullptr;
        BIO_get_mem_ptr(input, &held_input);
        uint64_t wanted = std::max(room, record_room);
        if (held_input != nullptr && held_input->max < wanted) {
            size_t length = held_input->length;
            if (BUF_MEM_grow(held_input, wanted) != 0)
                held_input->length = length;
            else
                ERR_clear_error();
        }
        bool into_input = held_input != nullptr && held_input->max >= wanted &&
                          held_input->max > held_input->length;
        char* target =
            into_input ? held_input->data + held_input->length : reinterpret_cast<char*>(at);
        int target_size =
            into_input ? call_count(held_input->max - held_input->length) : call_count(room);
        give_lock();
        int got = receive(target, target_size, held);
        if (got <= 0) {
            tls_error = 0;
            drop_reference(held);
            return got;
        }
        take_lock();
        if (ssl.load() == nullptr)
            continue; // the next read reports the closed stream
        if (into_input) {
            held_input->length += static_cast<size_t>(got);
            BIO_set_shutdown(input, BIO_NOCLOSE);
            BIO_set_mem_buf(input, held_input, BIO_CLOSE);
            continue;
        }
        int written = BIO_write(input, target, got);
        if (written > 0)
            continue;
        tls_error = tls_error_of(held, written);
        result = n;
        break;
    }
    give_lock();
    drop_reference(held);
    // A failure inside the engine made no socket call: no socket error may be read into it.
    if (result <= 0)
        win::WSASetLastError(0);
    return result;
}
