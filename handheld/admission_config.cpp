/*
 * Fills the admission settings from the per-user registry key, reading the origin list and the key
 * flag. It makes a new key and writes it back when a key is required but the stored one is missing
 * or malformed. The rules are zeroed first, so a missing registry key or value leaves no origins,
 * no key required and an empty key.
 */
#include "handheld/admission.h"
#include "platform/print.h"
#include "platform/registry.h"

#include <cstdint>
#include <cstring>

namespace {

const wchar_t k_settings_key[] = L"SOFTWARE\\korvane\\quillrest\\pen";

// A REG_SZ value as ASCII; false when it is absent, of another type, not ASCII or too long.
bool read_text(win::HKEY key, const wchar_t* name, char* out, size_t capacity) {
    uint8_t data[2 * 1024];
    win::DWORD type = 0;
    win::DWORD size = sizeof data;
    if (win::RegQueryValueExW(key, name, nullptr, &type, data, &size) != win::ERROR_SUCCESS ||
        type != win::REG_SZ)
        return false;
    size_t length = 0;
    // The data is read as little-endian UTF-16 units, stopping at the first NUL unit; an odd
    // trailing byte is ignored. For example, size 8 holding "ab" and a NUL gives "ab".
    for (win::DWORD i = 0; i + 1 < size; i += 2) {
        unsigned unit = data[i] | (data[i + 1] << 8);
        if (unit == 0)
            break;
        // The length + 1 test keeps a byte for the terminating NUL, so a capacity of 33 takes at
        // most 32 characters.
        if (unit > 0x7E || unit < 0x20 || length + 1 >= capacity)
            return false;
        out[length++] = static_cast<char>(unit);
    }
    out[length] = 0;
    return true;
}

bool read_flag(win::HKEY key, const wchar_t* name) {
    uint32_t value = 0;
    win::DWORD type = 0;
    win::DWORD size = sizeof value;
    // The value counts as set only when it is a REG_DWORD of exactly four bytes and not zero; any
    // other type or size reads as false.
    return win::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(&value),
                                 &size) == win::ERROR_SUCCESS &&
           type == win::REG_DWORD && size == sizeof value && value != 0;
}

bool store_key(win::HKEY key, const char* text) {
    // Zero-filled so each character's high byte and the terminating NUL unit are already in place;
    // the value written is always the full 2 × 33 = 66 bytes.
    uint8_t data[2 * (k_access_key_length + 1)] = {};
    for (size_t i = 0; text[i] != 0; ++i)
        data[2 * i] = static_cast<uint8_t>(text[i]);
    return win::RegSetValueExW(key, L"access_key", 0, win::REG_SZ, data, sizeof data) ==
           win::ERROR_SUCCESS;
}

} // namespace

void config_admission(admission_t& rules) {
    std::memset(&rules, 0, sizeof rules);
    win::HKEY key = nullptr;
    if (win::RegOpenKeyExW(win::HKEY_CURRENT_USER, k_settings_key, 0,
                           win::KEY_QUERY_VALUE | win::KEY_SET_VALUE, &key) != win::ERROR_SUCCESS)
        return;
    if (!read_text(key, L"allowed_origins", rules.allowed_origins, sizeof rules.allowed_origins))
        rules.allowed_origins[0] = 0;
    rules.key_required = read_flag(key, L"use_access_key");
    // A stored key that fails is_access_key is replaced just like a missing one.
    if (rules.key_required && (!read_text(key, L"access_key", rules.key, sizeof rules.key) ||
                               !is_access_key(rules.key))) {
        if (!make_access_key(rules.key))
            win::wprint(win::std_stream::out,
                        L"!! no access key: the system's random source failed; nobody may "
                        L"connect\n");
        else if (!store_key(key, rules.key))
            win::wprint(win::std_stream::out,
                        L"!! the new access key cannot be stored; it holds for this run only\n");
    }
    win::RegCloseKey(key);
}
