#include "platform/clock.h"
#include "platform/print.h"
#include "socket/deadlines.h"
#include "socket/q_socket.h"

namespace {

// A connection waits in the listener's queue.
bool connection_waiting(win::SOCKET listener) {
    win::WSAPOLLFD watched{listener, win::opt::pollrdnorm, 0};
    return win::WSAPoll(&watched, 1, 0) > 0 && (watched.revents & win::opt::pollrdnorm) != 0;
}

void end_late_openings(Q_SOCKET& service, uint64_t now) {
    for (uint32_t i = 0; i < service.cfg.connections; ++i) {
        task_t& slot = service.tasks[i];
        uint64_t opened = slot.opened_at.load();
        if (opening_overdue(opened, now))
            cut_connection(slot, slot.opened_at, opened,
                           L"!! server_%02u  no request within %u s  so %i\n",
                           static_cast<unsigned>(k_opening_deadline_ms / 1000));
    }
}

void free_a_slot(Q_SOCKET& service, uint64_t now) {
    slot_view views[k_slot_count];
    uint32_t count = service.cfg.connections;
    for (uint32_t i = 0; i < count; ++i) {
        const task_t& slot = service.tasks[i];
        views[i] = {slot.armed.load() != 0, slot.working.load() != 0, slot.upgraded.load() != 0,
                    slot.free_heard_at.load() != 0, slot.heard_at.load()};
    }
    int chosen = slot_to_free(views, count, now);
    if (chosen < 0)
        return;
    task_t& slot = service.tasks[chosen];
    slot.free_heard_at = views[chosen].heard_at;
    // The writer sends the close frame: it is the slot's sender, and a send to a client that
    // does not read must not hold up the warden's other work.
    if (slot.ev_w.is_valid())
        slot.ev_w.set();
    else
        free_for_waiting(slot);
}

} // namespace

bool cut_connection(task_t& slot, const std::atomic<uint64_t>& mark, uint64_t judged,
                    const wchar_t* line, unsigned seconds) {
    q_tls_t& tls = slot.ws.tls;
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

void free_for_waiting(task_t& slot) {
    uint64_t judged = slot.free_heard_at.load();
    if (judged == 0)
        return;
    q_tls_t& tls = slot.ws.tls;
    win::SOCKET so = tls.enter_socket(nullptr);
    if (so != win::INVALID_SOCKET && slot.heard_at.load() == judged) {
        uint8_t status[2] = {static_cast<uint8_t>(k_close_try_again_later >> 8),
                             static_cast<uint8_t>(k_close_try_again_later & 0xFF)};
        slot.ws.send_control(0x8, status, sizeof status);
        uint64_t quiet = win::GetTickCount64() - judged;
        cut_connection(slot, slot.heard_at, judged,
                       L":: server_%02u  quiet for %u s, freed for a waiting client  so %i\n",
                       static_cast<unsigned>(quiet / 1000));
    }
    tls.leave_socket();
    slot.free_heard_at = 0;
}

win::DWORD bootstrap_warden(void* parameter) {
    auto& service = *static_cast<Q_SOCKET*>(parameter);
    for (;;) {
        win::Sleep(k_warden_tick_ms);
        win::SOCKET listener = so_listen.load();
        if (listener == win::INVALID_SOCKET)
            return 0;
        uint64_t now = win::GetTickCount64();
        end_late_openings(service, now);
        if (connection_waiting(listener))
            free_a_slot(service, now);
    }
}
