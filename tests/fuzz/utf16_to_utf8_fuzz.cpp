// UTF-16 to UTF-8 into the 65536-byte path buffer, checked against a plain encoding of the same
// units: equal bytes when they fit with their terminator, 0 and a terminated buffer when not.
//
// Input: one byte of settings; with bit 0 clear the rest is the text, as little-endian 16-bit
// units. With bit 0 set the next two bytes and bit 1 give a unit count up to 131071, and the
// rest is repeated to that many units, so that texts reach the end of the buffer.
#include "tests/fuzz/fuzz_support.h"
#include "tls/stream.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr size_t k_capacity = 65536;
constexpr char k_unwritten = static_cast<char>(0xAA);

void put_code_point(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The whole text encoded without a size limit: a lone low surrogate is dropped, a high one
// that ends the text too, and a high one before anything else pairs as if with 0xDC00.
std::string encode(const char16_t* units, size_t count) {
    std::string out;
    out.reserve(count * 3);
    for (size_t i = 0; units[i] != 0; ++i) {
        uint32_t u = units[i];
        if (u >= 0xDC00 && u <= 0xDFFF)
            continue;
        if (u >= 0xD800 && u <= 0xDBFF) {
            uint32_t v = units[i + 1];
            if (v == 0)
                break;
            uint32_t c = 0x10000 + ((u & 0x3FF) << 10);
            if (v >= 0xDC00 && v <= 0xDFFF) {
                c += v & 0x3FF;
                ++i;
            }
            put_code_point(out, c);
            continue;
        }
        put_code_point(out, u);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in{data, size};
    uint8_t settings = in.byte();
    size_t repeat_to = 0;
    if (settings & 1) {
        repeat_to = in.byte();
        repeat_to |= static_cast<size_t>(in.byte()) << 8;
        repeat_to |= static_cast<size_t>((settings >> 1) & 1) << 16;
    }
    size_t pattern = in.size / 2;
    size_t count = repeat_to > 0 && pattern > 0 ? repeat_to : pattern;

    // Exactly the text with its terminator: a read past it shows under the address sanitizer.
    std::unique_ptr<char16_t[]> text(new char16_t[count + 1]);
    for (size_t i = 0; i < count; ++i) {
        size_t at = 2 * (i % pattern);
        text[i] = static_cast<char16_t>(in.data[at] | in.data[at + 1] << 8);
    }
    text[count] = 0;
    // Exactly the buffer, made once: writes past it show as well.
    static char* const out = new char[k_capacity];
    std::memset(out, k_unwritten, k_capacity);

    uint64_t result = utf16_to_utf8(out, text.get());
    std::string expected = encode(text.get(), count);

    FUZZ_CHECK(result <= k_capacity - 1);
    if (expected.size() < k_capacity) {
        FUZZ_CHECK(result == expected.size());
        FUZZ_CHECK(std::memcmp(out, expected.data(), expected.size()) == 0);
        FUZZ_CHECK(out[result] == 0);
    } else {
        // Too long: 0, and the buffer holds the characters that fitted, terminated within the
        // length of one character from its end.
        FUZZ_CHECK(result == 0);
        const auto* end = static_cast<const char*>(std::memchr(out, 0, k_capacity));
        FUZZ_CHECK(end != nullptr);
        auto stored = static_cast<size_t>(end - out);
        FUZZ_CHECK(stored >= k_capacity - 4);
        FUZZ_CHECK(std::memcmp(out, expected.data(), stored) == 0);
    }
    return 0;
}
