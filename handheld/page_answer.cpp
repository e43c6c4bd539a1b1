/*
 * Builds each answer for port 81 into an http_answer. The head text is assembled in its fixed
 * buffer. The body is a view into either an embedded page file or the answer's own generated
 * buffer, so a generated body stays valid only while that same http_answer does.
 * answer_page_request dispatches on method and normalised path. Every answer goes through
 * write_head, which adds the security headers and Connection: close.
 */
#include "handheld/page_answer.h"

#include "handheld/origin_rule.h"
#include "handheld/page_files.h"
#include "handheld/request.h"

#include <cstdio>

namespace {

// What the page itself needs: its own scripts and styles, WebSockets to any desktop address the
// user enters, nothing inline, no frames around it.
constexpr char k_security_headers[] =
    "X-Content-Type-Options: nosniff\r\n"
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
    "img-src 'self' data:; connect-src 'self' ws: wss:; manifest-src 'self'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'\r\n"
    "Referrer-Policy: no-referrer\r\n";

// Any status not listed gets the 431 phrase; the only other status the answers use is 431.
const char* reason_phrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 414:
        return "URI Too Long";
    default:
        return "Request Header Fields Too Large";
    }
}

// Appends to the head, dropping what does not fit (no answer comes near its size).
struct head_writer {
    http_answer& out;
    void add(std::string_view text) {
        size_t room = sizeof out.head - out.head_length;
        size_t n = text.size() < room ? text.size() : room;
        text.copy(out.head + out.head_length, n);
        out.head_length += n;
    }
    void add(size_t number) {
        char digits[24];
        int n = std::snprintf(digits, sizeof digits, "%zu", number);
        add(std::string_view(digits, static_cast<size_t>(n)));
    }
};

// The head for a body of `length` bytes; `extra` holds further header lines.
void write_head(http_answer& out, int status, std::string_view type, size_t length,
                std::string_view cache, std::string_view extra) {
    out.status = status;
    out.head_length = 0;
    head_writer head{out};
    head.add("HTTP/1.1 ");
    head.add(static_cast<size_t>(status));
    head.add(" ");
    head.add(reason_phrase(status));
    head.add("\r\nContent-Type: ");
    head.add(type);
    head.add("\r\nContent-Length: ");
    head.add(length);
    head.add("\r\nCache-Control: ");
    head.add(cache);
    head.add("\r\n");
    // extra is added as is, so each of its lines must already end in CRLF.
    head.add(extra);
    head.add(k_security_headers);
    head.add("Connection: close\r\n\r\n");
}

// A short text answer: the error pages and the refusals.
void answer_text(http_answer& out, int status, const char* text, std::string_view extra = {}) {
    int n = std::snprintf(out.generated, sizeof out.generated, "%s\n", text);
    out.body = std::string_view(out.generated, n < 0 ? 0 : static_cast<size_t>(n));
    write_head(out, status, "text/plain; charset=utf-8", out.body.size(), "no-store", extra);
}

std::string_view etag_line(std::string_view etag, char (&line)[64]) {
    int n = std::snprintf(line, sizeof line, "ETag: %.*s\r\n", static_cast<int>(etag.size()),
                          etag.data());
    return std::string_view(line, n < 0 ? 0 : static_cast<size_t>(n));
}

// A page of an origin that may open the WebSocket (the static server's page on another port)
// may read the status too; other sites' pages may not.
std::string_view status_readers(std::string_view request, const admission_t& rules,
                                char (&line)[256]) {
    std::string_view origin;
    std::string_view host;
    // The CORS lines are sent only when the request names both Origin and Host and the origin
    // passes the same rule as an upgrade; otherwise the browser keeps the status from the page.
    if (!find_header(request, "Origin", origin) || !find_header(request, "Host", host) ||
        !origin_admitted(origin, host, rules.allowed_origins))
        return {};
    // The origin is echoed into a header, so any space, control or non-ASCII byte refuses it; an
    // origin holding CR LF could otherwise add a header line.
    for (char c : origin) {
        if (c <= 0x20 || c >= 0x7F)
            return {};
    }
    int n =
        std::snprintf(line, sizeof line, "Access-Control-Allow-Origin: %.*s\r\nVary: Origin\r\n",
                      static_cast<int>(origin.size()), origin.data());
    // A line that would not fit whole (n of 256 or more) is dropped rather than sent cut short.
    return n < 0 || static_cast<size_t>(n) >= sizeof line
               ? std::string_view()
               : std::string_view(line, static_cast<size_t>(n));
}

