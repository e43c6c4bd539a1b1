#include "platform/print.h"

namespace win {

void print_error_line(std_stream stream, const wchar_t* caption, DWORD code) {
    if (caption != nullptr)
        wprint(stream, L"%ls\n", caption);
    wprint(stream, L"   ^ERROR: %u, %ls", code, system_message(code));
}

} // namespace win
