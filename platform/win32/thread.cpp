// Threads and the process through the kernel's own calls.
#include "platform/thread.h"

#include "platform/process_detach.h"

#include <windows.h>

namespace win {

HANDLE CreateThread(void* security, uint64_t stack_size, THREAD_START_ROUTINE start,
                    void* parameter, DWORD flags, DWORD* thread_id) {
    // The procedure's DWORD is the kernel's 32-bit DWORD under another C++ name: same ABI.
    auto procedure = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(start));
    ::DWORD id = 0;
    HANDLE thread = ::CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stack_size,
                                   start != nullptr ? procedure : nullptr, parameter, flags, &id);
    if (thread_id != nullptr)
        *thread_id = id;
    return thread;
}

DWORD ResumeThread(HANDLE thread) {
    return ::ResumeThread(thread);
}

BOOL TerminateThread(HANDLE thread, DWORD exit_code) {
    return ::TerminateThread(thread, exit_code);
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code) {
    ::DWORD code = 0;
    BOOL ok = ::GetExitCodeThread(thread, &code);
    if (ok && exit_code != nullptr)
        *exit_code = code;
    return ok;
}

void GetSystemInfo(system_info_t* info) {
    ::SYSTEM_INFO native{};
    ::GetSystemInfo(&native);
    info->dwPageSize = native.dwPageSize;
    info->dwAllocationGranularity = native.dwAllocationGranularity;
}

HANDLE GetCurrentProcess() {
    return ::GetCurrentProcess();
}

// Windows lets a dying process's held input and console state go by itself; the handlers are
// still run so that both systems end a process the same way.
void ExitProcess(DWORD code) {
    run_process_detach();
    ::ExitProcess(code);
}

} // namespace win
