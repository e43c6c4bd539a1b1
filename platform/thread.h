// Threads and the process as CreateThread and ExitProcess give them: a thread handle can be
// waited on until the thread ends.
#pragma once

#include "platform/handle.h"

#include <cstdint>

namespace win {

using THREAD_START_ROUTINE = DWORD (*)(void* parameter);

constexpr DWORD CREATE_SUSPENDED = 0x4;
constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x10000;
constexpr DWORD STILL_ACTIVE = 259;

// Starts the thread with the given stack reserve (0: the default of 1 MiB), at once or, with
// CREATE_SUSPENDED, at ResumeThread; null on failure (last error set). The reserve is usable
// stack: thread-local storage and the guard page come on top of it.
HANDLE CreateThread(void* security, uint64_t stack_size, THREAD_START_ROUTINE start,
                    void* parameter, DWORD flags, DWORD* thread_id);
// The previous suspend count (1 for a suspended thread, 0 otherwise); (DWORD)-1 on failure.
DWORD ResumeThread(HANDLE thread);
// Ends the thread's life as far as its handle tells: waiters wake and the exit code is set. The
// thread is not stopped from outside (nothing in POSIX does that safely); one that was never
// resumed never runs, one that runs goes on until it returns or the process ends.
BOOL TerminateThread(HANDLE thread, DWORD exit_code);
// STILL_ACTIVE while the thread runs, then its exit code.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exit_code);

struct system_info_t {
    uint32_t dwPageSize;
    uint32_t dwAllocationGranularity;
};
void GetSystemInfo(system_info_t* info);

// The pseudo-handle of the calling process; closing it does nothing.
HANDLE GetCurrentProcess();

// Ends the process at once with the code: no exit handlers and no static destructors run, as
// when Windows ends a process. What the system would undo for a dying process (a terminal
// mode, held input) is undone by the handlers registered here, the last registered first.
[[noreturn]] void ExitProcess(DWORD code);
// At most 8 handlers; false when the table is full.
bool register_process_detach(void (*handler)());

} // namespace win
