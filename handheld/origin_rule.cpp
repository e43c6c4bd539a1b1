#include "handheld/origin_rule.h"

namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool listed(std::string_view origin, std::string_view allowed) {
    while (!allowed.empty()) {
        // Runs of spaces between entries are skipped, and a list holding only spaces admits
        // nothing.
        size_t start = allowed.find_first_not_of(' ');
        if (start == std::string_view::npos)
            return false;
        allowed.remove_prefix(start);
        size_t end = allowed.find(' ');
        // substr with npos takes the rest, so the last entry needs no trailing space; the whole
        // origin, scheme and port included, must match the entry.
        if (same_ignoring_case(allowed.substr(0, end), origin))
            return true;
        allowed = end == std::string_view::npos ? std::string_view() : allowed.substr(end);
    }
    return false;
}

} // namespace

std::string_view host_header_host(std::string_view host) {
    if (!host.empty() && host[0] == '[') {
        size_t close = host.find(']');
        // An opening bracket with no closing one gives an empty host, which never matches.
        return close == std::string_view::npos ? std::string_view() : host.substr(0, close + 1);
    }
    return host.substr(0, host.find(':'));
}

std::string_view origin_host(std::string_view origin) {
    size_t scheme_end = origin.find("://");
    if (scheme_end == std::string_view::npos)
        return {};
    std::string_view rest = origin.substr(scheme_end + 3);
    return host_header_host(rest.substr(0, rest.find('/')));
}

bool origin_admitted(std::string_view origin, std::string_view host, std::string_view allowed) {
    std::string_view from = origin_host(origin);
    if (!from.empty() && same_ignoring_case(from, host_header_host(host)))
        return true;
    return listed(origin, allowed);
}
