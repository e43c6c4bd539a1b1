#include "ws/ws.h"

#include <cstring>

namespace {

// A final close frame with status 1000, unmasked.
constexpr uint8_t k_close_reply[] = {0x88, 0x02, 0x03, 0xE8};
constexpr uint8_t k_opcode_ping = 0x9;
constexpr uint8_t k_opcode_pong = 0xA;
constexpr uint64_t k_most_control_payload = 125;

// XORs the payload with the 4-byte key, eight bytes at a time. Payloads lie at any offset in
// the receive buffer, so words are loaded and stored through memcpy.
void unmask(uint8_t* payload, uint64_t size, const uint8_t key[4]) {
    uint8_t key8[8];
    std::memcpy(key8, key, 4);
    std::memcpy(key8 + 4, key, 4);
    uint64_t key_word;
    std::memcpy(&key_word, key8, 8);

    uint8_t* p = payload;
    uint64_t left = size;
    for (; left >= 64; p += 64, left -= 64) {
        uint64_t block[8];
        std::memcpy(block, p, 64);
        for (uint64_t& word : block)
            word ^= key_word;
        std::memcpy(p, block, 64);
    }
    for (; left >= 8; p += 8, left -= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        word ^= key_word;
        std::memcpy(p, &word, 8);
    }
    // Everything before the tail was a whole number of words, so the tail starts at key byte 0.
    for (uint64_t k = 0; k < left; ++k)
        p[k] ^= key[k % 4];
}

uint64_t load_be(const uint8_t* p, int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

} // namespace

int64_t ws_t::decode_frame(uint8_t* data, int64_t length, uint8_t*& payload_out) {
    uint32_t framing = version;
    if (framing == 0)
        return frame_result::closed;
    frame_incomplete = false;
    skip = false;

    if (framing < 13) {
        frame_follows = false;
        if (data[0] != 0x00)
            return frame_result::malformed;
        if (length < 2) {
            version = 0;
            return frame_result::closed;
        }
        auto* end_mark = static_cast<uint8_t*>(std::memchr(data + 1, 0xFF, length - 1));
        if (end_mark == data + 1) {
            *end_mark = 0x00;
            version = 0;
            return frame_result::closed;
        }
        payload_out = data + 1;
        if (end_mark == nullptr) {
            frame_incomplete = true;
            return length;
        }
        *end_mark = 0x00;
        int64_t i = end_mark - data;
        if (i < length - 1)
            frame_follows = true;
        return i;
    }

    if (frame_follows)
        data[0] = next_byte;
    frame_follows = false;
    if (length <= 0 || data[0] == 0x88) {
        tls.send(k_close_reply, sizeof k_close_reply);
        version = 0;
        return frame_result::closed;
    }
    if ((data[0] & 0x70) != 0)
        return frame_result::malformed;
    uint8_t opcode = data[0] & 0x0F;
    bool fin = (data[0] & 0x80) != 0;
    // Pings and pongs may come between the fragments of a message: they leave its state alone.
    bool keep_alive = fin && (opcode == k_opcode_ping || opcode == k_opcode_pong);
    if (opcode > 2 && !keep_alive)
        return frame_result::refused_opcode;
    if (keep_alive) {
        if (length >= 2 && (data[1] & 0x7F) > k_most_control_payload)
            return frame_result::malformed;
    } else if (opcode != 0 && fin) {
        message_open = false;
    } else if (opcode == 0 && !message_open) {
        return frame_result::stray_continuation;
    } else if (!fin) {
        message_open = true;
    }

    // An incomplete frame is left as it lies; the caller reads the rest behind it and comes back.
    auto incomplete = [this, length] {
        frame_incomplete = true;
        return length;
    };
    if (length < 2)
        return incomplete();
    uint64_t payload_length = data[1] & 0x7F;
    int64_t header = 2;
    if (payload_length == 126) {
        if (length < 4)
            return incomplete();
        payload_length = load_be(data + 2, 2);
        header = 4;
    } else if (payload_length == 127) {
        if (length < 10)
            return incomplete();
        payload_length = load_be(data + 2, 8);
        header = 10;
    }
    const uint8_t* key = nullptr;
    if ((data[1] & 0x80) != 0) {
        if (length - header < 4)
            return incomplete();
        key = data + header;
        header += 4;
    }
    // Compared as counts, never added: a length near 2^64 is simply more than has arrived.
    auto avail = static_cast<uint64_t>(length - header);
    if (payload_length > avail)
        return incomplete();

    uint8_t* payload = data + header;
    payload_out = payload;
    if (key != nullptr)
        unmask(payload, payload_length, key);
    if (keep_alive && opcode == k_opcode_ping &&
        send_control(k_opcode_pong, payload, payload_length) < 0)
        return frame_result::malformed;
    skip = keep_alive || payload_length == 0;
    if (payload_length < avail) {
        frame_follows = true;
        next_byte = payload[payload_length];
    }
    payload[payload_length] = 0;
    return static_cast<int64_t>(payload_length);
}
