// A window that logs the pointer and keyboard input it receives, one line per message, so that
// tests can see under Wine what kinetrope.exe injected:
//   button L|M|R|X1|X2 down|up
//   wheel V|H <delta> ctrl <0|1> alt <0|1>
//   key <virtual key> down|up
//   event_window.exe <log file> <x> <y> <width> <height>
// It writes "ready" once the window is shown, and runs until it is closed or killed.
#include <cstdio>
#include <cstdlib>
#include <windows.h>

namespace {

// Opened once in main before the window exists; every handled message writes through it.
FILE* g_log = nullptr;

void log_line(const char* format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    // vsnprintf truncates to fit and always ends the text with a NUL, and it returns the length
    // the text would have had, so an overlong line is still logged, cut short.
    int size = std::vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    // A negative size means an output error, and such a line is dropped.
    if (size < 0)
        return;
    std::fprintf(g_log, "%s\n", line);
    // The flush after each line lets the test read the file at once and keeps lines already
    // written even if the window is killed.
    std::fflush(g_log);
}

int held(int key) {
    // The high bit of GetKeyState is set while the key is down, as seen when the current message
    // was queued.
    return (::GetKeyState(key) & 0x8000) != 0 ? 1 : 0;
}

const char* x_button(WPARAM wparam) {
    // Any X button other than XBUTTON1 is logged as X2.
    return GET_XBUTTON_WPARAM(wparam) == XBUTTON1 ? "X1" : "X2";
}

LRESULT CALLBACK on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_LBUTTONDOWN:
        log_line("button L down");
        return 0;
    case WM_LBUTTONUP:
        log_line("button L up");
        return 0;
    case WM_MBUTTONDOWN:
        log_line("button M down");
        return 0;
    case WM_MBUTTONUP:
        log_line("button M up");
        return 0;
    case WM_RBUTTONDOWN:
        log_line("button R down");
        return 0;
    case WM_RBUTTONUP:
        log_line("button R up");
        return 0;
    case WM_XBUTTONDOWN:
        log_line("button %s down", x_button(wparam));
        // X-button messages are answered with TRUE, where the other button messages return 0.
        return TRUE;
    case WM_XBUTTONUP:
        log_line("button %s up", x_button(wparam));
        return TRUE;
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        log_line("wheel %s %d ctrl %d alt %d", message == WM_MOUSEWHEEL ? "V" : "H",
                 GET_WHEEL_DELTA_WPARAM(wparam), held(VK_CONTROL), held(VK_MENU));
        return 0;
    case WM_KEYDOWN:
    // System keys, pressed with Alt or F10, are logged like plain keys, so an injected Alt or an
    // Alt combination shows up as well.
    case WM_SYSKEYDOWN:
        log_line("key %u down", static_cast<unsigned>(wparam));
        return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        log_line("key %u up", static_cast<unsigned>(wparam));
        return 0;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    default:
        return ::DefWindowProcW(window, message, wparam, lparam);
    }
}

} // namespace

int main(int argc, char** argv) {
    // Each failing setup step returns its own code, from 2 to 5, so a test can tell which step
    // went wrong.
    if (argc != 6)
        return 2;
    // Opening with "a" appends, so lines already in the file are kept.
    g_log = std::fopen(argv[1], "a");
    if (g_log == nullptr)
        return 3;
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = on_message;
    window_class.hInstance = instance;
    window_class.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = L"kinetrope_event_window";
    if (::RegisterClassW(&window_class) == 0)
        return 4;
    // A topmost popup has no frame, so its client area is exactly the given rectangle in screen
    // pixels, and no other window covers it.
    HWND window = ::CreateWindowExW(WS_EX_TOPMOST, window_class.lpszClassName, L"event window",
                                    WS_POPUP | WS_VISIBLE, std::atoi(argv[2]), std::atoi(argv[3]),
                                    std::atoi(argv[4]), std::atoi(argv[5]), nullptr, nullptr,
                                    instance, nullptr);
    if (window == nullptr)
        return 5;
    ::UpdateWindow(window);
    // "ready" is written only after the window is created and visible, so the test waits for it
    // before injecting input.
    log_line("ready");
    MSG message;
    // GetMessageW returns -1 on error and 0 on WM_QUIT; both end the loop.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}
