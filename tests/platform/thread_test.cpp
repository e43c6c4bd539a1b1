/*
 * Tests the Windows-style thread calls on Linux. CreateThread runs a procedure with its parameter,
 * honours a stack reserve and CREATE_SUSPENDED, and returns a handle that becomes signalled when
 * the thread ends. ResumeThread returns the previous suspend count. TerminateThread wakes waiters
 * and fixes the exit code while the procedure itself keeps running. The calls reject handles that
 * are not threads, and ExitProcess runs the detach handlers in reverse order. Helper threads
 * publish their kernel thread id so wait_until_sleeping and wait_until_ended can follow their
 * state.
 */
#include "platform/event.h"
#include "platform/last_error.h"
#include "platform/thread.h"
#include "tests/support/threads.h"
#include "tests/support/wait.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>

#ifndef KT_STACK_SCALE
// The build may set KT_STACK_SCALE; it multiplies the stack room the reserve test requires and is
// 1 otherwise.
#define KT_STACK_SCALE 1
#endif

namespace {

// Threads that may outlive a test keep their state here.
struct blocked_thread {
    // go holds the procedure back; done lets a test see the procedure really return, even after
    // TerminateThread has already signalled the handle.
    win::event_t go;
    win::event_t done;
    std::atomic<bool> ran{false};
};

// Returns 7 so the procedure's own code can be told apart from the code 1 that TerminateThread
// sets.
win::DWORD block_until_go(void* parameter) {
    auto& state = *static_cast<blocked_thread*>(parameter);
    state.go.wait();
    state.ran = true;
    state.done.set();
    return 7;
}

struct stack_probe {
    std::atomic<pid_t> tid{0};
    // Bytes between the thread's current frame and the lowest usable stack address, with the guard
    // area excluded.
    uint64_t room_below = 0;
    void* parameter_seen = nullptr;
};

// Frames of nearly the whole reserve must fit.
__attribute__((noinline)) win::DWORD use_56_kib_of_stack() {
    // 56 KiB of a 64 KiB reserve; volatile and a write every 64 bytes make every page of the frame
    // really be touched, so a smaller stack would fault.
    volatile char frame[56 * 1024];
    for (size_t i = 0; i < sizeof frame; i += 64)
        frame[i] = 1;
    // frame[128] is 1, so the thread exits with 42, which the test checks.
    return frame[128] + 41u;
}

win::DWORD probe_stack(void* parameter) {
    auto& probe = *static_cast<stack_probe*>(parameter);
    probe.parameter_seen = parameter;
    probe.tid = gettid();
    pthread_attr_t attr;
    // Reads the stack of the running thread itself; low is its lowest address.
    pthread_getattr_np(pthread_self(), &attr);
    void* low = nullptr;
    size_t size = 0;
    size_t guard = 0;
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    char here = 0;
    probe.room_below =
        reinterpret_cast<uintptr_t>(&here) - reinterpret_cast<uintptr_t>(low) - guard;
    return use_56_kib_of_stack();
}

TEST(CreateThread, runs_the_procedure_with_its_parameter_and_the_reserve_as_usable_stack) {
    stack_probe probe;
    win::DWORD tid = 0;
    // With STACK_SIZE_PARAM_IS_A_RESERVATION, the 65536 is the reserve the probe must find usable.
    win::HANDLE thread = win::CreateThread(nullptr, 65536, probe_stack, &probe,
                                           win::STACK_SIZE_PARAM_IS_A_RESERVATION, &tid);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(win::WaitForSingleObject(thread, k_wait_deadline_ms), win::WAIT_OBJECT_0);
    EXPECT_EQ(probe.parameter_seen, &probe);
    // The id written through the last argument is the kernel thread id.
    EXPECT_EQ(static_cast<pid_t>(tid), probe.tid.load());
    EXPECT_GE(probe.room_below, 65536u * KT_STACK_SCALE);
    win::DWORD code = 0;
    ASSERT_TRUE(win::GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(win::CloseHandle(thread));
}

TEST(CreateThread, handle_waits_until_the_thread_ends) {
    static blocked_thread state;
    ASSERT_EQ(state.go.create(false, false), 0);
    ASSERT_EQ(state.done.create(true, false), 0);
    win::HANDLE thread = win::CreateThread(nullptr, 65536, block_until_go, &state, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // Both a zero and a 1 ms timeout report WAIT_TIMEOUT while the thread is parked on go.
    EXPECT_EQ(win::WaitForSingleObject(thread, 0), win::WAIT_TIMEOUT);
    EXPECT_EQ(win::WaitForSingleObject(thread, 1), win::WAIT_TIMEOUT);
    win::DWORD code = 0;
    ASSERT_TRUE(win::GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, win::STILL_ACTIVE);
    state.go.set();
    EXPECT_EQ(win::WaitForSingleObject(thread, k_wait_deadline_ms), win::WAIT_OBJECT_0);
    EXPECT_TRUE(state.ran);
    ASSERT_TRUE(win::GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(win::WaitForSingleObject(thread, 0), win::WAIT_OBJECT_0); // stays signalled
    win::CloseHandle(thread);
    state.go.close();
    state.done.close();
}

struct suspended_state {
    int written_before_resume = 0;
    int seen = 0;
};

win::DWORD read_after_resume(void* parameter) {
    auto& state = *static_cast<suspended_state*>(parameter);
    state.seen = state.written_before_resume;
    return 0;
}

TEST(CreateThread, suspended_thread_runs_only_after_resume) {
    suspended_state state;
    win::HANDLE thread = win::CreateThread(nullptr, 65536, read_after_resume, &state,
                                           win::CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    // Were the thread running already, this write would race with its read.
    state.written_before_resume = 5;
    // A suspended thread has count 1: the first resume returns 1 and starts it, and the second
    // finds it already running and returns 0.
    EXPECT_EQ(win::ResumeThread(thread), 1u);
    EXPECT_EQ(win::ResumeThread(thread), 0u);
    EXPECT_EQ(win::WaitForSingleObject(thread, k_wait_deadline_ms), win::WAIT_OBJECT_0);
    // Seeing 5 proves the procedure ran after the write.
    EXPECT_EQ(state.seen, 5);
    win::CloseHandle(thread);
}

TEST(CreateThread, a_thread_may_close_its_own_handle_while_another_waits_on_it) {
    static blocked_thread state;
    // The procedure lambda captures nothing, so it converts to a plain function pointer; that is
    // why its state must be static.
    static std::atomic<win::HANDLE> own{nullptr};
    ASSERT_EQ(state.go.create(false, false), 0);
    ASSERT_EQ(state.done.create(true, false), 0);
    auto close_own_then_end = [](void*) -> win::DWORD {
        state.go.wait();
        win::CloseHandle(own.load());
        return 0;
    };
    win::HANDLE thread = win::CreateThread(nullptr, 65536, close_own_then_end, nullptr,
                                           win::CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    own = thread;
    win::ResumeThread(thread);
    std::atomic<pid_t> waiter_tid{0};
    win::DWORD waited = win::WAIT_FAILED;
    std::thread waiter([&] {
        waiter_tid = gettid();
        waited = win::WaitForSingleObject(thread, win::INFINITE);
    });
    // The waiter must already sleep in WaitForSingleObject before the thread closes the handle, or
    // the case of closing while waited on is not exercised.
    ASSERT_TRUE(wait_until_sleeping(waiter_tid, "the waiter to sleep on the thread's handle"));
    state.go.set();
    ASSERT_TRUE(wait_until_ended(waiter_tid, "the thread's end to wake the waiter"));
    waiter.join();
    EXPECT_EQ(waited, win::WAIT_OBJECT_0);
    state.go.close();
    state.done.close();
}

TEST(TerminateThread, wakes_waiters_with_the_exit_code_and_keeps_it) {
    static blocked_thread state;
    ASSERT_EQ(state.go.create(false, false), 0);
    ASSERT_EQ(state.done.create(true, false), 0);
    win::HANDLE thread = win::CreateThread(nullptr, 65536, block_until_go, &state, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    std::atomic<pid_t> waiter_tid{0};
    win::DWORD waited = win::WAIT_FAILED;
    std::thread waiter([&] {
        waiter_tid = gettid();
        waited = win::WaitForSingleObject(thread, win::INFINITE);
    });
    ASSERT_TRUE(wait_until_sleeping(waiter_tid, "the waiter to sleep on the thread's handle"));
    // The thread is still blocked on go here; TerminateThread gives it exit code 1.
    EXPECT_TRUE(win::TerminateThread(thread, 1));
    ASSERT_TRUE(wait_until_ended(waiter_tid, "TerminateThread to wake the waiter"));
    waiter.join();
    EXPECT_EQ(waited, win::WAIT_OBJECT_0);
    win::DWORD code = 0;
    ASSERT_TRUE(win::GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 1u);
    // The thread itself is not stopped; when it returns later its own code does not count.
    state.go.set();
    // done proves the procedure has returned its 7 before the code is read again.
    EXPECT_EQ(state.done.wait(k_wait_deadline_ms), 0);
    ASSERT_TRUE(win::GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 1u);
    win::CloseHandle(thread);
    state.go.close();
    state.done.close();
}

TEST(thread_handles, reject_what_is_not_a_thread) {
    win::event_t event;
    ASSERT_EQ(event.create(false, false), 0);
    win::SetLastError(0);
    // An event handle is not a thread, so the call fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(win::TerminateThread(event.handle.load(), 1));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_HANDLE);
    win::DWORD code = 0;
    EXPECT_FALSE(win::GetExitCodeThread(nullptr, &code));
    // A DWORD of -1 is ResumeThread's failure value.
    EXPECT_EQ(win::ResumeThread(event.handle.load()), static_cast<win::DWORD>(-1));
    // A null procedure makes CreateThread return no handle.
    EXPECT_EQ(win::CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    event.close();
}

TEST(process, system_info_and_the_current_process) {
    win::system_info_t info{};
    win::GetSystemInfo(&info);
    EXPECT_EQ(info.dwPageSize, static_cast<uint32_t>(sysconf(_SC_PAGESIZE)));
    // The allocation granularity is 65536 whatever the page size.
    EXPECT_EQ(info.dwAllocationGranularity, 65536u);
    win::HANDLE self = win::GetCurrentProcess();
    EXPECT_EQ(self, win::GetCurrentProcess());
    // The current process never ends while it runs, so its handle stays unsignalled.
    EXPECT_EQ(win::WaitForSingleObject(self, 0), win::WAIT_TIMEOUT);
    EXPECT_TRUE(win::CloseHandle(self)); // a pseudo-handle: closing it changes nothing
    EXPECT_EQ(win::WaitForSingleObject(self, 0), win::WAIT_TIMEOUT);
}

[[noreturn]] void exit_with_handlers() {
    // "atexit" must not appear in the output, so ExitProcess skips atexit handlers; stderr must be
    // exactly "second,first".
    std::atexit([] { write(2, "atexit", 6); });
    win::register_process_detach([] { write(2, "first", 5); });
    win::register_process_detach([] { write(2, "second,", 7); });
    win::ExitProcess(7);
}

TEST(ExitProcess, ends_at_once_with_the_code_after_the_detach_handlers_last_first) {
    // EXPECT_EXIT runs the call in a child process and matches its stderr.
    EXPECT_EXIT(exit_with_handlers(), testing::ExitedWithCode(7), "^second,first$");
}

} // namespace
