// Sleeping on and waking a 32-bit word shared by the threads of this process.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

namespace win {

// Sleeps while `word` still holds `expected`, until woken or until `deadline` (CLOCK_MONOTONIC)
// passes; a null deadline waits without limit. False only when the deadline passed; a wake-up
// may be spurious, so the caller re-reads the word either way.
bool futex_wait(std::atomic<uint32_t>& word, uint32_t expected, const timespec* deadline);
void futex_wake(std::atomic<uint32_t>& word, int waiters);

} // namespace win
