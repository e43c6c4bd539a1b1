#include "ws/ws.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint8_t k_key[4] = {0x37, 0xfa, 0x21, 0x3d};

// A masked client text frame followed by the byte that takes the NUL.
std::vector<uint8_t> masked_frame(size_t size) {
    std::vector<uint8_t> frame = {0x81};
    if (size < 126) {
        frame.push_back(static_cast<uint8_t>(0x80 | size));
    } else if (size < 65536) {
        frame.insert(frame.end(),
                     {0x80 | 126, static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)});
    } else {
        frame.push_back(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(static_cast<uint8_t>(static_cast<uint64_t>(size) >> shift));
    }
    frame.insert(frame.end(), k_key, k_key + 4);
    for (size_t i = 0; i < size; ++i)
        frame.push_back(static_cast<uint8_t>('a' + i % 26) ^ k_key[i % 4]);
    frame.push_back(0);
    return frame;
}

// Decoding the same bytes again masks them back (the XOR undoes itself), so every round decodes
// a well-formed frame without copying it in first.
void decode_rounds(benchmark::State& state, size_t size) {
    ws_t ws;
    ws.version = 13;
    std::vector<uint8_t> frame = masked_frame(size);
    auto length = static_cast<int64_t>(frame.size() - 1);
    for (auto _ : state) {
        uint8_t* payload = nullptr;
        int64_t n = ws.decode_frame(frame.data(), length, payload);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(payload);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void decode_command_frame(benchmark::State& state) {
    decode_rounds(state, std::strlen("touchmove 12,-7"));
}
BENCHMARK(decode_command_frame);

void decode_64k_frame(benchmark::State& state) {
    decode_rounds(state, 65536);
}
BENCHMARK(decode_64k_frame);

// The floor for touching the same number of bytes once.
void memcpy_64k(benchmark::State& state) {
    std::vector<uint8_t> from(65536, 'a');
    std::vector<uint8_t> to(65536);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
}
BENCHMARK(memcpy_64k);

} // namespace
