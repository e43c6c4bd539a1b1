// Large pages, the lock-memory privilege, physical pages and locking through the kernel's calls.
#include "platform/memory.h"

#include <malloc.h>
#include <windows.h>

namespace win {

// Returns 0 when kernel32 is not loaded or lacks the call; get_page_size reads 0 as no large-page
// support and uses its own default.
uint64_t GetLargePageMinimum() {
    // Looked up at run time: the call is absent from the oldest systems the program runs on.
    using large_page_minimum_fn = SIZE_T(WINAPI*)();
    // GetModuleHandleW takes no reference on the module, so nothing is freed afterwards.
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    // The cast passes through a plain void function pointer, so the conversion from
    // GetProcAddress's generic result to the call's own type is explicit.
    auto query = kernel != nullptr
                     ? reinterpret_cast<large_page_minimum_fn>(reinterpret_cast<void (*)()>(
                           ::GetProcAddress(kernel, "GetLargePageMinimum")))
                     : nullptr;
    return query != nullptr ? query() : 0;
}

BOOL OpenProcessToken(HANDLE process, DWORD desired_access, HANDLE* token) {
    return ::OpenProcessToken(process, desired_access, token);
}

// The LUID is copied field by field into the interface's record, so its layout need not match the
// kernel's; luid is written only on success and may be null.
BOOL LookupPrivilegeValueW(const wchar_t* system_name, const wchar_t* name, LUID* luid) {
    ::LUID native{};
    BOOL ok = ::LookupPrivilegeValueW(system_name, name, &native);
    if (ok && luid != nullptr) {
        luid->LowPart = native.LowPart;
        luid->HighPart = native.HighPart;
    }
    return ok;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disable_all, TOKEN_PRIVILEGES* new_state,
                           DWORD buffer_length, TOKEN_PRIVILEGES* previous_state,
                           DWORD* return_length) {
    // One privilege at a time: the interface's record has the kernel's layout for one entry.
    static_assert(sizeof(TOKEN_PRIVILEGES) == sizeof(::TOKEN_PRIVILEGES));
    return ::AdjustTokenPrivileges(token, disable_all,
                                   reinterpret_cast<::TOKEN_PRIVILEGES*>(new_state), buffer_length,
                                   reinterpret_cast<::TOKEN_PRIVILEGES*>(previous_state),
                                   reinterpret_cast<::DWORD*>(return_length));
}

// number_of_pages is read and written: the kernel lowers it to the count it actually gave, which
// alloc_physical compares with its request.
BOOL AllocateUserPhysicalPages(HANDLE process, uint64_t* number_of_pages, uint64_t* page_array) {
    return ::AllocateUserPhysicalPages(process, number_of_pages, page_array);
}

BOOL FreeUserPhysicalPages(HANDLE process, uint64_t* number_of_pages, uint64_t* page_array) {
    return ::FreeUserPhysicalPages(process, number_of_pages, page_array);
}

// A null page_array unmaps the range instead; alloc_physical and release do that before releasing
// the view.
BOOL MapUserPhysicalPages(void* address, uint64_t number_of_pages, uint64_t* page_array) {
    return ::MapUserPhysicalPages(address, number_of_pages, page_array);
}

void* VirtualAlloc(void* address, uint64_t size, DWORD allocation_type, DWORD protect) {
    return ::VirtualAlloc(address, size, allocation_type, protect);
}

BOOL VirtualFree(void* address, uint64_t size, DWORD free_type) {
    return ::VirtualFree(address, size, free_type);
}

HANDLE GetProcessHeap() {
    return ::GetProcessHeap();
}

void* HeapAlloc(HANDLE heap, DWORD flags, uint64_t bytes) {
    return ::HeapAlloc(heap, flags, bytes);
}

BOOL HeapFree(HANDLE heap, DWORD flags, void* block) {
    return ::HeapFree(heap, flags, block);
}

// Limits are in bytes; alloc sets both to the block plus eight large pages, so that locking the
// whole block fits the working set.
BOOL SetProcessWorkingSetSize(HANDLE process, uint64_t minimum, uint64_t maximum) {
    return ::SetProcessWorkingSetSize(process, minimum, maximum);
}

BOOL GetProcessWorkingSetSize(HANDLE process, uint64_t* minimum, uint64_t* maximum) {
    return ::GetProcessWorkingSetSize(process, minimum, maximum);
}

// alignment must be a power of two, and a block from here goes back only through _aligned_free.
void* _aligned_malloc(size_t size, size_t alignment) {
    return ::_aligned_malloc(size, alignment);
}

void _aligned_free(void* block) {
    ::_aligned_free(block);
}

BOOL VirtualLock(void* address, size_t size) {
    return ::VirtualLock(address, size);
}

BOOL VirtualUnlock(void* address, size_t size) {
    return ::VirtualUnlock(address, size);
}

} // namespace win
