// Preloaded into the server by the load run: counts every heap allocation the process makes in a
// shared 8-byte counter, so the load tool can tell how many allocations each message costs. The
// counter lives in the file named by KINETROPE_ALLOC_COUNT; without it nothing is counted.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* old, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<uint64_t>* g_counter = nullptr;

__attribute__((constructor)) void open_counter() {
    const char* path = std::getenv("KINETROPE_ALLOC_COUNT");
    if (path == nullptr)
        return;
    int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    void* shared = MAP_FAILED;
    if (::ftruncate(fd, sizeof(uint64_t)) == 0)
        shared = ::mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (shared != MAP_FAILED)
        g_counter = static_cast<std::atomic<uint64_t>*>(shared);
}

void count() {
    if (g_counter != nullptr)
        g_counter->fetch_add(1, std::memory_order_relaxed);
}

} // namespace

extern "C" {

void* malloc(size_t size) noexcept {
    count();
    return __libc_malloc(size);
}

void* calloc(size_t n, size_t size) noexcept {
    count();
    return __libc_calloc(n, size);
}

void* realloc(void* old, size_t size) noexcept {
    count();
    return __libc_realloc(old, size);
}

void* memalign(size_t alignment, size_t size) noexcept {
    count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
    return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    void* p = memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

} // extern "C"
