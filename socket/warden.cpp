#include "platform/clock.h"
#include "platform/print.h"
#include "socket/deadlines.h"
#include "socket/service.h"
#include "socket/warden_bell.h"

namespace {

// A connection waits in the listener's queue.
bool connection_waiting(win::SOCKET listener) {
    win::WSAPOLLFD watched{listener, win::opt::pollrdnorm, 0};
    return win::WSAPoll(&watched, 1, 0) > 0 && (watched.revents & win::opt::pollrdnorm) != 0;
}

void end_late_openings(service_t& service, uint64_t now) {
    for (uint32_t i = 0; i < service.cfg.connections; ++i) {
        slot_t& slot = service.slots[i];
        uint64_t opened = slot.opened_at.load();
        if (!opening_overdue(opened, now))
            continue;
        cut_connection(slot, slot.opened_at, opened,
                       L"!! server_%02u  no request within %u s  so %i\n",
                       static_cast<unsigned>(k_opening_deadline_ms / 1000));
        // Judged once: its deadline is no longer one to wake for while its reader ends it.
        slot.opened_at.compare_exchange_strong(opened, 0);
    }
}

// Asks the chosen slot's writer to free it: the writer sends the close frame, since it is the
// slot's sender, and a send to a client that does not read must not hold up the warden.
void free_slot(slot_t& slot, uint64_t heard_at) {
    slot.free_heard_at = heard_at;
    if (slot.ev_w.is_valid())
        slot.ev_w.set();
    else
        free_for_waiting(slot);
}

// Sleeps until the bell rings, a connection arrives on `listener` (when it is not
// INVALID_SOCKET) or `timeout` milliseconds pass (-1: no deadline).
void sleep_until_needed(win::SOCKET listener, int timeout) {
    win::WSAPOLLFD watched[2] = {{warden_bell::socket(), win::opt::pollrdnorm, 0},
                                 {listener, win::opt::pollrdnorm, 0}};
    win::WSAPoll(watched, listener != win::INVALID_SOCKET ? 2 : 1, timeout);
    warden_bell::drain();
}

} // namespace

bool cut_connection(slot_t& slot, const std::atomic<uint64_t>& mark, uint64_t judged,
                    cut_line_format line, unsigned seconds) {
    stream_t& tls = slot.ws.tls;
    // Counted as a user of the socket, it cannot be closed and handed to the next connection
    // while it is judged and shut down here.
    win::SOCKET so = tls.enter_socket(nullptr);
    bool same = so != win::INVALID_SOCKET && mark.load() == judged;
    if (same) {
        win::wprint(win::std_stream::out, line, slot.id, seconds, static_cast<int>(so));
        win::shutdown(so, win::opt::sd_both);
    }
    tls.leave_socket();
    return same;
}

void free_for_waiting(slot_t& slot) {
    uint64_t judged = slot.free_heard_at.load();
    if (judged == 0)
        return;
    stream_t& tls = slot.ws.tls;
    win::SOCKET so = tls.enter_socket(nullptr);
    bool cut = false;
    if (so != win::INVALID_SOCKET && slot.heard_at.load() == judged) {
        uint8_t status[2] = {static_cast<uint8_t>(k_close_try_again_later >> 8),
                             static_cast<uint8_t>(k_close_try_again_later & 0xFF)};
        slot.ws.send_control(0x8, status, sizeof status);
        uint64_t quiet = win::GetTickCount64() - judged;
        cut = cut_connection(slot, slot.heard_at, judged,
                             L":: server_%02u  quiet for %u s, freed for a waiting client  so %i\n",
                             static_cast<unsigned>(quiet / 1000));
    }
    tls.leave_socket();
    // A cut slot stays marked until its reader has closed the connection (the accept loop clears
    // the mark): until then it still serves, and unmarked the warden would choose it again and
    // cut it once more for every wake-up before the reader gets there.
    if (!cut)
        slot.free_heard_at = 0;
    warden_bell::ring();
}

win::DWORD run_warden(void* parameter) {
    auto& service = *static_cast<service_t*>(parameter);
    slot_view views[k_slot_count];
    uint64_t opened_at[k_slot_count];
    uint32_t count = service.cfg.connections;
    for (;;) {
        win::SOCKET listener = listen_sock.load();
        if (listener == win::INVALID_SOCKET)
            return 0;
        uint64_t now = win::GetTickCount64();
        end_late_openings(service, now);
        for (uint32_t i = 0; i < count; ++i) {
            const slot_t& slot = service.slots[i];
            views[i] = {slot.armed.load() != 0, slot.working.load() != 0, slot.upgraded.load() != 0,
                        slot.free_heard_at.load() != 0, slot.heard_at.load()};
            opened_at[i] = slot.opened_at.load();
        }
        win::SOCKET watched_listener = win::INVALID_SOCKET;
        int64_t until_quiet = -1;
        // While a slot is free, the slot's own accept takes the next connection: the listener
        // needs watching only when every slot serves one.
        if (every_slot_serves(views, count)) {
            if (!connection_waiting(listener))
                watched_listener = listener;
            else if (int chosen = slot_to_free(views, count, now); chosen >= 0)
                free_slot(service.slots[chosen], views[chosen].heard_at);
            else
                until_quiet = until_a_client_is_quiet_enough(views, count, now);
        }
        sleep_until_needed(
            watched_listener,
            earlier_wait(until_an_opening_is_overdue(opened_at, count, now), until_quiet));
    }
}
