// The command parser with the pointer actions behind it, on the recording input backend (which
// counts the injected calls and keeps nothing): the cost per command of the reader thread's
// work between two receives.
#include "pen/parse.h"
#include "platform/input.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <iterator>

namespace {

struct sample_t {
    const char* text;
    int commands;
};

// What a handheld sends while in use: mostly single moves, some batched ones, scrolls, now and
// then a click or a zoom.
const sample_t k_mix[] = {
    {"touchmove 3,-2", 1},
    {"touchmove 12,7", 1},
    {"touchmove -1,0\ntouchmove -2,1\ntouchmove -4,1", 3},
    {"touchmove 0,1", 1},
    {"scroll 0,-12", 1},
    {"touchmove 25,-30, touchmove 18,-22", 2},
    {"scroll 2,-40", 1},
    {"down L", 1},
    {"up L", 1},
    {"touchmove -7,4", 1},
    {"scroll -30,3\nscroll -28,2", 2},
    {"zoom 120", 1},
};

const sample_t k_moves[] = {{"touchmove 3,-2", 1}, {"touchmove -3,2", 1}};

void run(benchmark::State& state, const sample_t* samples, size_t count) {
    win::screen_metrics_t metrics;
    win::input_recorder& recorder = win::install_input_recorder(metrics, false);
    recorder.place_cursor({960, 540});
    pen_t pen{};
    pen.init();
    uint8_t print = 0;
    char buffer[128];
    int64_t commands = 0;
    size_t next = 0;
    for (auto _ : state) {
        const sample_t& sample = samples[next];
        next = next + 1 == count ? 0 : next + 1;
        size_t length = std::strlen(sample.text);
        std::memcpy(buffer, sample.text, length + 1);
        benchmark::DoNotOptimize(parse_msg(pen, print, 0, buffer, length));
        commands += sample.commands;
    }
    state.SetItemsProcessed(commands);
    // Seconds per command, shown with its SI prefix (n for nanoseconds).
    state.counters["time_per_command"] = benchmark::Counter(
        static_cast<double>(commands), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["injected_per_command"] =
        static_cast<double>(recorder.call_count()) / static_cast<double>(commands);
}

void parse_message_mix(benchmark::State& state) {
    run(state, k_mix, std::size(k_mix));
}
void parse_single_moves(benchmark::State& state) {
    run(state, k_moves, std::size(k_moves));
}

} // namespace

BENCHMARK(parse_message_mix);
BENCHMARK(parse_single_moves);
