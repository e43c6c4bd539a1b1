// Opening a backend's library and finding its functions.
#include "platform/posix/shared_library.h"

#include <dlfcn.h>

namespace win {

namespace {

std::string last_load_error() {
    const char* error = dlerror();
    return error != nullptr ? error : "unknown error";
}

} // namespace

// Local: the library's names serve only the table taken from it, and cannot displace another
// library's.
shared_library::shared_library(const char* soname)
    : soname_(soname), handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_ == nullptr)
        problem_ = last_load_error();
}

void* shared_library::find(const char* name) {
    if (handle_ == nullptr)
        return nullptr;
    dlerror();
    void* address = dlsym(handle_, name);
    if (address == nullptr && problem_.empty())
        problem_ = last_load_error();
    return address;
}

bool shared_library::complete(std::string* why_not) const {
    if (handle_ != nullptr && problem_.empty())
        return true;
    *why_not = std::string("cannot load ") + soname_ + " (" + problem_ + ")";
    return false;
}

} // namespace win
