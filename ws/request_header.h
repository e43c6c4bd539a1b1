// Reading header values out of an HTTP upgrade request as the opening handshake does it: names
// are matched case-sensitively anywhere in the text, the first occurrence wins.
#pragma once

#include <cstdint>
#include <string_view>

// The request text: its bytes up to the first NUL, never past its length.
std::string_view request_text(const char* request, int64_t length);

// Where the value of the header name (given with its colon) starts: after the colon, past every
// byte of 0x20 or less and of 0x80 or more, so an empty value runs on into the next line. Null
// when the name does not occur.
const char* header_value(std::string_view text, std::string_view name);

// The bytes from value up to the first byte of 0x20 or less or 0x80 or more (and, when asked,
// the first comma), or up to the end of text.
std::string_view header_token(std::string_view text, const char* value, bool stop_at_comma);

// The bytes from value up to the first CR or the end of text.
std::string_view header_line(std::string_view text, const char* value);
