/*
 * While a capture lives, the program's printing for one stream is sent to an anonymous temporary
 * file, and text() reads that file back.
 */
#include "tests/support/capture.h"

#include <cstdio>
#include <stdexcept>
#include <unistd.h>

print_capture::print_capture(win::std_stream stream) : stream_(stream) {
    FILE* file = std::tmpfile();
    if (file == nullptr)
        throw std::runtime_error("tmpfile");
    // The duplicate keeps the file open after fclose, so the capture holds one descriptor and no
    // FILE.
    fd_ = dup(fileno(file));
    std::fclose(file);
    win::set_print_fd(stream_, fd_);
}

print_capture::~print_capture() {
    win::set_print_fd(stream_, -1);
    close(fd_);
}

std::string print_capture::text() const {
    std::string result;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        // pread reads from an explicit offset, so each text() reads from the start without moving
        // the offset that printing writes at.
        ssize_t n = pread(fd_, buffer, sizeof buffer, offset);
        if (n <= 0)
            break;
        result.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
    return result;
}
