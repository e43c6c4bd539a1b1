/*
 * Maps Windows memory, privilege and heap calls onto Linux. The lock-memory privilege counts as
 * held when the thread has CAP_IPC_LOCK or the RLIMIT_MEMLOCK soft limit is unlimited.
 * SetProcessWorkingSetSize raises that limit, checks there is room to lock the maximum, and only
 * records the two sizes for GetProcessWorkingSetSize to return. The heap is malloc behind a marker
 * handle, and the large page size comes from /proc/meminfo unless set_meminfo_path names another
 * file.
 */
#include "platform/memory.h"

#include "platform/handle.h"
#include "platform/last_error.h"
#include "platform/posix/kernel_object.h"
#include "platform/thread.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <linux/capability.h>
#include <new>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace win {

namespace {

// The one LUID LookupPrivilegeValueW hands out and AdjustTokenPrivileges recognises.
constexpr LUID k_lock_memory_luid{4, 0};

// Null means /proc/meminfo. The pointer itself is stored, so the caller's string must stay alive
// while GetLargePageMinimum may read it.
std::atomic<const char*> g_meminfo_path{nullptr};

// Windows starts a process with a working set of 200 KiB to 1380 KiB.
std::atomic<uint64_t> g_working_set_min{204800};
std::atomic<uint64_t> g_working_set_max{1413120};

bool thread_has_ipc_lock() {
    // capget with pid 0 reads the calling thread. Version 3 spreads the sets over two 32-bit
    // words, and CAP_TO_INDEX picks the word holding CAP_IPC_LOCK.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    return (data[CAP_TO_INDEX(CAP_IPC_LOCK)].effective & CAP_TO_MASK(CAP_IPC_LOCK)) != 0;
}

rlim_t memlock_limit() {
    rlimit limit{};
    // The result is not checked; the zeroed struct makes a failed call read as a limit of 0.
    getrlimit(RLIMIT_MEMLOCK, &limit);
    return limit.rlim_cur;
}

bool may_lock(uint64_t bytes) {
    rlim_t limit = memlock_limit();
    // bytes is compared with the soft limit, the one the kernel applies to mlock.
    return thread_has_ipc_lock() || limit == RLIM_INFINITY || limit >= bytes;
}

// Raises the lock limit to at least bytes: with a higher hard limit where that is allowed,
// otherwise as far as the hard limit goes. Never lowers it.
void raise_memlock_limit(uint64_t bytes) {
    rlimit limit{};
    if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= bytes)
        return;
    // The soft limit becomes bytes. The hard limit is kept if it already covers bytes, otherwise
    // it is raised to bytes, which needs CAP_SYS_RESOURCE. For example, soft 64 KiB, hard 8 MiB
    // and bytes 1 MiB ask for {1 MiB, 8 MiB}.
    rlimit wanted{bytes, limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= bytes ? limit.rlim_max
                                                                                    : bytes};
    if (setrlimit(RLIMIT_MEMLOCK, &wanted) == 0)
        return;
    // The fallback lifts the soft limit to the hard one, which needs no privilege.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max > limit.rlim_cur) {
        wanted = {limit.rlim_max, limit.rlim_max};
        setrlimit(RLIMIT_MEMLOCK, &wanted);
    }
}

class token_object final : public kernel_object {
  public:
    DWORD wait(DWORD) override {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    void close() override { delete this; }
};

bool is_current_process(HANDLE process) {
    return process == GetCurrentProcess();
}

// Only its address matters: it is the single heap handle HeapAlloc and HeapFree accept.
int heap_marker;

} // namespace

uint64_t GetLargePageMinimum() {
    const char* path = g_meminfo_path.load(std::memory_order_acquire);
    // "e" opens with O_CLOEXEC in glibc. A missing file, or one without a Hugepagesize line,
    // yields 0.
    FILE* file = std::fopen(path != nullptr ? path : "/proc/meminfo", "re");
    if (file == nullptr)
        return 0;
    uint64_t size = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long kib = 0;
        if (std::sscanf(line, "Hugepagesize: %llu kB", &kib) == 1) {
            // For example, "Hugepagesize: 2048 kB" gives 2097152 bytes.
            size = kib * 1024;
            break;
        }
    }
    std::fclose(file);
    return size;
}

void set_meminfo_path(const char* path) {
    g_meminfo_path.store(path, std::memory_order_release);
}

