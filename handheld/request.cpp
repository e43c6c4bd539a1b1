/*
 * Parses an HTTP request held whole in a buffer without copying: every result is a view into the
 * request text and stays valid only while that text does. Lines end at LF with an optional CR.
 * find_header scans from the second line and stops at the first empty line, so a body is never
 * read as header fields.
 */
#include "handheld/request.h"

namespace {

bool is_token_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y)
            return false;
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The line starting at pos without its line end; pos moves behind the line end.
std::string_view next_line(std::string_view text, size_t& pos) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos)
        end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // When no line feed is left, pos stops at text.size(), so a caller looping while pos is below
    // the size ends.
    pos = end < text.size() ? end + 1 : end;
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

} // namespace

bool parse_request_line(std::string_view request, request_line& out) {
    size_t pos = 0;
    std::string_view line = next_line(request, pos);
    size_t first = line.find(' ');
    // A leading space, or two spaces in a row, would give an empty method or target and fails
    // here.
    if (first == std::string_view::npos || first == 0)
        return false;
    size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos || second == first + 1)
        return false;
    out.method = line.substr(0, first);
    out.target = line.substr(first + 1, second - first - 1);
    // The version is everything after the second space, so a third space makes it fail the version
    // check.
    out.version = line.substr(second + 1);
    for (char c : out.method) {
        if (!is_token_char(c))
            return false;
    }
    for (char c : out.target) {
        // Target bytes at or below space, or DEL, are refused; bytes from 0x80 up pass.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return false;
    }
    return out.version == "HTTP/1.1" || out.version == "HTTP/1.0";
}

bool find_header(std::string_view request, std::string_view name, std::string_view& value) {
    size_t pos = 0;
    next_line(request, pos);
    while (pos < request.size()) {
        std::string_view line = next_line(request, pos);
        if (line.empty())
            return false;
        size_t colon = line.find(':');
        // A line without a colon is skipped rather than refused; the first matching name wins, so
        // a repeated field gives its first value.
        if (colon != std::string_view::npos && same_name(line.substr(0, colon), name)) {
            value = trim(line.substr(colon + 1));
            return true;
        }
    }
    return false;
}

std::string_view target_query(std::string_view target) {
    size_t mark = target.find('?');
    // A "?" with nothing after it gives the same empty query as none; a fragment is not removed,
    // so "/a?key=1#x" gives "key=1#x".
    return mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1);
}

bool is_upgrade_request(std::string_view request) {
    // Only a request starting with exactly "GET " counts; the key test below searches the whole
    // text, body included, case-sensitively.
    if (request.substr(0, 4) != "GET ")
        return false;
    std::string_view upgrade;
    // The handshake finds its key headers anywhere in the request, and so does this test.
    return find_header(request, "Upgrade", upgrade) ||
           request.find("Sec-WebSocket-Key") != std::string_view::npos;
}
