#include "platform/event.h"

#include "platform/last_error.h"
#include "platform/posix/futex.h"
#include "platform/posix/kernel_object.h"

#include <climits>
#include <ctime>
#include <mutex>
#include <new>
#include <vector>

namespace win {

namespace {

// The whole event is one word the kernel can sleep on: the signalled bit, the threads asleep in
// a wait, and the releases granted to them and not yet taken. A set that finds nobody asleep
// flips the bit and makes no system call.
constexpr uint32_t k_signalled = 1;
constexpr uint32_t k_one_waiter = 2;
constexpr uint32_t k_waiter_mask = 0xfffe;
constexpr uint32_t k_one_grant = 1u << 16;

uint32_t waiters(uint32_t state) {
    return (state & k_waiter_mask) / k_one_waiter;
}
uint32_t grants(uint32_t state) {
    return state / k_one_grant;
}

timespec deadline_after(DWORD milliseconds) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long ns = now.tv_nsec + static_cast<long long>(milliseconds % 1000) * 1'000'000;
    now.tv_sec += static_cast<time_t>(milliseconds / 1000 + ns / 1'000'000'000);
    now.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return now;
}

} // namespace

class event_object final : public kernel_object {
  public:
    event_object(bool manual_reset, bool initial)
        : manual_(manual_reset), state_(initial ? k_signalled : 0) {}

    event_object* as_event() override { return this; }

    void set() {
        if (manual_) {
            uint32_t before = state_.fetch_or(k_signalled, std::memory_order_acq_rel);
            if (waiters(before) > 0)
                futex_wake(state_, INT_MAX);
            return;
        }
        uint32_t state = state_.load(std::memory_order_relaxed);
        for (;;) {
            // An auto-reset set that finds a waiter not yet released releases exactly one waiter
            // and leaves the event unsignalled; a second set before that waiter runs is kept, not
            // merged.
            bool release = waiters(state) > grants(state);
            uint32_t next = release ? state + k_one_grant : state | k_signalled;
            if (next == state)
                return;
            if (state_.compare_exchange_weak(state, next, std::memory_order_acq_rel,
                                             std::memory_order_relaxed)) {
                if (release)
                    futex_wake(state_, 1);
                return;
            }
        }
    }

    void reset() { state_.fetch_and(~k_signalled, std::memory_order_acq_rel); }

    DWORD wait(DWORD milliseconds) override {
        uint32_t state = state_.load(std::memory_order_relaxed);
        // Not yet a waiter: only the signalled bit counts; grants belong to the sleepers.
        for (;;) {
            if ((state & k_signalled) != 0) {
                uint32_t next = manual_ ? state : state & ~k_signalled;
                if (state_.compare_exchange_weak(state, next, std::memory_order_acq_rel,
                                                 std::memory_order_relaxed))
                    return WAIT_OBJECT_0;
                continue;
            }
            if (milliseconds == 0)
                return WAIT_TIMEOUT;
            if (state_.compare_exchange_weak(state, state + k_one_waiter, std::memory_order_acq_rel,
                                             std::memory_order_relaxed))
                break;
        }
        timespec deadline{};
        if (milliseconds != INFINITE)
            deadline = deadline_after(milliseconds);
        state += k_one_waiter;
        bool in_time = true;
        for (;;) {
            if (take_as_waiter(state))
                return WAIT_OBJECT_0;
            if (!in_time)
                break;
            in_time = futex_wait(state_, state, milliseconds == INFINITE ? nullptr : &deadline);
            state = state_.load(std::memory_order_relaxed);
        }
        // Timed out: a release granted meanwhile was taken above; otherwise stop being a waiter.
        state_.fetch_sub(k_one_waiter, std::memory_order_acq_rel);
        return WAIT_TIMEOUT;
    }

    void close() override;

  private:
    // One attempt by a sleeping waiter to leave with a release; `state` is refreshed on failure.
    bool take_as_waiter(uint32_t& state) {
        for (;;) {
            uint32_t next;
            if (grants(state) > 0)
                next = state - k_one_grant - k_one_waiter;
            else if ((state & k_signalled) != 0)
                next = (manual_ ? state : state & ~k_signalled) - k_one_waiter;
            else
                return false;
            if (state_.compare_exchange_weak(state, next, std::memory_order_acq_rel,
                                             std::memory_order_relaxed))
                return true;
        }
    }

    const bool manual_;
    std::atomic<uint32_t> state_;
};

namespace {

// A waiter may have read a handle just before another thread closed it, so closed events are
// kept, not freed. Events are created once per slot and closed only at teardown, so this stays
// small.
std::mutex g_retired_mutex;
std::vector<event_object*>* g_retired = nullptr;

event_object* as_event(HANDLE handle) {
    return handle == nullptr ? nullptr : static_cast<kernel_object*>(handle)->as_event();
}

} // namespace

void event_object::close() {
    std::lock_guard lock(g_retired_mutex);
    if (g_retired == nullptr)
        g_retired = new std::vector<event_object*>();
    g_retired->push_back(this);
}

HANDLE CreateEventW(bool manual_reset, bool initial_state) {
    auto* event = new (std::nothrow) event_object(manual_reset, initial_state);
    if (event == nullptr)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return static_cast<kernel_object*>(event);
}

BOOL SetEvent(HANDLE handle) {
    event_object* event = as_event(handle);
    if (event == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    event->set();
    return 1;
}

BOOL ResetEvent(HANDLE handle) {
    event_object* event = as_event(handle);
    if (event == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    event->reset();
    return 1;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return static_cast<kernel_object*>(handle)->wait(milliseconds);
}

BOOL CloseHandle(HANDLE handle) {
    if (handle == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    static_cast<kernel_object*>(handle)->close();
    return 1;
}

} // namespace win
