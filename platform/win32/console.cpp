// The console through the kernel's console calls.
#include "platform/console.h"

#include <cwchar>
#include <windows.h>

namespace win {

namespace {

bool is_console_input(HANDLE handle) {
    ::DWORD mode = 0;
    return ::GetConsoleMode(handle, &mode) != 0;
}

} // namespace

HANDLE GetStdHandle(DWORD std_handle) {
    return ::GetStdHandle(std_handle);
}

BOOL GetConsoleMode(HANDLE console, DWORD* mode) {
    ::DWORD native_mode = 0;
    BOOL result = ::GetConsoleMode(console, &native_mode);
    if (mode != nullptr)
        *mode = native_mode;
    return result;
}

HWND GetConsoleWindow() {
    return reinterpret_cast<HWND>(::GetConsoleWindow());
}

BOOL SetConsoleTitleW(const wchar_t* title) {
    return ::SetConsoleTitleW(title);
}

BOOL AllocConsole() {
    return ::AllocConsole();
}

BOOL FreeConsole() {
    return ::FreeConsole();
}

FILE* _wfreopen(const wchar_t* path, const wchar_t* mode, FILE* stream) {
    return ::_wfreopen(path, mode, stream);
}

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    // The handler's DWORD is the kernel's 32-bit DWORD under another C++ name: same ABI.
    return ::SetConsoleCtrlHandler(
        reinterpret_cast<::PHANDLER_ROUTINE>(reinterpret_cast<void (*)()>(handler)), add);
}

BOOL ReadConsoleInputW(HANDLE input, INPUT_RECORD* buffer, DWORD length, DWORD* read) {
    constexpr DWORD k_batch = 64;
    ::INPUT_RECORD native[k_batch];
    ::DWORD count = 0;
    if (!::ReadConsoleInputW(input, native, length < k_batch ? length : k_batch, &count))
        return 0;
    DWORD kept = 0;
    for (::DWORD i = 0; i < count; ++i) {
        INPUT_RECORD& record = buffer[kept++];
        record = INPUT_RECORD{};
        record.EventType = native[i].EventType;
        if (native[i].EventType != KEY_EVENT)
            continue;
        const ::KEY_EVENT_RECORD& key = native[i].Event.KeyEvent;
        record.Event.KeyEvent.bKeyDown = key.bKeyDown;
        record.Event.KeyEvent.wRepeatCount = key.wRepeatCount;
        record.Event.KeyEvent.wVirtualKeyCode = key.wVirtualKeyCode;
        record.Event.KeyEvent.wVirtualScanCode = key.wVirtualScanCode;
        record.Event.KeyEvent.uChar.UnicodeChar = key.uChar.UnicodeChar;
        record.Event.KeyEvent.dwControlKeyState = key.dwControlKeyState;
    }
    if (read != nullptr)
        *read = kept;
    return 1;
}

BOOL FlushConsoleInputBuffer(HANDLE input) {
    return ::FlushConsoleInputBuffer(input);
}

BOOL RegisterWaitForSingleObject(HANDLE* wait, HANDLE object, WAITORTIMERCALLBACK callback,
                                 void* context, ULONG milliseconds, ULONG flags) {
    // A pipe or file as standard input is always signalled: a wait on it would run the callback
    // without end. It waits on an event nobody sets instead, so such input is never read.
    if (!is_console_input(object)) {
        static const HANDLE never_set = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        object = never_set;
    }
    return ::RegisterWaitForSingleObject(
        wait, object,
        reinterpret_cast<::WAITORTIMERCALLBACK>(reinterpret_cast<void (*)()>(callback)), context,
        milliseconds, flags);
}

BOOL UnregisterWaitEx(HANDLE wait, HANDLE completion_event) {
    return ::UnregisterWaitEx(wait, completion_event);
}

} // namespace win
