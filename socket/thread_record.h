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

    // Starts the procedure with the process-wide stack reserve; it runs once the record holds the
    // thread. 0, or the system error code when the thread cannot be created.
    int start(win::THREAD_START_ROUTINE procedure, void* parameter);
    // Run by the thread itself as it ends: closes the handle and zeroes the record.
    void release();
    // Terminates a thread the record still holds, with exit code 1, closes the handle and zeroes
    // the record. Of release and destroy, only the first to come does anything.
    void destroy();
};
