// Describes the memory facts a test needs: a stand-in meminfo, a thread without the right to lock
// memory, a machine short of memory.
#pragma once

#include <cstdint>
#include <string>

// Points the platform at a meminfo file with the given content while alive.
class fake_meminfo {
  public:
    explicit fake_meminfo(const std::string& content);
    ~fake_meminfo();
    fake_meminfo(const fake_meminfo&) = delete;
    fake_meminfo& operator=(const fake_meminfo&) = delete;

  private:
    std::string path_;
};

// The calling thread loses CAP_IPC_LOCK from its effective set and the soft RLIMIT_MEMLOCK drops
// to 64 KiB while alive; both come back afterwards.
class no_lock_privilege {
  public:
    no_lock_privilege();
    ~no_lock_privilege();
    no_lock_privilege(const no_lock_privilege&) = delete;
    no_lock_privilege& operator=(const no_lock_privilege&) = delete;

  private:
    uint64_t soft_limit_;
};

bool thread_may_lock_without_limit();

// A field of /proc/meminfo ("HugePages_Free"), -1 when absent.
int64_t meminfo_field(const char* name);

// Caps the size a file of this process may grow to while alive, so that committing memory
// files past it fails (EFBIG) as a machine short of memory would; the signal such a failure
// raises is ignored meanwhile.
class file_size_limit {
  public:
    explicit file_size_limit(uint64_t bytes);
    ~file_size_limit();
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;

  private:
    uint64_t soft_limit_;
    void (*previous_handler_)(int);
};

// Memory this process holds locked (VmLck of /proc/self/status), in KiB; -1 when unknown.
int64_t locked_kib();
// Memory of shared mappings this process has resident (RssShmem of /proc/self/status), in KiB;
// -1 when unknown.
int64_t resident_shared_kib();
// Number of open file descriptors of this process.
int open_descriptors();

// The text with every "0x" number replaced by "0x#", for output that carries addresses.
std::string mask_addresses(const std::string& text);
// "0x" and 16 hex digits, as the arena prints an address.
std::string hex16(const void* address);
