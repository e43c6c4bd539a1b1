#pragma once

#include "connection.h"
#include "options.h"
#include "proc_stats.h"
#include "websocket.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// One client of a row: its connection, the reader of its replies and its one command in flight.
struct client {
    connection conn;
    reply_reader replies;
    bool waiting = false;     // a command is in flight
    bool measured = false;    // ... and it was sent inside the measured window
    std::int64_t sent_at = 0; // when that command was written
    std::int64_t started = 0; // when its latency starts (paced: its due time if it left late)
    std::int64_t due = 0;     // paced: when the next command is due
    int warmup_left = 0;
    int unasked = 0; // replies that came before the first command or beside the probe's
    unsigned flip = 0;
};

struct load_plan {
    mode_kind mode = mode_kind::closed;
    double rate_per_client = 500;
    int warmup = 200;
    std::int64_t max_messages = 2'000'000;
    int reply_timeout_ms = 2000;
};

// What the measured window is charged against: the server process, or the echo peer's thread.
struct probe {
    std::function<std::int64_t()> cpu_ns;
    std::function<memory_kib()> memory;
    std::function<std::int64_t()> allocations; // heap allocations so far; -1 when not counted
};

struct load_result {
    std::vector<std::int64_t> latencies_ns; // one per command sent and answered in the window
    std::int64_t window_ns = 0;             // all windows together
    std::int64_t cpu_ns = -1;               // CPU time charged in all windows
    std::int64_t allocations = -1;          // heap allocations in all windows
    memory_kib memory;                      // the reading with the most resident of the windows
    // Replies that came while their client had nothing in flight, after the start-up drain. Any
    // would mean a reply was paired with the wrong command.
    std::size_t strays = 0;
    // Replies drained before the warm-up beyond one per probe command: the server's answers to
    // handshakes on reused slots.
    std::size_t unasked = 0;
    std::string error;
};

class load_driver;

// The load on one set of connected, upgraded clients. prepare() drains the replies the server
// may send unasked after a handshake and warms up; measure() may then run many windows, whose
// figures add up in result(); finish() waits a quiet spell and counts replies nobody asked for.
// After a call returns false, result().error says why and the session is done.
class load_session {
  public:
    load_session(std::vector<client>& clients, const load_plan& plan, const probe& p);
    ~load_session();
    load_session(const load_session&) = delete;
    load_session& operator=(const load_session&) = delete;

    bool prepare();
    bool measure(double seconds);
    bool finish();
    load_result& result();

  private:
    std::unique_ptr<load_driver> driver_;
};
