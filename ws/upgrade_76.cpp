/*
 * Answers a draft-76 upgrade. The Key1, Key2, Origin and Host headers must all be present. Each
 * key line yields a number from its digits and a count of its spaces, and the two quotients,
 * big-endian, together with the request's last 8 bytes make a 16-byte challenge. The MD5 digest of
 * the challenge follows the 101 response text as 16 raw bytes, and version becomes 8.
 */
#include "ws/request_header.h"
#include "ws/ws.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr int64_t k_response_size = 2048;
// The limit on the Origin and Host lengths and on the digits of a key.
constexpr size_t k_max_text = 127;
constexpr uint32_t k_md5 = 2;
constexpr uint32_t k_md5_length = 16;

struct key_76_t {
    uint32_t digits = 0;
    uint32_t spaces = 0;
    uint32_t number = 0;
};

// The digits of a key line read as one saturating decimal number, and its spaces. False when the
// line holds more digits than the handshake takes.
bool read_key(std::string_view line, key_76_t& key) {
    uint64_t number = 0;
    for (char c : line) {
        if (c == ' ') {
            ++key.spaces;
        } else if (c >= '0' && c <= '9') {
            if (++key.digits > k_max_text)
                return false;
            // Capped at every step, so number stays within UINT32_MAX and number * 10 never
            // overflows; the digits 5000000000 give 4294967295.
            number = std::min<uint64_t>(number * 10 + static_cast<uint64_t>(c - '0'), UINT32_MAX);
        }
    }
    key.number = static_cast<uint32_t>(number);
    return true;
}

void put_be32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

} // namespace

int64_t ws_t::upgrade_76(const char* request, int64_t length, char* response) {
    std::string_view text = request_text(request, length);
    const char* key1_value = header_value(text, "Sec-WebSocket-Key1:");
    const char* key2_value = header_value(text, "Sec-WebSocket-Key2:");
    const char* origin_value = header_value(text, "Origin:");
    const char* host_value = header_value(text, "Host:");
    if (key1_value == nullptr || key2_value == nullptr || origin_value == nullptr ||
        host_value == nullptr)
        return handshake_result::refused;

    std::string_view origin = header_line(text, origin_value);
    std::string_view host = header_line(text, host_value);
    key_76_t key1;
    key_76_t key2;
    if (origin.size() > k_max_text || host.size() > k_max_text ||
        !read_key(header_line(text, key1_value), key1) ||
        !read_key(header_line(text, key2_value), key2))
        return handshake_result::refused;
    // This also keeps the divisions below from dividing by zero. A key line of 1 2 3 has the
    // digits 123 and 2 spaces, which gives 61.
    if (key1.spaces == 0 || key2.spaces == 0)
        return handshake_result::refused;

    // The four header names alone are longer than 8 bytes, so the request holds its last 8.
    uint8_t challenge[16];
    put_be32(challenge, key1.number / key1.spaces);
    put_be32(challenge + 4, key2.number / key2.spaces);
    std::memcpy(challenge + 8, request + length - 8, 8);

    // All zero when the hash state cannot deliver a digest; the response goes out regardless.
    uint8_t answer[k_md5_length] = {};
    if (hasher.init(k_md5) == 0 && hasher.update(0, challenge, sizeof challenge) == 0 &&
        hasher.finish() == 0) {
        std::memcpy(answer, hasher.txt_hashes[0], std::min(hasher.txt_length, k_md5_length));
        hasher.destroy();
    }

    // Set only after the headers pass; since version is below 13, frames are then read and written
    // in the draft format.
    version = 8;
    int count = std::snprintf(response, k_response_size,
                              "HTTP/1.1 101 WebSocket Protocol Handshake\r\n"
                              "Upgrade: WebSocket\r\n"
                              "Connection: Upgrade\r\n"
                              "Sec-WebSocket-Origin: %.*s\r\n"
                              "Sec-WebSocket-Location: ws://%.*s/\r\n"
                              "Sec-WebSocket-Protocol: dumb-increment-protocol\r\n\r\n",
                              static_cast<int>(origin.size()), origin.data(),
                              static_cast<int>(host.size()), host.data());
    if (count < 0)
        return handshake_result::unwritable;
    // The digest may contain zero bytes, so it is copied behind the text and added to the length
    // rather than formatted. The 127-byte limits keep the text far below 2048 bytes, which leaves
    // room for the 16 bytes and the NUL.
    std::memcpy(response + count, answer, sizeof answer);
    response[count + sizeof answer] = 0;
    return count + static_cast<int64_t>(sizeof answer);
}
