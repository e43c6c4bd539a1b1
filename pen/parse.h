// The text command protocol: one WebSocket message holds one or more commands.
#pragma once

#include "pen/pen.h"

#include <cstdint>

// Parses the len bytes at text (NUL-terminated at or before text + len, written in place) and
// runs each command on pen. print and print_once are the slot's flags for the length notice.
// Returns -1 when a command start has no space before the NUL, 0 otherwise.
int parse_msg(pen_t& pen, uint8_t& print, uint8_t print_once, char* text, uint64_t len);
