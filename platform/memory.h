// Memory services the arena is written against: large pages, the lock-memory privilege,
// physical pages (Address Windowing Extensions), the working set, aligned allocation and
// locking. Failures leave the C library's error number in the thread's last error.
#pragma once

#include "platform/win_types.h"

#include <cstddef>
#include <cstdint>

namespace win {

// The huge page size the system reports, 0 when it has none.
uint64_t GetLargePageMinimum();
// Reads the system's memory facts from another file (tests describe a system this way); null
// restores /proc/meminfo.
void set_meminfo_path(const char* path);

// Privileges. The lock-memory privilege is granted to a thread that may lock any amount of
// memory: CAP_IPC_LOCK, or no RLIMIT_MEMLOCK limit.
constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x20;
constexpr DWORD TOKEN_QUERY = 0x8;
constexpr DWORD SE_PRIVILEGE_ENABLED = 0x2;
constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313;

struct LUID {
    uint32_t LowPart;
    int32_t HighPart;
};
struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};
struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
};

BOOL OpenProcessToken(HANDLE process, DWORD desired_access, HANDLE* token);
// Only the local system (null) and "SeLockMemoryPrivilege" are known.
BOOL LookupPrivilegeValueW(const wchar_t* system_name, const wchar_t* name, LUID* luid);
// Succeeds on a valid token; the last error is then 0 when every privilege was assigned and
// ERROR_NOT_ALL_ASSIGNED when one was not.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disable_all, TOKEN_PRIVILEGES* new_state,
                           DWORD buffer_length, TOKEN_PRIVILEGES* previous_state,
                           DWORD* return_length);

// Physical pages are ordinary system pages kept resident: committed and locked when they are
// allocated (which needs the right to lock that much memory), until they are freed; frame numbers
// name them. A view starts on a large page boundary and maps them page by page.
constexpr DWORD MEM_RESERVE = 0x2000;
constexpr DWORD MEM_RELEASE = 0x8000;
constexpr DWORD MEM_PHYSICAL = 0x400000;
constexpr DWORD PAGE_READWRITE = 0x04;

// In: pages wanted; out: pages handed out, fewer when memory runs short. Fails when none.
BOOL AllocateUserPhysicalPages(HANDLE process, uint64_t* number_of_pages, uint64_t* page_array);
BOOL FreeUserPhysicalPages(HANDLE process, uint64_t* number_of_pages, uint64_t* page_array);
// A null page array unmaps the pages, leaving the view reserved.
BOOL MapUserPhysicalPages(void* address, uint64_t number_of_pages, uint64_t* page_array);
// Only a reserved view for physical pages (MEM_RESERVE | MEM_PHYSICAL) is offered.
void* VirtualAlloc(void* address, uint64_t size, DWORD allocation_type, DWORD protect);
// Releases a whole view (size 0, MEM_RELEASE).
BOOL VirtualFree(void* address, uint64_t size, DWORD free_type);

HANDLE GetProcessHeap();
void* HeapAlloc(HANDLE heap, DWORD flags, uint64_t bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, void* block);

// The working set bounds the memory the process may keep locked: setting it raises
// RLIMIT_MEMLOCK to the maximum where allowed. It succeeds when that much can be locked.
BOOL SetProcessWorkingSetSize(HANDLE process, uint64_t minimum, uint64_t maximum);
// The bounds last set (the Windows defaults before that).
BOOL GetProcessWorkingSetSize(HANDLE process, uint64_t* minimum, uint64_t* maximum);

void* _aligned_malloc(size_t size, size_t alignment);
void _aligned_free(void* block);
BOOL VirtualLock(void* address, size_t size);
BOOL VirtualUnlock(void* address, size_t size);

} // namespace win
