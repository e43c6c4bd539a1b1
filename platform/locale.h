// The C runtime locale by Windows locale name ("bg-BG").
#pragma once

namespace win {

// Sets the category (LC_ALL, LC_CTYPE, ...) to the closest installed locale: the name as
// language_REGION in UTF-8, then C.UTF-8. Returns the name set, or null when none could be set
// (the locale is then unchanged). The text lives in a buffer of the calling thread until its
// next call.
const wchar_t* _wsetlocale(int category, const wchar_t* locale);

} // namespace win
