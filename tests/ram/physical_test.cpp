#include "platform/last_error.h"
#include "ram/arena.h"
#include "tests/ram/memory_env.h"
#include "tests/support/capture.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

constexpr uint64_t k_2mib = 0x200000;

// Physical pages come from the system's hugetlb pool with its 2 MiB pages, and need the right to
// lock memory.
class physical_arena : public testing::Test {
  protected:
    void SetUp() override {
        if (meminfo_field("Hugepagesize") != 2048)
            GTEST_SKIP() << "no 2 MiB huge pages on this system";
        if (!thread_may_lock_without_limit())
            GTEST_SKIP() << "the lock-memory privilege is not available";
    }
    ram_arena_t arena_{};
    void TearDown() override { arena_.reset(); }
};

std::string diagnostic_block(uint64_t requested, uint64_t received, const char* allocated,
                             const char* mapped) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "\nMemory to request for PFN array\t%8zu KB\taPFNs [0x#]\n"
                  "Requested number of pages\t%8zu\tRequested %5u MB\n"
                  "Received  number of pages\t%8zu\tReceived  %5u MB\n"
                  "AllocateUserPhysicalPages\t%8s\tpage size  4096 bytes\n"
                  "MapUserPhysicalPages\t\t%8s\n",
                  static_cast<size_t>(requested * 8 >> 10), static_cast<size_t>(requested),
                  static_cast<unsigned>(requested * 4096 >> 20), static_cast<size_t>(received),
                  static_cast<unsigned>(received * 4096 >> 20), allocated, mapped);
    return text;
}

TEST_F(physical_arena, an_empty_pool_prints_the_diagnostics_then_takes_the_ordinary_path) {
    int64_t free_pages = meminfo_field("HugePages_Free");
    ASSERT_GE(free_pages, 0);
    // One large page more than the pool holds.
    uint64_t count = static_cast<uint64_t>(free_pages) + 1;
    uint64_t requested = count * 512;
    uint64_t received = static_cast<uint64_t>(free_pages) * 512;
    print_capture out;
    print_capture err(win::std_stream::err);
    ASSERT_EQ(arena_.alloc(count), 0);

    EXPECT_EQ(arena_.physical, 0);
    ASSERT_NE(arena_.base, nullptr);
    EXPECT_EQ(arena_.aPFNs, nullptr);
    EXPECT_EQ(arena_.pages_requested, requested);
    EXPECT_EQ(arena_.pages_received, received);
    EXPECT_EQ(arena_.pfn_bytes, requested * 8);
    char awe[64];
    std::snprintf(awe, sizeof awe, ":: AWE %9u MB physical RAM at: 0x#\n",
                  static_cast<unsigned>(received * 4096 >> 20));
    char align[64];
    std::snprintf(align, sizeof align,
                  ":: align %4u MB RAM at: ", static_cast<unsigned>(count * k_2mib >> 20));
    EXPECT_EQ(mask_addresses(out.text()),
              std::string(awe) + ":: page size   2 MB  " + align + "0x# [LOCKED]\n");
    std::string reason =
        received == 0 ? "   ^ERROR: 12, Cannot allocate memory\n" : "   ^ERROR: 0, Success\n";
    EXPECT_EQ(mask_addresses(err.text()),
              diagnostic_block(requested, received, received == 0 ? "[FAILED]" : "[OK]", "[OK]") +
                  "\n!! Failed to allocate physical RAM, the feature will be disabled!\n" + reason);
    EXPECT_EQ(meminfo_field("HugePages_Free"), free_pages); // everything given back
}

TEST_F(physical_arena, a_pool_with_room_gives_a_block_of_physical_pages) {
    hugepage_pool pool(1);
    if (!pool.ok())
        GTEST_SKIP() << "the hugetlb pool cannot be grown here";
    int64_t free_before = meminfo_field("HugePages_Free");
    print_capture out;
    print_capture err(win::std_stream::err);
    ASSERT_EQ(arena_.alloc(1), 0);

    EXPECT_EQ(arena_.physical, 1);
    EXPECT_EQ(arena_.locked, 0);
    ASSERT_NE(arena_.base, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(arena_.base) % k_2mib, 0u);
    EXPECT_EQ(arena_.pages_requested, 512u);
    EXPECT_EQ(arena_.pages_received, 512u);
    EXPECT_NE(arena_.aPFNs, nullptr);
    EXPECT_EQ(meminfo_field("HugePages_Free"), free_before - 1);
    EXPECT_EQ(out.text(), ":: AWE         2 MB physical RAM at: " + hex16(arena_.base) +
                              "\n:: page size   2 MB  ");
    EXPECT_EQ(err.text(), "");

    auto* bytes = static_cast<uint8_t*>(arena_.base);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[k_2mib - 1], 0);
    std::memset(bytes, 0xA5, k_2mib);
    EXPECT_EQ(bytes[k_2mib / 2], 0xA5);

    EXPECT_EQ(arena_.release(), 0);
    EXPECT_EQ(arena_.base, nullptr);
    EXPECT_EQ(arena_.aPFNs, nullptr);
    EXPECT_EQ(meminfo_field("HugePages_Free"), free_before);
}

TEST_F(physical_arena, fewer_pages_than_requested_count_as_failed_and_are_given_back) {
    hugepage_pool pool(1);
    if (!pool.ok())
        GTEST_SKIP() << "the hugetlb pool cannot be grown here";
    int64_t free_before = meminfo_field("HugePages_Free");
    uint64_t count = static_cast<uint64_t>(free_before) + 1;
    print_capture out;
    print_capture err(win::std_stream::err);
    win::SetLastError(0);
    ASSERT_EQ(arena_.alloc(count), 0);

    EXPECT_EQ(arena_.physical, 0);
    EXPECT_EQ(arena_.pages_requested, count * 512);
    EXPECT_EQ(arena_.pages_received, static_cast<uint64_t>(free_before) * 512);
    EXPECT_EQ(mask_addresses(err.text()),
              diagnostic_block(count * 512, free_before * 512, "[OK]", "[OK]") +
                  "\n!! Failed to allocate physical RAM, the feature will be disabled!\n"
                  "   ^ERROR: 0, Success\n");
    EXPECT_EQ(meminfo_field("HugePages_Free"), free_before);
    EXPECT_NE(out.text().find("[LOCKED]\n"), std::string::npos);
}

} // namespace
