// Which web pages may open the WebSocket. A browser names the page's site in the Origin header
// and cannot be made to lie about it; a page of another site open in the desktop's own browser
// must not reach ws://localhost:81 and drive the pointer.
#pragma once

#include <string_view>

// The host of an origin ("http://host:port") or of a Host header ("host:port"), without the
// port; IPv6 addresses keep their brackets. Empty when there is none ("null").
std::string_view origin_host(std::string_view origin);
std::string_view host_header_host(std::string_view host);

// An Origin is admitted when its host is the Host the request was sent to (any port: the page
// on another port of the same machine), or when it is one of the space-separated origins of
// `allowed` (compared ignoring case).
bool origin_admitted(std::string_view origin, std::string_view host, std::string_view allowed);
