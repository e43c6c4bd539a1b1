// Reading an HTTP request as HTTP/1.1 has it: a request line, then header fields whose names
// ignore case, up to the empty line.
#pragma once

#include <string_view>

struct request_line {
    std::string_view method;
    std::string_view target;
    std::string_view version;
};

// The request line "METHOD SP target SP HTTP/1.x"; false when it is not one.
bool parse_request_line(std::string_view request, request_line& out);

// The value of the first header field of that name (given without its colon), without the
// white space around it; false when the request has none.
bool find_header(std::string_view request, std::string_view name, std::string_view& value);

// The part of a target after its '?', empty when there is none.
std::string_view target_query(std::string_view target);

// Whether a request asks to open a WebSocket: a GET that names an Upgrade or carries either
// handshake's key. Anything else is answered as a page request.
bool is_upgrade_request(std::string_view request);
