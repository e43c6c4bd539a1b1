#include "platform/posix/futex.h"

#include <cerrno>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace win {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the kernel sleeps on the atomic's own bytes");

namespace {

uint32_t* address(std::atomic<uint32_t>& word) {
    return reinterpret_cast<uint32_t*>(&word);
}

} // namespace

bool futex_wait(std::atomic<uint32_t>& word, uint32_t expected, const timespec* deadline) {
    // The bitset form takes an absolute CLOCK_MONOTONIC time, so a wait cut short by a spurious
    // wake-up keeps its original deadline.
    long r = syscall(SYS_futex, address(word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected,
                     deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
    return r == 0 || errno != ETIMEDOUT;
}

void futex_wake(std::atomic<uint32_t>& word, int waiters) {
    syscall(SYS_futex, address(word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, waiters, nullptr, nullptr,
            0);
}

} // namespace win
