#include "platform/print.h"
#include "ws/ws.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// The payload goes behind this much header room, so that any header fits in front of it.
constexpr uint64_t k_header_room = 10;
// A message the caller already placed in the send buffer at one of these offsets is sent where
// it lies.
constexpr uint64_t k_in_place_first = 10;
constexpr uint64_t k_in_place_last = 16;

// Writes the header of a final, unmasked frame right in front of payload; returns its size.
uint64_t put_header(uint8_t* payload, uint64_t length, uint32_t opcode) {
    uint8_t first = static_cast<uint8_t>(0x80 | opcode);
    if (length < 126) {
        payload[-2] = first;
        payload[-1] = static_cast<uint8_t>(length);
        return 2;
    }
    if (length <= 0xFFFF) {
        payload[-4] = first;
        payload[-3] = 126;
        payload[-2] = static_cast<uint8_t>(length >> 8);
        payload[-1] = static_cast<uint8_t>(length);
        return 4;
    }
    payload[-10] = first;
    payload[-9] = 127;
    for (int i = 0; i < 8; ++i)
        payload[-8 + i] = static_cast<uint8_t>(length >> (56 - 8 * i));
    return 10;
}

// Prints the message's text, behind `prefix`; `suffix` ends the line.
void print_message(const char* prefix, const void* message, uint64_t length, const char* suffix) {
    const char* text = message != nullptr ? static_cast<const char*>(message) : "";
    int shown = static_cast<int>(std::min<uint64_t>(length, INT_MAX));
    win::nprint(win::std_stream::out, "%s%.*s%s", prefix, shown, text, suffix);
}

} // namespace

int64_t ws_t::send_msg(const void* message, uint64_t length) {
    if (!connected) {
        if (print_sent)
            print_message("*** send_msg() NOT CONNECTED\n", message, length, "\n");
        return -1;
    }
    if (print_sent)
        print_message("", message, length, "");

    ev_send.wait();
    int64_t result = send_framed(message, length, false);
    ev_send.set();
    return result;
}

bool ws_t::send_msg_at_once(const void* message, uint64_t length) {
    if (!connected || ev_send.wait(0) != 0)
        return false;
    int64_t result = send_framed(message, length, true);
    ev_send.set();
    if (result > 0 && print_sent)
        print_message("", message, length, "");
    return result > 0;
}

int64_t ws_t::send_framed(const void* message, uint64_t length, bool at_once) {
    int64_t result = -1;
    uint32_t framing = version;
    // Asked again under ev_send: when a connection ends, the reader takes ev_send once before it
    // sets up the next one, so a sender that passed the first test for the old connection never
    // writes into the next one before its handshake.
    if (connected && send_buf != nullptr && message != nullptr && framing != 0) {
        bool draft = framing < 13;
        auto at = reinterpret_cast<uintptr_t>(message);
        auto buf = reinterpret_cast<uintptr_t>(send_buf);
        bool in_place = at >= buf + k_in_place_first && at <= buf + k_in_place_last;
        uint64_t offset = in_place ? at - buf : (draft ? 1 : k_header_room);
        uint64_t trailer = draft ? 1 : 0;
        // Checked before anything is copied: a payload that does not fit is never written.
        if (offset <= send_size && send_size - offset >= trailer &&
            send_size - offset - trailer >= length) {
            uint8_t* payload = send_buf + offset;
            if (!in_place)
                std::memmove(payload, message, length);
            uint64_t header = 1;
            if (draft) {
                payload[-1] = 0x00;
                payload[length] = 0xFF;
            } else {
                header = put_header(payload, length, utf8_opcode(payload, length));
            }
            uint8_t* frame = payload - header;
            uint64_t frame_size = header + length + trailer;
            result = at_once ? tls.send_at_once(frame, frame_size) : tls.send(frame, frame_size);
        }
    }
    return result;
}
