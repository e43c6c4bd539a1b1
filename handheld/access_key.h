// The access key a handheld must show to open the WebSocket when the key is required: random
// bytes from the system, written as lower-case hex.
#pragma once

#include <cstddef>
#include <string_view>

constexpr size_t k_access_key_bytes = 16;
constexpr size_t k_access_key_length = 2 * k_access_key_bytes;

// A new key, NUL-terminated; false when the system's random source fails.
bool make_access_key(char (&out)[k_access_key_length + 1]);

// Whether text has the form of a key.
bool is_access_key(std::string_view text);

// Overwrites with '*' every "key=" value in the query of the request's first line, so that the
// request can be shown without the key.
void mask_access_keys(char* request, size_t length);

// Whether the target's query holds "key=" with exactly the key. The comparison takes the same
// time wherever the given key first differs, so timing tells a peer nothing about the key.
bool target_carries_key(std::string_view target, std::string_view key);
