/*
 * Tests ram_arena_t when the fake meminfo describes a system without large pages. alloc(n) gives a
 * block of n 2 MiB pages aligned to 2 MiB and tries to lock it. It prints one line on stdout and
 * reports a failure on stderr. release frees the block and returns -1 when there is none, and
 * reset frees it and zeroes the whole record. Further tests cover enable_lock_memory with and
 * without the lock privilege, and an arena that lacks the privilege on a system that does have
 * large pages. print_capture records the output; no_lock_privilege and a child process take the
 * right to lock away.
 */
#include "platform/last_error.h"
#include "platform/memory.h"
#include "platform/thread.h"
#include "ram/arena.h"
#include "tests/ram/memory_env.h"
#include "tests/support/capture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Sanitizers abort on a huge allocation by default; this option makes the 2 PiB request return
// null so the failure path can be tested.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#elif defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

namespace {

// 2 MiB, the page size and alignment expected on the ordinary path.
constexpr uint64_t k_2mib = 0x200000;

// A system without large pages: the arena takes the ordinary path and never tries physical pages.
class ordinary_arena : public testing::Test {
  protected:
    // No Hugepagesize line, so the platform sees no large pages.
    fake_meminfo meminfo_{"MemTotal:       16384 kB\n"};
    ram_arena_t arena_{};
    // Runs even after a failed assertion, so no block outlives its test.
    void TearDown() override { arena_.reset(); }
};

TEST_F(ordinary_arena, one_large_page_is_aligned_locked_and_zeroed) {
    print_capture out;
    print_capture err(win::std_stream::err);
    ASSERT_EQ(arena_.alloc(1), 0);

    EXPECT_EQ(arena_.count, 1u);
    EXPECT_EQ(arena_.page_size, k_2mib);
    // 1 page of 2 MiB is 2097152 bytes.
    EXPECT_EQ(arena_.size, 2097152u);
    ASSERT_NE(arena_.base, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(arena_.base) % k_2mib, 0u);
    // physical stays 0 and token stays null: the physical-page path was not used.
    EXPECT_EQ(arena_.physical, 0);
    EXPECT_EQ(arena_.token, nullptr);
    // Root here holds CAP_IPC_LOCK; elsewhere the lock depends on the limit.
    bool may_lock = thread_may_lock_without_limit();
    if (may_lock) {
        EXPECT_EQ(arena_.locked, 1);
    }

    uint64_t minimum = 0;
    uint64_t maximum = 0;
    ASSERT_TRUE(win::GetProcessWorkingSetSize(win::GetCurrentProcess(), &minimum, &maximum));
    if (may_lock) {
        // Minimum and maximum are both expected to be 18874368 bytes (18 MiB) when locking is
        // possible.
        EXPECT_EQ(minimum, 18874368u);
        EXPECT_EQ(maximum, 18874368u);
    }

    // A locked block ends the line with " [LOCKED]"; an unlocked block ends it with a single
    // space.
    EXPECT_EQ(out.text(), ":: page size   2 MB  :: align    2 MB RAM at: " + hex16(arena_.base) +
                              (arena_.locked ? " [LOCKED]\n" : " \n"));
    EXPECT_EQ(err.text(), "");

    if (arena_.locked) {
        const auto* bytes = static_cast<const uint8_t*>(arena_.base);
        // The step of 4093 is below the 4096-byte page size, so every 4 KiB page gets at least one
        // sampled byte.
        for (uint64_t i = 0; i < arena_.size; i += 4093)
            ASSERT_EQ(bytes[i], 0) << "at " << i;
    }
    std::memset(arena_.base, 0x5A, arena_.size); // the whole block is ours to write

    EXPECT_EQ(arena_.release(), 0);
    EXPECT_EQ(arena_.base, nullptr);
    // With base already null, a second release finds no block.
    EXPECT_EQ(arena_.release(), -1);
}

TEST_F(ordinary_arena, size_is_a_whole_number_of_large_pages) {
    print_capture out;
    ASSERT_EQ(arena_.alloc(3), 0);
    EXPECT_EQ(arena_.size, 3 * k_2mib);
    // The align part must follow the page-size part directly, so its position equals the length of
    // that prefix.
    EXPECT_EQ(out.text().find(":: align    6 MB RAM at: "),
              std::string(":: page size   2 MB  ").size());
}

TEST_F(ordinary_arena, release_without_a_block_changes_nothing) {
    arena_.count = 4;
    arena_.page_size = k_2mib;
    arena_.size = 12345;
    arena_.locked = 1;
    ram_arena_t before = arena_;
    EXPECT_EQ(arena_.release(), -1);
    EXPECT_EQ(std::memcmp(&before, &arena_, sizeof arena_), 0);
}

TEST_F(ordinary_arena, reset_gives_the_block_back_and_zeroes_the_record) {
    print_capture out;
    ASSERT_EQ(arena_.alloc(1), 0);
    // Set by hand to show that reset zeroes every field, not only those alloc filled in.
    arena_.granularity = 65536;
    arena_.reset();
    ram_arena_t zero{};
    EXPECT_EQ(std::memcmp(&zero, &arena_, sizeof arena_), 0);
}

TEST_F(ordinary_arena, allocation_failure_is_reported_and_leaves_no_block) {
    print_capture out;
    print_capture err(win::std_stream::err);
    // 2 PiB: no allocator hands that out.
    EXPECT_EQ(arena_.alloc(uint64_t{1} << 30), -1);
    EXPECT_EQ(arena_.base, nullptr);
    EXPECT_EQ(arena_.locked, 0);
    EXPECT_EQ(out.text(),
              ":: page size   2 MB  :: align 2147483648 MB RAM at: 0x0000000000000000 \n");
    // Error 12 is ENOMEM, shown with its system text.
    EXPECT_EQ(err.text(), "!! _aligned_malloc() failed to allocate RAM!\n"
                          "   ^ERROR: 12, Cannot allocate memory\n");
}

// Runs in a child process: a hard lock limit of zero cannot be raised again.
[[noreturn]] void alloc_without_any_lock_limit(ram_arena_t& arena) {
    no_lock_privilege unprivileged;
    rlimit none{0, 0};
    setrlimit(RLIMIT_MEMLOCK, &none);
    print_capture out;
    int result = arena.alloc(1);
    bool ok =
        result == 0 && arena.base != nullptr && arena.locked == 0 &&
        out.text() == ":: page size   2 MB  :: align    2 MB RAM at: " + hex16(arena.base) + " \n";
    // _Exit ends the child without exit handlers; the exit code alone reports the result.
    std::_Exit(ok ? 0 : 1);
}

TEST_F(ordinary_arena, a_block_that_cannot_be_locked_is_used_unlocked_and_unmarked) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer runtimes turn mlock into a no-op that succeeds";
#endif
    EXPECT_EXIT(alloc_without_any_lock_limit(arena_), testing::ExitedWithCode(0), "");
}

