#include "platform/event.h"
#include "tests/support/threads.h"
#include "tests/support/wait.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Keeps a thread woken by the caller from running before the caller's next step: both on the
// caller's CPU, the other thread in the idle class, which never preempts an ordinary thread.
// Best effort: where the affinity cannot be set the race stays open and the test only weaker.
class behind_caller {
  public:
    explicit behind_caller(pid_t tid) {
        if (sched_getaffinity(0, sizeof saved_, &saved_) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
        sched_param idle{};
        if (pinned_ && (sched_setaffinity(tid, sizeof one, &one) != 0 ||
                        sched_setscheduler(tid, SCHED_IDLE, &idle) != 0))
            ADD_FAILURE() << "cannot put the waiter behind the test thread";
    }
    ~behind_caller() {
        if (pinned_)
            sched_setaffinity(0, sizeof saved_, &saved_);
    }
    behind_caller(const behind_caller&) = delete;
    behind_caller& operator=(const behind_caller&) = delete;

  private:
    cpu_set_t saved_{};
    bool pinned_ = false;
};

TEST(event, auto_reset_set_twice_for_one_waiter_is_not_merged) {
    win::event_t event;
    ASSERT_EQ(event.create(false, false), 0);
    std::atomic<pid_t> tid{0};
    std::atomic<int> woken{0};
    std::thread waiter([&] {
        tid = gettid();
        EXPECT_EQ(event.wait(), 0);
        ++woken;
        EXPECT_EQ(event.wait(k_wait_deadline_ms), 0) << "the second set was merged into the first";
        ++woken;
    });
    ASSERT_TRUE(wait_until_sleeping(tid, "the waiter to sleep in its first wait"));
    {
        // The first set releases the sleeping waiter; the second, made before the released
        // waiter runs, must stay pending for its next wait.
        behind_caller hold(tid.load());
        event.set();
        event.set();
    }
    ASSERT_TRUE(wait_until_ended(tid, "the waiter to return from both waits"));
    waiter.join();
    EXPECT_EQ(woken.load(), 2);
    EXPECT_EQ(event.wait(0), win::ERROR_WAIT_TIMEOUT_CODE);
    event.close();
}

// Threads blocked in an infinite wait on `event`, each counting itself in `released` once its
// wait returns.
struct sleepers {
    win::event_t& event;
    std::vector<std::thread> threads;
    std::vector<std::atomic<pid_t>> tids;
    std::atomic<int> released{0};

    sleepers(win::event_t& event, int count) : event(event), tids(static_cast<size_t>(count)) {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this, &event, i] {
                tids[static_cast<size_t>(i)] = gettid();
                EXPECT_EQ(event.wait(), 0);
                ++released;
            });
        for (auto& tid : tids)
            EXPECT_TRUE(wait_until_sleeping(tid, "a waiter to sleep in wait()"));
    }
    ::testing::AssertionResult reach(int count) const {
        return wait_until([&] { return released.load() >= count; },
                          std::to_string(count) + " waiters to be released");
    }
    ~sleepers() {
        // After a failed case some may still sleep: closing the event wakes them for the join.
        if (released.load() < static_cast<int>(threads.size()))
            event.close();
        for (auto& thread : threads)
            thread.join();
    }
};

TEST(event, auto_reset_sets_release_one_sleeper_each) {
    struct case_t {
        int sleepers;
        int sets;
    };
    for (case_t c : {case_t{1, 1}, case_t{4, 1}, case_t{4, 3}, case_t{8, 8}}) {
        SCOPED_TRACE("sleepers " + std::to_string(c.sleepers) + ", sets " + std::to_string(c.sets));
        win::event_t event;
        ASSERT_EQ(event.create(false, false), 0);
        {
            sleepers waiting(event, c.sleepers);
            for (int i = 0; i < c.sets; ++i)
                EXPECT_EQ(event.set(), 0);
            EXPECT_TRUE(waiting.reach(c.sets)) << "released " << waiting.released.load();
            // The sleepers left must stay asleep: no set is spent twice, and none is left
            // signalled for a later wait either.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(waiting.released.load(), c.sets);
            EXPECT_EQ(event.wait(0), win::ERROR_WAIT_TIMEOUT_CODE);
            for (int i = c.sets; i < c.sleepers; ++i)
                event.set();
            EXPECT_TRUE(waiting.reach(c.sleepers)) << "released " << waiting.released.load();
        }
        event.close();
    }
}

TEST(event, manual_reset_set_releases_every_sleeper) {
    win::event_t event;
    ASSERT_EQ(event.create(true, false), 0);
    {
        sleepers waiting(event, 4);
        EXPECT_EQ(event.set(), 0);
        EXPECT_TRUE(waiting.reach(4)) << "released " << waiting.released.load();
    }
    EXPECT_EQ(event.wait(0), 0);
    event.close();
}

TEST(event, a_timed_out_waiter_leaves_the_next_set_to_the_next_wait) {
    for (bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual reset" : "auto reset");
        win::event_t event;
        ASSERT_EQ(event.create(manual, false), 0);
        EXPECT_EQ(event.wait(20), win::ERROR_WAIT_TIMEOUT_CODE);
        std::thread timing_out([&] { EXPECT_EQ(event.wait(20), win::ERROR_WAIT_TIMEOUT_CODE); });
        timing_out.join();
        // A waiter that gave up must not still count as asleep: the set would be handed to it
        // and lost.
        event.set();
        EXPECT_EQ(event.wait(0), 0);
        EXPECT_EQ(event.wait(0), manual ? 0 : win::ERROR_WAIT_TIMEOUT_CODE);
        event.close();
    }
}

TEST(event, a_timed_wait_is_released_by_a_set_before_its_deadline) {
    win::event_t event;
    ASSERT_EQ(event.create(false, false), 0);
    std::atomic<pid_t> tid{0};
    std::atomic<int> result{-1};
    std::thread waiter([&] {
        tid = gettid();
        result = event.wait(60'000);
    });
    ASSERT_TRUE(wait_until_sleeping(tid, "the waiter to sleep in its timed wait"));
    event.set();
    ASSERT_TRUE(wait_until_ended(tid, "the set to release the timed wait"));
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(event.wait(0), win::ERROR_WAIT_TIMEOUT_CODE);
    event.close();
}

TEST(event, manual_reset_stays_signalled) {
    win::event_t event;
    ASSERT_EQ(event.create(true, false), 0);
    EXPECT_EQ(event.wait(1), win::ERROR_WAIT_TIMEOUT_CODE);
    EXPECT_EQ(event.set(), 0);
    EXPECT_EQ(event.wait(), 0);
    EXPECT_EQ(event.wait(), 0);
    event.close();
}

TEST(event, created_signalled_auto_reset_acts_as_a_lock) {
    win::event_t lock;
    ASSERT_EQ(lock.create(false, true), 0);
    EXPECT_EQ(lock.wait(), 0);
    EXPECT_EQ(lock.wait(1), win::ERROR_WAIT_TIMEOUT_CODE);
    lock.set();
    EXPECT_EQ(lock.wait(0), 0);
    lock.close();
}

TEST(event, invalid_pair_fails_at_once_and_close_wakes_a_waiter) {
    win::event_t never;
    EXPECT_NE(never.wait(), 0);
    EXPECT_NE(never.set(), 0);
    never.close(); // closing an empty pair does nothing

    win::event_t event;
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

TEST(event, many_sets_against_many_waits_lose_nothing) {
    win::event_t event;
    ASSERT_EQ(event.create(false, false), 0);
    constexpr int rounds = 2000;
    std::atomic<int> acknowledged{0};
    win::event_t ack;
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
