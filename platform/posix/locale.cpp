/*
 * Emulates _wsetlocale over the C library. A null locale queries the current name, and a set turns
 * hyphens into underscores and tries the name with ".UTF-8", then ".utf8", then "C.UTF-8". For
 * example, "en-US" is tried first as "en_US.UTF-8". Names come back widened in a per-thread
 * buffer.
 */
#include "platform/locale.h"

#include <clocale>
#include <string>

namespace win {

namespace {

thread_local wchar_t t_name[128];

const wchar_t* remember(const char* name) {
    size_t i = 0;
    // Each byte is widened on its own, and names longer than 127 characters are cut short.
    for (; name[i] != 0 && i + 1 < std::size(t_name); ++i)
        t_name[i] = static_cast<unsigned char>(name[i]);
    t_name[i] = 0;
    return t_name;
}

} // namespace

const wchar_t* _wsetlocale(int category, const wchar_t* locale) {
    if (locale == nullptr) {
        const char* current = std::setlocale(category, nullptr);
        return current != nullptr ? remember(current) : nullptr;
    }
    std::string name;
    for (const wchar_t* p = locale; *p != 0; ++p)
        name += *p == L'-' ? '_' : static_cast<char>(*p);
    const std::string candidates[] = {name + ".UTF-8", name + ".utf8", "C.UTF-8"};
    for (const std::string& candidate : candidates) {
        if (const char* set = std::setlocale(category, candidate.c_str()))
            return remember(set);
    }
    return nullptr;
}

} // namespace win
