/*
 * Owns the listening socket that the reader threads and the warden share, and starts the service.
 * start initializes Winsock and fills the local and remote addresses from cfg. It then creates,
 * tunes, binds and listens on the socket, publishes it in listen_sock, opens the warden bell and
 * starts the warden thread. Last it prints the banner, signals the slots' read events and blocks
 * on the quit event. close_listener takes the listener down and wakes the warden.
 */
#include "handheld/handheld_address.h"
#include "platform/print.h"
#include "platform/thread.h"
#include "socket/deadlines.h"
#include "socket/service.h"
#include "socket/warden_bell.h"

#include <atomic>
#include <cstring>

std::atomic<win::SOCKET> listen_sock{win::INVALID_SOCKET};
std::atomic<int32_t> active{0};
std::atomic_flag listener_down = ATOMIC_FLAG_INIT;

void close_listener() {
    // exchange makes closing idempotent: of concurrent callers, only the one that takes the socket
    // shuts it down, closes it and rings the bell to wake the warden.
    win::SOCKET listener = listen_sock.exchange(win::INVALID_SOCKET);
    if (listener == win::INVALID_SOCKET)
        return;
    win::shutdown(listener, win::opt::sd_both);
    win::closesocket(listener);
    warden_bell::ring();
}

namespace {
// The warden lives as long as the process.
win::HANDLE warden_thread = nullptr;
} // namespace

namespace {

constexpr uint16_t k_wsa_version = 0x0202;

int set_int_option(win::SOCKET so, int level, int option, int value) {
    return win::setsockopt(so, level, option, &value, sizeof value);
}

} // namespace

int listener_options(const service_t& service, win::SOCKET so) {
    // Both buffers are sized to one receive packet, cfg.packet_length_r, which is 4096 by default.
    int buffer = static_cast<int>(service.cfg.packet_length_r);
    int result = set_int_option(so, win::opt::sol_socket, win::opt::so_rcvbuf, buffer);
    result |= set_int_option(so, win::opt::sol_socket, win::opt::so_sndbuf, buffer);
    result |= set_int_option(so, win::opt::ipproto_tcp, win::opt::tcp_nodelay, 1);
    // Results are ORed, so a nonzero return tells that at least one option failed, not which; TCP
    // fast open gets the connection count as its value.
    result |=
        set_int_option(so, win::opt::ipproto_tcp, win::opt::tcp_fastopen, service.cfg.connections);
    result |= set_int_option(so, win::opt::sol_socket, win::opt::so_reuseaddr, 1);
    return result;
}

int keepalive_options(win::SOCKET so) {
    int result = set_int_option(so, win::opt::sol_socket, win::opt::so_keepalive, 1);
    // With these values a silent peer gets its first probe after 30 s and is given up after three
    // probes 10 s apart, about a minute in all.
    result |= set_int_option(so, win::opt::ipproto_tcp, win::opt::tcp_keepidle, k_keepalive_idle_s);
    result |=
        set_int_option(so, win::opt::ipproto_tcp, win::opt::tcp_keepintvl, k_keepalive_interval_s);
    result |= set_int_option(so, win::opt::ipproto_tcp, win::opt::tcp_keepcnt, k_keepalive_probes);
    return result;
}

int deadline_options(win::SOCKET so) {
    win::DWORD send_limit = k_send_deadline_ms;
    int result = win::setsockopt(so, win::opt::sol_socket, win::opt::so_sndtimeo, &send_limit,
                                 sizeof send_limit);
    win::DWORD unacknowledged = k_unacknowledged_s;
    // A send blocks at most 10 s on a peer that does not read, and sent data may stay
    // unacknowledged at most 60 s before the connection fails.
    result |= win::setsockopt(so, win::opt::ipproto_tcp, win::opt::tcp_maxrt, &unacknowledged,
                              sizeof unacknowledged);
    return result;
}

