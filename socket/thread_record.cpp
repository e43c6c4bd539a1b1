/*
 * Starts threads suspended so that the handle and valid are stored before the thread can run.
 * release, run by the thread as it ends, and destroy, run from outside, may race: whichever
 * exchanges valid from 1 to 0 first closes the handle and clears the record, and the other returns
 * at once.
 */
#include "socket/thread_record.h"

#include "platform/last_error.h"
#include "socket/service.h"

namespace {

void clear_fields(thread_t& record) {
    record.stack_size = 0;
    record.flags = 0;
    record.security = nullptr;
    record.tid = 0;
}

} // namespace

int thread_t::start(win::THREAD_START_ROUTINE procedure, void* parameter) {
    // With this flag stack_size is the reserved stack size, not the committed one.
    flags |= win::STACK_SIZE_PARAM_IS_A_RESERVATION;
    stack_size = service_stack_reserve;
    // The thread waits until the record holds it: one that ends at once must find a complete
    // record to release.
    win::HANDLE created = win::CreateThread(security, stack_size, procedure, parameter,
                                            flags | win::CREATE_SUSPENDED, &tid);
    if (created == nullptr)
        return static_cast<int>(win::GetLastError());
    handle.store(created);
    valid.store(1);
    win::ResumeThread(created);
    return 0;
}

void thread_t::release() {
    if (valid.exchange(0) == 0)
        return;
    win::CloseHandle(handle.exchange(nullptr));
    clear_fields(*this);
}

void thread_t::destroy() {
    if (valid.exchange(0) == 0)
        return;
    win::HANDLE thread = handle.exchange(nullptr);
    win::TerminateThread(thread, 1);
    win::CloseHandle(thread);
    clear_fields(*this);
}
