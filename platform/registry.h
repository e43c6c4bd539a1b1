// The per-user registry: the keys of HKEY_CURRENT_USER live in one file in the .reg text format,
// $XDG_CONFIG_HOME/kinetrope/registry.reg (default ~/.config/kinetrope/registry.reg), UTF-8:
//
//   [HKEY_CURRENT_USER\SOFTWARE\korvane\quillrest\pen]
//   "use_mickeys"=dword:00000000
//
// Values are dword:XXXXXXXX (REG_DWORD), hex(b):b0,..,b7 (REG_QWORD, little-endian), hex:..
// (REG_BINARY), hex(N):.. (type N) and "text" (REG_SZ, \\ and \" escaped). Key and value names
// ignore case. A key is read when it is opened. A value set is appended to the file as a section
// of its own, which takes precedence over what comes before it; the file is then the user's alone
// (mode 0600), as the user's hive is on Windows.
#pragma once

#include "platform/win_types.h"

#include <cstdint>

namespace win {

using HKEY = void*;
using LONG = int32_t;
using REGSAM = DWORD;

inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001));

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;

constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_QWORD = 11;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;

LONG RegOpenKeyExW(HKEY key, const wchar_t* sub_key, DWORD options, REGSAM desired, HKEY* result);
// REG_SZ data is UTF-16 with its terminating zero, as Windows stores it. With no buffer the size
// is reported; a buffer too small gives ERROR_MORE_DATA and the size needed.
LONG RegQueryValueExW(HKEY key, const wchar_t* value_name, DWORD* reserved, DWORD* type,
                      uint8_t* data, DWORD* data_size);
// Only REG_SZ (UTF-16 with its terminating zero) and REG_DWORD are written.
LONG RegSetValueExW(HKEY key, const wchar_t* value_name, DWORD reserved, DWORD type,
                    const uint8_t* data, DWORD data_size);
LONG RegCloseKey(HKEY key);

} // namespace win
