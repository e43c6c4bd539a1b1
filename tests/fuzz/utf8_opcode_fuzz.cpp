// The opcode choice of outgoing frames over a connection's sequence of frames, checked frame by
// frame against a step-by-step reading of the loose UTF-8 test, whose state carries over from one
// frame to the next.
//
// Input: one byte of settings (bit 7 forces an opcode: 2 with bit 6, else 1), then frames, each
// a length byte followed by that many bytes (fewer when the input ends).
#include "tests/fuzz/fuzz_support.h"
#include "ws/ws.h"

#include <memory>

namespace {

// The test's state, as the connection starts.
struct utf8_state_t {
    uint32_t op_forced = 0;
    int32_t op = 1;
    int32_t need = 3;
    int32_t fresh = 1;

    uint32_t fail() {
        op = 2;
        return 2;
    }

    void lead(uint8_t c, uint8_t excluded, int32_t continuation) {
        need = (c != excluded && (fresh != 0 || need == 0)) ? continuation : -1;
        fresh = 0;
    }

    uint32_t opcode(const uint8_t* data, uint64_t length) {
        if (op_forced != 0) {
            op = static_cast<int32_t>(op_forced);
            return op_forced;
        }
        if (op != 1)
            return static_cast<uint32_t>(op);
        if ((length == 1 && data[0] == 0xFF) ||
            (length == 2 && data[0] == 0x00 && data[1] == 0xFF)) {
            if (fresh == 0 && need != 0)
                op = 2;
            need = 0;
            fresh = 0;
            return 2;
        }
        uint32_t result = 1;
        for (uint64_t i = 0; i < length; ++i) {
            uint8_t c = data[i];
            if (c < 0x80) {
                if (fresh == 0 && need != 0)
                    return fail();
                need = 0;
                fresh = 0;
                continue;
            }
            if (c >= 0xF8) {
                bool was_fresh = fresh != 0;
                need = 0;
                fresh = 0;
                if (!was_fresh)
                    return fail();
                result = 2;
            } else if (c >= 0xF0) {
                lead(c, 0xF0, 3);
            } else if (c >= 0xE0) {
                lead(c, 0xE0, 2);
            } else if (c >= 0xC0) {
                lead(c, 0xC0, 1);
                if (c >= 0xD8)
                    need = -1;
            } else {
                if (fresh != 0)
                    result = 2;
                need -= 1;
                if (need == 0)
                    fresh = 0;
            }
            if (need < 0)
                return fail();
        }
        return result;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    uint8_t settings = in.byte();

    ws_t ws;
    utf8_state_t model;
    if (settings & 0x80)
        ws.op_forced = model.op_forced = (settings & 0x40) ? 2 : 1;

    bool binary = false;
    while (in.size > 0) {
        size_t length = in.byte();
        const uint8_t* frame = in.take(length);
        // The frame in a buffer of its own size, so a read past it shows under the sanitizer.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[length]);
        for (size_t i = 0; i < length; ++i)
            copy[i] = frame[i];

        uint32_t opcode = ws.utf8_opcode(copy.get(), length);
        uint32_t expected = model.opcode(frame, length);

        FUZZ_CHECK(opcode == expected);
        FUZZ_CHECK(ws.op == model.op);
        FUZZ_CHECK(ws.utf8_need == model.need);
        FUZZ_CHECK(ws.utf8_fresh == model.fresh);
        FUZZ_CHECK(opcode == 1 || opcode == 2);
        // Once binary, the connection stays binary.
        if (ws.op_forced == 0) {
            FUZZ_CHECK(!binary || (ws.op == 2 && opcode == 2));
            binary = ws.op == 2;
        }
    }
    return 0;
}
