#include "tests/support/wait.h"

#include <sys/socket.h>
#include <thread>

::testing::AssertionResult wait_until(const std::function<bool()>& condition,
                                      const std::string& what,
                                      std::chrono::steady_clock::duration deadline) {
    using namespace std::chrono;
    auto start = steady_clock::now();
    for (;;) {
        if (condition())
            return ::testing::AssertionSuccess();
        auto waited = steady_clock::now() - start;
        if (waited > deadline)
            return ::testing::AssertionFailure()
                   << "gave up after " << duration_cast<milliseconds>(waited).count()
                   << " ms waiting for " << what;
        // Most waits end within a few scheduler turns; a longer one should not take a core from
        // the thread it waits for.
        if (waited < milliseconds(1))
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(microseconds(100));
    }
}

void limit_receive_waits(int fd) {
    timeval limit{k_wait_deadline.count(), 0};
    EXPECT_EQ(setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
}
