// Kernel objects behind a HANDLE: events and threads. WaitForSingleObject and CloseHandle work
// on any of them, as on Windows.
#pragma once

#include "platform/win_types.h"

namespace win {

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);

} // namespace win
