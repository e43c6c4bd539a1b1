/*
 * Answers a connection that does not become a WebSocket. The handheld layer builds the answer,
 * which is sent over the slot's TLS stream as a head and then a body, and logged in one line. Any
 * peer text in that line goes through shown_text, which escapes it with escape_peer_text and cuts
 * it to 128 bytes.
 */
#include "socket/page_request.h"

#include "handheld/page_answer.h"
#include "handheld/request.h"
#include "platform/input.h"
#include "platform/print.h"
#include "socket/peer_text.h"

namespace {

// Longest piece of a peer's path or origin a log line shows.
constexpr size_t k_shown_bytes = 128;

// The peer's bytes as the log shows them: escaped, cut at k_shown_bytes.
struct shown_text {
    // Each shown byte takes at most four characters as a \xNN escape, plus room for the
    // terminator.
    char text[4 * k_shown_bytes + 8];

    explicit shown_text(std::string_view bytes) {
        size_t written = 0;
        size_t size = bytes.size() < k_shown_bytes ? bytes.size() : k_shown_bytes;
        escape_peer_text(reinterpret_cast<const uint8_t*>(bytes.data()), size, text, sizeof text,
                         written);
    }
};

void send_answer(slot_t& slot, const http_answer& answer) {
    stream_t& tls = slot.ws.tls;
    // The body goes out only after the head was sent without error, and only when there is a body.
    if (tls.send(answer.head, answer.head_length) != -1 && !answer.body.empty())
        tls.send(answer.body.data(), answer.body.size());
}

} // namespace

void serve_page_request(slot_t& slot, std::string_view request, bool whole) {
    http_answer answer{};
    if (whole) {
        const service_facts facts{win::input_backend_name(),
                                  win::GetSystemMetrics(win::SM_CXSCREEN),
                                  win::GetSystemMetrics(win::SM_CYSCREEN), tls_enabled.load() != 0};
        answer_page_request(request, admission, facts, answer);
    } else {
        answer_oversized_request(request, answer);
    }
    send_answer(slot, answer);

    request_line line{};
    bool parsed = parse_request_line(request, line);
    // The path stops before the first '?', so a query string never reaches the log; an unparsed
    // request logs - for both method and path.
    std::string_view path = parsed ? line.target.substr(0, line.target.find('?')) : "-";
    shown_text method(parsed ? line.method : "-");
    shown_text shown_path(path);
    win::nprint(win::std_stream::out, ":: server_%02u.page  %s %s  %d\n", slot.id, method.text,
                shown_path.text, answer.status);
}

void refuse_upgrade(slot_t& slot, admission_verdict why, std::string_view request) {
    http_answer answer{};
    answer_refused_upgrade(why, answer);
    send_answer(slot, answer);
    // A key refusal names no origin; every other refusal logs the escaped Origin header.
    if (why == admission_verdict::wrong_key) {
        win::nprint(win::std_stream::out, "!! server_%02u  refused: missing or wrong key\n",
                    slot.id);
        return;
    }
    std::string_view origin;
    find_header(request, "Origin", origin);
    shown_text shown(origin);
    win::nprint(win::std_stream::out, "!! server_%02u  refused: origin not allowed: %s\n", slot.id,
                shown.text);
}
