#include "platform/event.h"

#include "platform/last_error.h"
#include "platform/posix/kernel_object.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

namespace win {

namespace {

class event_object final : public kernel_object {
  public:
    event_object(bool manual_reset, bool initial) : manual_(manual_reset), signalled_(initial) {}

    void set() {
        bool wake_all = false;
        bool wake_one = false;
        {
            std::lock_guard lock(mutex_);
            if (manual_) {
                signalled_ = true;
                wake_all = true;
            } else if (waiters_ > grants_) {
                // An auto-reset set that finds a waiter not yet released releases exactly that
                // waiter and leaves the event unsignalled; a second set before the waiter runs
                // is kept, not merged.
                ++grants_;
                wake_one = true;
            } else {
                signalled_ = true;
            }
        }
        // Woken after the mutex is free, so the waiter does not wake only to block on it.
        if (wake_all)
            cv_.notify_all();
        else if (wake_one)
            cv_.notify_one();
    }

    void reset() {
        std::lock_guard lock(mutex_);
        signalled_ = false;
    }

    DWORD wait(DWORD milliseconds) override {
        std::unique_lock lock(mutex_);
        if (take_locked())
            return WAIT_OBJECT_0;
        if (milliseconds == 0)
            return WAIT_TIMEOUT;
        ++waiters_;
        auto ready = [this] { return grants_ > 0 || signalled_; };
        bool woken = true;
        if (milliseconds == INFINITE) {
            cv_.wait(lock, ready);
        } else {
            woken = cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
        }
        --waiters_;
        if (woken && take_locked())
            return WAIT_OBJECT_0;
        return WAIT_TIMEOUT;
    }

    void close() override;

  private:
    bool take_locked() {
        if (grants_ > 0) {
            --grants_;
            return true;
        }
        if (!signalled_)
            return false;
        if (!manual_)
            signalled_ = false;
        return true;
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    const bool manual_;
    bool signalled_;
    unsigned waiters_ = 0;
    unsigned grants_ = 0;
};

// A waiter may have read a handle just before another thread closed it, so closed events are
// kept, not freed. Events are created once per slot and closed only at teardown, so this stays
// small.
std::mutex g_retired_mutex;
std::vector<event_object*>* g_retired = nullptr;

void event_object::close() {
    std::lock_guard lock(g_retired_mutex);
    if (g_retired == nullptr)
        g_retired = new std::vector<event_object*>();
    g_retired->push_back(this);
}

event_object* as_event(HANDLE handle) {
    return dynamic_cast<event_object*>(static_cast<kernel_object*>(handle));
}

} // namespace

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

int event_pair_t::create(bool manual_reset, bool initial_state) {
    HANDLE created = CreateEventW(manual_reset, initial_state);
    if (created == nullptr)
        return static_cast<int>(GetLastError());
    handle.store(created, std::memory_order_release);
    valid.store(1, std::memory_order_release);
    return 0;
}

int event_pair_t::set() {
    if (!is_valid())
        return ERROR_INVALID_HANDLE;
    HANDLE current = handle.load(std::memory_order_acquire);
    return SetEvent(current) ? 0 : static_cast<int>(GetLastError());
}

int event_pair_t::wait(DWORD milliseconds) {
    if (!is_valid())
        return ERROR_INVALID_HANDLE;
    HANDLE current = handle.load(std::memory_order_acquire);
    DWORD result = WaitForSingleObject(current, milliseconds);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED)
        return 0;
    if (result == WAIT_TIMEOUT)
        return ERROR_WAIT_TIMEOUT_CODE;
    return static_cast<int>(GetLastError());
}

void event_pair_t::close() {
    valid.store(0, std::memory_order_release);
    HANDLE current = handle.exchange(nullptr, std::memory_order_acq_rel);
    if (current == nullptr)
        return;
    SetEvent(current);
    CloseHandle(current);
}

} // namespace win
