// The print capture for the Windows build: the stream goes to a temporary file, read back by
// name, since the file the writer appends to cannot be read at an offset of its own here.
#include "tests/support/capture.h"

#include <fcntl.h>
#include <fstream>
#include <io.h>
#include <iterator>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <windows.h>

namespace {

std::string temporary_file() {
    char directory[MAX_PATH];
    char path[MAX_PATH];
    if (::GetTempPathA(MAX_PATH, directory) == 0 ||
        ::GetTempFileNameA(directory, "kt", 0, path) == 0)
        throw std::runtime_error("GetTempFileName");
    return path;
}

// The file of each live capture, by its descriptor.
std::map<int, std::string> g_paths;

} // namespace

print_capture::print_capture(win::std_stream stream) : stream_(stream) {
    std::string path = temporary_file();
    fd_ = ::_open(path.c_str(), _O_WRONLY | _O_BINARY | _O_TRUNC, _S_IREAD | _S_IWRITE);
    if (fd_ < 0)
        throw std::runtime_error("_open");
    g_paths[fd_] = path;
    win::set_print_fd(stream_, fd_);
}

print_capture::~print_capture() {
    win::set_print_fd(stream_, -1);
    ::_close(fd_);
    ::DeleteFileA(g_paths[fd_].c_str());
    g_paths.erase(fd_);
}

std::string print_capture::text() const {
    std::ifstream file(g_paths.at(fd_), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
