/*
 * Tests thread_t records, which start fills with a handle, the service's stack reserve, the flags
 * and the thread id. It fills them before the procedure can release the record. A thread releasing
 * its own record empties it, and waiters on its copied handle still wake when it ends. destroy
 * empties the record and wakes waiters while the procedure is still blocked. A failed start leaves
 * the record empty. Worker states are static so that a thread outliving its test never points into
 * a dead frame. Their events order the thread's steps against the test's checks.
 */
#include "platform/event.h"
#include "platform/thread.h"
#include "socket/service.h"
#include "socket/thread_record.h"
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
// Multiplies the stack room the first test expects below the worker's frame; it is 1 unless the
// build defines it.
#define KT_STACK_SCALE 1
#endif

namespace {

// What a record holds when no thread owns it: every field zero or null.
void expect_empty(const thread_t& record) {
    EXPECT_EQ(record.valid.load(), 0);
    EXPECT_EQ(record.handle.load(), nullptr);
    EXPECT_EQ(record.stack_size, 0u);
    EXPECT_EQ(record.flags, 0u);
    EXPECT_EQ(record.tid, 0u);
    EXPECT_EQ(record.security, nullptr);
}

// The reserve the service hands its threads: one allocation-granularity unit.
class thread_record : public testing::Test {
  protected:
    void SetUp() override { service_stack_reserve = 65536; }
    // Restored after each test, so tests outside this fixture see a reserve of 0.
    void TearDown() override { service_stack_reserve = 0; }
};

// State of threads that may outlive a test.
struct worker_state {
    thread_t record;
    win::event_t go;
    win::event_t ended;
    std::atomic<pid_t> tid{0};
    uint64_t room_below = 0;
};

// The stack grows down here. The address of a local, minus the stack's lowest address, minus the
// guard size, leaves the bytes still usable below this frame.
uint64_t stack_room_below_here() {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    void* low = nullptr;
    size_t size = 0;
    size_t guard = 0;
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    char here = 0;
    return reinterpret_cast<uintptr_t>(&here) - reinterpret_cast<uintptr_t>(low) - guard;
}

// Reports itself, waits for go, then releases its own record as a worker does when it ends.
win::DWORD worker(void* parameter) {
    auto& state = *static_cast<worker_state*>(parameter);
    state.room_below = stack_room_below_here();
    // tid is stored last. The test waits for a non-zero tid, so once it sees one, room_below is
    // already filled.
    state.tid = gettid();
    // Holding here keeps the thread alive while the test inspects its full record.
    state.go.wait();
    state.record.release();
    state.ended.set();
    return 0;
}

TEST_F(thread_record, start_runs_the_procedure_with_the_reserve) {
    static worker_state state;
    state.tid = 0;
    ASSERT_EQ(state.go.create(false, false), 0);
    ASSERT_EQ(state.ended.create(true, false), 0);
    ASSERT_EQ(state.record.start(worker, &state), 0);

    EXPECT_EQ(state.record.valid.load(), 1);
    EXPECT_NE(state.record.handle.load(), nullptr);
    EXPECT_EQ(state.record.stack_size, 65536u);
    EXPECT_EQ(state.record.flags & win::STACK_SIZE_PARAM_IS_A_RESERVATION,
              win::STACK_SIZE_PARAM_IS_A_RESERVATION);
    EXPECT_EQ(state.record.security, nullptr);
    ASSERT_TRUE(wait_until([] { return state.tid.load() != 0; }, "the worker to run"));
    EXPECT_EQ(state.record.tid, static_cast<uint32_t>(state.tid.load()));
    // A 65536-byte reserve minus 1024 bytes for frames above the procedure leaves at least 64512
    // bytes below it.
    EXPECT_GE(state.room_below, 65536u * KT_STACK_SCALE - 1024);

    state.go.set();
    EXPECT_EQ(state.ended.wait(k_wait_deadline_ms), 0);
    expect_empty(state.record);
    state.go.close();
    state.ended.close();
}

win::DWORD release_at_once(void* parameter) {
    auto& state = *static_cast<worker_state*>(parameter);
    state.record.release();
    state.ended.set();
    return 0;
}

TEST_F(thread_record, a_thread_that_ends_at_once_releases_a_complete_record) {
    static worker_state state;
    ASSERT_EQ(state.ended.create(false, false), 0);
    // A thread that releases at once races with start's own writes to the record. Twenty rounds
    // give that race many chances to show.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(state.record.start(release_at_once, &state), 0);
        EXPECT_EQ(state.ended.wait(k_wait_deadline_ms), 0);
        // Were the record filled in after the thread ran, it would still hold a handle here.
        expect_empty(state.record);
    }
    state.ended.close();
}

