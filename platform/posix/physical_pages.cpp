// Address Windowing Extensions over ordinary system pages kept resident. Each allocation is a
// memory file whose pages are committed at once, the right and the room to lock them proved by
// locking them once; a view that shows them locks them again. No mapping holds them between
// the two, so that a page is counted resident once, in the view that shows it. A frame number
// names a system page in a file: the file descriptor in the high half, the page's index in the
// low half.
#include "platform/last_error.h"
#include "platform/memory.h"
#include "platform/thread.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace win {

namespace {

// Pages are committed and locked 2 MiB at a time: a short supply hands out what it had.
constexpr uint64_t k_commit_bytes = 0x200000;

struct physical_file {
    uint64_t bytes;
    uint64_t pages_left;
};

std::mutex g_mutex;
// Memory file -> its size and the pages of it not yet freed.
std::map<int, physical_file> g_files;
// View start -> reserved bytes.
std::map<uintptr_t, uint64_t> g_views;

uint64_t system_page() {
    return static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

uint64_t frame(int fd, uint64_t index) {
    return (static_cast<uint64_t>(fd) << 32) | index;
}
int frame_fd(uint64_t pfn) {
    return static_cast<int>(pfn >> 32);
}
uint64_t frame_index(uint64_t pfn) {
    return pfn & 0xFFFFFFFFu;
}

BOOL fail(DWORD code) {
    SetLastError(code);
    return 0;
}

// Whether [address, address + size) lies in one view.
bool in_view(uintptr_t address, uint64_t size) {
    auto it = g_views.upper_bound(address);
    if (it == g_views.begin())
        return false;
    --it;
    return address + size <= it->first + it->second;
}

// Locks the pages of [address, address + size): the system call itself, since sanitizer
// runtimes turn the library's mlock into a no-op.
bool lock_pages(void* address, uint64_t size) {
    return syscall(SYS_mlock, address, size) == 0;
}

// Unmaps [address, address + size) of a view, leaving the range reserved for it.
bool back_to_reserved(void* address, uint64_t size) {
    return mmap(address, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE,
                -1, 0) != MAP_FAILED;
}

// Commits up to `bytes` of the file and locks them through `trial`, a mapping of it made to prove
// they can be locked; returns the bytes it got.
uint64_t commit_locked(int fd, char* trial, uint64_t bytes, int* error) {
    uint64_t done = 0;
    while (done < bytes) {
        uint64_t step = bytes - done < k_commit_bytes ? bytes - done : k_commit_bytes;
        if (fallocate(fd, 0, static_cast<off_t>(done), static_cast<off_t>(step)) != 0 ||
            !lock_pages(trial + done, step)) {
            *error = errno;
            break;
        }
        done += step;
    }
    return done;
}

} // namespace

BOOL AllocateUserPhysicalPages(HANDLE process, uint64_t* number_of_pages, uint64_t* page_array) {
    if (process != GetCurrentProcess() || number_of_pages == nullptr || page_array == nullptr)
        return fail(EINVAL);
    uint64_t wanted = *number_of_pages;
    *number_of_pages = 0;
    if (wanted == 0 || wanted > 0xFFFFFFFFu)
        return fail(EINVAL);
    uint64_t page = system_page();
    int fd = memfd_create("kinetrope-physical", MFD_CLOEXEC);
    if (fd < 0)
        return fail(static_cast<DWORD>(errno));
    uint64_t bytes = wanted * page;
    void* trial = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (trial == MAP_FAILED) {
        int error = errno;
        close(fd);
        return fail(static_cast<DWORD>(error));
    }
    int error = 0;
    uint64_t committed = commit_locked(fd, static_cast<char*>(trial), bytes, &error);
    munmap(trial, bytes);
    uint64_t received = committed / page;
    if (received == 0) {
        close(fd);
        return fail(static_cast<DWORD>(error));
    }
    for (uint64_t i = 0; i < received; ++i)
        page_array[i] = frame(fd, i);
    std::lock_guard lock(g_mutex);
    g_files[fd] = physical_file{committed, received};
    *number_of_pages = received;
    return 1;
}

BOOL FreeUserPhysicalPages(HANDLE process, uint64_t* number_of_pages, uint64_t* page_array) {
    if (process != GetCurrentProcess() || number_of_pages == nullptr ||
        (page_array == nullptr && *number_of_pages != 0))
        return fail(EINVAL);
    std::lock_guard lock(g_mutex);
    for (uint64_t i = 0; i < *number_of_pages; ++i) {
        auto it = g_files.find(frame_fd(page_array[i]));
        if (it == g_files.end()) {
            *number_of_pages = i;
            return fail(EINVAL);
        }
        if (--it->second.pages_left == 0) {
            close(it->first);
            g_files.erase(it);
        }
    }
    return 1;
}

BOOL MapUserPhysicalPages(void* address, uint64_t number_of_pages, uint64_t* page_array) {
    uint64_t page = system_page();
    auto start = reinterpret_cast<uintptr_t>(address);
    std::lock_guard lock(g_mutex);
    if (start % page != 0 || !in_view(start, number_of_pages * page))
        return fail(EINVAL);
    if (number_of_pages == 0)
        return 1;
    if (page_array == nullptr) {
        return back_to_reserved(address, number_of_pages * page) ? 1
                                                                 : fail(static_cast<DWORD>(errno));
    }
    // Each run of consecutive frames of one file is one mapping.
    for (uint64_t first = 0; first < number_of_pages;) {
        int fd = frame_fd(page_array[first]);
        uint64_t index = frame_index(page_array[first]);
        auto file = g_files.find(fd);
        if (file == g_files.end() || (index + 1) * page > file->second.bytes)
            return fail(EINVAL);
        uint64_t run = 1;
        while (first + run < number_of_pages && page_array[first + run] == frame(fd, index + run) &&
               (index + run + 1) * page <= file->second.bytes)
            ++run;
        void* mapped =
            mmap(reinterpret_cast<void*>(start + first * page), run * page, PROT_READ | PROT_WRITE,
                 MAP_SHARED | MAP_FIXED | MAP_POPULATE, fd, static_cast<off_t>(index * page));
        if (mapped == MAP_FAILED)
            return fail(static_cast<DWORD>(errno));
        if (!lock_pages(mapped, run * page)) {
            int error = errno;
            back_to_reserved(mapped, run * page);
            return fail(static_cast<DWORD>(error));
        }
        first += run;
    }
    return 1;
}

void* VirtualAlloc(void* address, uint64_t size, DWORD allocation_type, DWORD protect) {
    uint64_t page = system_page();
    uint64_t large = GetLargePageMinimum();
    // Views start on a large page boundary where the system has large pages, as the arena's
    // blocks do.
    uint64_t alignment = large != 0 ? large : page;
    if (address != nullptr || size == 0 || allocation_type != (MEM_RESERVE | MEM_PHYSICAL) ||
        protect != PAGE_READWRITE) {
        fail(EINVAL);
        return nullptr;
    }
    size = (size + page - 1) / page * page;
    // Reserve one alignment unit more and trim.
    void* raw = mmap(nullptr, size + alignment, PROT_NONE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) {
        fail(static_cast<DWORD>(errno));
        return nullptr;
    }
    auto begin = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = (begin + alignment - 1) / alignment * alignment;
    if (aligned > begin)
        munmap(raw, aligned - begin);
    munmap(reinterpret_cast<void*>(aligned + size), begin + alignment - aligned);
    std::lock_guard lock(g_mutex);
    g_views[aligned] = size;
    return reinterpret_cast<void*>(aligned);
}

BOOL VirtualFree(void* address, uint64_t size, DWORD free_type) {
    if (size != 0 || free_type != MEM_RELEASE)
        return fail(EINVAL);
    std::lock_guard lock(g_mutex);
    auto it = g_views.find(reinterpret_cast<uintptr_t>(address));
    if (it == g_views.end())
        return fail(EINVAL);
    munmap(address, it->second);
    g_views.erase(it);
    return 1;
}

} // namespace win
