/*
 * Turns measured rows into one Markdown table. Every row's cells are built first as strings, with
 * latencies and CPU set against the floor row of the same mode and client count, and the wss
 * median set against ws. Column widths are then taken in characters and every line is padded to
 * them. Negative figures print as "-".
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

std::int64_t nearest_rank(const std::vector<std::int64_t>& sorted, double q) {
    if (sorted.empty())
        return -1;
    // For 3 samples at q 0.5, ceil(1.5) is 2, so the second sample; the clamp keeps a q near 0 at
    // rank 1 and a q above 1 at the last sample.
    auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

namespace {

const char* path_name(path_kind p) {
    switch (p) {
    case path_kind::floor:
        return "tcp floor";
    case path_kind::ws:
        return "ws";
    case path_kind::wss:
        return "wss";
    }
    return "?";
}

std::string fixed(double value, int decimals) {
    if (value < 0)
        return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}

// The ratio gets three significant digits; without a floor figure (no floor row, or an unmeasured
// one) only the value is shown.
std::string with_ratio(double value, double floor) {
    if (value < 0)
        return "-";
    if (floor <= 0)
        return fixed(value, 1);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.1f (%.3gx)", value, value / floor);
    return buf;
}

// What TLS adds may come out below zero on a noisy machine; it is printed as it came.
std::string difference(double with, double without) {
    if (with < 0 || without < 0)
        return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+.1f", with - without);
    return buf;
}

std::string memory_cell(const memory_kib& m) {
    if (m.resident < 0)
        return "-";
    return std::to_string(m.resident) + " / " + std::to_string(m.proportional) + " / " +
           std::to_string(m.private_dirty);
}

// Only rows without an error match, so a failed floor row leaves its peers without ratios; the
// first match in order wins.
const row* find_row(const std::vector<row>& rows, const row& like, path_kind path) {
    for (const auto& r : rows)
        if (r.mode == like.mode && r.clients == like.clients && r.path == path && r.error.empty())
            return &r;
    return nullptr;
}

} // namespace

void print_table(std::ostream& out, const std::vector<row>& rows, double rate_per_client) {
    std::vector<std::vector<std::string>> cells{
        {"mode", "path", "clients", "msgs", "msg/s", "p50 µs (x floor)", "p99 µs (x floor)",
         "p99.9 µs (x floor)", "TLS +p50 µs", "CPU µs/msg (x floor)", "allocs/msg",
         "RSS / PSS / dirty KiB", "connect µs", "TLS hs µs", "upgrade µs", "stray OK"}};
    for (const auto& r : rows) {
        std::string mode =
            r.mode == mode_kind::closed ? "closed" : fixed(rate_per_client, 0) + "/s";
        // An error row has only four cells, so the width count skips it and it is printed padded
        // to the first four column widths.
        if (!r.error.empty()) {
            cells.push_back(
                {mode, path_name(r.path), std::to_string(r.clients), "error: " + r.error});
            continue;
        }
        // A floor row gets no ratio to itself, and only wss rows get a ws partner for the TLS
        // column.
        const row* floor =
            r.path == path_kind::floor ? nullptr : find_row(rows, r, path_kind::floor);
        const row* plain = r.path == path_kind::wss ? find_row(rows, r, path_kind::ws) : nullptr;
        // The pointer to member lets one lambda take the same figure from the row and from its
        // floor; -1 for a missing floor makes with_ratio drop the ratio.
        auto ratio_to = [&](double row::*field) {
            return with_ratio(r.*field, floor != nullptr ? floor->*field : -1);
        };
        cells.push_back({mode, path_name(r.path), std::to_string(r.clients),
                         std::to_string(r.messages), fixed(r.per_second, 0), ratio_to(&row::p50_us),
                         ratio_to(&row::p99_us), ratio_to(&row::p999_us),
                         plain != nullptr ? difference(r.p50_us, plain->p50_us) : "-",
                         ratio_to(&row::cpu_us_per_message), fixed(r.allocations_per_message, 2),
                         memory_cell(r.memory), fixed(r.connect_us, 0), fixed(r.tls_us, 0),
                         fixed(r.upgrade_us, 0), std::to_string(r.strays)});
    }
    // Column widths count characters, not bytes: "µ" is two bytes of UTF-8.
    auto width = [](const std::string& s) {
        return static_cast<std::size_t>(
            std::count_if(s.begin(), s.end(), [](char ch) { return (ch & 0xc0) != 0x80; }));
    };
    std::vector<std::size_t> widths(cells[0].size(), 0);
    for (const auto& line : cells)
        for (std::size_t i = 0; i < line.size() && i < widths.size(); ++i)
            if (line.size() == widths.size())
                widths[i] = std::max(widths[i], width(line[i]));
    auto print_line = [&](const std::vector<std::string>& line) {
        out << '|';
        for (std::size_t i = 0; i < line.size(); ++i)
            out << ' ' << line[i]
                << std::string(widths[i] > width(line[i]) ? widths[i] - width(line[i]) : 0, ' ')
                << " |";
        out << '\n';
    };
    print_line(cells[0]);
    out << '|';
    for (std::size_t w : widths)
        out << std::string(w + 1, '-') << ":|";
    out << '\n';
    for (std::size_t i = 1; i < cells.size(); ++i)
        print_line(cells[i]);
}
