// What wakes the warden from its sleep: a datagram socket on the loopback, connected to itself.
// A ring makes it readable, so that the warden waits for a ring, for a connection on the
// listener and for its next deadline in one WSAPoll, and is never woken by a tick.
#pragma once

#include "platform/win_types.h"

namespace warden_bell {

// Creates the bell; 0, or the Winsock error of the call that failed (its name in `failed_call`).
int open(const wchar_t*& failed_call);
// Tells the warden that something it judges by has changed. Does nothing before open().
void ring();
// The socket to watch for rings.
win::SOCKET socket();
// Takes every ring made so far, so that only a later ring makes the bell readable again.
void drain();

} // namespace warden_bell
