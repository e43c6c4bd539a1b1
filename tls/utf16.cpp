#include "tls/q_tls.h"

namespace {

constexpr uint64_t utf8_capacity = 65536;

} // namespace

uint64_t utf16_to_utf8(char* out, const char16_t* text) {
    if (out == nullptr || text == nullptr)
        return 0;
    uint64_t at = 0;
    for (;;) {
        uint32_t u = *text++;
        uint8_t bytes[4];
        uint64_t count = 0;
        if (u == 0) {
            out[at] = 0;
            return at;
        }
        if (u < 0x80) {
            bytes[0] = static_cast<uint8_t>(u);
            count = 1;
        } else if (u <= 0x7FF) {
            bytes[0] = static_cast<uint8_t>(0xC0 | (u >> 6));
            bytes[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
            count = 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            continue; // a low surrogate without its high half carries nothing
        } else if (u >= 0xD800 && u <= 0xDBFF) {
            uint32_t v = *text;
            if (v == 0) {
                out[at] = 0;
                return at;
            }
            uint32_t c = 0x10000 + ((u & 0x3FF) << 10);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                c += v & 0x3FF;
                ++text;
            }
            bytes[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
            bytes[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            count = 4;
        } else {
            bytes[0] = static_cast<uint8_t>(0xE0 | (u >> 12));
            bytes[1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
            bytes[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
            count = 3;
        }
        if (at + count > utf8_capacity) {
            out[at] = 0;
            return 0;
        }
        for (uint64_t i = 0; i < count; ++i)
            out[at++] = static_cast<char>(bytes[i]);
        // The terminator needs a byte of its own.
        if (at == utf8_capacity) {
            out[at - 1] = 0;
            return 0;
        }
    }
}
