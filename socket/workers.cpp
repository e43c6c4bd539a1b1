#include "socket/workers.h"

#include "socket/service.h"
#include "socket/warden_bell.h"

win::DWORD run_reader(void* parameter) {
    auto& slot = *static_cast<slot_t*>(parameter);
    if (slot.ev_r.is_valid()) {
        if (slot.ev_r.wait() == 0 && slot.ev_r.is_valid())
            accept_loop(slot);
    }
    slot.armed = 0;
    warden_bell::ring();
    slot.ev_w.close();
    slot.ws.tls.close();
    // The writer releases its own record when it ends; its handle stays waitable after that,
    // so reading it here and waiting is safe whichever thread gets there first.
    if (slot.thread_w.valid.load()) {
        win::HANDLE writer = slot.thread_w.handle.load();
        if (writer != nullptr)
            win::WaitForSingleObject(writer, win::INFINITE);
    }
    slot.thread_r.release();
    return 0;
}

win::DWORD run_writer(void* parameter) {
    auto& slot = *static_cast<slot_t*>(parameter);
    slot_loop(slot, slot.ev_w);
    slot.armed = 0;
    warden_bell::ring();
    slot.ev_r.close();
    slot.ws.tls.close();
    slot.thread_w.release();
    return 0;
}

int slot_loop(slot_t& slot, win::event_t& wake) {
    if (!slot.armed.load())
        return 0;
    for (;;) {
        // Only an upgraded connection is served. The reader owns working: were the writer to
        // clear it after a failed send, a connection the reader accepted meanwhile would never
        // get a reply.
        if (!slot.upgraded.load() || slot.ws.tls.sock.load() == win::INVALID_SOCKET) {
            if (!wake.is_valid())
                return -1;
            int waited = wake.wait();
            if (!wake.is_valid() || waited != 0)
                return -1;
        } else {
            write_loop(slot);
            if (listener_down.test())
                return 0;
        }
        if (!slot.armed.load())
            return 0;
    }
}
