#include "platform/append_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace win {

int append_file_open(const char* path) {
    return ::_open(path, _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                   _S_IREAD | _S_IWRITE);
}

void append_file_write(int fd, const char* data, size_t size) {
    (void)::_write(fd, data, static_cast<unsigned>(size));
}

void append_file_close(int fd) {
    ::_close(fd);
}

} // namespace win
