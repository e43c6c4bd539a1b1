/*
 * Encodes bytes as standard Base64 with '=' padding and a closing NUL, returning the characters
 * written. out needs 4 characters for each started group of 3 bytes, plus 1.
 */
#include "ws/hasher.h"

namespace {

constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

int64_t base64_encode(const uint8_t* data, int64_t n, char* out) {
    if (n <= 0) {
        out[0] = 0;
        return 0;
    }
    char* p = out;
    int64_t i = 0;
    for (; n - i >= 3; i += 3) {
        uint32_t group = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 | data[i + 2];
        *p++ = k_alphabet[group >> 18];
        *p++ = k_alphabet[(group >> 12) & 0x3F];
        *p++ = k_alphabet[(group >> 6) & 0x3F];
        *p++ = k_alphabet[group & 0x3F];
    }
    // One byte left gives two characters and "=="; two bytes left give three characters and "=".
    // For example, 0x4D alone gives "TQ==".
    if (int64_t rest = n - i; rest > 0) {
        uint32_t group = uint32_t{data[i]} << 16;
        if (rest == 2)
            group |= uint32_t{data[i + 1]} << 8;
        *p++ = k_alphabet[group >> 18];
        *p++ = k_alphabet[(group >> 12) & 0x3F];
        *p++ = rest == 2 ? k_alphabet[(group >> 6) & 0x3F] : '=';
        *p++ = '=';
    }
    *p = 0;
    return p - out;
}
