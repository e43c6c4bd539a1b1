// Describes the memory facts a test needs: a stand-in meminfo, a thread without the right to lock
// memory, a hugetlb pool with free pages.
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

// Grows the hugetlb pool by `pages` huge pages while alive (root only); serialised between test
// processes by a lock file. ok() tells whether the pages are there.
class hugepage_pool {
  public:
    explicit hugepage_pool(int64_t pages);
    ~hugepage_pool();
    hugepage_pool(const hugepage_pool&) = delete;
    hugepage_pool& operator=(const hugepage_pool&) = delete;
    bool ok() const { return ok_; }

  private:
    int lock_fd_ = -1;
    int64_t before_ = -1;
    bool ok_ = false;
};

// The text with every "0x" number replaced by "0x#", for output that carries addresses.
std::string mask_addresses(const std::string& text);
// "0x" and 16 hex digits, as the arena prints an address.
std::string hex16(const void* address);
