// The one UTF-8 encoder of the system: the log writer, the registry file and the certificate
// paths all write code points through it.
#pragma once

#include <cstdint>

// The UTF-8 bytes of one code point into out[0, n); returns n (1 to 4). Values from 0x10000 on
// take four bytes; surrogates are encoded like any other value below 0x10000.
constexpr int utf8_encode(uint32_t code_point, char out[4]) {
    uint32_t c = code_point;
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}