TEST(enable_lock_memory, granted_only_to_a_thread_that_may_lock_without_limit) {
    win::HANDLE token = nullptr;
    ASSERT_TRUE(win::OpenProcessToken(win::GetCurrentProcess(),
                                      win::TOKEN_ADJUST_PRIVILEGES | win::TOKEN_QUERY, &token));
    if (thread_may_lock_without_limit()) {
        // A nonzero value beforehand shows that a successful grant clears the last error to 0.
        win::SetLastError(5);
        EXPECT_EQ(enable_lock_memory(token), 0);
        EXPECT_EQ(win::GetLastError(), 0u);
    }
    {
        no_lock_privilege unprivileged;
        // The adjustment succeeds but says the privilege was not assigned.
        EXPECT_EQ(enable_lock_memory(token), 0);
        EXPECT_EQ(win::GetLastError(), win::ERROR_NOT_ALL_ASSIGNED);
    }
    EXPECT_TRUE(win::CloseHandle(token));
    // Not a token: the adjustment itself fails and its error comes back.
    EXPECT_EQ(enable_lock_memory(nullptr), static_cast<int>(win::ERROR_INVALID_HANDLE));
}

TEST(arena, without_the_privilege_takes_the_ordinary_path_silently) {
    // Large pages are present here, yet without the privilege the arena must not try physical
    // pages or print any error.
    fake_meminfo meminfo("Hugepagesize:       2048 kB\n");
    no_lock_privilege unprivileged;
    ram_arena_t arena{};
    print_capture out;
    print_capture err(win::std_stream::err);
    ASSERT_EQ(arena.alloc(1), 0);
    EXPECT_EQ(arena.physical, 0);
    EXPECT_NE(arena.base, nullptr);
    EXPECT_EQ(arena.pages_requested, 0u); // physical pages never asked for
    EXPECT_EQ(
        out.text().rfind(":: page size   2 MB  :: align    2 MB RAM at: " + hex16(arena.base), 0),
        0u);
    EXPECT_EQ(err.text(), "");
    arena.reset();
}

} // namespace
