// A file that takes whole lines at its end, each in one write, so that lines written by several
// processes never interleave. Each system's folder defines these.
#pragma once

#include <cstddef>

namespace win {

// A descriptor for appending to the file (created when missing); -1 when it cannot be opened.
int append_file_open(const char* path);
void append_file_write(int fd, const char* data, size_t size);
void append_file_close(int fd);

} // namespace win
