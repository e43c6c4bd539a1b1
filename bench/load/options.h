#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The three ways a row reaches its peer: the tool's own TCP echo peer (the floor), plain
// WebSocket and WebSocket over TLS.
enum class path_kind { floor, ws, wss };

// Closed loop sends the next command as soon as the previous one is answered; paced sends at a
// fixed rate per client, still with one command in flight.
enum class mode_kind { closed, paced };

struct options {
    pid_t server_pid = 0;
    std::uint16_t port = 81;
    std::vector<int> clients{1, 8, 32};
    std::vector<path_kind> paths{path_kind::ws, path_kind::wss};
    std::vector<mode_kind> modes{mode_kind::closed, mode_kind::paced};
    double rate_per_client = 500;
    double seconds = 2; // measured time per row, cut into `slices` windows
    int slices = 8;
    int warmup = 200;
    std::int64_t max_messages = 2'000'000;
    int reply_timeout_ms = 2000;
    // With a burst size, only bursts are measured: `burst_rounds` per path.
    std::size_t burst_bytes = 0;
    int burst_rounds = 20;
    // The file of the allocation counter preloaded into the server; empty when not counted.
    std::string alloc_count_file;
};

// Parses the command line; on a bad or missing argument returns nothing and fills `error`.
std::optional<options> parse_options(int argc, char** argv, std::string& error);

extern const char* const usage_text;
