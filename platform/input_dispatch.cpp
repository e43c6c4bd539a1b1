// The user32 entry points and the backend behind them; each system chooses its desktop backend.
#include "platform/input.h"
#include "platform/input_system.h"
#include "platform/thread.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace win {

namespace {

// Backends live until the process ends: reader threads may still inject while exit handlers run.
std::atomic<input_backend*> g_backend{nullptr};
std::mutex g_choice_mutex;
std::once_flag g_exit_hook;

void set_backend_locked(std::unique_ptr<input_backend> backend) {
    // Held buttons and keys are released however the process ends: through exit() or at once.
    std::call_once(g_exit_hook, [] {
        std::atexit(release_held_input);
        register_process_detach(release_held_input);
    });
    delete g_backend.exchange(backend.release(), std::memory_order_acq_rel);
}

input_backend& backend() {
    input_backend* current = g_backend.load(std::memory_order_acquire);
    if (current == nullptr) {
        input_backend_init();
        current = g_backend.load(std::memory_order_acquire);
    }
    return *current;
}

} // namespace

void input_backend_init() {
    std::lock_guard lock(g_choice_mutex);
    if (g_backend.load(std::memory_order_acquire) != nullptr)
        return;
    set_backend_locked(open_system_input());
}

const char* input_backend_name() {
    return backend().name();
}

void release_held_input() {
    input_backend* current = g_backend.load(std::memory_order_acquire);
    if (current != nullptr)
        current->release_held();
}

input_recorder& install_input_recorder(const screen_metrics_t& metrics, bool keep_lines) {
    auto recorder = std::make_unique<input_recorder>(metrics, keep_lines);
    input_recorder& result = *recorder;
    std::lock_guard lock(g_choice_mutex);
    set_backend_locked(std::move(recorder));
    return result;
}

void install_input_backend(std::unique_ptr<input_backend> backend) {
    std::lock_guard lock(g_choice_mutex);
    set_backend_locked(std::move(backend));
}

void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR) {
    backend().mouse_event(flags, dx, dy, data);
}

void keybd_event(BYTE vk, BYTE, DWORD flags, ULONG_PTR) {
    backend().keybd_event(vk, flags);
}

BOOL GetCursorPos(POINT* point) {
    return backend().cursor_pos(point) ? 1 : 0;
}

BOOL SetCursorPos(int x, int y) {
    return backend().set_cursor_pos(x, y) ? 1 : 0;
}

int GetSystemMetrics(int index) {
    return backend().system_metrics(index);
}

HWND WindowFromPoint(POINT point) {
    return backend().window_from_point(point);
}

HWND GetAncestor(HWND window, UINT flags) {
    if (window == 0 || flags != GA_ROOT)
        return 0;
    return backend().root_ancestor(window);
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* process_id) {
    DWORD id = window != 0 ? backend().window_process(window) : 0;
    if (process_id != nullptr)
        *process_id = id;
    return id;
}

HWND GetForegroundWindow() {
    return backend().foreground_window();
}

BOOL SetForegroundWindow(HWND window) {
    return window != 0 && backend().set_foreground_window(window) ? 1 : 0;
}

} // namespace win
