// The system version test. This build answers as Windows 6.2 with no service pack: a program
// without a compatibility manifest sees every later Windows as 6.2 too.
#pragma once

#include "platform/win_types.h"

#include <cstdint>

namespace win {

using ULONGLONG = uint64_t;
using BYTE = uint8_t;

struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    wchar_t szCSDVersion[128];
    uint16_t wServicePackMajor;
    uint16_t wServicePackMinor;
    uint16_t wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};

constexpr DWORD VER_MINORVERSION = 0x01;
constexpr DWORD VER_MAJORVERSION = 0x02;
constexpr DWORD VER_SERVICEPACKMINOR = 0x10;
constexpr DWORD VER_SERVICEPACKMAJOR = 0x20;

constexpr BYTE VER_EQUAL = 1;
constexpr BYTE VER_GREATER = 2;
constexpr BYTE VER_GREATER_EQUAL = 3;
constexpr BYTE VER_LESS = 4;
constexpr BYTE VER_LESS_EQUAL = 5;

constexpr DWORD ERROR_OLD_WIN_VERSION = 1150;

ULONGLONG VerSetConditionMask(ULONGLONG condition_mask, DWORD type_mask, BYTE condition);

// Compares the running version with the given one for each field in type_mask (major, minor,
// service-pack major and minor), the conditions taken from condition_mask. Major, minor and
// service pack are compared as one version number, the most significant field first, as
// Windows does. Nonzero when every test holds; 0 with ERROR_OLD_WIN_VERSION otherwise.
BOOL VerifyVersionInfoW(const OSVERSIONINFOEXW* info, DWORD type_mask, ULONGLONG condition_mask);

} // namespace win
