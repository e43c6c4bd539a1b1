/*
 * Opens a file for appending, creating it with mode 0644, writes to it without checking the
 * result, and closes it.
 */
#include "platform/append_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace win {

int append_file_open(const char* path) {
    return ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

void append_file_write(int fd, const char* data, size_t size) {
    (void)::write(fd, data, size);
}

void append_file_close(int fd) {
    ::close(fd);
}

} // namespace win
