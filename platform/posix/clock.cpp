/*
 * A millisecond tick count from the monotonic clock, which wall-clock changes do not move, and a
 * sleep that resumes with the remaining time after each interruption until the whole delay passes.
 */
#include "platform/clock.h"

#include <cerrno>
#include <time.h>

namespace win {

uint64_t GetTickCount64() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void Sleep(DWORD milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace win
