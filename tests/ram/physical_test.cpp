#include "platform/last_error.h"
#include "ram/arena.h"
#include "tests/ram/memory_env.h"
#include "tests/support/capture.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

constexpr uint64_t k_2mib = 0x200000;

// Physical pages are ordinary system pages, locked; taking them needs the right to lock memory.
// The system is described with 2 MiB large pages, whatever this machine has.
class physical_arena : public testing::Test {
  protected:
    void SetUp() override {
        if (!thread_may_lock_without_limit())
            GTEST_SKIP() << "the lock-memory privilege is not available";
        locked_before_ = locked_kib();
        descriptors_before_ = open_descriptors();
    }
    void TearDown() override {
        arena_.reset();
        if (!IsSkipped()) {
            EXPECT_EQ(locked_kib(), locked_before_) << "locked memory left behind";
            EXPECT_EQ(open_descriptors(), descriptors_before_) << "memory file left open";
        }
    }
    fake_meminfo meminfo_{"Hugepagesize:       2048 kB\n"};
    ram_arena_t arena_{};
    int64_t locked_before_ = -1;
    int descriptors_before_ = 0;
};

std::string diagnostic_block(uint64_t requested, uint64_t received, const char* allocated) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "\nMemory to request for PFN array\t%8zu KB\taPFNs [0x#]\n"
                  "Requested number of pages\t%8zu\tRequested %5u MB\n"
                  "Received  number of pages\t%8zu\tReceived  %5u MB\n"
                  "AllocateUserPhysicalPages\t%8s\tpage size  4096 bytes\n"
                  "MapUserPhysicalPages\t\t    [OK]\n",
                  static_cast<size_t>(requested * 8 >> 10), static_cast<size_t>(requested),
                  static_cast<unsigned>(requested * 4096 >> 20), static_cast<size_t>(received),
                  static_cast<unsigned>(received * 4096 >> 20), allocated);
    return text;
}

TEST_F(physical_arena, the_privilege_gives_a_block_of_locked_physical_pages_without_a_message) {
    print_capture out;
    print_capture err(win::std_stream::err);
    int64_t shared_before = resident_shared_kib();
    ASSERT_EQ(arena_.alloc(1), 0);

    EXPECT_EQ(arena_.physical, 1);
    EXPECT_EQ(arena_.locked, 0);
    ASSERT_NE(arena_.base, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(arena_.base) % k_2mib, 0u);
    EXPECT_EQ(arena_.pages_requested, 512u);
    EXPECT_EQ(arena_.pages_received, 512u);
    EXPECT_NE(arena_.aPFNs, nullptr);
    EXPECT_EQ(out.text(), ":: AWE         2 MB physical RAM at: " + hex16(arena_.base) +
                              "\n:: page size   2 MB  ");
    EXPECT_EQ(err.text(), "");
    EXPECT_GE(locked_kib(), locked_before_ + 2048) << "the pages are not locked";
    // Resident once, in the view: no other mapping of the pages is kept.
    EXPECT_EQ(resident_shared_kib() - shared_before, 2048);

    auto* bytes = static_cast<uint8_t*>(arena_.base);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[k_2mib - 1], 0);
    std::memset(bytes, 0xA5, k_2mib);
    EXPECT_EQ(bytes[k_2mib / 2], 0xA5);

    EXPECT_EQ(arena_.release(), 0);
    EXPECT_EQ(arena_.base, nullptr);
    EXPECT_EQ(arena_.aPFNs, nullptr);
}

// Memory that runs out part way (here: files may not grow past a limit that the printed text
// stays below) gives fewer pages
// than requested, or none; both count as failed: the diagnostics, the failure line, everything
// given back, then the ordinary locked block.
TEST_F(physical_arena, a_short_supply_prints_the_diagnostics_and_takes_the_ordinary_path) {
    struct supply {
        uint64_t file_limit;
        uint64_t received;
        const char* allocated;
        const char* reason;
    };
    const supply cases[] = {
        {0x10000, 0, "[FAILED]", "   ^ERROR: 27, File too large\n"},
        {k_2mib, 512, "[OK]", "   ^ERROR: 0, Success\n"},
    };
    for (const supply& c : cases) {
        SCOPED_TRACE(c.received);
        std::string printed;
        std::string reported;
        {
            print_capture out;
            print_capture err(win::std_stream::err);
            file_size_limit limit(c.file_limit);
            win::SetLastError(0);
            ASSERT_EQ(arena_.alloc(2), 0);
            printed = out.text();
            reported = err.text();
        }
        EXPECT_EQ(arena_.physical, 0);
        EXPECT_EQ(arena_.locked, 1);
        ASSERT_NE(arena_.base, nullptr);
        EXPECT_EQ(arena_.aPFNs, nullptr);
        EXPECT_EQ(arena_.pages_requested, 1024u);
        EXPECT_EQ(arena_.pages_received, c.received);
        EXPECT_EQ(arena_.pfn_bytes, 1024u * 8);
        char awe[64];
        std::snprintf(awe, sizeof awe, ":: AWE %9u MB physical RAM at: 0x#\n",
                      static_cast<unsigned>(c.received * 4096 >> 20));
        EXPECT_EQ(mask_addresses(printed),
                  std::string(awe) +
                      ":: page size   2 MB  :: align    4 MB RAM at: 0x# [LOCKED]\n");
        EXPECT_EQ(mask_addresses(reported),
                  diagnostic_block(1024, c.received, c.allocated) +
                      "\n!! Failed to allocate physical RAM, the feature will be disabled!\n" +
                      c.reason);
        arena_.reset();
        EXPECT_EQ(locked_kib(), locked_before_) << "locked memory left behind";
        EXPECT_EQ(open_descriptors(), descriptors_before_) << "memory file left open";
    }
}

} // namespace
