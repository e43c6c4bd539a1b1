// Accept failures. Most are passing (no descriptors or memory for a while, a connection that
// went away in the queue): the reader backs off and accepts again, and its slot stays in
// service. Only a closed listener ends a reader.
#pragma once

#include "platform/winsock.h"
#include "socket/service.h"

constexpr win::DWORD k_accept_backoff_first_ms = 5;
constexpr win::DWORD k_accept_backoff_most_ms = 1000;

// The failure means the listener is closed (or was never a listening socket).
bool listener_closed(int error);
// The pause after a failed accept that followed one of `previous_ms` (0: none before).
win::DWORD next_accept_backoff(win::DWORD previous_ms);

// Prints the accept line once per run of failures, whichever reader meets the first.
void report_accept_trouble(const slot_t& slot, int error, const win::sockaddr_in_t* addr_listen,
                           int addr_listen_size);
// After a run of failures, the first reader whose own accept failed and now works says so. A
// reader that never failed proves nothing: it may hold a descriptor taken before the trouble.
void report_accept_recovery(const slot_t& slot, bool was_failing);
// The listener is closed: the first reader to see it reports it (while the listener is still
// open), marks the listener down and leaves its slot disarmed. Returns -1.
int end_accepting(slot_t& slot, int error, const win::sockaddr_in_t* addr_listen,
                  int addr_listen_size);
