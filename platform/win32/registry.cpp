// The real registry. The interface's HKEY_CURRENT_USER carries the predefined key's number
// without the sign extension Windows gives it, so predefined keys are translated here.
#include "platform/registry.h"

#include <windows.h>

namespace win {

namespace {

// The number of the interface's HKEY_CURRENT_USER (windows.h names the native key the same).
constexpr uintptr_t k_current_user = 0x80000001;

::HKEY native(HKEY key) {
    if (reinterpret_cast<uintptr_t>(key) == k_current_user)
        return static_cast<::HKEY>(HKEY_CURRENT_USER);
    return static_cast<::HKEY>(key);
}

} // namespace

LONG RegOpenKeyExW(HKEY key, const wchar_t* sub_key, DWORD options, REGSAM desired, HKEY* result) {
    ::HKEY opened = nullptr;
    LONG status = ::RegOpenKeyExW(native(key), sub_key, options, desired, &opened);
    if (result != nullptr)
        *result = status == ERROR_SUCCESS ? opened : nullptr;
    return status;
}

LONG RegQueryValueExW(HKEY key, const wchar_t* value_name, DWORD* reserved, DWORD* type,
                      uint8_t* data, DWORD* data_size) {
    ::DWORD native_type = 0;
    ::DWORD native_size = data_size != nullptr ? *data_size : 0;
    LONG status =
        ::RegQueryValueExW(native(key), value_name, reinterpret_cast<::DWORD*>(reserved),
                           &native_type, data, data_size != nullptr ? &native_size : nullptr);
    if (type != nullptr)
        *type = native_type;
    if (data_size != nullptr)
        *data_size = native_size;
    return status;
}

LONG RegSetValueExW(HKEY key, const wchar_t* value_name, DWORD reserved, DWORD type,
                    const uint8_t* data, DWORD data_size) {
    return ::RegSetValueExW(native(key), value_name, reserved, type, data, data_size);
}

LONG RegCloseKey(HKEY key) {
    return ::RegCloseKey(native(key));
}

} // namespace win
