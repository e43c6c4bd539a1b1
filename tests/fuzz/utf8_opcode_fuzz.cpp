// The opcode choice of outgoing frames over a connection's sequence of frames, held frame by
// frame against an oracle that reads the bytes as characters (utf8_text_oracle.h). Before the
// first input, a table of worked examples holds both the server and the oracle to answers
// found by hand, so that the two cannot share a mistake.
//
// Input: one byte of settings (bit 7 forces an opcode: 2 with bit 6, else 1), then frames, each
// a length byte followed by that many bytes (fewer when the input ends).
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/utf8_text_oracle.h"
#include "ws/ws.h"

#include <memory>
#include <string>
#include <vector>

namespace {

struct worked_example {
    const char* what;
    std::vector<std::string> frames;
    std::vector<uint32_t> opcodes;
    bool binary_after;
};

// Frames of real characters and of the classic faults, with the opcode each frame goes out with.
const worked_example k_examples[] = {
    {"U+00E9", {"\xC3\xA9"}, {1}, false},
    {"U+05FF, the last two-byte character the test takes", {"\xD7\xBF"}, {1}, false},
    {"U+0600 begins with the refused D8", {"\xD8\x80"}, {2}, true},
    {"U+07FF begins with the refused DF", {"\xDF\xBF"}, {2}, true},
    {"U+0800 begins with the refused E0", {"\xE0\xA0\x80"}, {2}, true},
    {"U+20AC split after two bytes", {"\xE2\x82", "\xAC", "a"}, {1, 1, 1}, false},
    {"U+FFFF", {"\xEF\xBF\xBF"}, {1}, false},
    {"U+1F600 begins with the refused F0", {"\xF0\x9F\x98\x80"}, {2}, true},
    {"U+40000", {"\xF1\x80\x80\x80"}, {1}, false},
    {"U+10FFFF", {"\xF4\x8F\xBF\xBF"}, {1}, false},
    {"beyond U+10FFFF passes: the second byte is not tested", {"\xF4\x90\x80\x80"}, {1}, false},
    {"F5 passes as a lead", {"\xF5\x80\x80\x80"}, {1}, false},
    {"surrogate U+D800 passes", {"\xED\xA0\x80"}, {1}, false},
    {"overlong C1 81 passes", {"\xC1\x81"}, {1}, false},
    {"overlong C0 80 fails", {"\xC0\x80"}, {2}, true},
    {"a character cut by ASCII in the next frame", {"\xC3", "a", "b"}, {1, 2, 2}, true},
    {"a character cut by a lead", {"\xE2\x82\xC3\xA9"}, {2}, true},
    {"a stray continuation after ASCII", {"a\x80"}, {2}, true},
    {"the connection opens with continuation bytes", {"\x80\x80", "a"}, {2, 1}, false},
    {"a fourth opening continuation byte fails", {"\x80\x80\x80", "\x80"}, {2, 2}, true},
    {"F8 may open the connection", {"\xF8", "a"}, {2, 1}, false},
    {"FE later fails", {"a", "\xFE"}, {1, 2}, true},
    {"an end mark between characters", {"a", "\xFF", "b"}, {1, 2, 1}, false},
    {"an end mark inside a character", {"\xC3", std::string("\x00\xFF", 2), "a"}, {1, 2, 2}, true},
    {"an empty frame", {"", "a"}, {1, 1}, false},
};

[[noreturn]] void example_failed(const worked_example& example, const char* who, size_t frame) {
    std::fprintf(stderr, "worked example \"%s\", frame %zu: %s disagrees\n", example.what, frame,
                 who);
    std::abort();
}

void check_worked_examples() {
    for (const auto& example : k_examples) {
        ws_t ws;
        utf8_oracle::connection oracle;
        for (size_t i = 0; i < example.frames.size(); ++i) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(example.frames[i].data());
            size_t length = example.frames[i].size();
            if (ws.utf8_opcode(bytes, length) != example.opcodes[i])
                example_failed(example, "the server", i);
            if (oracle.frame(bytes, length) != example.opcodes[i])
                example_failed(example, "the oracle", i);
        }
        if ((ws.op == 2) != example.binary_after)
            example_failed(example, "the server's connection state", example.frames.size());
        if (oracle.binary() != example.binary_after)
            example_failed(example, "the oracle's connection state", example.frames.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    [[maybe_unused]] static const bool examples_checked = (check_worked_examples(), true);

    fuzz_input in{data, size};
    uint8_t settings = in.byte();

    ws_t ws;
    uint32_t forced = 0;
    if (settings & 0x80)
        ws.op_forced = forced = (settings & 0x40) ? 2 : 1;
    utf8_oracle::connection oracle(forced);

    bool binary = false;
    while (in.size > 0) {
        size_t length = in.byte();
        const uint8_t* frame = in.take(length);
        // The frame in a buffer of its own size, so a read past it shows under the sanitizer.
        std::unique_ptr<uint8_t[]> copy(new uint8_t[length]);
        for (size_t i = 0; i < length; ++i)
            copy[i] = frame[i];

        uint32_t opcode = ws.utf8_opcode(copy.get(), length);

        FUZZ_CHECK(opcode == oracle.frame(frame, length));
        FUZZ_CHECK((ws.op == 2) == oracle.binary());
        // What the server still expects only matters while the connection is text.
        if (!oracle.binary() || forced != 0) {
            FUZZ_CHECK(ws.utf8_need == static_cast<int32_t>(oracle.owed()));
            FUZZ_CHECK((ws.utf8_fresh != 0) == oracle.fresh());
        }
        FUZZ_CHECK(opcode == 1 || opcode == 2);
        // Once binary, the connection stays binary.
        if (ws.op_forced == 0) {
            FUZZ_CHECK(!binary || (ws.op == 2 && opcode == 2));
            binary = ws.op == 2;
        }
    }
    return 0;
}
