/*
 * Sets or queries the C runtime locale by wide name, unchanged.
 */
#include "platform/locale.h"

#include <clocale>
#include <cwchar>

namespace win {

const wchar_t* _wsetlocale(int category, const wchar_t* locale) {
    return ::_wsetlocale(category, locale);
}

} // namespace win