TEST_F(thread_record, a_reader_waits_on_the_handle_of_a_writer_that_releases_itself) {
    static worker_state writer;
    ASSERT_EQ(writer.go.create(false, false), 0);
    ASSERT_EQ(writer.ended.create(true, false), 0);
    ASSERT_EQ(writer.record.start(worker, &writer), 0);

    std::atomic<pid_t> reader_tid{0};
    win::DWORD waited = win::WAIT_FAILED;
    std::thread reader([&] {
        reader_tid = gettid();
        // valid is checked before the handle is used, since the writer may release the record at
        // any time.
        if (writer.record.valid.load())
            waited = win::WaitForSingleObject(writer.record.handle.load(), win::INFINITE);
    });
    // go is set only once the reader sleeps in its wait, so the wake-up really ends a wait. The
    // next line confirms that the writer's handle is still unsignalled.
    ASSERT_TRUE(wait_until_sleeping(reader_tid, "the reader to sleep on the writer's handle"));
    EXPECT_EQ(win::WaitForSingleObject(writer.record.handle.load(), 0), win::WAIT_TIMEOUT);
    writer.go.set();
    ASSERT_TRUE(wait_until_ended(reader_tid, "the writer's end to wake the reader"));
    reader.join();
    // The handle read before the release still signals the thread's end to the waiting reader.
    EXPECT_EQ(waited, win::WAIT_OBJECT_0);
    EXPECT_EQ(writer.ended.wait(k_wait_deadline_ms), 0);
    expect_empty(writer.record);
    writer.go.close();
    writer.ended.close();
}

TEST_F(thread_record, destroy_ends_a_running_thread_for_its_waiters_and_empties_the_record) {
    static worker_state state;
    state.tid = 0;
    ASSERT_EQ(state.go.create(false, false), 0);
    ASSERT_EQ(state.ended.create(true, false), 0);
    ASSERT_EQ(state.record.start(worker, &state), 0);
    // Copied because destroy empties the record before the waiter would read it.
    win::HANDLE handle = state.record.handle.load();
    // Terminated before its procedure began, the thread would never run it.
    ASSERT_TRUE(wait_until([] { return state.tid.load() != 0; }, "the worker to run"));

    std::atomic<pid_t> waiter_tid{0};
    win::DWORD waited = win::WAIT_FAILED;
    std::thread waiter([&] {
        waiter_tid = gettid();
        waited = win::WaitForSingleObject(handle, win::INFINITE);
    });
    ASSERT_TRUE(wait_until_sleeping(waiter_tid, "the waiter to sleep on the thread's handle"));
    // The worker is blocked on go at this point, so destroy acts on a thread that is still
    // running.
    state.record.destroy();
    ASSERT_TRUE(wait_until_ended(waiter_tid, "destroy to wake the waiter"));
    waiter.join();
    EXPECT_EQ(waited, win::WAIT_OBJECT_0);
    expect_empty(state.record);

    // The thread comes to its own end later: its release finds nothing left to do.
    state.go.set();
    // The procedure still runs to its end after destroy, and its release leaves the empty record
    // empty.
    EXPECT_EQ(state.ended.wait(k_wait_deadline_ms), 0);
    expect_empty(state.record);
    state.record.destroy(); // nothing to destroy
    expect_empty(state.record);
    state.go.close();
    state.ended.close();
}

TEST_F(thread_record, a_failed_start_reports_the_system_error) {
    thread_t record;
    // A null procedure makes start fail with a non-zero error code.
    EXPECT_NE(record.start(nullptr, nullptr), 0);
    EXPECT_EQ(record.valid.load(), 0);
    EXPECT_EQ(record.handle.load(), nullptr);
}

} // namespace
