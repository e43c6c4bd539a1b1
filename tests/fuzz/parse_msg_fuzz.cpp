// The command parser on any message, with the NUL the frame decoder puts behind every payload,
// performing its commands on the recording input backend.
//
// Input: one byte of settings (bit 0 use_mickeys, bit 1 the slot's print flag, bit 2 its
// print_once flag), then the message.
#include "pen/parse.h"
#include "platform/input.h"
#include "platform/print.h"
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

void install_backend_once() {
    static const bool installed = [] {
        // Lines are counted, not kept: memory stays flat however many messages run.
        win::install_input_recorder({}, false);
        // The length notice goes nowhere; the flags say whether it was due.
        static std::FILE* const nowhere = std::fopen(KT_NULL_DEVICE, "wb");
        win::set_print_fd(win::std_stream::out, fileno(nowhere));
        return true;
    }();
    FUZZ_CHECK(installed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    install_backend_once();
    fuzz_input in{data, size};
    uint8_t settings = in.byte();
    size_t len = in.size;
    const uint8_t* message = in.take(len);
    // The decoder never delivers an empty message.
    if (len == 0)
        return 0;

    // Exactly the message and its NUL: a read past them shows under the address sanitizer.
    std::unique_ptr<char[]> text(new char[len + 1]);
    std::memcpy(text.get(), message, len);
    text[len] = 0;

    use_mickeys = settings & 1;
    uint8_t print = (settings >> 1) & 1;
    uint8_t print_once = (settings >> 2) & 1;
    uint8_t print_before = print;
    pen_t pen{};
    pen.init();

    int result = parse_msg(pen, print, print_once, text.get(), len);

    FUZZ_CHECK(result == 0 || result == -1);
    FUZZ_CHECK(print == (print_before != 0 && print_once != 0 ? 0 : print_before));
    FUZZ_CHECK(text[len] == 0);
    // The only change to the message: spaces that ended a keyword became NULs.
    for (size_t i = 0; i < len; ++i) {
        auto was = static_cast<char>(message[i]);
        FUZZ_CHECK(text[i] == was || (was == ' ' && text[i] == 0));
    }
    // Without a space before the first NUL there is no command at all.
    const auto* first_nul = static_cast<const uint8_t*>(std::memchr(message, 0, len));
    const uint8_t* text_end = first_nul != nullptr ? first_nul : message + len;
    if (std::find(message, text_end, uint8_t{' '}) == text_end) {
        FUZZ_CHECK(result == -1);
        FUZZ_CHECK(std::memcmp(text.get(), message, len) == 0);
    }
    return 0;
}
