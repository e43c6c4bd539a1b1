/*
 * Collects an opening request from a stream. opening_request_length finds where a whole request
 * ends in the bytes held, and read_opening_request alternates that test with single reads until it
 * succeeds or read_more reports a full buffer, a close or a failure.
 */
#include "ws/opening_request.h"

#include "ws/request_header.h"

#include <string_view>

namespace {

constexpr std::string_view k_blank_line = "\r\n\r\n";
constexpr uint64_t k_draft76_challenge = 8;

bool wants_draft76_challenge(std::string_view head) {
    // The colon keeps Sec-WebSocket-Key: from matching inside Sec-WebSocket-Key1: or
    // Sec-WebSocket-Key2:.
    return header_value(head, "Sec-WebSocket-Key:") == nullptr &&
           header_value(head, "Sec-WebSocket-Key1:") != nullptr &&
           header_value(head, "Sec-WebSocket-Key2:") != nullptr;
}

// One read behind the bytes held; false when it brought nothing.
bool read_more(stream_t& tls, uint8_t* buffer, uint64_t room, uint64_t& have, read_result& why) {
    if (have >= room) {
        why = read_result::too_long;
        return false;
    }
    int64_t got = tls.recv(buffer + have, room - have);
    // A read of 0 bytes means the peer closed; a negative count is a failure.
    if (got <= 0) {
        why = got == 0 ? read_result::closed : read_result::failed;
        return false;
    }
    have += static_cast<uint64_t>(got);
    return true;
}

} // namespace

uint64_t opening_request_length(const uint8_t* bytes, uint64_t size) {
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    size_t blank = text.find(k_blank_line);
    if (blank == std::string_view::npos)
        return 0;
    uint64_t head_length = blank + k_blank_line.size();
    uint64_t length = head_length;
    if (wants_draft76_challenge(text.substr(0, head_length)))
        length += k_draft76_challenge;
    // A draft-76 head of 200 bytes counts as complete only once 208 bytes are held.
    return length <= size ? length : 0;
}

read_result read_at_least(stream_t& tls, uint8_t* buffer, uint64_t room, uint64_t& have,
                          uint64_t wanted) {
    read_result why = read_result::complete;
    while (have < wanted) {
        if (!read_more(tls, buffer, room, have, why))
            return why;
    }
    return read_result::complete;
}

read_result read_opening_request(stream_t& tls, uint8_t* buffer, uint64_t room, uint64_t& have,
                                 uint64_t& length) {
    read_result why = read_result::complete;
    for (;;) {
        // All bytes held are scanned again after each read, so a blank line split across two reads
        // is still found.
        length = opening_request_length(buffer, have);
        if (length > 0)
            return read_result::complete;
        if (!read_more(tls, buffer, room, have, why))
            return why;
    }
}
