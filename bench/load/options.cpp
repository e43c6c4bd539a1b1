/*
 * Parses the tool's command line into options: arguments come in key and value pairs, each passed
 * to apply, which parses the value into its field and checks it against the bounds here. Parsing
 * stops at the first unknown key, bad value or key with no value, setting error. A later repeat of
 * a key replaces the earlier value, lists included, since the list parsers clear their output
 * first.
 */
#include "options.h"

#include <charconv>
#include <string_view>

const char* const usage_text =
    "usage: kinetrope_load --pid PID [--port 81] [--clients 1,8,32] [--paths ws,wss]\n"
    "                      [--modes closed,paced] [--rate 500] [--seconds 2] [--slices 8]\n"
    "                      [--warmup 200] [--max-messages 2000000] [--reply-timeout-ms 2000]\n"
    "                      [--burst BYTES [--burst-rounds 20]]\n"
    "                      [--alloc-count FILE]\n"
    "Drives the kinetrope server listening on 127.0.0.1:PORT (process PID) and a TCP echo\n"
    "peer of its own, and prints one table of latency, throughput, server CPU and memory;\n"
    "with --alloc-count, also the server's heap allocations per message, from the counter\n"
    "file its preloaded allocation counter keeps.\n";

namespace {

// Bounds that keep every run short and on this machine's scale.
constexpr int max_clients = 32;
constexpr double max_seconds = 60;
constexpr std::int64_t max_message_cap = 10'000'000;
constexpr double max_rate = 100'000;

// Succeeds only if from_chars reads the whole text with no error, so "5x", an empty text and
// out-of-range values fail.
template <typename T> bool parse_number(std::string_view text, T& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc{} && ptr == end;
}

bool parse_clients(std::string_view text, std::vector<int>& out) {
    out.clear();
    while (!text.empty()) {
        // Splits at commas; an empty item as in "1,,8" fails to parse, while a trailing comma just
        // ends the loop, so "1,8," gives 1 and 8.
        auto comma = text.find(',');
        int n = 0;
        if (!parse_number(text.substr(0, comma), n) || n < 1 || n > max_clients)
            return false;
        out.push_back(n);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    // An empty value gives an empty list and so fails.
    return !out.empty();
}

// Same splitting as parse_clients, with name_to_value turning each item into a value and failing
// on any name it does not know.
template <typename E, typename F>
bool parse_list(std::string_view text, std::vector<E>& out, F&& name_to_value) {
    out.clear();
    while (!text.empty()) {
        auto comma = text.find(',');
        E value{};
        if (!name_to_value(text.substr(0, comma), value))
            return false;
        out.push_back(value);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    return !out.empty();
}

bool path_from_name(std::string_view name, path_kind& out) {
    if (name == "ws")
        out = path_kind::ws;
    else if (name == "wss")
        out = path_kind::wss;
    else
        return false;
    return true;
}

bool mode_from_name(std::string_view name, mode_kind& out) {
    if (name == "closed")
        out = mode_kind::closed;
    else if (name == "paced")
        out = mode_kind::paced;
    else
        return false;
    return true;
}

// Returns false for an unknown key as well as for a value out of its bounds; a field may already
// hold the rejected value, but parse_options then returns no options.
bool apply(options& o, std::string_view key, std::string_view value) {
    if (key == "--pid")
        return parse_number(value, o.server_pid) && o.server_pid > 0;
    if (key == "--port")
        return parse_number(value, o.port) && o.port > 0;
    if (key == "--clients")
        return parse_clients(value, o.clients);
    if (key == "--paths")
        return parse_list(value, o.paths, path_from_name);
    if (key == "--modes")
        return parse_list(value, o.modes, mode_from_name);
    if (key == "--rate")
        return parse_number(value, o.rate_per_client) && o.rate_per_client > 0 &&
               o.rate_per_client <= max_rate;
    if (key == "--seconds")
        return parse_number(value, o.seconds) && o.seconds > 0 && o.seconds <= max_seconds;
    if (key == "--slices")
        return parse_number(value, o.slices) && o.slices > 0 && o.slices <= 1000;
    if (key == "--warmup")
        return parse_number(value, o.warmup) && o.warmup >= 0 && o.warmup <= 100'000;
    if (key == "--max-messages")
        return parse_number(value, o.max_messages) && o.max_messages > 0 &&
               o.max_messages <= max_message_cap;
    if (key == "--burst")
        return parse_number(value, o.burst_bytes) && o.burst_bytes > 0 &&
               o.burst_bytes <= 1'000'000;
    if (key == "--burst-rounds")
        return parse_number(value, o.burst_rounds) && o.burst_rounds > 0 &&
               o.burst_rounds <= 10'000;
    if (key == "--alloc-count") {
        // Stored before the check; an empty file name is refused.
        o.alloc_count_file = value;
        return !value.empty();
    }
    if (key == "--reply-timeout-ms")
        return parse_number(value, o.reply_timeout_ms) && o.reply_timeout_ms > 0 &&
               o.reply_timeout_ms <= 60'000;
    return false;
}

} // namespace

std::optional<options> parse_options(int argc, char** argv, std::string& error) {
    options o;
    // Steps two at a time, so argv[i] is always a key and argv[i + 1] its value.
    for (int i = 1; i < argc; i += 2) {
        std::string_view key = argv[i];
        if (i + 1 >= argc) {
            error = "missing value for " + std::string(key);
            return std::nullopt;
        }
        if (!apply(o, key, argv[i + 1])) {
            error = "bad option " + std::string(key) + " " + argv[i + 1];
            return std::nullopt;
        }
    }
    // apply accepts only positive pids, so a zero pid left here means --pid was not given.
    if (o.server_pid == 0) {
        error = "--pid is required";
        return std::nullopt;
    }
    return o;
}