int service_t::start(win::event_t* quit_event) {
    win::wsadata_t wsa_data{};
    int started = win::WSAStartup(k_wsa_version, &wsa_data);
    if (started != 0) {
        win::print_error_line(win::std_stream::out, L"WSAStartup(wsa_version_requested, &wsa_data)",
                              static_cast<win::DWORD>(started));
        win::WSACleanup();
        return started;
    }
    // The version Winsock grants must equal the one requested; anything else ends start with -1.
    if (wsa_data.wVersion != k_wsa_version) {
        win::wprint(win::std_stream::out,
                    L"Version 2.2 of Winsock is required, but not available!\r\n");
        win::WSACleanup();
        return -1;
    }

    addr_local = {};
    addr_local.sin_family = win::opt::af_inet;
    addr_local.sin_addr = cfg.addr_local[0] != 0 ? win::inet_addr(cfg.addr_local) : 0;
    addr_local.sin_port = win::htons(cfg.port_local);
    addr_remote = {};
    addr_remote.sin_family = win::opt::af_inet;
    addr_remote.sin_addr = win::inet_addr(cfg.addr_remote);
    addr_remote.sin_port = win::htons(cfg.port_remote);

    win::SOCKET so = win::socket(win::opt::af_inet, static_cast<int>(cfg.so_type),
                                 static_cast<int>(cfg.so_protocol));
    if (so == win::INVALID_SOCKET) {
        win::print_error_line(win::std_stream::out, L"socket(AF_INET, cso_type, cso_protocol)",
                              static_cast<win::DWORD>(win::WSAGetLastError()));
        return -1;
    }
    listener_options(*this, so);

    win::wprint(win::std_stream::out, L":: bind(%hs:%u)  ",
                cfg.addr_local[0] != 0 ? cfg.addr_local : "0.0.0.0", cfg.port_local);
    if (win::bind(so, &addr_local, sizeof addr_local) != 0) {
        win::print_error_line(win::std_stream::out,
                              L"\nbind(so, (sockaddr *) &addr_local, sizeof(addr_local))",
                              static_cast<win::DWORD>(win::WSAGetLastError()));
        win::closesocket(so);
        return -1;
    }
    // The backlog equals cfg.connections, which config_apply keeps between 1 and 1024.
    if (win::listen(so, cfg.connections) != 0) {
        win::print_error_line(win::std_stream::out, L"listen(so, cw_connections)",
                              static_cast<win::DWORD>(win::WSAGetLastError()));
        win::closesocket(so);
        return -1;
    }
    // Published before the warden starts, so the warden and the readers find the listener in
    // place.
    listen_sock = so;
    // Without the warden nothing ends a late opening or frees a slot: the service must not run.
    // It starts before the banner, so that whoever reads the banner finds every thread there.
    const wchar_t* failed_call = nullptr;
    if (int error = warden_bell::open(failed_call); error != 0) {
        win::print_error_line(win::std_stream::out, failed_call, static_cast<win::DWORD>(error));
        // A failure to open the bell or start the warden ends the whole process with that error
        // code, not just start.
        win::ExitProcess(static_cast<win::DWORD>(error));
    }
    warden_thread = win::CreateThread(nullptr, 0, run_warden, this, 0, nullptr);
    if (warden_thread == nullptr) {
        win::DWORD error = win::GetLastError();
        win::print_error_line(win::std_stream::out,
                              L"CreateThread(NULL, 0, bootstrap_warden, this, 0, NULL)", error);
        win::ExitProcess(error);
    }
    win::wprint(win::std_stream::out, L"WS%s  max connections: %u\n",
                tls_enabled.load() ? L" WSS" : L"", cfg.connections);
    print_handheld_addresses(cfg.addr_local, cfg.port_local, tls_enabled.load(), admission);
    win::wprint(win::std_stream::out, L":: waiting for client connection...\n\n");

    // Only slots with a valid read event are signalled; slots past cfg.connections are left alone.
    for (uint32_t i = 0; i < cfg.connections; ++i) {
        if (slots[i].ev_r.is_valid())
            slots[i].ev_r.set();
    }
    // Without a valid quit event, start returns 0 at once; with one, it blocks here until the
    // event is set.
    if (quit_event != nullptr && quit_event->is_valid())
        quit_event->wait();
    return 0;
}
