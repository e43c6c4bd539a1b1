// The system's own version test; kinetrope.exe carries no compatibility manifest, so every
// Windows from 6.2 on answers as 6.2.
#include "platform/version.h"

#include <windows.h>

namespace win {

ULONGLONG VerSetConditionMask(ULONGLONG condition_mask, DWORD type_mask, BYTE condition) {
    return ::VerSetConditionMask(condition_mask, type_mask, condition);
}

BOOL VerifyVersionInfoW(const OSVERSIONINFOEXW* info, DWORD type_mask, ULONGLONG condition_mask) {
    ::OSVERSIONINFOEXW native{};
    native.dwOSVersionInfoSize = sizeof native;
    native.dwMajorVersion = info->dwMajorVersion;
    native.dwMinorVersion = info->dwMinorVersion;
    native.dwBuildNumber = info->dwBuildNumber;
    native.dwPlatformId = info->dwPlatformId;
    native.wServicePackMajor = info->wServicePackMajor;
    native.wServicePackMinor = info->wServicePackMinor;
    native.wSuiteMask = info->wSuiteMask;
    native.wProductType = info->wProductType;
    return ::VerifyVersionInfoW(&native, type_mask, condition_mask);
}

} // namespace win
