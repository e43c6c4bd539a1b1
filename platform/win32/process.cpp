/*
 * Opens a process by id, reads a module's file path from it and lowercases a wide string in place,
 * each straight through the native call.
 */
#include "platform/process.h"

#include <cwchar>
#include <windows.h>
// Declared only after windows.h.
#include <psapi.h>

namespace win {

HANDLE OpenProcess(DWORD desired_access, BOOL inherit_handle, DWORD process_id) {
    return ::OpenProcess(desired_access, inherit_handle, process_id);
}

DWORD K32GetModuleFileNameExW(HANDLE process, HMODULE module, wchar_t* file_name, DWORD size) {
    return ::K32GetModuleFileNameExW(process, static_cast<::HMODULE>(module), file_name, size);
}

void _wcslwr_s(wchar_t* text, size_t size) {
    ::_wcslwr_s(text, size);
}

} // namespace win
