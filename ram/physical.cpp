/*
 * Backs the arena with physical pages: it sizes a PFN array for the system page count, asks the
 * kernel for that many pages, reserves a physical view and maps the pages into it. On any
 * shortfall a breakdown goes to standard error, and the view, pages and array are given back
 * before null is returned.
 */
#include "platform/memory.h"
#include "platform/print.h"
#include "platform/thread.h"
#include "ram/arena.h"

#include <cstdint>

// Physical pages mapped into a reserved view (Address Windowing Extensions). Anything short of
// every requested page mapped is given back whole.
void* ram_arena_t::alloc_physical(uint64_t bytes) {
    win::system_info_t info{};
    win::GetSystemInfo(&info);
    // The system page, not the large page: physical pages are counted and mapped in these units.
    const uint64_t page = info.dwPageSize;
    // Example: 8 MB with 4 KB pages asks for 2048 pages and a 16 KB PFN array of 8-byte entries.
    pages_requested = bytes / page;
    pages_received = pages_requested;
    pfn_bytes = 8 * pages_requested;

    void* view = nullptr;
    win::BOOL allocated = 0;
    win::BOOL mapped = 0;
    aPFNs = static_cast<uint64_t*>(win::HeapAlloc(win::GetProcessHeap(), 0, pfn_bytes));
    if (aPFNs != nullptr) {
        allocated = win::AllocateUserPhysicalPages(process, &pages_received, aPFNs);
        // The view is reserved even when the page grant failed; the cleanup below then releases
        // it.
        view = win::VirtualAlloc(nullptr, bytes, win::MEM_RESERVE | win::MEM_PHYSICAL,
                                 win::PAGE_READWRITE);
        if (view != nullptr)
            mapped = win::MapUserPhysicalPages(view, pages_received, aPFNs);
    }
    win::wprint(win::std_stream::out, L":: AWE %9u MB physical RAM at: 0x%016Ix\n",
                static_cast<unsigned>((page * pages_received) >> 20),
                reinterpret_cast<uintptr_t>(view));
    // A short grant counts as failure even when both calls succeeded.
    if (allocated && mapped && pages_received >= pages_requested)
        return view;

    const auto err = win::std_stream::err;
    win::wprint(err, L"\n");
    win::wprint(err, L"Memory to request for PFN array\t%8Iu KB\taPFNs [0x%08Ix]\n",
                static_cast<size_t>(pfn_bytes >> 10), reinterpret_cast<uintptr_t>(aPFNs));
    win::wprint(err, L"Requested number of pages\t%8Iu\tRequested %5u MB\n",
                static_cast<size_t>(pages_requested),
                static_cast<unsigned>((pages_requested * page) >> 20));
    win::wprint(err, L"Received  number of pages\t%8Iu\tReceived  %5u MB\n",
                static_cast<size_t>(pages_received),
                static_cast<unsigned>((pages_received * page) >> 20));
    win::wprint(err, L"AllocateUserPhysicalPages\t%8s\tpage size %5u bytes\n",
                allocated ? L"[OK]" : L"[FAILED]", static_cast<unsigned>(page));
    win::wprint(err, L"MapUserPhysicalPages\t\t%8s\n", mapped ? L"[OK]" : L"[FAILED]");

    if (view != nullptr) {
        win::MapUserPhysicalPages(view, pages_received, nullptr);
        win::VirtualFree(view, 0, win::MEM_RELEASE);
    }
    if (aPFNs != nullptr) {
        win::FreeUserPhysicalPages(process, &pages_received, aPFNs);
        win::HeapFree(win::GetProcessHeap(), 0, aPFNs);
    }
    // aPFNs is null after any failure, whether or not the array was obtained.
    aPFNs = nullptr;
    return nullptr;
}
