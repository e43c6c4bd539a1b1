#include "socket/deadlines.h"

bool opening_overdue(uint64_t opened_at, uint64_t now) {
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
        if (!slot.upgraded || slot.heard_at > now)
            continue;
        uint64_t quiet = now - slot.heard_at;
        if (quiet >= k_quiet_before_freeing_ms && (chosen < 0 || quiet > quietest)) {
            chosen = static_cast<int>(i);
            quietest = quiet;
        }
    }
    return chosen;
}
