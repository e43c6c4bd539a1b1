// Bytes as lower-case hexadecimal text, for comparing digests with published ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline std::string hex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    return text;
}
