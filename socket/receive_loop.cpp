#include "pen/parse.h"
#include "platform/clock.h"
#include "platform/print.h"
#include "socket/service.h"

#include <cstring>

namespace {

int end_of_read(slot_t& slot, int64_t r) {
    int error = win::WSAGetLastError();
    if (error == 0)
        error = slot.ws.tls.sock_error.load();
    if (r == 0 || !slot.armed.load() || error == win::WSAECONNABORTED ||
        error == win::WSAECONNRESET)
        return 0;
    stream_t& tls = slot.ws.tls;
    if (error != 0) {
        win::wprint(win::std_stream::out, L"\n!! recv(%u)  so %i %i\n", slot.id,
                    static_cast<int>(tls.sock.load()), static_cast<int>(tls.last_sock.load()));
        win::print_error_line(win::std_stream::out, L"", static_cast<win::DWORD>(error));
        return error;
    }
    if (tls.tls_error.load() != 0)
        win::wprint(win::std_stream::out, L"\n!! recv(%u)  TLS error %i  so %i %i\n", slot.id,
                    tls.tls_error.load(), static_cast<int>(tls.sock.load()),
                    static_cast<int>(tls.last_sock.load()));
    return 0;
}

// The reply leaves from the reader when that costs no wait, which spares a thread switch per
// batch; only a reply that would have to wait for the peer, or for another send, wakes the
// writer. Without a writer no reply is sent at all.
void answer_batch(slot_t& slot) {
    if (!slot.ev_w.is_valid())
        return;
    if (!slot.ws.send_msg_at_once(k_ok_reply, sizeof k_ok_reply - 1))
        slot.ev_w.set();
}

} // namespace

int receive_loop(slot_t& slot, uint64_t held) {
    ws_t& ws = slot.ws;
    // Bytes that came with the request are decoded before anything is read.
    bool decode_held = held > 0;
    // A message was run and its batch has not been answered yet; pings and empty messages ask
    // for no answer of their own.
    bool unanswered = false;
    for (;;) {
        int64_t r = 0;
        if (!decode_held) {
            // One byte always stays free: the decoder ends each payload with a NUL behind it.
            uint64_t room = slot.recv_size - 1 - held;
            r = room == 0 ? 0 : ws.tls.recv(slot.recv_buf + held, room);
            if (r <= 0)
                return end_of_read(slot, r);
            slot.heard_at.store(win::GetTickCount64(), std::memory_order_relaxed);
        }
        decode_held = false;
        uint8_t* p = slot.recv_buf;
        int64_t total = static_cast<int64_t>(held) + r;
        for (;;) {
            uint8_t* payload = nullptr;
            int64_t m = ws.decode_frame(p, total, payload);
            if (ws.frame_incomplete) {
                if (p > slot.recv_buf && total != 0)
                    std::memmove(slot.recv_buf, p, static_cast<size_t>(total));
                held = static_cast<uint64_t>(total);
                break;
            }
            // The frame must end within the bytes held. Measured from the frame start, this
            // also lets a draft-76 message that ends exactly at the end of the read through.
            if (m > 0 && (payload - p) + m > total) {
                win::wprint(win::std_stream::out,
                            L"ws.decrypt returned size beyond msg_size_read  2 + %llu > %llu\n",
                            static_cast<unsigned long long>(m),
                            static_cast<unsigned long long>(total));
                ws.tls.abort = 1;
                return 0;
            }
            if (m < 0 || (m == frame_result::refused_opcode && !ws.skip))
                return 0;
            if (!ws.skip) {
                parse_msg(slot.pen, slot.print, slot.print_once, reinterpret_cast<char*>(payload),
                          static_cast<uint64_t>(m));
                unanswered = true;
            }
            if (!ws.frame_follows) {
                if (unanswered)
                    answer_batch(slot);
                unanswered = false;
                held = 0;
                break;
            }
            win::wprint(win::std_stream::out, L"^");
            total -= (payload + m) - p;
            p = payload + m;
        }
    }
}
