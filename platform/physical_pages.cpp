// Address Windowing Extensions over the hugetlb pool. Each allocation is a hugetlb memory file
// whose huge pages are committed at once; a frame number names a system page in it: the file
// descriptor in the high half, the page's index in the low half.
#include "platform/last_error.h"
#include "platform/memory.h"
#include "platform/thread.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace win {

namespace {

// Guards g_files and g_views; each exported call here that reads or changes either map holds it
// while doing so.
std::mutex g_mutex;
// Memory file -> pages of it not yet freed.
std::map<int, uint64_t> g_files;
// View start -> reserved bytes.
std::map<uintptr_t, uint64_t> g_views;

uint64_t system_page() {
    return static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Packs a frame number: descriptor 5 and index 3 give 0x0000000500000003. The index must fit in 32
// bits, which AllocateUserPhysicalPages keeps by refusing requests above 0xFFFFFFFF pages.
uint64_t frame(int fd, uint64_t index) {
    return (static_cast<uint64_t>(fd) << 32) | index;
}
int frame_fd(uint64_t pfn) {
    return static_cast<int>(pfn >> 32);
}
uint64_t frame_index(uint64_t pfn) {
    return pfn & 0xFFFFFFFFu;
}

// Stores a C library error number (EINVAL, ENOMEM or errno) as the last error and returns failure,
// so callers can write return fail(...).
BOOL fail(DWORD code) {
    SetLastError(code);
    return 0;
}

// Whether [address, address + size) lies in one view.
bool in_view(uintptr_t address, uint64_t size) {
    // Takes the last view starting at or below the address; the range lies in that view when it
    // ends no later than the view does.
    auto it = g_views.upper_bound(address);
    if (it == g_views.begin())
        return false;
    --it;
    return address + size <= it->first + it->second;
}

} // namespace

BOOL AllocateUserPhysicalPages(HANDLE process, uint64_t* number_of_pages, uint64_t* page_array) {
    if (process != GetCurrentProcess() || number_of_pages == nullptr || page_array == nullptr)
        return fail(EINVAL);
    uint64_t wanted = *number_of_pages;
    *number_of_pages = 0;
    uint64_t huge = GetLargePageMinimum();
    if (huge == 0 || wanted == 0 || wanted > 0xFFFFFFFFu)
        return fail(huge == 0 ? ENOMEM : EINVAL);
    // Example: 2 MiB huge pages over 4 KiB system pages give 512 system pages per huge page.
    uint64_t per_huge = huge / system_page();
    int fd = memfd_create("kinetrope-physical", MFD_HUGETLB | MFD_CLOEXEC);
    if (fd < 0)
        return fail(static_cast<DWORD>(errno));
    // Rounds up to whole huge pages: 1000 pages at 512 per huge page need 2 chunks, a 4 MiB file.
    uint64_t chunks = (wanted + per_huge - 1) / per_huge;
    uint64_t committed = 0;
    if (ftruncate(fd, static_cast<off_t>(chunks * huge)) == 0) {
        // One huge page at a time: a short pool hands out what it has, as Windows does.
        while (committed < chunks && fallocate(fd, 0, static_cast<off_t>(committed * huge),
                                               static_cast<off_t>(huge)) == 0)
            ++committed;
    }
    // Never hands out more than asked, even when the last huge page holds extra: 2 chunks
    // committed for 1000 wanted give 1000, 1 chunk gives 512.
    uint64_t received = committed * per_huge < wanted ? committed * per_huge : wanted;
    // Nothing committed (ftruncate or the first fallocate failed): the file is closed, ENOMEM is
    // set and *number_of_pages stays 0.
    if (received == 0) {
        close(fd);
        return fail(ENOMEM);
    }
    for (uint64_t i = 0; i < received; ++i)
        page_array[i] = frame(fd, i);
    std::lock_guard lock(g_mutex);
    // Live pages of this file; FreeUserPhysicalPages closes the file when the count reaches zero.
    g_files[fd] = received;
    *number_of_pages = received;
    return 1;
}

BOOL FreeUserPhysicalPages(HANDLE process, uint64_t* number_of_pages, uint64_t* page_array) {
    if (process != GetCurrentProcess() || number_of_pages == nullptr ||
        (page_array == nullptr && *number_of_pages != 0))
        return fail(EINVAL);
    std::lock_guard lock(g_mutex);
    for (uint64_t i = 0; i < *number_of_pages; ++i) {
        // Only the descriptor half of each frame is looked at, and each frame lowers its file's
        // count by one. On an unknown file, *number_of_pages tells how many were freed before it.
        auto it = g_files.find(frame_fd(page_array[i]));
        if (it == g_files.end()) {
            *number_of_pages = i;
            return fail(EINVAL);
        }
        if (--it->second == 0) {
            close(it->first);
            g_files.erase(it);
        }
    }
    return 1;
}

BOOL MapUserPhysicalPages(void* address, uint64_t number_of_pages, uint64_t* page_array) {
    uint64_t page = system_page();
    uint64_t huge = GetLargePageMinimum();
    if (huge == 0)
        return fail(EINVAL);
    uint64_t per_huge = huge / page;
    auto start = reinterpret_cast<uintptr_t>(address);
    std::lock_guard lock(g_mutex);
    // Views are mapped in whole huge pages only: the start on a huge page boundary, a multiple of
    // per_huge pages, all inside one reserved view.
    if (start % huge != 0 || number_of_pages % per_huge != 0 ||
        !in_view(start, number_of_pages * page))
        return fail(EINVAL);
    if (number_of_pages == 0)
        return 1;
    if (page_array == nullptr) {
        // Unmapping lays an inaccessible anonymous mapping over the range, so the addresses stay
        // held by the view.
        void* gone = mmap(address, number_of_pages * page, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
        return gone == MAP_FAILED ? fail(static_cast<DWORD>(errno)) : 1;
    }
    // Each huge page of the view must be backed by one aligned huge page of one live file:
    // per_huge consecutive frames of the same file, the first at an index that is a multiple of
    // per_huge.
    for (uint64_t first = 0; first < number_of_pages; first += per_huge) {
        int fd = frame_fd(page_array[first]);
        uint64_t index = frame_index(page_array[first]);
        if (g_files.count(fd) == 0 || index % per_huge != 0)
            return fail(EINVAL);
        for (uint64_t i = 1; i < per_huge; ++i) {
            if (page_array[first + i] != frame(fd, index + i))
                return fail(EINVAL);
        }
        // MAP_SHARED on the memory file shows the committed pages themselves; a failure partway
        // leaves the earlier huge pages of this call mapped.
        void* mapped =
            mmap(reinterpret_cast<void*>(start + first * page), huge, PROT_READ | PROT_WRITE,
                 MAP_SHARED | MAP_FIXED, fd, static_cast<off_t>(index * page));
        if (mapped == MAP_FAILED)
            return fail(static_cast<DWORD>(errno));
    }
    return 1;
}

void* VirtualAlloc(void* address, uint64_t size, DWORD allocation_type, DWORD protect) {
    uint64_t huge = GetLargePageMinimum();
    if (address != nullptr || size == 0 || allocation_type != (MEM_RESERVE | MEM_PHYSICAL) ||
        protect != PAGE_READWRITE || huge == 0) {
        fail(EINVAL);
        return nullptr;
    }
    // Rounds up to whole huge pages: 3 MiB with 2 MiB huge pages becomes 4 MiB.
    size = (size + huge - 1) / huge * huge;
    // Reserve one huge page more and trim, so the view starts on a huge page boundary.
    void* raw =
        mmap(nullptr, size + huge, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (raw == MAP_FAILED) {
        fail(static_cast<DWORD>(errno));
        return nullptr;
    }
    auto begin = reinterpret_cast<uintptr_t>(raw);
    // Example: begin 0x7f0000100000 with huge 0x200000 gives aligned 0x7f0000200000; the
    // 0x100000-byte head is unmapped.
    uintptr_t aligned = (begin + huge - 1) / huge * huge;
    if (aligned > begin)
        munmap(raw, aligned - begin);
    // The tail is what is left of the extra huge page past aligned + size: 0x100000 bytes in the
    // example, the whole extra huge page when begin was already aligned.
    munmap(reinterpret_cast<void*>(aligned + size), begin + huge - aligned);
    std::lock_guard lock(g_mutex);
    g_views[aligned] = size;
    return reinterpret_cast<void*>(aligned);
}

BOOL VirtualFree(void* address, uint64_t size, DWORD free_type) {
    if (size != 0 || free_type != MEM_RELEASE)
        return fail(EINVAL);
    std::lock_guard lock(g_mutex);
    // Only the exact start that VirtualAlloc returned is found; an address inside a view fails.
    auto it = g_views.find(reinterpret_cast<uintptr_t>(address));
    if (it == g_views.end())
        return fail(EINVAL);
    munmap(address, it->second);
    g_views.erase(it);
    return 1;
}

} // namespace win
