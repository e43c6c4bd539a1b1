// Where the handheld finds the page: a URL for every IPv4 address of the machine a phone can
// reach, printed at start, with a QR code of the first for the phone's camera.
#pragma once

#include "handheld/admission.h"

#include <cstddef>
#include <cstdint>

// "http://ADDR:PORT/" ("https://" with TLS), with "#key=KEY" when a key is required: the
// fragment never leaves the handheld's browser, so the key reaches no log or proxy. The address
// is in network order. Returns the length written.
size_t handheld_url(uint32_t address, uint16_t port, bool tls, const admission_t& rules, char* out,
                    size_t capacity);

// Fills `out` with the machine's IPv4 addresses apart from loopback (127.0.0.0/8), or with the
// one of addr_local when the listener is bound to it; returns how many.
size_t handheld_addresses(const char* addr_local, uint32_t* out, size_t capacity);

// The URL lines, then the QR code of the first URL when standard output is a terminal.
void print_handheld_addresses(const char* addr_local, uint16_t port, bool tls,
                              const admission_t& rules);
