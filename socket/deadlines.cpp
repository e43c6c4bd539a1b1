/*
 * Pure decisions over slot snapshots and millisecond timestamps: nothing here reads a clock or
 * touches a socket, so the caller passes now and acts on the answers. The quiet rule is shared by
 * slot_to_free and until_a_client_is_quiet_enough, and the deadline by opening_overdue and
 * until_an_opening_is_overdue. earlier_wait folds two waits into one poll time-out.
 */
#include "socket/deadlines.h"

#include <algorithm>
#include <climits>

bool opening_overdue(uint64_t opened_at, uint64_t now) {
    // Strictly more than the deadline: opened at 1000, a now of 11000 is not yet overdue but 11001
    // is; a now before opened_at never is.
    return opened_at != 0 && now > opened_at && now - opened_at > k_opening_deadline_ms;
}

int slot_to_free(const slot_view* slots, size_t count, uint64_t now) {
    int chosen = -1;
    uint64_t quietest = 0;
    for (size_t i = 0; i < count; ++i) {
        const slot_view& slot = slots[i];
        if (!slot.armed)
            continue;
        if (!slot.working || slot.being_freed)
            return -1;
        // A heard_at later than now would make the subtraction wrap, so such a slot is skipped.
        if (!slot.upgraded || slot.heard_at > now)
            continue;
        uint64_t quiet = now - slot.heard_at;
        // Strict > keeps the earlier slot on a tie; with quiet times of 6000 and 7000, the second
        // slot is chosen.
        if (quiet >= k_quiet_before_freeing_ms && (chosen < 0 || quiet > quietest)) {
            chosen = static_cast<int>(i);
            quietest = quiet;
        }
    }
    return chosen;
}

bool every_slot_serves(const slot_view* slots, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (slots[i].armed && !slots[i].working)
            return false;
    return true;
}

int64_t until_an_opening_is_overdue(const uint64_t* opened_at, size_t count, uint64_t now) {
    int64_t soonest = -1;
    for (size_t i = 0; i < count; ++i) {
        if (opened_at[i] == 0)
            continue;
        // Overdue once more than the deadline has passed: one millisecond after it.
        uint64_t overdue_at = opened_at[i] + k_opening_deadline_ms + 1;
        int64_t wait = overdue_at > now ? static_cast<int64_t>(overdue_at - now) : 0;
        if (soonest < 0 || wait < soonest)
            soonest = wait;
    }
    return soonest;
}

int64_t until_a_client_is_quiet_enough(const slot_view* slots, size_t count, uint64_t now) {
    int64_t soonest = -1;
    for (size_t i = 0; i < count; ++i) {
        const slot_view& slot = slots[i];
        if (slot.armed && slot.being_freed)
            return -1;
        if (!slot.armed || !slot.working || !slot.upgraded)
            continue;
        uint64_t quiet_at = slot.heard_at + k_quiet_before_freeing_ms;
        int64_t wait = quiet_at > now ? static_cast<int64_t>(quiet_at - now) : 0;
        if (soonest < 0 || wait < soonest)
            soonest = wait;
    }
    return soonest;
}

int earlier_wait(int64_t a, int64_t b) {
    int64_t wait = a < 0 ? b : (b < 0 ? a : std::min(a, b));
    // -1 and 300 give 300; two -1 stay -1; a wait past INT_MAX is clamped for the poll call.
    return static_cast<int>(std::min<int64_t>(wait, INT_MAX));
}
