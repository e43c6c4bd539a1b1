// Every wait of a test ends: a fault fails the test with what it waited for, instead of hanging
// the run until the test driver kills it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>

// Far beyond any healthy wait, on a loaded machine under sanitizers too: only a fault gets there.
inline constexpr std::chrono::seconds k_wait_deadline{60};
// The same deadline for the waits that take milliseconds (events, thread handles).
inline constexpr uint32_t k_wait_deadline_ms =
    std::chrono::duration_cast<std::chrono::milliseconds>(k_wait_deadline).count();

// Polls condition() until it holds, at most for `deadline`. On failure the result names `what`,
// so that ASSERT_TRUE(wait_until(..., "the writer to sleep")) says what never happened.
::testing::AssertionResult
wait_until(const std::function<bool()>& condition, const std::string& what,
           std::chrono::steady_clock::duration deadline = k_wait_deadline);

// A blocking receive on the test's own end of a connection gives up after k_wait_deadline
// (EAGAIN), so that a reply that never comes shows as a short read.
void limit_receive_waits(int fd);
