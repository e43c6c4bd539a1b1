// Process queries: a handle to another process and the path of its main image file.
#pragma once

#include "platform/handle.h"

#include <cstddef>

namespace win {

using HMODULE = void*;

constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_VM_READ = 0x0010;

// A handle to the running process with that id; null when there is none (last error set). The
// handle pins the process: once it has ended, queries through the handle fail instead of
// reaching a later process that got the same id. It grants no SYNCHRONIZE access, so waiting on
// it fails with the access-denied code (5). Close it with CloseHandle.
HANDLE OpenProcess(DWORD desired_access, BOOL inherit_handle, DWORD process_id);

// The full path of the process's main image file (module must be null) into size wide
// characters, cut to size - 1 and always terminated; returns the characters stored without the
// terminator, 0 on failure (last error set).
DWORD K32GetModuleFileNameExW(HANDLE process, HMODULE module, wchar_t* file_name, DWORD size);

// Lower-cases the string in place within size characters: ASCII letters directly, others by
// the mapping of the process locale.
void _wcslwr_s(wchar_t* text, size_t size);

} // namespace win
