// The handful of Windows types and constants the system is written against.
#pragma once

#include <cstdint>

namespace win {

using BOOL = int;
using DWORD = uint32_t;
using HANDLE = void*;
using HWND = uintptr_t;      // 0 means no window
using SOCKET = int64_t;      // 64-bit like the Windows SOCKET; -1 means none

constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;
constexpr DWORD INFINITE = 0xFFFFFFFF;

// Results of WaitForSingleObject and of the event flag pair's wait.
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
// The event flag pair reports a time-out with this code.
constexpr int ERROR_WAIT_TIMEOUT_CODE = 138;

} // namespace win
