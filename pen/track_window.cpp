// Follows the top-level window under the pointer: its program's profile, and activation.
#include "pen/pen.h"
#include "platform/input.h"
#include "platform/process.h"

// When the top-level window under the cursor differs from the last one seen, records it in pen and
// looks up the profile for its program's lower-cased image path. It then brings the window to the
// foreground unless that profile sets no_activate.
void track_window(pen_t& pen) {
    win::POINT cursor{0, 0};
    if (!win::GetCursorPos(&cursor))
        return;
    win::HWND window = win::WindowFromPoint(cursor);
    if (window == 0)
        return;
    win::HWND root = win::GetAncestor(window, win::GA_ROOT);
    if (root == 0)
        root = window;
    // An unchanged window skips the lookup and the activation, so both run once per window change.
    if (root == pen.hwnd)
        return;
    pen.hwnd = root;
    win::DWORD process_id = 0;
    win::GetWindowThreadProcessId(root, &process_id);
    // No process, no path: the default profile.
    wchar_t path[512];
    path[0] = 0;
    if (process_id != 0) {
        win::HANDLE process =
            win::OpenProcess(win::PROCESS_QUERY_INFORMATION | win::PROCESS_VM_READ, 0, process_id);
        if (process != nullptr) {
            // A failed query leaves the path empty, which selects the default profile.
            if (win::K32GetModuleFileNameExW(process, nullptr, path, 512) == 0)
                path[0] = 0;
            win::CloseHandle(process);
            win::_wcslwr_s(path, 512);
        }
    }
    mul_pair_t mul = find_profile(pen, path);
    pen.mul_x = mul.mul_x;
    pen.mul_y = mul.mul_y;
    if (pen.no_activate == 0 && root != win::GetForegroundWindow())
        win::SetForegroundWindow(root);
}
