#pragma once

#include <cstdint>
#include <ctime>

// Monotonic nanoseconds; every latency and window the tool reports is a difference of these.
inline std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}
