#include "platform/event.h"
#include "tests/support/threads.h"
#include "tests/support/wait.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(event_pair, auto_reset_set_twice_for_one_waiter_is_not_merged) {
    win::event_pair_t event;
    ASSERT_EQ(event.create(false, false), 0);
    std::atomic<pid_t> tid{0};
    std::atomic<int> woken{0};
    std::thread waiter([&] {
        tid = gettid();
        EXPECT_EQ(event.wait(), 0);
        ++woken;
        EXPECT_EQ(event.wait(), 0);
        ++woken;
    });
    ASSERT_TRUE(wait_until_sleeping(tid, "the waiter to sleep in its first wait"));
    // The first set releases the sleeping waiter; the second must stay pending for its next wait.
    event.set();
    event.set();
    ASSERT_TRUE(wait_until_ended(tid, "the waiter to return from both waits"));
    waiter.join();
    EXPECT_EQ(woken.load(), 2);
    EXPECT_EQ(event.wait(0), win::ERROR_WAIT_TIMEOUT_CODE);
    event.close();
}

TEST(event_pair, manual_reset_stays_signalled) {
    win::event_pair_t event;
    ASSERT_EQ(event.create(true, false), 0);
    EXPECT_EQ(event.wait(1), win::ERROR_WAIT_TIMEOUT_CODE);
    EXPECT_EQ(event.set(), 0);
    EXPECT_EQ(event.wait(), 0);
    EXPECT_EQ(event.wait(), 0);
    event.close();
}

TEST(event_pair, created_signalled_auto_reset_acts_as_a_lock) {
    win::event_pair_t lock;
    ASSERT_EQ(lock.create(false, true), 0);
    EXPECT_EQ(lock.wait(), 0);
    EXPECT_EQ(lock.wait(1), win::ERROR_WAIT_TIMEOUT_CODE);
    lock.set();
    EXPECT_EQ(lock.wait(0), 0);
    lock.close();
}

TEST(event_pair, invalid_pair_fails_at_once_and_close_wakes_a_waiter) {
    win::event_pair_t never;
    EXPECT_NE(never.wait(), 0);
    EXPECT_NE(never.set(), 0);
    never.close(); // closing an empty pair does nothing

    win::event_pair_t event;
    ASSERT_EQ(event.create(false, false), 0);
    std::atomic<pid_t> tid{0};
    std::atomic<bool> saw_gone{false};
    std::thread waiter([&] {
        tid = gettid();
        event.wait();
        saw_gone = !event.is_valid();
    });
    // Closed before the waiter sleeps, the pair would refuse the wait at once and prove nothing.
    ASSERT_TRUE(wait_until_sleeping(tid, "the waiter to sleep in wait()"));
    event.close();
    ASSERT_TRUE(wait_until_ended(tid, "close to wake the waiter"));
    waiter.join();
    EXPECT_TRUE(saw_gone.load());
    EXPECT_NE(event.wait(), 0);
}

TEST(event_pair, many_sets_against_many_waits_lose_nothing) {
    win::event_pair_t event;
    ASSERT_EQ(event.create(false, false), 0);
    constexpr int rounds = 2000;
    std::atomic<int> acknowledged{0};
    win::event_pair_t ack;
    ASSERT_EQ(ack.create(false, false), 0);
    std::thread consumer([&] {
        for (int i = 0; i < rounds; ++i) {
            ASSERT_EQ(event.wait(), 0);
            ++acknowledged;
            ack.set();
        }
    });
    for (int i = 0; i < rounds; ++i) {
        event.set();
        ASSERT_EQ(ack.wait(k_wait_deadline_ms), 0);
    }
    consumer.join();
    EXPECT_EQ(acknowledged.load(), rounds);
    event.close();
    ack.close();
}

} // namespace
