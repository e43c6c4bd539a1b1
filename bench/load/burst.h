#pragma once

#include "options.h"

#include <cstddef>
#include <cstdint>
#include <openssl/ssl.h>
#include <ostream>
#include <string>
#include <vector>

// How long the server takes to work through a burst of commands that arrive at once: each
// round opens a connection, writes `bytes` of command frames and a close frame in one go, and
// times until the server's close reply, which it sends once it has read everything before it.
struct burst_result {
    path_kind path = path_kind::ws;
    std::vector<std::int64_t> elapsed_ns; // one per round
    std::size_t frames = 0;               // command frames in one burst
    std::string error;
};

burst_result measure_burst(path_kind path, std::uint16_t port, SSL_CTX* tls, std::size_t bytes,
                           int rounds);

void print_bursts(std::ostream& out, const std::vector<burst_result>& results, std::size_t bytes);
