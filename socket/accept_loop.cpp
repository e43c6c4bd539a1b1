#include "handheld/access_key.h"
#include "handheld/admission.h"
#include "handheld/request.h"
#include "platform/clock.h"
#include "platform/print.h"
#include "socket/accept_trouble.h"
#include "socket/page_request.h"
#include "socket/peer_text.h"
#include "socket/service.h"
#include "socket/warden_bell.h"
#include "ws/opening_request.h"

#include <cstring>

namespace {

// Enough of the first bytes to tell a TLS ClientHello from a plain request: the record header
// and the handshake type. Every plain request is longer.
constexpr uint64_t k_first_bytes = 6;
constexpr uint64_t k_min_receive = 256;
constexpr int64_t k_response_size = 2048;

bool is_client_hello(const uint8_t* first, uint64_t n) {
    return n >= k_first_bytes && first[0] == 0x16 && first[5] == 1;
}

void print_failed_read(const ws_t& ws, read_result why) {
    if (!ws.print_texts)
        return;
    if (why == read_result::failed)
        win::nprint(win::std_stream::out, "[%i] tls.recv(pRAM, size)\n", win::WSAGetLastError());
    else if (why == read_result::closed)
        win::nprint(win::std_stream::out, "\n[connection closed]");
}

// Reads the opening request behind the `have` bytes already held and answers it: a page request
// or a refused upgrade with its HTTP answer, an admitted upgrade with the handshake. True when
// the connection is upgraded; `have` and `length` then tell the bytes read and the request's
// length.
bool answer_upgrade(slot_t& slot, uint64_t& have, uint64_t& length) {
    ws_t& ws = slot.ws;
    ws.frame_incomplete = false;
    ws.frame_follows = false;
    ws.message_open = false;
    char response[k_response_size] = {};

    // One byte of the buffer stays free, as it does for the frames that follow.
    read_result why = read_opening_request(ws.tls, slot.recv_buf, slot.recv_size - 1, have, length);
    // The request is the last the client said until its first frame; taken before the answer
    // leaves, so that clients served one after another are heard in that order.
    slot.heard_at = win::GetTickCount64();
    if (why == read_result::closed || why == read_result::failed) {
        print_failed_read(ws, why);
        return false;
    }
    auto* request = reinterpret_cast<char*>(slot.recv_buf);
    if (why == read_result::too_long) {
        serve_page_request(slot, std::string_view(request, have), false);
        return false;
    }
    std::string_view text(request, length);
    if (!is_upgrade_request(text)) {
        serve_page_request(slot, text, true);
        return false;
    }
    admission_verdict verdict = admit_upgrade(admission, text);
    if (verdict != admission_verdict::admitted) {
        refuse_upgrade(slot, verdict, text);
        return false;
    }
    // The request is shown, and the key must not be: the handshake never reads the request line.
    mask_access_keys(request, length);
    if (ws.print_texts)
        print_peer_text(win::std_stream::out, request, length);
    int64_t m = ws.upgrade(request, static_cast<int64_t>(length), response);
    if (m == handshake_result::refused || m == handshake_result::unwritable) {
        win::nprint(win::std_stream::out,
                    "\n\tInvalid or unsupported WebSocket handshake from the client!\n");
        return false;
    }
    if (ws.print_texts) {
        if (ws.version.load() < 13)
            win::nprint(win::std_stream::out, "\n\n");
        print_peer_text(win::std_stream::out, response, static_cast<uint64_t>(m));
        if (ws.version.load() < 13)
            win::nprint(win::std_stream::out, "\n\n");
    }
    if (ws.tls.send(response, static_cast<uint64_t>(m)) == -1) {
        win::nprint(win::std_stream::out, "[%i] tls.send(c_header_server, c_header_server_size)\n",
                    win::WSAGetLastError());
        return false;
    }
    return true;
}

void serve(slot_t& slot, int32_t accepted_active, uint64_t first_frame_bytes) {
    ws_t& ws = slot.ws;
    ws.op = 1;
    ws.utf8_need = 3;
    ws.utf8_fresh = 1;
    ws.connected = true;
    if (slot.log_connections && active.load() == accepted_active)
        win::wprint(win::std_stream::out, L"%s\n", ws.tls.ssl.load() != nullptr ? L"WSS" : L"WS");
    // The receive buffer keeps the size it was given at the listener: a buffer smaller than one
    // segment closes the TCP window, and a burst of commands then waits for the persist timer
    // (1.7 s for 16 KB); TCP_NODELAY is what keeps small messages from waiting.
    win::SOCKET so = ws.tls.sock.load();
    int keepalive = 1;
    win::setsockopt(so, win::opt::sol_socket, win::opt::so_keepalive, &keepalive, sizeof keepalive);
    slot.opened_at = 0;
    slot.upgraded = 1;
    // The warden may judge the client by its silence from now on.
    warden_bell::ring();
    if (slot.ev_w.is_valid())
        slot.ev_w.set();
    receive_loop(slot, first_frame_bytes);
}

// Everything from the first byte to the upgraded connection: TLS when the client opens with a
// ClientHello and a certificate is loaded, then the upgrade request and its answer.
void open_connection(slot_t& slot, int32_t accepted_active) {
    stream_t& tls = slot.ws.tls;
    slot.ws.send_buf = slot.send_buf;
    slot.ws.send_size = slot.recv_size;
    if (slot.recv_buf == nullptr || slot.recv_size < k_min_receive)
        return;
    uint64_t have = 0;
    read_result why = read_at_least(tls, slot.recv_buf, slot.recv_size - 1, have, k_first_bytes);
    if (why != read_result::complete)
        return;
    if (is_client_hello(slot.recv_buf, have)) {
        if (!tls_enabled.load() || tls.open_server(slot.recv_buf, static_cast<int>(have)) != 0)
            return;
        have = 0;
    }
    uint64_t length = 0;
    if (!answer_upgrade(slot, have, length))
        return;
    // Bytes that came behind the request are the first frame bytes: they go where the frames of
    // every later read start.
    uint64_t following = have - length;
    if (following > 0)
        std::memmove(slot.recv_buf, slot.recv_buf + length, following);
    serve(slot, accepted_active, following);
}

} // namespace

