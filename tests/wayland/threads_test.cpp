#include "tests/wayland/uinput_fixture.h"

#include <chrono>
#include <linux/input.h>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every batch goes out with one write: batches of threads that inject at once stay whole.
TEST_F(uinput_pipe_test, batches_of_many_threads_never_interleave) {
    constexpr int k_threads = 8;
    constexpr int k_rounds = 300;
    // Each round: a move (x, y, report) and a wheel turn of a notch (notch, units, report).
    constexpr size_t k_records = size_t{k_threads} * k_rounds * 6;
    std::string bytes;
    std::thread reader([&] {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        char buffer[8192];
        while (bytes.size() < k_records * sizeof(input_event) &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd wanted{pipe_[0], POLLIN, 0};
            if (poll(&wanted, 1, 100) <= 0)
                continue;
            ssize_t n = read(pipe_[0], buffer, sizeof buffer);
            if (n > 0)
                bytes.append(buffer, static_cast<size_t>(n));
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
        threads.emplace_back([] {
            pen_t pen{};
            pen.init();
            for (int i = 0; i < k_rounds; ++i) {
                pen_move(1, 1);
                pen_scroll(pen, 0, 120);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    reader.join();
    ASSERT_EQ(bytes.size(), k_records * sizeof(input_event));
    const auto* events = reinterpret_cast<const input_event*>(bytes.data());
    size_t moves = 0;
    size_t turns = 0;
    for (size_t at = 0; at < k_records; at += 3) {
        const input_event* batch = events + at;
        ASSERT_EQ(batch[2].type, EV_SYN) << "record " << at;
        if (batch[0].type == EV_ABS) {
            EXPECT_EQ(batch[0].code, ABS_X);
            EXPECT_EQ(batch[1].type, EV_ABS);
            EXPECT_EQ(batch[1].code, ABS_Y);
            ++moves;
        } else {
            EXPECT_EQ(batch[0].code, REL_WHEEL);
            EXPECT_EQ(batch[1].code, REL_WHEEL_HI_RES);
            ++turns;
        }
    }
    EXPECT_EQ(moves, size_t{k_threads} * k_rounds);
    EXPECT_EQ(turns, size_t{k_threads} * k_rounds);
}

} // namespace
