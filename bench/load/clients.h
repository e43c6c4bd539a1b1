#pragma once

#include "driver.h"
#include "options.h"

#include <cstdint>
#include <openssl/ssl.h>
#include <string>
#include <vector>

// The set-up of one connection in three steps, each timed on its own.
struct handshake_times {
    std::int64_t connect_ns = 0; // TCP connect returned
    std::int64_t tls_ns = -1;    // TLS handshake done (wss only)
    std::int64_t upgrade_ns = 0; // 101 read (0 for the floor, which has no upgrade)
};

struct opened_clients {
    std::vector<client> clients;
    std::vector<handshake_times> times;
    std::string tls_description;
    std::string error;
};

// Connects `count` clients one after another, so that each handshake is timed alone: to the
// echo peer on `port` for the floor, else to the server on `port`, over TLS for wss.
opened_clients open_clients(path_kind path, int count, std::uint16_t port, SSL_CTX* tls);

// Ends each WebSocket with a close frame, as a page being closed does, and waits briefly for
// the server to close its side; floor connections are simply closed.
void close_clients(std::vector<client>& clients, path_kind path);
