// Bytes a peer chose, shown on the terminal: a terminal obeys the escape sequences in what it is
// given and answers some of them as if keys had been typed, so nothing a peer sent may reach it
// raw.
#pragma once

#include "platform/print.h"

#include <cstddef>
#include <cstdint>

// Writes the shown form of bytes[0, size) into out (out_size bytes, at least 5, NUL-terminated)
// and returns how many input bytes it took; `written` gets the characters written. Printable
// ASCII, CR LF pairs, LF and whole, valid UTF-8 characters outside the C1 controls stay as they
// are; every other byte is written as \xHH.
size_t escape_peer_text(const uint8_t* bytes, size_t size, char* out, size_t out_size,
                        size_t& written);

// Prints bytes[0, size) in their shown form with the narrow writer.
void print_peer_text(win::std_stream stream, const char* bytes, uint64_t size);
