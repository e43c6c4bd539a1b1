// Turns the bytes a terminal sends for key presses into key event records.
#pragma once

#include "platform/console.h"

#include <cstddef>

namespace win {

// Decodes the first key in `bytes`: fills `key` (a key press) and returns how many bytes it took.
// Returns 0 when the bytes may be the start of a longer sequence that has not fully arrived
// (a lone Esc, an escape sequence or a UTF-8 character cut short); with `complete` set no more
// bytes are coming, and whatever is there is decoded. Returns 0 for empty input.
size_t decode_terminal_key(const unsigned char* bytes, size_t size, bool complete,
                           KEY_EVENT_RECORD* key);

} // namespace win
