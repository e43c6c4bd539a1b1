// The console as the system sees it, on a Linux terminal.
//
// The console window: the process has one while its standard input or standard output is a
// terminal. Its title is set with the terminal's OSC title sequence, and only when standard
// output is a terminal.
//
// Control events: SIGINT (Ctrl+C), SIGQUIT (Ctrl+backslash, the terminal's Ctrl+Break), SIGHUP (the
// terminal closed) and SIGTERM (shutdown). They are blocked in every thread and received by one
// thread of our own that calls the registered handlers, so a handler runs as ordinary code, never
// inside a signal handler. They reach a process with or without a terminal.
//
// Console input: the standard input when it is a terminal that the process may read, that is,
// unless the process runs in a background job of it. While a wait is registered on it the terminal
// is in raw mode without echo, so keys are neither shown nor kept in a line; Ctrl+C and the quit
// key (Ctrl+backslash) still raise their signals, Ctrl+Z does not stop the process. Each key press
// is one key event record (a terminal reports no releases). An Esc byte alone is the Esc key only
// when no further byte follows within 50 ms; otherwise it starts an escape sequence (an arrow key,
// a function key) or marks Alt with the next key, as terminals have it. A standard input that is
// not console input is never read: a wait on it never fires.
#pragma once

#include "platform/handle.h"

#include <cstdint>
#include <cstdio>

namespace win {

using WORD = uint16_t;
using ULONG = uint32_t;
using BOOLEAN = uint8_t;

constexpr DWORD STD_INPUT_HANDLE = static_cast<DWORD>(-10);
constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

// The handle of a standard stream; null when the process has no such stream.
HANDLE GetStdHandle(DWORD std_handle);

// Succeeds when the handle is a terminal; the mode reported is 0.
BOOL GetConsoleMode(HANDLE console, DWORD* mode);

// The console window, or 0 when the process has none.
HWND GetConsoleWindow();
BOOL SetConsoleTitleW(const wchar_t* title);

// A terminal cannot be opened for a process that has none: this fails with ERROR_ACCESS_DENIED (5)
// when the process has a console and with ERROR_NOT_SUPPORTED (50) when it has none.
BOOL AllocConsole();
// Gives the terminal back its own mode; from then on the process has no console window.
BOOL FreeConsole();

// "CONOUT$" and "CONIN$" name the process's terminal (/dev/tty), "NUL" the null device; the
// text mode letter 't' is accepted and means nothing here.
FILE* _wfreopen(const wchar_t* path, const wchar_t* mode, FILE* stream);

constexpr DWORD CTRL_C_EVENT = 0;
constexpr DWORD CTRL_BREAK_EVENT = 1;
constexpr DWORD CTRL_CLOSE_EVENT = 2;
constexpr DWORD CTRL_LOGOFF_EVENT = 5;
constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

using PHANDLER_ROUTINE = BOOL (*)(DWORD ctrl_type);

// Adds or removes a control handler. Handlers run the last added first, until one returns TRUE;
// when none does, the signal ends the process as it would without handlers. The first call must
// come before the process starts other threads: it blocks the control signals in the calling
// thread, and every thread started later inherits that.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);

constexpr WORD KEY_EVENT = 0x0001;

constexpr DWORD LEFT_ALT_PRESSED = 0x0002;
constexpr DWORD LEFT_CTRL_PRESSED = 0x0008;
constexpr DWORD SHIFT_PRESSED = 0x0010;

constexpr WORD VK_BACK = 0x08;
constexpr WORD VK_TAB = 0x09;
constexpr WORD VK_RETURN = 0x0D;
constexpr WORD VK_ESCAPE = 0x1B;
constexpr WORD VK_SPACE = 0x20;
constexpr WORD VK_PRIOR = 0x21;
constexpr WORD VK_NEXT = 0x22;
constexpr WORD VK_END = 0x23;
constexpr WORD VK_HOME = 0x24;
constexpr WORD VK_LEFT = 0x25;
constexpr WORD VK_UP = 0x26;
constexpr WORD VK_RIGHT = 0x27;
constexpr WORD VK_DOWN = 0x28;
constexpr WORD VK_INSERT = 0x2D;
constexpr WORD VK_DELETE = 0x2E;
constexpr WORD VK_F1 = 0x70;

// Keys a terminal sends that have no virtual-key code of their own (punctuation, letters beyond
// ASCII, unknown sequences) come with code 0 and their character, if any.
struct KEY_EVENT_RECORD {
    BOOL bKeyDown;
    WORD wRepeatCount;
    WORD wVirtualKeyCode;
    WORD wVirtualScanCode;
    union {
        wchar_t UnicodeChar;
        char AsciiChar;
    } uChar;
    DWORD dwControlKeyState;
};

struct INPUT_RECORD {
    WORD EventType;
    union {
        KEY_EVENT_RECORD KeyEvent;
    } Event;
};

// Waits for at least one key, then returns the keys that have arrived, at most `length`.
BOOL ReadConsoleInputW(HANDLE input, INPUT_RECORD* buffer, DWORD length, DWORD* read);
BOOL FlushConsoleInputBuffer(HANDLE input);

using WAITORTIMERCALLBACK = void (*)(void* context, BOOLEAN timer_or_wait_fired);

constexpr ULONG WT_EXECUTEINWAITTHREAD = 0x00000004;

// A wait on the standard input handle: the callback runs on the wait's own thread each time the
// console input has keys (with FALSE) or the time-out passes (with TRUE), and the wait stays armed.
BOOL RegisterWaitForSingleObject(HANDLE* wait, HANDLE object, WAITORTIMERCALLBACK callback,
                                 void* context, ULONG milliseconds, ULONG flags);
// Only the blocking form is provided: `completion_event` must be INVALID_HANDLE_VALUE, and the
// call returns once a running callback has finished. The terminal gets its own mode back.
BOOL UnregisterWaitEx(HANDLE wait, HANDLE completion_event);

// Gives the terminal back the mode it had before console input was watched. Safe in a signal
// handler and from any thread; ExitProcess and the fatal signals (abort, a crash) call it, as
// the system would undo a dying console program's console state.
void console_restore_terminal();

} // namespace win
