#include "platform/thread.h"

#include "platform/last_error.h"
#include "platform/process_detach.h"
#include "platform/posix/kernel_object.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <link.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef KT_STACK_SCALE
#define KT_STACK_SCALE 1
#endif

namespace win {

namespace {

constexpr uint64_t k_default_stack = 1u << 20;
constexpr uint32_t k_allocation_granularity = 65536;

class thread_object final : public kernel_object {
  public:
    thread_object(THREAD_START_ROUTINE start, void* parameter, bool suspended)
        : start_(start), parameter_(parameter), resumed_(!suspended) {}

    DWORD wait(DWORD milliseconds) override {
        std::unique_lock lock(mutex_);
        auto ended = [this] { return ended_; };
        if (milliseconds == INFINITE) {
            cv_.wait(lock, ended);
            return WAIT_OBJECT_0;
        }
        return cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), ended) ? WAIT_OBJECT_0
                                                                                  : WAIT_TIMEOUT;
    }

    void close() override;

    // Runs on the new thread: reports its id, waits to be resumed, runs the procedure.
    void run() {
        {
            std::unique_lock lock(mutex_);
            tid_ = static_cast<DWORD>(gettid());
            cv_.notify_all();
            cv_.wait(lock, [this] { return resumed_ || ended_; });
            if (ended_)
                return;
        }
        finish(start_(parameter_));
    }

    DWORD wait_for_tid() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return tid_ != 0; });
        return tid_;
    }

    DWORD resume() {
        std::lock_guard lock(mutex_);
        DWORD previous = resumed_ ? 0 : 1;
        resumed_ = true;
        cv_.notify_all();
        return previous;
    }

    // The first end counts: a thread terminated earlier keeps the code it was given then.
    void finish(DWORD code) {
        std::lock_guard lock(mutex_);
        if (ended_)
            return;
        ended_ = true;
        exit_code_ = code;
        cv_.notify_all();
    }

    DWORD exit_code() {
        std::lock_guard lock(mutex_);
        return ended_ ? exit_code_ : STILL_ACTIVE;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    const THREAD_START_ROUTINE start_;
    void* const parameter_;
    DWORD tid_ = 0;
    bool resumed_;
    bool ended_ = false;
    DWORD exit_code_ = STILL_ACTIVE;
};

// A thread may close its own handle while another thread still waits on it, and the thread
// itself touches the object until it ends, so closed thread objects are kept. Threads are
// started once per slot, so this stays small.
std::mutex g_retired_mutex;
std::vector<thread_object*>* g_retired = nullptr;

void thread_object::close() {
    std::lock_guard lock(g_retired_mutex);
    if (g_retired == nullptr)
        g_retired = new std::vector<thread_object*>();
    g_retired->push_back(this);
}

thread_object* as_thread(HANDLE handle) {
    return dynamic_cast<thread_object*>(static_cast<kernel_object*>(handle));
}

void* thread_main(void* object) {
    static_cast<thread_object*>(object)->run();
    return nullptr;
}

int add_tls_size(dl_phdr_info* info, size_t, void* total) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type == PT_TLS) {
            uint64_t align = header.p_align > 0 ? header.p_align : 1;
            *static_cast<uint64_t*>(total) += (header.p_memsz + align - 1) / align * align;
        }
    }
    return 0;
}

// glibc carves the static thread-local storage of every loaded module out of the thread's
// stack; Windows keeps it apart, so it is added on top of the reserve.
uint64_t static_tls_size() {
    uint64_t total = 0;
    dl_iterate_phdr(add_tls_size, &total);
    return total;
}

uint64_t pthread_stack_size(uint64_t reserve) {
    auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    uint64_t usable = (reserve == 0 ? k_default_stack : reserve) * KT_STACK_SCALE;
    // One page more for the thread descriptor, one for the guard.
    uint64_t size = usable + static_tls_size() + 2 * page;
    size = (size + page - 1) / page * page;
    auto minimum = static_cast<uint64_t>(PTHREAD_STACK_MIN);
    return size < minimum ? minimum : size;
}

class process_object final : public kernel_object {
  public:
    // The calling process ends only with its caller: a wait on it never ends in time.
    DWORD wait(DWORD milliseconds) override {
        if (milliseconds == INFINITE) {
            for (;;)
                pause();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return WAIT_TIMEOUT;
    }
    void close() override {}
};

process_object g_current_process;


} // namespace

HANDLE CreateThread(void*, uint64_t stack_size, THREAD_START_ROUTINE start, void* parameter,
                    DWORD flags, DWORD* thread_id) {
    if (start == nullptr) {
        SetLastError(EINVAL);
        return nullptr;
    }
    auto* object = new (std::nothrow) thread_object(start, parameter, flags & CREATE_SUSPENDED);
    if (object == nullptr) {
        SetLastError(ENOMEM);
        return nullptr;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int err = pthread_attr_setstacksize(&attr, pthread_stack_size(stack_size));
    pthread_t thread;
    if (err == 0)
        err = pthread_create(&thread, &attr, thread_main, object);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        delete object;
        SetLastError(static_cast<DWORD>(err));
        return nullptr;
    }
    DWORD tid = object->wait_for_tid();
    if (thread_id != nullptr)
        *thread_id = tid;
    return static_cast<kernel_object*>(object);
}

DWORD ResumeThread(HANDLE handle) {
    thread_object* thread = as_thread(handle);
    if (thread == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    return thread->resume();
}

BOOL TerminateThread(HANDLE handle, DWORD exit_code) {
    thread_object* thread = as_thread(handle);
    if (thread == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    thread->finish(exit_code);
    return 1;
}

BOOL GetExitCodeThread(HANDLE handle, DWORD* exit_code) {
    thread_object* thread = as_thread(handle);
    if (thread == nullptr || exit_code == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    *exit_code = thread->exit_code();
    return 1;
}

void GetSystemInfo(system_info_t* info) {
    info->dwPageSize = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
    info->dwAllocationGranularity = k_allocation_granularity;
}

HANDLE GetCurrentProcess() {
    return static_cast<kernel_object*>(&g_current_process);
}

// Quick exit: worker threads still run, so static destructors must not pull their state away.
void ExitProcess(DWORD code) {
    run_process_detach();
    _exit(static_cast<int>(code));
}

} // namespace win
