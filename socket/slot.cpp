#include "platform/print.h"
#include "socket/service.h"
#include "socket/supervisor.h"

namespace {
// Each slot takes the next number as its id; teardown gives it back.
uint32_t g_slot_counter = 0;
} // namespace

void slot_t::construct() {
    pen.init();
    ws.construct();
    id = g_slot_counter++;
}

namespace {

// Ends one worker thread of a slot being torn down: at once when it is serving a connection,
// otherwise by letting it run to its end.
void end_worker(slot_t& slot, thread_t& worker, win::wide_format<uint32_t, int> terminate_line,
                bool reader) {
    if (!worker.valid.load())
        return;
    win::HANDLE handle = worker.handle.load();
    if (slot.working.load()) {
        win::wprint(win::std_stream::out, terminate_line, slot.id,
                    static_cast<int>(slot.ws.tls.last_sock.load()));
        win::TerminateThread(handle, 1);
    } else {
        if (reader)
            close_listener();
        win::WaitForSingleObject(handle, win::INFINITE);
    }
    // The thread may be releasing its own record right now; only the one that clears valid
    // closes the handle and zeroes the record.
    if (!worker.valid.exchange(0))
        return;
    win::CloseHandle(handle);
    worker.handle = nullptr;
    worker.stack_size = 0;
    worker.flags = 0;
    worker.tid = 0;
}

} // namespace

void slot_t::teardown() {
    --g_slot_counter;
    upgraded = 0;
    armed = 0;
    print = 0;
    write = 0;
    recv_size = 0;
    recv_buf = nullptr;
    if (id == 0 && supervisor_event.is_valid())
        supervisor_event.close();
    if (ws.tls.sock.load() != win::INVALID_SOCKET)
        win::wprint(win::std_stream::out, L"\n!! server %02u  so %i %i\n", id,
                    static_cast<int>(ws.tls.last_sock.load()),
                    static_cast<int>(ws.tls.sock.load()));
    ws.tls.abort = 1;
    ws.tls.close();
    ev_r.close();
    ev_w.close();
    end_worker(*this, thread_r, L":: server %02u  terminate_r so %i\n", true);
    end_worker(*this, thread_w, L":: server %02u  terminate_w so %i\n", false);
    ws.teardown();
}
