#pragma once

#include "options.h"
#include "proc_stats.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

// One line of the table: one path at one client count in one mode. Figures that do not apply
// or could not be measured are negative.
struct row {
    mode_kind mode = mode_kind::closed;
    path_kind path = path_kind::floor;
    int clients = 0;
    std::size_t messages = 0;
    double per_second = -1;
    double p50_us = -1;
    double p99_us = -1;
    double p999_us = -1;
    double cpu_us_per_message = -1;
    double allocations_per_message = -1;
    memory_kib memory;
    double connect_us = -1;
    double tls_us = -1;
    double upgrade_us = -1;
    std::size_t strays = 0;
    std::size_t unasked = 0;
    std::string error;
};

// The value at quantile q (0 < q <= 1) of sorted samples, by nearest rank; -1 when empty.
std::int64_t nearest_rank(const std::vector<std::int64_t>& sorted, double q);

// Prints the rows as one Markdown table: each latency with its ratio to the floor row of the
// same mode and client count, and for wss what TLS adds to the ws median.
void print_table(std::ostream& out, const std::vector<row>& rows, double rate_per_client);
