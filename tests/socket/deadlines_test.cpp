#include "socket/accept_trouble.h"
#include "socket/deadlines.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr uint64_t k_now = 1'000'000;

TEST(opening_overdue, only_past_the_deadline_and_only_while_an_opening_is_awaited) {
    EXPECT_FALSE(opening_overdue(0, k_now));
    EXPECT_FALSE(opening_overdue(k_now, k_now));
    EXPECT_FALSE(opening_overdue(k_now - k_opening_deadline_ms, k_now));
    EXPECT_TRUE(opening_overdue(k_now - k_opening_deadline_ms - 1, k_now));
    // A tick from after now (read on another thread a moment later) is never overdue.
    EXPECT_FALSE(opening_overdue(k_now + 5, k_now));
}

slot_view serving(uint64_t quiet_ms) {
    return {true, true, true, false, k_now - quiet_ms};
}

TEST(slot_to_free, the_quietest_upgraded_client_when_every_slot_serves) {
    const uint64_t enough = k_quiet_before_freeing_ms;
    struct case_t {
        const char* name;
        std::vector<slot_view> slots;
        int chosen;
    };
    const slot_view unarmed{false, false, false, false, 0};
    const slot_view accepting{true, false, false, false, 0};
    const slot_view opening{true, true, false, false, 0};
    slot_view being_freed = serving(enough * 3);
    being_freed.being_freed = true;
    const case_t cases[] = {
        {"the quietest of several", {serving(enough), serving(enough * 4), serving(enough * 2)}, 1},
        {"quiet exactly long enough", {serving(enough)}, 0},
        {"nobody quiet long enough", {serving(enough - 1), serving(0)}, -1},
        {"a slot still accepting takes the waiting client itself",
         {serving(enough * 4), accepting},
         -1},
        {"one slot is being freed already", {serving(enough * 4), being_freed}, -1},
        {"a connection still opening is not chosen but counts as serving",
         {opening, serving(enough)},
         1},
        {"slots not armed do not count", {unarmed, serving(enough * 2), unarmed}, 1},
        {"heard after now", {{true, true, true, false, k_now + 10}}, -1},
        {"no slots", {}, -1},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(slot_to_free(c.slots.data(), c.slots.size(), k_now), c.chosen) << c.name;
}

TEST(warden_sleep, wakes_for_the_first_opening_deadline_and_the_first_client_quiet_enough) {
    const uint64_t none = 0;
    const uint64_t overdue_at = k_opening_deadline_ms + 1;
    struct opening_case {
        const char* name;
        std::vector<uint64_t> opened_at;
        int64_t wait;
    };
    const opening_case openings[] = {
        {"no opening awaited: no deadline", {none, none}, -1},
        {"just accepted", {k_now}, static_cast<int64_t>(overdue_at)},
        {"the earliest of several",
         {k_now - 100, none, k_now - 2000, k_now},
         int64_t(overdue_at - 2000)},
        {"overdue at once, as opening_overdue judges it", {k_now - overdue_at}, 0},
        {"long overdue", {k_now - 3 * overdue_at}, 0},
        {"accepted after now (read a moment later)", {k_now + 5}, int64_t(overdue_at + 5)},
    };
    for (const opening_case& c : openings) {
        EXPECT_EQ(until_an_opening_is_overdue(c.opened_at.data(), c.opened_at.size(), k_now),
                  c.wait)
            << c.name;
    }

    // A warden that sleeps for the wait found wakes exactly when opening_overdue says so.
    for (uint64_t opened : {k_now, k_now - 100, k_now - k_opening_deadline_ms}) {
        uint64_t woken =
            k_now + static_cast<uint64_t>(until_an_opening_is_overdue(&opened, 1, k_now));
        EXPECT_FALSE(opening_overdue(opened, woken - 1)) << opened;
        EXPECT_TRUE(opening_overdue(opened, woken)) << opened;
    }

    const uint64_t enough = k_quiet_before_freeing_ms;
    const slot_view opening{true, true, false, false, 0};
    const slot_view accepting{true, false, false, false, 0};
    const slot_view unarmed{false, false, true, false, 0};
    slot_view being_freed = serving(enough * 3);
    being_freed.being_freed = true;
    struct quiet_case {
        const char* name;
        std::vector<slot_view> slots;
        int64_t wait;
        bool every_slot_serves;
    };
    const quiet_case quiet[] = {
        {"no upgraded client: nothing to wait for", {opening, opening}, -1, true},
        {"the client heard longest ago",
         {serving(100), serving(3000), serving(0)},
         int64_t(enough - 3000),
         true},
        {"one quiet enough already", {serving(enough + 1), serving(10)}, 0, true},
        {"a free slot takes the next connection itself",
         {serving(10), accepting},
         int64_t(enough - 10),
         false},
        {"slots not armed are neither waited for nor free",
         {unarmed, serving(10)},
         int64_t(enough - 10),
         true},
        {"a slot being freed already: its end is what to wait for",
         {serving(enough * 2), being_freed},
         -1,
         true},
        {"no slots", {}, -1, true},
    };
    for (const quiet_case& c : quiet) {
        EXPECT_EQ(until_a_client_is_quiet_enough(c.slots.data(), c.slots.size(), k_now), c.wait)
            << c.name;
        EXPECT_EQ(every_slot_serves(c.slots.data(), c.slots.size()), c.every_slot_serves) << c.name;
    }

    EXPECT_EQ(earlier_wait(-1, -1), -1);
    EXPECT_EQ(earlier_wait(-1, 70), 70);
    EXPECT_EQ(earlier_wait(70, -1), 70);
    EXPECT_EQ(earlier_wait(70, 0), 0);
    EXPECT_EQ(earlier_wait(int64_t{1} << 40, -1), INT32_MAX);
}

TEST(accept_trouble, back_off_grows_to_a_second_and_only_a_closed_listener_ends_accepting) {
    std::vector<win::DWORD> pauses;
    win::DWORD pause = 0;
    for (int i = 0; i < 12; ++i)
        pauses.push_back(pause = next_accept_backoff(pause));
    const std::vector<win::DWORD> expected = {5,   10,  20,   40,   80,   160,
                                              320, 640, 1000, 1000, 1000, 1000};
    EXPECT_EQ(pauses, expected);

    listen_sock = 3;
    for (int passing :
         {win::WSAEMFILE, win::WSAENOBUFS, win::WSAECONNABORTED, 12, 23, 71, 1, win::WSAENETDOWN})
        EXPECT_FALSE(listener_closed(passing)) << passing;
    for (int closing : {9, win::WSAEBADF, win::WSAEINTR, win::WSAEINVAL, win::WSAENOTSOCK})
        EXPECT_TRUE(listener_closed(closing)) << closing;
    listen_sock = win::INVALID_SOCKET;
    EXPECT_TRUE(listener_closed(win::WSAEMFILE));
}

} // namespace
