// The record of one started thread.
#pragma once

#include "platform/thread.h"

#include <atomic>
#include <cstdint>

struct thread_t {
    uint64_t stack_size = 0;
    uint32_t flags = 0;
    void* security = nullptr;
    std::atomic<win::HANDLE> handle{nullptr};
    uint32_t tid = 0;
    std::atomic<uint8_t> valid{0};

    // 0, or the system error code when the thread cannot be created.
    int start(win::THREAD_START_ROUTINE procedure, void* parameter);
    // Run by the thread itself as it ends.
    void release();
    // Terminates a thread the record still holds, with exit code 1.
    void destroy();
};
