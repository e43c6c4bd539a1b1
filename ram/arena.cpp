/*
 * Sets up and tears down the arena block. alloc picks the large-page size and tries to enable the
 * lock-memory privilege; if that succeeds, it takes physical pages through alloc_physical.
 * Otherwise it widens the working set and takes an aligned heap block, which it tries to lock. The
 * physical and locked flags record the path taken and steer release.
 */
#include "ram/arena.h"

#include "platform/handle.h"
#include "platform/last_error.h"
#include "platform/memory.h"
#include "platform/print.h"
#include "platform/thread.h"

#include <cstring>

namespace {
// 2 MB, used when the system reports no large-page minimum; the arena then takes the locked heap
// path.
constexpr uint64_t k_default_large_page = 0x200000;
}

uint64_t get_page_size(ram_arena_t* arena) {
    if (arena != nullptr)
        arena->physical = 0;
    uint64_t minimum = win::GetLargePageMinimum();
    if (minimum == 0)
        return k_default_large_page;
    if (arena != nullptr)
        arena->physical = 1;
    return minimum;
}

// Returns 0 when the adjustment call succeeded, -1 when the privilege name was not found, and
// otherwise the adjustment's last error; 0 alone does not mean the privilege was assigned.
int enable_lock_memory(win::HANDLE token) {
    win::TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = win::SE_PRIVILEGE_ENABLED;
    if (!win::LookupPrivilegeValueW(nullptr, L"SeLockMemoryPrivilege",
                                    &privileges.Privileges[0].Luid))
        return -1;
    if (!win::AdjustTokenPrivileges(token, 0, &privileges, 0, nullptr, nullptr))
        return static_cast<int>(win::GetLastError());
    return 0;
}

// Example: alloc(4) with a 2 MB page gives an 8 MB block and, on the heap path, a 24 MB working
// set (8 MB plus eight 2 MB pages).
int ram_arena_t::alloc(uint64_t large_pages) {
    count = large_pages;
    page_size = get_page_size(this);
    size = page_size * count;
    process = win::GetCurrentProcess();
    win::OpenProcessToken(process, win::TOKEN_ADJUST_PRIVILEGES | win::TOKEN_QUERY, &token);
    if (physical) {
        physical = enable_lock_memory(token) == 0;
        // A granted adjustment that did not assign the privilege leaves a last error too.
        if (win::GetLastError() != 0)
            physical = 0;
        if (physical) {
            base = alloc_physical(size);
            // Clearing physical sends the arena down the heap path below.
            if (base == nullptr) {
                physical = 0;
                win::wprint(win::std_stream::err, L"\n");
                win::print_error_line(
                    win::std_stream::err,
                    L"!! Failed to allocate physical RAM, the feature will be disabled!",
                    win::GetLastError());
            }
        }
    }
    // The token serves the privilege step only.
    if (token != nullptr) {
        win::CloseHandle(token);
        token = nullptr;
    }
    win::wprint(win::std_stream::out, L":: page size %3u MB  ",
                static_cast<unsigned>(page_size >> 20));
    if (!physical) {
        uint64_t working_set = size + 8 * page_size;
        win::SetProcessWorkingSetSize(process, working_set, working_set);
        base = win::_aligned_malloc(size, page_size);
        // A block that fails to lock is still kept and used unlocked.
        locked = base != nullptr && win::VirtualLock(base, size);
        win::wprint(win::std_stream::out, L":: align %4u MB RAM at: 0x%016Ix %s\n",
                    static_cast<unsigned>(size >> 20), reinterpret_cast<uintptr_t>(base),
                    locked ? L"[LOCKED]" : L"");
        // Touches every page, so the whole block is present before the first connection.
        if (locked)
            std::memset(base, 0, size);
    }
    if (base == nullptr) {
        win::print_error_line(win::std_stream::err, L"!! _aligned_malloc() failed to allocate RAM!",
                              win::GetLastError());
        return -1;
    }
    return 0;
}

// Returns -1 when nothing is held; the physical and locked flags choose which teardown runs, and
// both zero the block first.
int ram_arena_t::release() {
    if (base == nullptr)
        return -1;
    size = page_size * count;
    if (physical || locked) {
        std::memset(base, 0, size);
        if (physical) {
            win::MapUserPhysicalPages(base, pages_received, nullptr);
            win::VirtualFree(base, 0, win::MEM_RELEASE);
            win::FreeUserPhysicalPages(process, &pages_received, aPFNs);
            win::HeapFree(win::GetProcessHeap(), 0, aPFNs);
            aPFNs = nullptr;
            base = nullptr;
            return 0;
        }
        win::VirtualUnlock(base, size);
    }
    win::_aligned_free(base);
    base = nullptr;
    return 0;
}

void ram_arena_t::reset() {
    release();
    // Zeroing the record also clears flags, counters and handles, so the next alloc starts fresh.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}
