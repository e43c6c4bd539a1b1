// One block of locked memory, sized in large pages, carved into every slot's buffers.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

struct ram_arena_t {
    uint8_t physical;
    uint8_t locked;
    uint64_t pages_requested;
    uint64_t pages_received;
    uint64_t pfn_bytes;
    uint64_t* aPFNs;
    win::HANDLE process;
    win::HANDLE token;
    uint64_t granularity;
    uint64_t count;
    uint64_t page_size;
    uint64_t size;
    void* base;

    int alloc(uint64_t count);
    int release();
    void reset();
    void* alloc_physical(uint64_t size);
};

// The large page size; clears and then sets arena->physical when a record is given.
uint64_t get_page_size(ram_arena_t* arena);
int enable_lock_memory(win::HANDLE token);
