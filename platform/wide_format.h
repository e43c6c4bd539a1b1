// Wide log formats checked by the compiler. A wide format follows the Windows C runtime, where
// %s is a wide text and %hs a narrow one; the compiler's own format checks read %s as narrow, so
// they cannot be used. A format is read here at compile time against the types of the arguments
// given with it: a conversion without its argument, an argument without its conversion, an
// argument of another kind or size than its conversion takes, or a conversion that the writers
// of both systems would not read alike fails to compile. Signedness is not checked, as with the
// compiler's own checks by default.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace win {

// What an argument is once it has gone through the promotions of a variadic call.
enum class format_arg { int32, int64, wide_text, narrow_text, pointer, floating, unusable };

template <typename T> consteval format_arg format_arg_of() {
    using U = std::decay_t<T>;
    if constexpr (std::is_same_v<U, wchar_t*> || std::is_same_v<U, const wchar_t*>)
        return format_arg::wide_text;
    else if constexpr (std::is_same_v<U, char*> || std::is_same_v<U, const char*>)
        return format_arg::narrow_text;
    else if constexpr (std::is_pointer_v<U>)
        return format_arg::pointer;
    else if constexpr (std::is_floating_point_v<U>)
        return format_arg::floating;
    else if constexpr (std::is_integral_v<U> ||
                       (std::is_enum_v<U> && std::is_convertible_v<U, int>)) {
        using promoted = decltype(+std::declval<U>());
        if constexpr (sizeof(promoted) == 4)
            return format_arg::int32;
        else if constexpr (sizeof(promoted) == 8)
            return format_arg::int64;
        else
            return format_arg::unusable;
    } else {
        return format_arg::unusable;
    }
}

enum class format_fault {
    none,
    too_few_arguments,
    too_many_arguments,
    argument_does_not_match,
    unsupported_conversion,
};

// The first fault of `format` read against the argument kinds args[0, count); none when they
// match.
constexpr format_fault wide_format_fault(const wchar_t* format, const format_arg* args,
                                         std::size_t count) {
    std::size_t next = 0;
    auto take = [&](format_arg wanted) {
        if (next == count)
            return format_fault::too_few_arguments;
        return args[next++] == wanted ? format_fault::none : format_fault::argument_does_not_match;
    };
    auto is_flag = [](wchar_t c) {
        return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'.' ||
               (c >= L'0' && c <= L'9');
    };
    for (const wchar_t* p = format; *p != 0; ++p) {
        if (*p != L'%')
            continue;
        ++p;
        for (; is_flag(*p) || *p == L'*'; ++p) {
            if (*p != L'*')
                continue;
            if (format_fault fault = take(format_arg::int32); fault != format_fault::none)
                return fault;
        }
        // The size of an integer conversion; 0: none given.
        int size = 0;
        // The width of a text or character conversion: 'h' narrow, 'l' wide, 0 none given.
        wchar_t width = 0;
        if (p[0] == L'h' && p[1] != L'h') {
            width = L'h';
            ++p;
        } else if (p[0] == L'l' && p[1] == L'l') {
            size = 8;
            p += 2;
        } else if (p[0] == L'l') {
            // long is 4 bytes on Windows and 8 on Linux: a %l integer reads differently.
            width = L'l';
            ++p;
        } else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
            size = 8;
            p += 3;
        } else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') {
            size = 4;
            p += 3;
        } else if (p[0] == L'I') {
            size = sizeof(std::size_t);
            ++p;
        }
        format_arg integer = size == 8 ? format_arg::int64 : format_arg::int32;
        format_fault fault = format_fault::none;
        switch (*p) {
        case L'%':
            if (size != 0 || width != 0)
                return format_fault::unsupported_conversion;
            break;
        case L's':
            if (size != 0)
                return format_fault::unsupported_conversion;
            fault = take(width == L'h' ? format_arg::narrow_text : format_arg::wide_text);
            break;
        case L'S':
            if (size != 0 || width != 0)
                return format_fault::unsupported_conversion;
            fault = take(format_arg::narrow_text);
            break;
        case L'c':
            if (size != 0)
                return format_fault::unsupported_conversion;
            fault = take(format_arg::int32);
            break;
        case L'd':
        case L'i':
        case L'u':
        case L'x':
        case L'X':
        case L'o':
            if (width == L'l')
                return format_fault::unsupported_conversion;
            fault = take(width == L'h' ? format_arg::int32 : integer);
            break;
        case L'f':
        case L'e':
        case L'E':
        case L'g':
        case L'G':
            if (size != 0 || width != 0)
                return format_fault::unsupported_conversion;
            fault = take(format_arg::floating);
            break;
        case L'p':
            if (size != 0 || width != 0)
                return format_fault::unsupported_conversion;
            fault = take(format_arg::pointer);
            break;
        default:
            return format_fault::unsupported_conversion;
        }
        if (fault != format_fault::none)
            return fault;
    }
    return next == count ? format_fault::none : format_fault::too_many_arguments;
}

namespace format_check {
// Not constant expressions on purpose: a format that fails its check calls one of these, and the
// compiler names it in the error.
void too_few_arguments_for_the_wide_format();
void too_many_arguments_for_the_wide_format();
void argument_does_not_match_its_wide_conversion();
void wide_conversion_not_supported_by_both_writers();
} // namespace format_check

// A wide format literal checked against the arguments of its call (see wprint).
template <typename... Args> class wide_format {
  public:
    template <std::size_t N> consteval wide_format(const wchar_t (&format)[N]) : text_(format) {
        constexpr format_arg args[sizeof...(Args) + 1] = {format_arg_of<Args>()...,
                                                          format_arg::unusable};
        switch (wide_format_fault(format, args, sizeof...(Args))) {
        case format_fault::none:
            break;
        case format_fault::too_few_arguments:
            format_check::too_few_arguments_for_the_wide_format();
            break;
        case format_fault::too_many_arguments:
            format_check::too_many_arguments_for_the_wide_format();
            break;
        case format_fault::argument_does_not_match:
            format_check::argument_does_not_match_its_wide_conversion();
            break;
        case format_fault::unsupported_conversion:
            format_check::wide_conversion_not_supported_by_both_writers();
            break;
        }
    }
    const wchar_t* text() const { return text_; }

  private:
    const wchar_t* text_;
};

} // namespace win
