#include "ws/request_header.h"
#include "ws/ws.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr char k_guid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr int64_t k_response_size = 2048;
constexpr uint32_t k_sha1 = 3;
// Room for the Base64 of the largest digest the hash state may report (its 256-byte fallback).
constexpr uint32_t k_max_digest = 256;

} // namespace

int64_t ws_t::upgrade(const char* request, int64_t length, char* response) {
    std::string_view text = request_text(request, length);
    const char* key_value = header_value(text, "Sec-WebSocket-Key:");
    if (key_value == nullptr)
        return upgrade_76(request, length, response);
    version = 13;
    std::string_view key = header_token(text, key_value, false);

    // Left empty when the hash state cannot deliver a digest; the response goes out regardless.
    char accept[4 * ((k_max_digest + 2) / 3) + 1] = {};
    if (hasher.init(k_sha1) == 0 && hasher.update(0, key.data(), key.size()) == 0 &&
        hasher.update(0, k_guid, sizeof k_guid - 1) == 0 && hasher.finish() == 0) {
        base64_encode(hasher.txt_hashes[0], std::min(hasher.txt_length, k_max_digest), accept);
        hasher.destroy();
    }

    int count = std::snprintf(response, k_response_size,
                              "HTTP/1.1 101 Switching Protocols\r\n"
                              "Upgrade: WebSocket\r\n"
                              "Connection: Upgrade\r\n"
                              "Sec-WebSocket-Accept: %s\r\n\r\n",
                              accept);
    if (count < 0)
        return handshake_result::unwritable;

    const char* protocol_value = header_value(text, "Sec-WebSocket-Protocol:");
    if (protocol_value == nullptr)
        return count;
    std::string_view protocol = header_token(text, protocol_value, true);
    auto t = static_cast<int64_t>(protocol.size());
    if (count + t + 27 >= k_response_size)
        return count;

    // The protocol line takes the place of the empty line, which follows it again.
    char* p = response + count - 2;
    std::memcpy(p, "Sec-WebSocket-Protocol: ", 24);
    p += 24;
    std::memcpy(p, protocol.data(), protocol.size());
    p += t;
    std::memcpy(p, "\r\n\r\n", 5);
    return count + t + 26;
}
