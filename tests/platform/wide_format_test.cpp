#include "platform/wide_format.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace {

using win::format_fault;

// Args lists the argument types in order, and the format is a string literal read at compile time.
template <typename... Args> constexpr format_fault fault_of(const wchar_t* format) {
    // The extra unusable entry keeps the array from having zero size when Args is empty; the count
    // passed leaves it out.
    constexpr win::format_arg args[sizeof...(Args) + 1] = {win::format_arg_of<Args>()...,
                                                           win::format_arg::unusable};
    return win::wide_format_fault(format, args, sizeof...(Args));
}

// A plain enum converts to an int and passes %d, while a scoped enum does not convert and is
// rejected.
enum plain_enum { plain_value };
enum class scoped_enum { value };

// The checker runs in the compiler; the same rule, read again here, shows each case.
static_assert(fault_of<const char*, unsigned>(L"  addr_local  %hs:%u\n") == format_fault::none);
// %s takes wide text here, so a narrow string fails with the very format that a wide string
// passes.
static_assert(fault_of<const char*>(L"%s") == format_fault::argument_does_not_match);

// The cases fall into four groups: accepted, mismatched argument, wrong argument count and
// unsupported conversion. %*s takes an int width before the text, so text in the width's place is
// a mismatch, and no argument at all is too few. %lu is unsupported because long is 32 bits on
// Windows and 64 bits on Linux.
TEST(wide_format, reads_each_conversion_as_the_windows_runtime_does) {
    struct {
        const char* what;
        format_fault fault;
        format_fault expected;
    } const cases[] = {
        {"no conversion", fault_of<>(L"plain text\n"), format_fault::none},
        {"percent sign", fault_of<>(L"100%%"), format_fault::none},
        {"%s is wide", fault_of<const wchar_t*>(L"%s"), format_fault::none},
        {"%ls is wide", fault_of<wchar_t*>(L"%ls"), format_fault::none},
        {"%hs is narrow", fault_of<const char*>(L"%hs"), format_fault::none},
        {"%S is narrow", fault_of<char*>(L"%S"), format_fault::none},
        {"width on a text", fault_of<const wchar_t*>(L"%8s"), format_fault::none},
        {"integers of every width",
         fault_of<uint32_t, int, uint8_t, bool, plain_enum>(L"%u %i %02u %3u %d"),
         format_fault::none},
        {"64-bit integers", fault_of<unsigned long long, int64_t, uint64_t>(L"%llu %I64d %08llx"),
         format_fault::none},
        {"pointer-sized integers", fault_of<size_t, uintptr_t>(L"%Iu %016Ix"), format_fault::none},
        {"%I32 is 32 bits", fault_of<uint32_t>(L"%I32u"), format_fault::none},
        {"short with h", fault_of<short>(L"%hd"), format_fault::none},
        {"characters", fault_of<wchar_t, char>(L"%c%hc"), format_fault::none},
        {"star width", fault_of<int, const wchar_t*>(L"%*s"), format_fault::none},
        {"floating", fault_of<double, float>(L"%.2f %g"), format_fault::none},
        {"pointer", fault_of<const void*>(L"%p"), format_fault::none},
        {"literal array", fault_of<const wchar_t[5]>(L"[%s]"), format_fault::none},

        {"narrow text in %s", fault_of<const char*>(L"%s"), format_fault::argument_does_not_match},
        {"wide text in %hs", fault_of<const wchar_t*>(L"%hs"),
         format_fault::argument_does_not_match},
        {"wide text in %S", fault_of<const wchar_t*>(L"%S"), format_fault::argument_does_not_match},
        {"64-bit integer in %u", fault_of<uint64_t>(L"%u"), format_fault::argument_does_not_match},
        {"32-bit integer in %llu", fault_of<uint32_t>(L"%llu"),
         format_fault::argument_does_not_match},
        {"32-bit integer in %Iu", fault_of<uint32_t>(L"%Iu"),
         format_fault::argument_does_not_match},
        {"integer in %s", fault_of<int>(L"%s"), format_fault::argument_does_not_match},
        {"text in %i", fault_of<const wchar_t*>(L"%i"), format_fault::argument_does_not_match},
        {"integer in %p", fault_of<uint64_t>(L"%p"), format_fault::argument_does_not_match},
        {"floating in %u", fault_of<double>(L"%u"), format_fault::argument_does_not_match},
        {"scoped enum", fault_of<scoped_enum>(L"%i"), format_fault::argument_does_not_match},
        {"star width given a text", fault_of<const wchar_t*, const wchar_t*>(L"%*s"),
         format_fault::argument_does_not_match},
        {"the second argument is wrong", fault_of<unsigned, const char*>(L"%u %s"),
         format_fault::argument_does_not_match},

        {"conversion without argument", fault_of<unsigned>(L"%u %u"),
         format_fault::too_few_arguments},
        {"star without argument", fault_of<>(L"%*s"), format_fault::too_few_arguments},
        {"argument without conversion", fault_of<unsigned, unsigned>(L"%u"),
         format_fault::too_many_arguments},
        {"argument to a format without any", fault_of<int>(L"100%%"),
         format_fault::too_many_arguments},

        {"long differs between the systems", fault_of<long>(L"%lu"),
         format_fault::unsupported_conversion},
        {"size_t through %z", fault_of<size_t>(L"%zu"), format_fault::unsupported_conversion},
        {"hh", fault_of<int>(L"%hhd"), format_fault::unsupported_conversion},
        {"%n", fault_of<int*>(L"%n"), format_fault::unsupported_conversion},
        {"lone % at the end", fault_of<>(L"50%"), format_fault::unsupported_conversion},
        {"64-bit text", fault_of<const wchar_t*>(L"%lls"), format_fault::unsupported_conversion},
    };
    // what names the failing case in the message.
    for (const auto& c : cases)
        EXPECT_EQ(c.fault, c.expected) << c.what;
}

} // namespace
