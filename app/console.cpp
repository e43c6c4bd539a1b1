#include "app/console.h"

#include "platform/last_error.h"

#include <cstdlib>

constinit console_t console;

namespace {

constexpr const wchar_t* k_console_title = L"kinetrope";
constexpr win::DWORD k_input_records = 128;
constexpr win::WORD k_vk_q = 'Q';

void make_streams_unbuffered() {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
}

void fetch_std_handles() {
    console.std_in = win::GetStdHandle(win::STD_INPUT_HANDLE);
    console.std_out = win::GetStdHandle(win::STD_OUTPUT_HANDLE);
    console.std_err = win::GetStdHandle(win::STD_ERROR_HANDLE);
}

// Waits for a running callback to finish, so at most one wait is ever registered; on a terminal
// this also gives the terminal its own mode back.
void unregister_input_wait() {
    if (console.wait_input == nullptr)
        return;
    win::UnregisterWaitEx(console.wait_input, win::INVALID_HANDLE_VALUE);
    console.wait_input = nullptr;
}

void zero_console() {
    console.file_out = nullptr;
    console.file_err = nullptr;
    console.file_in = nullptr;
    console.ctrl_seen.store(0);
    console.had_console = 0;
    console.wait_input = nullptr;
    console.std_in = nullptr;
    console.std_out = nullptr;
    console.std_err = nullptr;
    console.quit_event.handle.store(nullptr);
    console.quit_event.valid.store(0);
    console.hwnd_console = 0;
}

bool is_quit_key(const win::INPUT_RECORD& record) {
    if (record.EventType != win::KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
        return false;
    win::WORD key = record.Event.KeyEvent.wVirtualKeyCode;
    return key == win::VK_ESCAPE || key == k_vk_q;
}

} // namespace

void console_init() {
    console.quit_event.create(true, false);
    make_streams_unbuffered();
    fetch_std_handles();
    console.hwnd_console = win::GetConsoleWindow();
    if (console.hwnd_console != 0) {
        win::SetConsoleTitleW(k_console_title);
        console.had_console = 1;
    } else {
        console.had_console = 0;
    }
    console_hooks();
    std::atexit(console_exit);
}

int console_attach() {
    if (!win::AllocConsole())
        return static_cast<int>(win::GetLastError());
    console.hwnd_console = win::GetConsoleWindow();
    if (console.hwnd_console != 0)
        win::SetConsoleTitleW(k_console_title);
    if (!console.had_console) {
        console.file_out = win::_wfreopen(L"CONOUT$", L"wt+", stdout);
        console.file_err = win::_wfreopen(L"CONOUT$", L"wt+", stderr);
        console.file_in = win::_wfreopen(L"CONIN$", L"rt+", stdin);
    }
    make_streams_unbuffered();
    fetch_std_handles();
    console_hooks();
    return 0;
}

int console_hooks() {
    // Control events are signals here, and signals reach a process with or without a terminal:
    // the handler goes in before the console window is asked for.
    win::SetConsoleCtrlHandler(on_ctrl, 0);
    win::SetConsoleCtrlHandler(on_ctrl, 1);
    if (console.hwnd_console == 0)
        return -1;
    if (console.std_in == nullptr)
        return -1;
    win::FlushConsoleInputBuffer(console.std_in);
    unregister_input_wait();
    win::RegisterWaitForSingleObject(&console.wait_input, console.std_in, on_console_input,
                                     console.std_in, win::INFINITE, win::WT_EXECUTEINWAITTHREAD);
    return 0;
}

win::BOOL on_ctrl(win::DWORD) {
    console.ctrl_seen.store(1);
    console.quit_event.set();
    return 1;
}

void on_console_input(void* context, win::BOOLEAN) {
    if (context == nullptr)
        return;
    win::INPUT_RECORD records[k_input_records];
    win::DWORD count = 0;
    if (win::ReadConsoleInputW(context, records, k_input_records, &count)) {
        for (win::DWORD i = 0; i < count; ++i) {
            if (!is_quit_key(records[i]))
                continue;
            win::FlushConsoleInputBuffer(context);
            console.quit_event.set();
            return;
        }
    }
    win::FlushConsoleInputBuffer(context);
}

void console_exit() {
    make_streams_unbuffered();
    // Nothing may read keys once the terminal has its own mode back.
    unregister_input_wait();
    if (console.hwnd_console != 0 && console.ctrl_seen.load() == 0 && !console.had_console)
        console_release();
    if (console.quit_event.is_valid())
        console.quit_event.close();
    zero_console();
}

void console_release() {
    unregister_input_wait();
    console.file_out = win::_wfreopen(L"NUL", L"w+", stdout);
    console.file_err = win::_wfreopen(L"NUL", L"w+", stderr);
    console.file_in = win::_wfreopen(L"NUL", L"r+", stdin);
    win::FreeConsole();
    console.had_console = 0;
    console.hwnd_console = 0;
}
