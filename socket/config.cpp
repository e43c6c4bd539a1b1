/*
 * Builds the socket service's configuration record in a fixed order: compiled-in defaults, the
 * per-user registry switch for use_mickeys, admission settings, TLS setup, then limits and a
 * printed summary. config_tls reads cfg.listen, so it must run after the defaults. config_apply
 * decides whether the finished record gives anything to serve.
 */
#include "socket/config.h"

#include "handheld/admission.h"
#include "pen/pen.h"
#include "platform/print.h"
#include "platform/registry.h"
#include "tls/stream.h"

#include <cstring>

namespace {

// Upper bound that config_apply puts on cfg.connections; a larger value is cut to it with a
// warning.
constexpr uint16_t k_max_connections = 1024;
constexpr uint16_t k_listen_connections = 32;

} // namespace

void config_defaults(socket_config_t& cfg) {
    cfg.quiet = 0;
    cfg.listen = 1;
    cfg.print_once = 0;
    cfg.print = 1;
    cfg.verbose = 1;
    cfg.write = 1;
    std::memset(cfg.addr_local, 0, sizeof cfg.addr_local);
    std::memset(cfg.addr_remote, 0, sizeof cfg.addr_remote);
    cfg.port_local = 81;
    cfg.port_remote = 0;
    cfg.connections = k_listen_connections;
    cfg.packet_length_r = 4096;
    cfg.so_type = 1;
    cfg.so_protocol = 6;
}

void config_use_mickeys() {
    win::HKEY key = nullptr;
    // A missing key, or one that cannot be opened for querying, leaves use_mickeys untouched.
    if (win::RegOpenKeyExW(win::HKEY_CURRENT_USER, L"SOFTWARE\\korvane\\quillrest\\pen", 0,
                           win::KEY_QUERY_VALUE, &key) != win::ERROR_SUCCESS)
        return;
    uint32_t value = 0;
    win::DWORD type = 0;
    win::DWORD size = sizeof value;
    win::LONG result = win::RegQueryValueExW(key, L"use_mickeys", nullptr, &type,
                                             reinterpret_cast<uint8_t*>(&value), &size);
    win::RegCloseKey(key);
    // The value counts only as a REG_DWORD of exactly four bytes; any nonzero value turns
    // use_mickeys on.
    if (result == win::ERROR_SUCCESS && size == sizeof value && type == win::REG_DWORD)
        use_mickeys = value != 0;
}

void config_tls(const socket_config_t& cfg) {
    // The server context is set up only for a listening service, and only while TLS is not yet
    // enabled; the certificate files are loaded either way.
    if (cfg.listen && !tls_enabled.load())
        tls_server_context_setup();
    stream_t::load_cer(tls_cer_file_1, tls_cer_file_1);
    stream_t::load_cer(tls_cer_file_2, tls_cer_file_2);
}

int config_apply(socket_config_t& cfg) {
    const auto out = win::std_stream::out;
    // 0 means unset: 32 when listening, else 1. A request for 2000 becomes 1024 in the next step.
    if (cfg.connections == 0)
        cfg.connections = cfg.listen ? k_listen_connections : 1;
    if (cfg.connections > k_max_connections) {
        cfg.connections = k_max_connections;
        win::wprint(out, L"!! Q_SOCKET::config()  number of connections reduced to: %u\n\n",
                    static_cast<unsigned>(k_max_connections));
    }
    if (cfg.print_once)
        cfg.print = 1;
    if (cfg.verbose) {
        win::wprint(out, L":: config ::\n");
        win::wprint(out, L"  print:%u, print_once:%u, listen:%u, write:%u, connections:%u\n",
                    unsigned{cfg.print}, unsigned{cfg.print_once}, unsigned{cfg.listen},
                    unsigned{cfg.write}, unsigned{cfg.connections});
        win::wprint(out, L"  verbose:%u, quiet:%u, packet_length_r:%llu\n", unsigned{cfg.verbose},
                    unsigned{cfg.quiet}, static_cast<unsigned long long>(cfg.packet_length_r));
        win::wprint(out, L"  so_type:%u, so_protocol:%u\n", unsigned{cfg.so_type},
                    unsigned{cfg.so_protocol});
        win::wprint(out, L"  addr_local  %hs:%u\n", cfg.addr_local, unsigned{cfg.port_local});
        win::wprint(out, L"  addr_remote %hs:%u\n\n", cfg.addr_remote, unsigned{cfg.port_remote});
        win::wprint(out, L":: ------ ::\n");
    }
    // Something to serve means a listener on a nonzero local port, or a remote address with a
    // nonzero port. With listen at 0 and an empty addr_remote the result is -1.
    bool serves_local = cfg.listen && cfg.port_local != 0;
    bool serves_remote = cfg.addr_remote[0] != 0 && cfg.port_remote != 0;
    return serves_local || serves_remote ? 0 : -1;
}

int service_t::config() {
    config_defaults(cfg);
    config_use_mickeys();
    config_admission(admission);
    config_tls(cfg);
    return config_apply(cfg);
}
