#include "platform/clock.h"

#include <windows.h>

namespace win {

uint64_t GetTickCount64() {
    return ::GetTickCount64();
}

void Sleep(DWORD milliseconds) {
    ::Sleep(milliseconds);
}

} // namespace win
