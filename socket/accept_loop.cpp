#include "platform/print.h"
#include "socket/q_socket.h"

#include <cstring>

namespace {

constexpr int k_tls_peek = 6;
constexpr int k_get_peek = 4;
constexpr uint64_t k_min_receive = 256;
constexpr int64_t k_response_size = 2048;
constexpr int k_receive_buffer_after_handshake = 64;

// Peeks at the first bytes, retrying an interrupted call.
int peek(q_tls_t& tls, char* buffer, int size) {
    for (;;) {
        int n = win::recv(tls.enter_socket(nullptr), buffer, size, win::opt::msg_peek);
        int error = win::WSAGetLastError();
        tls.leave_socket();
        if (n > 0)
            return n;
        tls.so_error = error;
        if (tls.so_error.load() != win::WSAEINTR)
            return n;
        win::WSASetLastError(0);
    }
}

bool is_client_hello(const char* first, int n) {
    return n == k_tls_peek && static_cast<uint8_t>(first[0]) == 0x16 && first[5] == 1;
}

// Reads the upgrade request and answers it. True when the connection is upgraded.
bool answer_upgrade(task_t& slot) {
    ws_t& ws = slot.ws;
    if (slot.recv_buf == nullptr || slot.recv_size < k_min_receive)
        return false;
    if (ws.tls.ssl.load() == nullptr) {
        char get[k_get_peek];
        if (peek(ws.tls, get, k_get_peek) != k_get_peek || std::memcmp(get, "GET ", 4) != 0)
            return false;
    }
    ws.partial = false;
    ws.more = false;
    ws.continued = false;
    char response[k_response_size] = {};

    int64_t r = ws.tls.recv(slot.recv_buf, slot.recv_size - 1);
    if (r <= 0) {
        if (ws.print_texts) {
            if (r < 0)
                win::nprint(win::std_stream::out, "[%i] tls.recv(pRAM, size)\n",
                            win::WSAGetLastError());
            else
                win::nprint(win::std_stream::out, "\n[connection closed]");
        }
        return false;
    }
    slot.recv_buf[r] = 0;
    auto* request = reinterpret_cast<char*>(slot.recv_buf);
    if (ws.print_texts)
        win::nprint(win::std_stream::out, "%s", request);
    int64_t m = ws.upgrade(request, r, response);
    if (m <= 0) {
        win::nprint(win::std_stream::out,
                    "\n\tInvalid or unsupported WebSocket handshake from the client!\n");
        return false;
    }
    if (ws.print_texts) {
        if (ws.version.load() < 13)
            win::nprint(win::std_stream::out, "\n\n%s\n\n", response);
        else
            win::nprint(win::std_stream::out, "%s", response);
    }
    if (ws.tls.send(response, static_cast<uint64_t>(m)) == -1) {
        win::nprint(win::std_stream::out, "[%i] tls.send(c_header_server, c_header_server_size)\n",
                    win::WSAGetLastError());
        return false;
    }
    return true;
}

void serve(task_t& slot, int32_t accepted_active) {
    ws_t& ws = slot.ws;
    ws.op = 1;
    ws.utf8_need = 3;
    ws.utf8_fresh = 1;
    ws.connected = true;
    if (slot.log_connections && active.load() == accepted_active)
        win::wprint(win::std_stream::out, L"%s\n", ws.tls.ssl.load() != nullptr ? L"WSS" : L"WS");
    win::SOCKET so = ws.tls.so.load();
    int keepalive = 1;
    win::setsockopt(so, win::opt::sol_socket, win::opt::so_keepalive, &keepalive, sizeof keepalive);
    int receive_buffer = k_receive_buffer_after_handshake;
    win::setsockopt(so, win::opt::sol_socket, win::opt::so_rcvbuf, &receive_buffer,
                    sizeof receive_buffer);
    slot.upgraded = 1;
    if (slot.ev_w.is_valid())
        slot.ev_w.set();
    receive_loop(slot);
}

} // namespace

int accept_loop(task_t& slot) {
    for (;;) {
        win::sockaddr_in_t addr_listen{};
        int addr_listen_size = sizeof addr_listen;
        win::SOCKET s = win::accept(so_listen.load(), &addr_listen, &addr_listen_size);
        if (s == win::INVALID_SOCKET) {
            int error = win::WSAGetLastError();
            if (error == win::WSAECONNRESET)
                continue;
            if (error == win::WSAEINTR) {
                win::SOCKET listener = so_listen.exchange(win::INVALID_SOCKET);
                if (listener != win::INVALID_SOCKET) {
                    win::shutdown(listener, win::opt::sd_both);
                    win::closesocket(listener);
                }
            }
            if (listener_down.test_and_set())
                return -1;
            slot.armed = 0;
            win::SOCKET listener = so_listen.load();
            if (listener != win::INVALID_SOCKET) {
                win::wprint(
                    win::std_stream::out,
                    L"!! server %02u  accept(so_listen:%i, (sockaddr *) "
                    L"&addr_listen:%08llx, &addr_listen_size:%u)\n",
                    slot.id, static_cast<int>(listener),
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&addr_listen)),
                    static_cast<unsigned>(addr_listen_size));
                win::print_error_line(win::std_stream::out, nullptr,
                                      static_cast<win::DWORD>(error));
            }
            return -1;
        }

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
        q_tls_t& tls = slot.ws.tls;
        tls.so_last = s;
        tls.so = s;

        char first[k_tls_peek];
        int peeked = peek(tls, first, k_tls_peek);
        bool refused = false;
        if (is_client_hello(first, peeked)) {
            tls.so_last = s;
            tls.so = s;
            refused = !tls_enabled.load() || tls.open_server() != 0;
        }
        if (!refused) {
            slot.ws.send_buf = slot.send_buf;
            slot.ws.send_size = slot.recv_size;
            if (answer_upgrade(slot))
                serve(slot, n);
        }

        // The writer must see the connection gone before its socket is, and must be out of any
        // send it began for this connection before the next one is set up.
        slot.ws.connected = false;
        tls.close();
        if (slot.ws.ev_send.wait() == 0)
            slot.ws.ev_send.set();
        slot.upgraded = 0;
        slot.working = 0;
        n = active.fetch_sub(1) - 1;
        if (slot.log_connections)
            win::wprint(win::std_stream::out, L":: server_%02u.fin  active %02u/%02u  so %i\n",
                        slot.id, n, service_connections, static_cast<int>(s));
    }
}
