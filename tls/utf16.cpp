/*
 * Converts NUL-terminated UTF-16 into a 65536-byte UTF-8 buffer, skipping lone low surrogates. It
 * returns 0 when the result and its NUL would not fit.
 */
#include "platform/utf8.h"
#include "tls/stream.h"

namespace {

constexpr uint64_t utf8_capacity = 65536;

} // namespace

uint64_t utf16_to_utf8(char* out, const char16_t* text) {
    if (out == nullptr || text == nullptr)
        return 0;
    uint64_t at = 0;
    for (;;) {
        uint32_t u = *text++;
        if (u == 0) {
            out[at] = 0;
            return at;
        }
        if (u >= 0xDC00 && u <= 0xDFFF)
            continue; // a low surrogate without its high half carries nothing
        if (u >= 0xD800 && u <= 0xDBFF) {
            uint32_t v = *text;
            if (v == 0) {
                out[at] = 0;
                return at;
            }
            // A high surrogate followed by anything but a low one is still encoded, from its high
            // half alone. For example, 0xD801 then 'A' gives 0x10400, and 'A' is read next.
            uint32_t c = 0x10000 + ((u & 0x3FF) << 10);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                c += v & 0x3FF;
                ++text;
            }
            u = c;
        }
        char bytes[4];
        auto count = static_cast<uint64_t>(utf8_encode(u, bytes));
        if (at + count > utf8_capacity) {
            out[at] = 0;
            return 0;
        }
        for (uint64_t i = 0; i < count; ++i)
            out[at++] = bytes[i];
        // The terminator needs a byte of its own.
        if (at == utf8_capacity) {
            out[at - 1] = 0;
            return 0;
        }
    }
}
