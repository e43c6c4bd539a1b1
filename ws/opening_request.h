// Reading the opening request of a connection: however the peer cuts it into segments, the
// request is judged only once it is whole.
#pragma once

#include "tls/stream.h"

#include <cstdint>

// Where the opening request in bytes[0, size) ends: just past its blank line, and for a draft-76
// upgrade (Sec-WebSocket-Key1 and Key2, no Sec-WebSocket-Key) past the 8-byte challenge that
// follows it. 0 while the request is not complete.
uint64_t opening_request_length(const uint8_t* bytes, uint64_t size);

enum class read_result {
    complete, // the wanted bytes are there
    too_long, // the buffer filled up first
    closed,   // the peer closed the connection first
    failed,   // a read failed; the stream's errors tell why
};

// Reads through the stream into buffer[have, room) until at least `wanted` bytes are held;
// `have` counts the bytes held on return. Reads never block for longer than the peer keeps the
// connection open: a peer that stalls is cut by the opening deadline, which ends the read.
read_result read_at_least(stream_t& tls, uint8_t* buffer, uint64_t room, uint64_t& have,
                          uint64_t wanted);

// Reads through the stream into buffer[have, room) until the `have` bytes held begin with a
// whole opening request; its length goes to `length`, and the bytes held behind it
// (buffer[length, have)) are the first bytes of what follows the request.
read_result read_opening_request(stream_t& tls, uint8_t* buffer, uint64_t room, uint64_t& have,
                                 uint64_t& length);
