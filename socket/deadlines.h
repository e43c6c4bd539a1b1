// How long a peer may keep a slot without doing its part, and the choices the warden makes
// from the slots' ticks. Every wait on a peer ends within one of these.
#pragma once

#include <cstddef>
#include <cstdint>

// From accept to a whole opening request, the TLS handshake included.
constexpr uint64_t k_opening_deadline_ms = 10000;
// A client this quiet may be cut when another connection waits for a slot.
constexpr uint64_t k_quiet_before_freeing_ms = 5000;
// One send on a client that does not read.
constexpr uint32_t k_send_deadline_ms = 10000;
// Dead peers: keep-alive probes after this much silence, this far apart, this many; and how
// long sent data may go unacknowledged. Either finds a vanished peer within a minute.
constexpr int k_keepalive_idle_s = 30;
constexpr int k_keepalive_interval_s = 10;
constexpr int k_keepalive_probes = 3;
constexpr uint32_t k_unacknowledged_s = 60;
// The close status a freed client gets: the server is full, try again later.
constexpr uint16_t k_close_try_again_later = 1013;

// A slot as the warden sees it.
struct slot_view {
    bool armed;
    bool working;
    bool upgraded;
    bool being_freed;
    uint64_t heard_at;
};

// True when an opening that began at opened_at (0: none) has run past its deadline at now.
bool opening_overdue(uint64_t opened_at, uint64_t now);

// The slot to free for a waiting connection, or -1: only when every armed slot serves a
// connection and none is being freed already; then the upgraded one quiet longest, if quiet for
// k_quiet_before_freeing_ms at least.
int slot_to_free(const slot_view* slots, size_t count, uint64_t now);

// True when every armed slot serves a connection: a connection that waits then waits for a slot
// to be freed, and only then is the listener the warden's to watch.
bool every_slot_serves(const slot_view* slots, size_t count);

// Milliseconds until the earliest of the openings begun at opened_at[] (0: none) runs past its
// deadline, 0 when one already has; -1 when no opening is awaited.
int64_t until_an_opening_is_overdue(const uint64_t* opened_at, size_t count, uint64_t now);

// Milliseconds until an upgraded client, unheard from now on, has been quiet long enough to be
// freed, 0 when one has; -1 when no slot serves an upgraded client, or while a slot is being
// freed (its end wakes the warden).
int64_t until_a_client_is_quiet_enough(const slot_view* slots, size_t count, uint64_t now);

// The earlier of two waits in milliseconds (-1: no deadline), as a WSAPoll time-out.
int earlier_wait(int64_t a, int64_t b);
