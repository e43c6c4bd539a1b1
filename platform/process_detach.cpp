#include "platform/process_detach.h"

#include "platform/thread.h"

#include <atomic>

namespace win {

namespace {

constexpr int k_detach_slots = 8;
std::atomic<void (*)()> g_detach[k_detach_slots];
std::atomic<int> g_detach_count{0};

} // namespace

bool register_process_detach(void (*handler)()) {
    int slot = g_detach_count.load(std::memory_order_relaxed);
    do {
        if (slot >= k_detach_slots)
            return false;
    } while (!g_detach_count.compare_exchange_weak(slot, slot + 1, std::memory_order_acq_rel));
    g_detach[slot].store(handler, std::memory_order_release);
    return true;
}

void run_process_detach() {
    for (int i = g_detach_count.load(std::memory_order_acquire) - 1; i >= 0; --i) {
        if (auto handler = g_detach[i].load(std::memory_order_acquire))
            handler();
    }
}

} // namespace win
