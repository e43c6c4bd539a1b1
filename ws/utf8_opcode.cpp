/*
 * Chooses the opcode for an outgoing frame. A forced opcode wins and a non-text op stays;
 * otherwise the bytes are checked as UTF-8 across calls, with utf8_need counting the continuation
 * bytes still due and utf8_fresh marking that nothing has been read since the start. A broken
 * sequence turns op to binary for good.
 */
#include "ws/ws.h"

namespace {

constexpr int32_t k_text = 1;
constexpr int32_t k_binary = 2;

} // namespace

uint32_t ws_t::utf8_opcode(const uint8_t* data, uint64_t length) {
    if (op_forced != 0) {
        op = static_cast<int32_t>(op_forced);
        return op_forced;
    }
    if (op != k_text)
        return static_cast<uint32_t>(op);

    // These two payloads are never text: they go out as binary and end any character begun.
    if ((length == 1 && data[0] == 0xFF) || (length == 2 && data[0] == 0x00 && data[1] == 0xFF)) {
        if (utf8_fresh == 0 && utf8_need != 0)
            op = k_binary;
        utf8_need = 0;
        utf8_fresh = 0;
        return k_binary;
    }

    // A lead byte starts a sequence only where none is open (or at the very start).
    auto lead = [this](uint8_t c, uint8_t excluded, int32_t continuation) {
        // A byte of exactly 0xC0, 0xE0 or 0xF0, or a lead byte while a sequence is still open,
        // sets need to -1 and fails.
        utf8_need = c != excluded && (utf8_fresh != 0 || utf8_need == 0) ? continuation : -1;
        utf8_fresh = 0;
    };
    auto fail = [this] {
        op = k_binary;
        return static_cast<uint32_t>(k_binary);
    };

    uint32_t result = k_text;
    for (uint64_t i = 0; i < length; ++i) {
        uint8_t c = data[i];
        if (c < 0x80) {
            if (utf8_fresh == 0 && utf8_need != 0)
                return fail();
            utf8_need = 0;
            utf8_fresh = 0;
            continue;
        }
        if (c >= 0xF8) {
            bool was_fresh = utf8_fresh != 0;
            utf8_need = 0;
            utf8_fresh = 0;
            if (!was_fresh)
                return fail();
            result = k_binary;
        } else if (c >= 0xF0) {
            lead(c, 0xF0, 3);
        } else if (c >= 0xE0) {
            lead(c, 0xE0, 2);
        } else if (c >= 0xC0) {
            lead(c, 0xC0, 1);
            if (c >= 0xD8)
                utf8_need = -1;
        } else {
            if (utf8_fresh != 0)
                result = k_binary;
            // C3 A9 sets need to 1 and then 0, so the message stays text; after an ASCII byte,
            // 0x80 drops need to -1 and fails.
            if (--utf8_need == 0)
                utf8_fresh = 0;
        }
        if (utf8_need < 0)
            return fail();
    }
    return result;
}