int accept_loop(slot_t& slot) {
    win::DWORD backoff_ms = 0;
    for (;;) {
        win::sockaddr_in_t addr_listen{};
        int addr_listen_size = sizeof addr_listen;
        win::SOCKET s = win::accept(listen_sock.load(), &addr_listen, &addr_listen_size);
        if (s == win::INVALID_SOCKET) {
            int error = win::WSAGetLastError();
            if (error == win::WSAECONNRESET)
                continue;
            if (!listener_closed(error)) {
                report_accept_trouble(slot, error, &addr_listen, addr_listen_size);
                backoff_ms = next_accept_backoff(backoff_ms);
                win::Sleep(backoff_ms);
                continue;
            }
            return end_accepting(slot, error, &addr_listen, addr_listen_size);
        }
        report_accept_recovery(slot, backoff_ms != 0);
        backoff_ms = 0;

        uint64_t accepted_at = win::GetTickCount64();
        int32_t n = active.fetch_add(1) + 1;
        slot.working = 1;
        if (slot.log_connections) {
            auto* octet = reinterpret_cast<const uint8_t*>(&addr_listen.sin_addr);
            win::wprint(win::std_stream::out,
                        L"\r:: SYN from %u.%u.%u.%u:%u  :: server_%02u.working  active %02u/%02u  "
                        L"so %i  ",
                        octet[0], octet[1], octet[2], octet[3], win::ntohs(addr_listen.sin_port),
                        slot.id, n, service_connections, static_cast<int>(s));
            if (slot.ws.print_texts)
                win::wprint(win::std_stream::out, L"\n");
        }
        keepalive_options(s);
        deadline_options(s);
        stream_t& tls = slot.ws.tls;
        tls.last_sock = s;
        tls.sock = s;
        // Set once the socket is there to cut, and cleared before it goes: a judged opening
        // always has a connection to end.
        slot.opened_at = accepted_at;
        warden_bell::ring();
        open_connection(slot, n);

        slot.opened_at = 0;
        // The writer must see the connection gone before its socket is, and must be out of any
        // send it began for this connection before the next one is set up.
        slot.ws.connected = false;
        tls.close();
        if (slot.ws.ev_send.wait() == 0)
            slot.ws.ev_send.set();
        slot.free_heard_at = 0;
        slot.upgraded = 0;
        slot.working = 0;
        warden_bell::ring();
        n = active.fetch_sub(1) - 1;
        if (slot.log_connections)
            win::wprint(win::std_stream::out, L":: server_%02u.fin  active %02u/%02u  so %i\n",
                        slot.id, n, service_connections, static_cast<int>(s));
    }
}
