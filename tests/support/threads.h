// Waiting for another thread of the test to block, so that a wake-up meant for a sleeping
// thread is not sent before it sleeps.
#pragma once

#include <cstdint>
#include <sys/types.h>

// True while the thread sleeps in the kernel.
bool thread_sleeps(pid_t tid);
// How often the thread has gone to sleep so far.
uint64_t sleep_count(pid_t tid);
// Returns once the thread sleeps, having gone to sleep more than `after` times; false if it did
// not within a generous bound (a hang guard, not a measurement).
bool wait_until_sleeping(pid_t tid, uint64_t after = 0);
