#include "platform/version.h"

#include "platform/last_error.h"

namespace win {

namespace {

constexpr DWORD k_major = 6;
constexpr DWORD k_minor = 2;
constexpr DWORD ERROR_BAD_ARGUMENTS = 160;

// Each field's condition takes three bits, at the position of its bit in the type mask.
BYTE condition_of(ULONGLONG condition_mask, DWORD type_bit) {
    unsigned index = static_cast<unsigned>(__builtin_ctz(type_bit));
    return static_cast<BYTE>((condition_mask >> (index * 3)) & 7);
}

bool holds(BYTE condition, int order) {
    switch (condition) {
    case VER_EQUAL:
        return order == 0;
    case VER_GREATER:
        return order > 0;
    case VER_GREATER_EQUAL:
        return order >= 0;
    case VER_LESS:
        return order < 0;
    case VER_LESS_EQUAL:
        return order <= 0;
    default:
        return false;
    }
}

} // namespace

ULONGLONG VerSetConditionMask(ULONGLONG condition_mask, DWORD type_mask, BYTE condition) {
    for (DWORD bit = 1; bit != 0 && bit <= type_mask; bit <<= 1) {
        if ((type_mask & bit) == 0)
            continue;
        unsigned index = static_cast<unsigned>(__builtin_ctz(bit));
        condition_mask &= ~(ULONGLONG{7} << (index * 3));
        condition_mask |= ULONGLONG{condition & 7u} << (index * 3);
    }
    return condition_mask;
}

BOOL VerifyVersionInfoW(const OSVERSIONINFOEXW* info, DWORD type_mask, ULONGLONG condition_mask) {
    struct field_t {
        DWORD type_bit;
        DWORD running;
        DWORD wanted;
    };
    const field_t fields[] = {
        {VER_MAJORVERSION, k_major, info->dwMajorVersion},
        {VER_MINORVERSION, k_minor, info->dwMinorVersion},
        {VER_SERVICEPACKMAJOR, 0, info->wServicePackMajor},
        {VER_SERVICEPACKMINOR, 0, info->wServicePackMinor},
    };
    // The most significant field in the mask gives the condition; the first field that differs
    // decides the order.
    BYTE condition = 0;
    int order = 0;
    for (const field_t& field : fields) {
        if ((type_mask & field.type_bit) == 0)
            continue;
        if (condition == 0)
            condition = condition_of(condition_mask, field.type_bit);
        if (order == 0 && field.running != field.wanted)
            order = field.running > field.wanted ? 1 : -1;
    }
    if (condition == 0) {
        SetLastError(ERROR_BAD_ARGUMENTS);
        return 0;
    }
    if (!holds(condition, order)) {
        SetLastError(ERROR_OLD_WIN_VERSION);
        return 0;
    }
    return 1;
}

} // namespace win
