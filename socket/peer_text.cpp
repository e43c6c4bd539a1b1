#include "socket/peer_text.h"

namespace {

constexpr size_t k_escaped_width = 4;
constexpr size_t k_print_chunk = 1024;

bool is_continuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 character at bytes[0] that is not a C1 control, or 0. Overlong
// forms, surrogates and code points past U+10FFFF are not valid.
size_t utf8_character(const uint8_t* bytes, size_t size) {
    uint8_t lead = bytes[0];
    size_t length = 0;
    uint8_t second_low = 0x80;
    uint8_t second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        if (lead == 0xC2)
            second_low = 0xA0; // U+0080 to U+009F are the C1 controls
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            second_low = 0xA0;
        else if (lead == 0xED)
            second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            second_low = 0x90;
        else if (lead == 0xF4)
            second_high = 0x8F;
    } else {
        return 0;
    }
    if (size < length || bytes[1] < second_low || bytes[1] > second_high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if (!is_continuation(bytes[i]))
            return 0;
    }
    return length;
}

// How many bytes at bytes[0] are shown as they are (0: the byte is escaped).
size_t kept_as_is(const uint8_t* bytes, size_t size) {
    uint8_t byte = bytes[0];
    if ((byte >= 0x20 && byte < 0x7F) || byte == '\n')
        return 1;
    // A CR alone would let the peer's text overwrite the line it stands on.
    if (byte == '\r')
        return size > 1 && bytes[1] == '\n' ? 2 : 0;
    if (byte < 0x80)
        return 0;
    return utf8_character(bytes, size);
}

} // namespace

size_t escape_peer_text(const uint8_t* bytes, size_t size, char* out, size_t out_size,
                        size_t& written) {
    static constexpr char k_hex[] = "0123456789abcdef";
    size_t taken = 0;
    written = 0;
    while (taken < size) {
        size_t kept = kept_as_is(bytes + taken, size - taken);
        size_t needed = kept > 0 ? kept : k_escaped_width;
        if (written + needed >= out_size)
            break;
        if (kept > 0) {
            for (size_t i = 0; i < kept; ++i)
                out[written++] = static_cast<char>(bytes[taken + i]);
            taken += kept;
            continue;
        }
        out[written++] = '\\';
        out[written++] = 'x';
        out[written++] = k_hex[bytes[taken] >> 4];
        out[written++] = k_hex[bytes[taken] & 0x0F];
        ++taken;
    }
    if (out_size > 0)
        out[written] = 0;
    return taken;
}

void print_peer_text(win::std_stream stream, const char* bytes, uint64_t size) {
    const auto* next = reinterpret_cast<const uint8_t*>(bytes);
    uint64_t left = size;
    char shown[k_print_chunk];
    while (left > 0) {
        size_t written = 0;
        size_t taken = escape_peer_text(next, left, shown, sizeof shown, written);
        win::nprint(stream, "%s", shown);
        next += taken;
        left -= taken;
    }
}
