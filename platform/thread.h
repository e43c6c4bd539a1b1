// Threads as CreateThread gives them: a handle that can be waited on until the thread ends.
#pragma once

#include <cstdint>

#include "platform/handle.h"

namespace win {

using THREAD_START_ROUTINE = DWORD (*)(void* parameter);

constexpr DWORD STACK_SIZE_PARAM_IS_A_RESERVATION = 0x10000;

// Starts the thread at once with the given stack reserve; null on failure (last error set).
HANDLE CreateThread(void* security, uint64_t stack_size, THREAD_START_ROUTINE start,
                    void* parameter, DWORD flags, DWORD* thread_id);
// Stops the thread at once; it never runs again.
BOOL TerminateThread(HANDLE thread, DWORD exit_code);

struct system_info_t {
    uint32_t dwPageSize;
    uint32_t dwAllocationGranularity;
};
void GetSystemInfo(system_info_t* info);

[[noreturn]] void ExitProcess(DWORD code);

} // namespace win
