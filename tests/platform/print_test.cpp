/*
 * Checks the print helpers by capturing their output. The cases cover wide formats with
 * Windows-runtime conversions, narrow text passed through byte for byte, error lines with and
 * without a caption, and the errno to Winsock code mapping.
 */
#include <gtest/gtest.h>

#include "platform/last_error.h"
#include "platform/print.h"
#include "tests/support/capture.h"

namespace {

TEST(print, wide_formats_follow_the_windows_runtime) {
    print_capture out;
    win::wprint(win::std_stream::out, L"  addr_local  %hs:%u\n", "10.1.2.3", 81u);
    // In a wide format a plain %s takes a wide string, as %ls does, while %hs above takes a narrow
    // one.
    win::wprint(win::std_stream::out, L"[%s|%ls]", L"wide", L"also");
    // %Iu is the Windows size_t prefix, and %% prints one percent sign after the zero-padded 03.
    win::wprint(win::std_stream::out, L" %Iu %llu %02u%%", size_t{7}, 8ull, 3u);
    EXPECT_EQ(out.text(), "  addr_local  10.1.2.3:81\n[wide|also] 7 8 03%");
}

TEST(print, narrow_formats_pass_bytes_through) {
    print_capture out;
    // The trailing 0xff 0xfe are not valid UTF-8, yet they must come out unchanged.
    win::nprint(win::std_stream::out, "%s", "GET / HTTP/1.1\r\n\xff\xfe");
    EXPECT_EQ(out.text(), "GET / HTTP/1.1\r\n\xff\xfe");
}

TEST(print, error_line_with_and_without_caption) {
    print_capture out;
    win::print_error_line(win::std_stream::out, L"listen(so, cw_connections)", 10048);
    // An empty caption still prints an empty line before the error, while the null caption below
    // prints no line at all.
    win::print_error_line(win::std_stream::out, L"", 10054);
    win::print_error_line(win::std_stream::out, nullptr, 2);
    EXPECT_EQ(out.text(), "listen(so, cw_connections)\n"
                          "   ^ERROR: 10048, Only one usage of each socket address "
                          "(protocol/network address/port) is normally permitted.\n"
                          "\n"
                          "   ^ERROR: 10054, An existing connection was forcibly closed by the "
                          "remote host.\n"
                          "   ^ERROR: 2, No such file or directory\n");
}

TEST(print, errno_maps_to_winsock_codes_where_windows_has_a_twin) {
    struct {
        int err;
        int code;
    } cases[] = {{EINTR, 10004},       {ENOTSOCK, 10038}, {ECONNABORTED, 10053},
                 {ECONNRESET, 10054},  {ENOTCONN, 10057}, {EADDRINUSE, 10048},
                 {EBADF, 9},           {EPIPE, 32}};
    // EBADF and EPIPE expect 9 and 32 rather than a code in the 100xx Winsock range.
    for (auto c : cases)
        EXPECT_EQ(win::winsock_code_from_errno(c.err), c.code) << c.err;
}

} // namespace
