// Time as the system counts it for waits: milliseconds since an arbitrary start, never going
// back, and sleeping the calling thread.
#pragma once

#include "platform/win_types.h"

#include <cstdint>

namespace win {

uint64_t GetTickCount64();
void Sleep(DWORD milliseconds);

} // namespace win
