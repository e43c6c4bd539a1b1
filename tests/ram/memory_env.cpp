/*
 * Test helpers that change and read this process's memory state. fake_meminfo writes its content
 * to a temporary file and points the platform at it. no_lock_privilege and file_size_limit are
 * scoped guards: each constructor saves the soft limit and lowers a capability or resource limit,
 * and each destructor restores them. The free functions read figures from /proc, count open
 * descriptors, and format or mask hex addresses. Capabilities are read and written through the raw
 * capget and capset calls with a version 3 header, which spans _LINUX_CAPABILITY_U32S_3 data
 * words.
 */
#include "tests/ram/memory_env.h"

#include "platform/memory.h"

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool read_caps(__user_cap_data_struct* data) {
    // A pid of 0 in the header means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

void write_caps(__user_cap_data_struct* data) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    syscall(SYS_capset, &header, data);
}

} // namespace

fake_meminfo::fake_meminfo(const std::string& content) {
    // mkstemp replaces the XXXXXX with a unique suffix and creates the file.
    char name[] = "/tmp/kt-meminfo-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) {
        if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
            name[0] = 0;
        close(fd);
    }
    path_ = name;
    // path_ stays alive until the destructor, so the pointer handed to the platform remains valid
    // while the platform uses it.
    win::set_meminfo_path(path_.c_str());
}

fake_meminfo::~fake_meminfo() {
    // The platform is pointed away from the file before the file is removed.
    win::set_meminfo_path(nullptr);
    unlink(path_.c_str());
}

no_lock_privilege::no_lock_privilege() {
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (read_caps(data)) {
        // Only the effective bit is cleared; the permitted bit stays so the destructor can raise
        // it again.
        data[CAP_TO_INDEX(CAP_IPC_LOCK)].effective &= ~CAP_TO_MASK(CAP_IPC_LOCK);
        write_caps(data);
    }
    rlimit limit{};
    getrlimit(RLIMIT_MEMLOCK, &limit);
    soft_limit_ = limit.rlim_cur;
    // The soft limit cannot exceed the hard limit, so it drops to 64 KiB or to the hard limit if
    // that is lower.
    limit.rlim_cur = 65536 < limit.rlim_max ? 65536 : limit.rlim_max;
    setrlimit(RLIMIT_MEMLOCK, &limit);
}

no_lock_privilege::~no_lock_privilege() {
    rlimit limit{};
    getrlimit(RLIMIT_MEMLOCK, &limit);
    limit.rlim_cur = soft_limit_;
    setrlimit(RLIMIT_MEMLOCK, &limit);
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (read_caps(data)) {
        auto& word = data[CAP_TO_INDEX(CAP_IPC_LOCK)];
        // The bit comes back only if it is permitted, so a thread that never held the capability
        // does not gain it.
        word.effective |= word.permitted & CAP_TO_MASK(CAP_IPC_LOCK);
        write_caps(data);
    }
}

bool thread_may_lock_without_limit() {
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // Either the capability or an unlimited soft limit lets the thread lock any amount.
    if (read_caps(data) &&
        (data[CAP_TO_INDEX(CAP_IPC_LOCK)].effective & CAP_TO_MASK(CAP_IPC_LOCK)) != 0)
        return true;
    rlimit limit{};
    getrlimit(RLIMIT_MEMLOCK, &limit);
    return limit.rlim_cur == RLIM_INFINITY;
}

int64_t meminfo_field(const char* name) {
    std::ifstream file("/proc/meminfo");
    std::string key;
    std::string rest;
    // Each line's first word is its key; getline skips the rest of a line that does not match.
    // "HugePages_Free:  3" yields 3.
    while (file >> key) {
        if (key == std::string(name) + ":") {
            int64_t value = -1;
            file >> value;
            return value;
        }
        std::getline(file, rest);
    }
    return -1;
}

file_size_limit::file_size_limit(uint64_t bytes) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    soft_limit_ = limit.rlim_cur;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
    // SIGXFSZ is ignored so a write past the limit fails with EFBIG instead of killing the
    // process.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
}

file_size_limit::~file_size_limit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = soft_limit_;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previous_handler_);
}

namespace {

// One "Key:  value kB" figure of /proc/self/status; -1 when it is missing.
int64_t status_kib(const std::string& wanted) {
    std::ifstream file("/proc/self/status");
    std::string key;
    std::string rest;
    while (file >> key) {
        if (key == wanted) {
            int64_t value = -1;
            file >> value;
            return value;
        }
        std::getline(file, rest);
    }
    return -1;
}

} // namespace

int64_t locked_kib() {
    return status_kib("VmLck:");
}

int64_t resident_shared_kib() {
    return status_kib("RssShmem:");
}

int open_descriptors() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

std::string mask_addresses(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // "at 0x7f3a, 0x1" becomes "at 0x#, 0x#".
        if (text.compare(i, 2, "0x") == 0) {
            out += "0x#";
            i += 2;
            while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])))
                ++i;
            // Steps back one because the loop's ++i would otherwise skip the first character after
            // the digits.
            --i;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string hex16(const void* address) {
    char text[32];
    // An address of 0x1000 prints as "0x0000000000001000".
    std::snprintf(text, sizeof text, "0x%016zx", reinterpret_cast<uintptr_t>(address));
    return text;
}
