// What the writers of both systems share: the variadic wide print and the system error line.
#include "platform/print.h"

namespace win {

void print_wide(std_stream stream, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    vwprint(stream, format, args);
    va_end(args);
}

void print_error_line(std_stream stream, const wchar_t* caption, DWORD code) {
    if (caption != nullptr)
        wprint(stream, L"%ls\n", caption);
    wprint(stream, L"   ^ERROR: %u, %ls", code, system_message(code));
}

} // namespace win
