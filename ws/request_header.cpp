/*
 * Scans an upgrade request through a bounded view. header_value finds a name and skips to its
 * value, and header_token and header_line measure that value forward, each stopping at the end of
 * the text.
 */
#include "ws/request_header.h"

#include <cstring>

namespace {

bool is_token_byte(char c) {
    auto byte = static_cast<unsigned char>(c);
    // Token bytes run from 0x21 through 0x7F.
    return byte > 0x20 && byte < 0x80;
}

const char* end_of(std::string_view text) {
    return text.data() + text.size();
}

} // namespace

std::string_view request_text(const char* request, int64_t length) {
    if (length <= 0)
        return {request, 0};
    // strnlen stops at the first NUL without reading past length.
    return {request, strnlen(request, static_cast<size_t>(length))};
}

const char* header_value(std::string_view text, std::string_view name) {
    size_t at = text.find(name);
    if (at == std::string_view::npos)
        return nullptr;
    const char* value = text.data() + at + name.size();
    const char* end = end_of(text);
    while (value < end && !is_token_byte(*value))
        ++value;
    return value;
}

std::string_view header_token(std::string_view text, const char* value, bool stop_at_comma) {
    const char* end = end_of(text);
    const char* p = value;
    while (p < end && is_token_byte(*p) && !(stop_at_comma && *p == ','))
        ++p;
    return {value, static_cast<size_t>(p - value)};
}

std::string_view header_line(std::string_view text, const char* value) {
    const char* end = end_of(text);
    const char* p = value;
    while (p < end && *p != '\r')
        ++p;
    return {value, static_cast<size_t>(p - value)};
}
