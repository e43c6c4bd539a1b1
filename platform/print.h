// The console writers. Wide formats follow the Windows C runtime: %hs inserts a narrow text,
// %s and %ls a wide one, %I a pointer-sized integer; the compiler checks each against its
// arguments (platform/wide_format.h). Narrow formats are plain printf formats and carry network
// text byte for byte. Each call reaches its stream whole, in one write.
#pragma once

#include "platform/wide_format.h"
#include "platform/win_types.h"

#include <cstdarg>
#include <type_traits>

namespace win {

enum class std_stream { out = 1, err = 2 };

// The writer behind wprint, for formats already checked.
void print_wide(std_stream stream, const wchar_t* format, ...);
void vwprint(std_stream stream, const wchar_t* format, va_list args);

template <typename... Args>
void wprint(std_stream stream, wide_format<std::type_identity_t<Args>...> format,
            const Args&... args) {
    print_wide(stream, format.text(), args...);
}
void nprint(std_stream stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The system's text for an error code (FormatMessageW), ending with its own line break. The
// text lives in a buffer of the calling thread until its next call.
const wchar_t* system_message(DWORD code);

// The system error line: the caption with "%ls\n" when one is given (an empty caption prints
// an empty line), then "   ^ERROR: %u, %ls" with the code and the system's text for it.
void print_error_line(std_stream stream, const wchar_t* caption, DWORD code);

// Redirects a stream to another descriptor (tests read the log this way); -1 restores it.
void set_print_fd(std_stream stream, int fd);

} // namespace win
