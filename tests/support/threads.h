// Waiting for another thread of the test to block, so that a wake-up meant for a sleeping
// thread is not sent before it sleeps, and for it to end, so that a wake-up that never arrives
// fails the test instead of hanging its join.
#pragma once

#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>

// True while the thread sleeps in the kernel.
bool thread_sleeps(pid_t tid);
// How often the thread has gone to sleep so far.
uint64_t sleep_count(pid_t tid);
// True once the thread has ended (it may still wait to be joined).
bool thread_ended(pid_t tid);
// Waits until the thread has published its id in `tid` and sleeps, having gone to sleep more
// than `after` times; the failure names `what` (the place it should be sleeping in).
::testing::AssertionResult wait_until_sleeping(const std::atomic<pid_t>& tid,
                                               const std::string& what, uint64_t after = 0);
// Waits until the thread that published its id in `tid` has ended; the failure names `what`.
::testing::AssertionResult wait_until_ended(const std::atomic<pid_t>& tid, const std::string& what);