void answer_status(http_answer& out, std::string_view request, std::string_view target,
                   const admission_t& rules, const service_facts& facts) {
    // key_accepted tells the page whether the key in this status request's own target would pass
    // an upgrade; with no key required it is always true.
    bool key_accepted = !rules.key_required || target_carries_key(target, rules.key);
    int n = std::snprintf(out.generated, sizeof out.generated,
                          "{\"input\":\"%s\",\"screen\":{\"width\":%d,\"height\":%d},"
                          "\"tls\":%s,\"key_required\":%s,\"key_accepted\":%s,"
                          "\"version\":\"%s\"}\n",
                          facts.input, facts.screen_width, facts.screen_height,
                          facts.tls ? "true" : "false", rules.key_required ? "true" : "false",
                          key_accepted ? "true" : "false", KT_VERSION);
    out.body = std::string_view(out.generated, n < 0 ? 0 : static_cast<size_t>(n));
    char readers[256];
    write_head(out, 200, "application/json", out.body.size(), "no-store",
               status_readers(request, rules, readers));
}

} // namespace

void answer_page_request(std::string_view request, const admission_t& rules,
                         const service_facts& facts, http_answer& out) {
    request_line line{};
    // Anything without a valid request line, including versions other than HTTP/1.0 and HTTP/1.1,
    // gets 400.
    if (!parse_request_line(request, line))
        return answer_text(out, 400, "bad request");
    // HEAD is answered like GET and loses its body at the end, so Content-Length still gives the
    // GET size.
    bool head_only = line.method == "HEAD";
    if (line.method != "GET" && !head_only)
        return answer_text(out, 405, "method not allowed", "Allow: GET, HEAD\r\n");
    char path[k_max_path + 1];
    size_t length = 0;
    // A target that does not normalise (bad escape, control byte, too long, not absolute) gets
    // 404, not 400.
    if (!target_path(line.target, path, length)) {
        answer_text(out, 404, "not found");
    } else if (std::string_view(path, length) == "/status") {
        answer_status(out, request, line.target, rules, facts);
    } else if (const page_file* file = find_page_file(std::string_view(path, length))) {
        char extra[64];
        std::string_view seen;
        // The whole If-None-Match value is compared with the stored etag, so a list of tags or a
        // weak tag gets a full 200.
        if (find_header(request, "If-None-Match", seen) && seen == file->etag) {
            write_head(out, 304, file->content_type, 0, "no-cache", etag_line(file->etag, extra));
            out.body = {};
            return;
        }
        out.body = file->body;
        write_head(out, 200, file->content_type, file->body.size(), "no-cache",
                   etag_line(file->etag, extra));
    } else {
        answer_text(out, 404, "not found");
    }
    if (head_only)
        out.body = {};
}

void answer_oversized_request(std::string_view request_start, http_answer& out) {
    // A line feed within the buffered start means the request line ended and the header fields
    // were too long (431); none means the request line itself overflowed (414).
    bool line_ended = request_start.find('\n') != std::string_view::npos;
    answer_text(out, line_ended ? 431 : 414, line_ended ? "request too large" : "URI too long");
}

void answer_refused_upgrade(admission_verdict why, http_answer& out) {
    answer_text(out, 403,
                why == admission_verdict::origin_not_allowed ? "refused: origin not allowed"
                                                             : "refused: missing or wrong key");
}
