#include "ram/arena.h"
#include "tests/ram/memory_env.h"

#include <gtest/gtest.h>

namespace {

struct page_size_case {
    const char* meminfo;
    uint64_t page_size;
    uint8_t physical;
};

class get_page_size_test : public testing::TestWithParam<page_size_case> {};

TEST_P(get_page_size_test, reports_the_large_page_minimum_or_2_mib) {
    const page_size_case& c = GetParam();
    fake_meminfo meminfo(c.meminfo);
    ram_arena_t arena{};
    arena.physical = 1 - c.physical; // the flag is cleared first, then set only on support
    EXPECT_EQ(get_page_size(&arena), c.page_size);
    EXPECT_EQ(arena.physical, c.physical);
    EXPECT_EQ(get_page_size(nullptr), c.page_size);
}

INSTANTIATE_TEST_SUITE_P(
    meminfo, get_page_size_test,
    testing::Values(page_size_case{"MemTotal:       16384 kB\n", 0x200000, 0},
                    page_size_case{"MemTotal: 16384 kB\nHugepagesize:       2048 kB\n", 0x200000,
                                   1},
                    page_size_case{"Hugepagesize:    1048576 kB\nHugetlb: 0 kB\n", 0x40000000, 1},
                    page_size_case{"Hugepagesize:       0 kB\n", 0x200000, 0}));

TEST(get_page_size, reads_this_system) {
    int64_t huge_kib = meminfo_field("Hugepagesize");
    ram_arena_t arena{};
    uint64_t size = get_page_size(&arena);
    if (huge_kib > 0) {
        EXPECT_EQ(size, static_cast<uint64_t>(huge_kib) * 1024);
        EXPECT_EQ(arena.physical, 1);
    } else {
        EXPECT_EQ(size, 0x200000u);
        EXPECT_EQ(arena.physical, 0);
    }
}

} // namespace