BOOL OpenProcessToken(HANDLE process, DWORD, HANDLE* token) {
    if (!is_current_process(process) || token == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The access mask is ignored. Each call makes a new object, which the handle's close deletes.
    auto* object = new (std::nothrow) token_object();
    if (object == nullptr) {
        SetLastError(ENOMEM);
        return 0;
    }
    *token = static_cast<kernel_object*>(object);
    return 1;
}

BOOL LookupPrivilegeValueW(const wchar_t* system_name, const wchar_t* name, LUID* luid) {
    if (system_name != nullptr || name == nullptr || luid == nullptr ||
        std::wcscmp(name, L"SeLockMemoryPrivilege") != 0) {
        SetLastError(ERROR_NO_SUCH_PRIVILEGE);
        return 0;
    }
    *luid = k_lock_memory_luid;
    return 1;
}

// Nothing is changed. The call reports, through the last error, whether each enabled privilege is
// held, succeeding with ERROR_NOT_ALL_ASSIGNED as Windows does, and disable_all always succeeds
// with 0.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disable_all, TOKEN_PRIVILEGES* new_state, DWORD,
                           TOKEN_PRIVILEGES*, DWORD*) {
    auto* object = dynamic_cast<token_object*>(static_cast<kernel_object*>(token));
    if (object == nullptr || (!disable_all && new_state == nullptr)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    bool all_assigned = true;
    for (DWORD i = 0; !disable_all && i < new_state->PrivilegeCount; ++i) {
        const LUID_AND_ATTRIBUTES& entry = new_state->Privileges[i];
        if ((entry.Attributes & SE_PRIVILEGE_ENABLED) == 0)
            continue;
        bool lock_memory = entry.Luid.LowPart == k_lock_memory_luid.LowPart &&
                           entry.Luid.HighPart == k_lock_memory_luid.HighPart;
        // Unlike may_lock, a finite soft limit does not count here, however large.
        if (!lock_memory || !(thread_has_ipc_lock() || memlock_limit() == RLIM_INFINITY))
            all_assigned = false;
    }
    SetLastError(all_assigned ? 0 : ERROR_NOT_ALL_ASSIGNED);
    return 1;
}

HANDLE GetProcessHeap() {
    return &heap_marker;
}

void* HeapAlloc(HANDLE heap, DWORD, uint64_t bytes) {
    if (heap != GetProcessHeap()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* block = std::malloc(bytes);
    if (block == nullptr)
        SetLastError(ENOMEM);
    return block;
}

BOOL HeapFree(HANDLE heap, DWORD, void* block) {
    if (heap != GetProcessHeap()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::free(block);
    return 1;
}

BOOL SetProcessWorkingSetSize(HANDLE process, uint64_t minimum, uint64_t maximum) {
    if (!is_current_process(process) || minimum > maximum) {
        SetLastError(EINVAL);
        return 0;
    }
    // The limit is raised for the maximum, and that alone is what must fit under it, since the
    // sizes are only stored.
    raise_memlock_limit(maximum);
    if (!may_lock(maximum)) {
        SetLastError(EPERM);
        return 0;
    }
    g_working_set_min.store(minimum, std::memory_order_relaxed);
    g_working_set_max.store(maximum, std::memory_order_relaxed);
    return 1;
}

BOOL GetProcessWorkingSetSize(HANDLE process, uint64_t* minimum, uint64_t* maximum) {
    if (!is_current_process(process) || minimum == nullptr || maximum == nullptr) {
        SetLastError(EINVAL);
        return 0;
    }
    *minimum = g_working_set_min.load(std::memory_order_relaxed);
    *maximum = g_working_set_max.load(std::memory_order_relaxed);
    return 1;
}

void* _aligned_malloc(size_t size, size_t alignment) {
    void* block = nullptr;
    // posix_memalign returns its error instead of setting errno, and it fails with EINVAL unless
    // alignment is a power of two and a multiple of sizeof(void*).
    int err = posix_memalign(&block, alignment, size);
    if (err != 0) {
        SetLastError(static_cast<DWORD>(err));
        errno = err;
        return nullptr;
    }
    return block;
}

void _aligned_free(void* block) {
    std::free(block);
}

BOOL VirtualLock(void* address, size_t size) {
    if (mlock(address, size) != 0) {
        SetLastError(static_cast<DWORD>(errno));
        return 0;
    }
    return 1;
}

BOOL VirtualUnlock(void* address, size_t size) {
    if (munlock(address, size) != 0) {
        SetLastError(static_cast<DWORD>(errno));
        return 0;
    }
    return 1;
}

} // namespace win
