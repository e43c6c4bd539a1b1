// kinetrope_load: drives a running kinetrope over 127.0.0.1 with 1 to 32 WebSocket clients,
// plain and over TLS, next to a TCP echo peer of its own that gives the loopback floor, and
// prints one table of latency, throughput, server CPU, server memory and handshake times.

#include "burst.h"
#include "clients.h"
#include "driver.h"
#include "echo_peer.h"
#include "options.h"
#include "proc_stats.h"
#include "report.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <openssl/ssl.h>
#include <sys/prctl.h>
#include <thread>

namespace {

// Time the server gets between rows to take back the slots of the last one.
constexpr auto settle = std::chrono::milliseconds(100);

// Takes a copy, so the caller's list stays unsorted while nearest_rank gets a sorted one; a
// negative result is reported as -1.
double median_us(std::vector<std::int64_t> values) {
    std::sort(values.begin(), values.end());
    std::int64_t v = nearest_rank(values, 0.5);
    return v < 0 ? -1 : static_cast<double>(v) / 1e3;
}

void fill_handshakes(row& r, const std::vector<handshake_times>& times) {
    std::vector<std::int64_t> connect, tls, upgrade;
    for (const auto& t : times) {
        // Connect time counts on every path, TLS only on wss and the upgrade everywhere but the
        // floor; the other lists stay empty and are still passed to median_us.
        connect.push_back(t.connect_ns);
        if (r.path == path_kind::wss)
            tls.push_back(t.tls_ns);
        if (r.path != path_kind::floor)
            upgrade.push_back(t.upgrade_ns);
    }
    r.connect_us = median_us(connect);
    r.tls_us = median_us(tls);
    r.upgrade_us = median_us(upgrade);
}

void fill_load(row& r, load_result& result) {
    // An error from opening the clients is kept over one from the load.
    if (r.error.empty())
        r.error = result.error;
    auto& lat = result.latencies_ns;
    // Sorted in place because nearest_rank reads its ranks from a sorted list.
    std::sort(lat.begin(), lat.end());
    r.messages = lat.size();
    r.strays = result.strays;
    r.unasked = result.unasked;
    // With no latencies the figures keep the row's defaults, which also keeps count from being
    // zero in the divisions below.
    if (lat.empty())
        return;
    r.p50_us = static_cast<double>(nearest_rank(lat, 0.5)) / 1e3;
    r.p99_us = static_cast<double>(nearest_rank(lat, 0.99)) / 1e3;
    r.p999_us = static_cast<double>(nearest_rank(lat, 0.999)) / 1e3;
    auto count = static_cast<double>(lat.size());
    // Messages per second over all windows: 10000 replies in 2e9 ns of windows give 5000/s.
    if (result.window_ns > 0)
        r.per_second = count * 1e9 / static_cast<double>(result.window_ns);
    if (result.cpu_ns >= 0)
        r.cpu_us_per_message = static_cast<double>(result.cpu_ns) / 1e3 / count;
    if (result.allocations >= 0)
        r.allocations_per_message = static_cast<double>(result.allocations) / count;
    r.memory = result.memory;
}

row blank_row(mode_kind mode, path_kind path, int clients) {
    row r;
    r.mode = mode;
    r.path = path;
    r.clients = clients;
    return r;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Shared by every group: the server probe charges the server process, the floor probe the echo
// peer's connection threads.
struct run_context {
    const options& opt;
    SSL_CTX* tls;
    std::uint16_t floor_port;
    probe server;
    probe floor;
    std::string tls_description;
};

// One server row, its windows interleaved with the floor's so both see the same moments of a
// shared machine: floor first in even slices, server first in odd ones.
row run_server_row(run_context& ctx, const load_plan& plan, path_kind path, int clients,
                   load_session& floor, row& floor_row) {
    row r = blank_row(plan.mode, path, clients);
    opened_clients opened = open_clients(path, clients, ctx.opt.port, ctx.tls);
    r.error = opened.error;
    if (r.error.empty()) {
        if (!opened.tls_description.empty())
            ctx.tls_description = opened.tls_description;
        fill_handshakes(r, opened.times);
        load_session server(opened.clients, plan, ctx.server);
        // Each window is seconds / slices long, so 2 s in 8 slices gives 0.25 s windows.
        double slice = ctx.opt.seconds / ctx.opt.slices;
        bool ok = server.prepare();
        for (int i = 0; ok && i < ctx.opt.slices; ++i) {
            bool floor_first = i % 2 == 0;
            // Short-circuit order: on even slices floor then server, on odd ones server then
            // floor; the first failure skips the rest and ends the loop.
            ok = (!floor_first || floor.measure(slice)) && server.measure(slice) &&
                 (floor_first || floor.measure(slice));
        }
        // finish runs only when every window succeeded, since a failed session is done.
        if (ok)
            server.finish();
        // The floor session spans the whole group, so its failure is recorded on the floor row and
        // marks this row failed only if it has no error of its own.
        if (!floor.result().error.empty())
            floor_row.error = floor.result().error;
        fill_load(r, server.result());
        if (r.error.empty() && !floor_row.error.empty())
            r.error = "the floor failed";
    }
    // Runs whether or not opening succeeded, then gives the server the settle time before the next
    // row connects.
    close_clients(opened.clients, path);
    std::this_thread::sleep_for(settle);
    return r;
}

// The floor row and one row per server path for one mode and client count.
void run_group(run_context& ctx, mode_kind mode, int clients, std::vector<row>& rows) {
    load_plan plan{mode, ctx.opt.rate_per_client, ctx.opt.warmup, ctx.opt.max_messages,
                   ctx.opt.reply_timeout_ms};
    row floor_row = blank_row(mode, path_kind::floor, clients);
    opened_clients opened = open_clients(path_kind::floor, clients, ctx.floor_port, nullptr);
    floor_row.error = opened.error;
    std::vector<row> server_rows;
    if (floor_row.error.empty()) {
        fill_handshakes(floor_row, opened.times);
        // One floor session serves every server path of the group: its windows, interleaved with
        // each server row's, add up in its result, so the floor row covers the same moments as all
        // of them.
        load_session floor(opened.clients, plan, ctx.floor);
        if (floor.prepare())
            for (path_kind path : ctx.opt.paths) {
                server_rows.push_back(run_server_row(ctx, plan, path, clients, floor, floor_row));
                std::cerr << "  " << (mode == mode_kind::closed ? "closed" : "paced") << ' '
                          << clients << " clients " << (path == path_kind::ws ? "ws" : "wss")
                          << (server_rows.back().error.empty() ? " done" : " failed") << '\n';
                // A failed floor ends the group, since later server rows would have no floor to
                // interleave with.
                if (!floor_row.error.empty())
                    break;
            }
        // finish is called only on a floor session with no error.
        if (floor.result().error.empty())
            floor.finish();
        fill_load(floor_row, floor.result());
    }
    close_clients(opened.clients, path_kind::floor);
    // The floor row comes first in the table, then the server rows in the order of --paths.
    rows.push_back(floor_row);
    rows.insert(rows.end(), server_rows.begin(), server_rows.end());
}

void print_notes(const options& opt, const run_context& ctx, const std::vector<row>& rows,
                 const memory_kib& idle, std::size_t command_size, const std::string& load_before) {
    std::size_t unasked = 0;
    int connections = 0;
    // Unasked replies and connections are summed over server rows only.
    for (const auto& r : rows)
        if (r.path != path_kind::floor) {
            unasked += r.unasked;
            connections += r.clients;
        }
    std::cout << "\nserver pid " << opt.server_pid << ", memory before any client: RSS "
              << idle.resident << " KiB, PSS " << idle.proportional << " KiB, private dirty "
              << idle.private_dirty << " KiB; CPU from /proc/<pid>/stat utime+stime ("
              << clock_tick_ns() / 1'000'000
              << " ms ticks) summed over the row's windows; floor rows: the echo peer's connection "
                 "threads\n"
              << "closed: one command in flight per client, the next sent on its OK; "
              << opt.rate_per_client << "/s: paced per client, one in flight, latency from the"
              << " due time when the previous reply made a command late\n"
              << opt.seconds << " s measured per row in " << opt.slices
              << " windows interleaved with the floor's, after " << opt.warmup
              << " warm-up round trips per client; command frame " << command_size
              << " bytes, reply 6 bytes; handshake figures are medians over the row's clients\n"
              << "unasked OK replies drained after the handshake: " << unasked << " on "
              << connections << " server connections (a reused slot answers the handshake)\n"
              << "load average before " << load_before << ", after " << load_average() << '\n';
    if (!ctx.tls_description.empty())
        std::cout << "TLS: " << ctx.tls_description << '\n';
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    auto parsed = parse_options(argc, argv, error);
    if (!parsed) {
        std::cerr << "kinetrope_load: " << error << '\n' << usage_text;
        // Exit status 2 for bad options, 1 for a failed start or any failed row.
        return 2;
    }
    const options& opt = *parsed;
    // The default 50 µs timer slack would delay every paced send; the tool times in microseconds.
    ::prctl(PR_SET_TIMERSLACK, 1UL);

    unsigned char sample[max_command_frame];
    // The command frame's size, which echo_peer needs to count whole commands in what it reads.
    std::size_t command_size = masked_text_frame("touchmove 1,-1", 0, sample);
    echo_peer peer(command_size, "\x81\x04OK\r\n");
    if (!peer.start(error)) {
        std::cerr << "kinetrope_load: " << error << '\n';
        return 1;
    }
    memory_kib idle = process_memory(opt.server_pid);
    // A negative resident reading means the process's memory could not be read, taken as no such
    // process.
    if (idle.resident < 0) {
        std::cerr << "kinetrope_load: no process " << opt.server_pid << '\n';
        return 1;
    }
    SSL_CTX* tls = SSL_CTX_new(TLS_client_method());
    // A load tool on loopback talking to a certificate made for the run: nothing to verify.
    SSL_CTX_set_verify(tls, SSL_VERIFY_NONE, nullptr);
    pid_t server = opt.server_pid;
    // server is captured by value, opt and peer by reference, as both outlive every use of ctx in
    // main.
    run_context ctx{opt,
                    tls,
                    peer.port(),
                    {[=] { return process_cpu_ns(server); }, [=] { return process_memory(server); },
                     [&] { return read_counter(opt.alloc_count_file); }},
                    {[&] { return peer.cpu_ns(); }, [] { return memory_kib{}; },
                     [] { return std::int64_t{-1}; }},
                    {}};

    // With --burst the tool measures bursts on each path instead of the load rows and exits after
    // printing them.
    if (opt.burst_bytes > 0) {
        std::vector<burst_result> bursts;
        for (path_kind path : opt.paths)
            bursts.push_back(measure_burst(path, opt.port, tls, opt.burst_bytes, opt.burst_rounds));
        print_bursts(std::cout, bursts, opt.burst_bytes);
        SSL_CTX_free(tls);
        bool failed = std::any_of(bursts.begin(), bursts.end(),
                                  [](const burst_result& b) { return !b.error.empty(); });
        return failed ? 1 : 0;
    }

    std::string load_before = load_average();
    std::vector<row> rows;
    // Each mode, and within it each client count, makes one group: its floor row and one row per
    // path.
    for (mode_kind mode : opt.modes)
        for (int clients : opt.clients)
            run_group(ctx, mode, clients, rows);

    print_table(std::cout, rows, opt.rate_per_client);
    print_notes(opt, ctx, rows, idle, command_size, load_before);
    SSL_CTX_free(tls);
    bool failed =
        std::any_of(rows.begin(), rows.end(), [](const row& r) { return !r.error.empty(); });
    return failed ? 1 : 0;
}
