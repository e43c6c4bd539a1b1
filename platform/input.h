// Input injection and window queries as user32 offers them. Every call goes to one input
// backend, chosen once at start:
//   uinput    a virtual device of the kernel, for Wayland desktops (posix/input_uinput.h);
//   x11       XTest injection and Xlib window queries on $DISPLAY;
//   recorder  a virtual screen and cursor that records what is injected (tests);
//   none      input goes nowhere, queries find nothing.
// KINETROPE_INPUT=uinput|x11|recorder|none overrides the choice; by default a Wayland session
// with a writable /dev/uinput gets uinput, else X11 is used when $DISPLAY opens and has XTEST,
// else none. One start-up line names the backend and why.
//
// Coordinates are Windows screen coordinates: the primary monitor's top-left pixel is (0, 0);
// the virtual screen (every monitor together) may start left of or above it. Absolute mouse
// coordinates count 65536 units across the primary monitor's width and height.
//
// On X11 the virtual screen is the root window and the primary monitor is the RandR monitor
// marked primary, else the first one; the layout is read again with every cursor read and
// after every RandR change notice. Absolute units become root pixels rounded to nearest, so a
// position sent in units lands on the pixel it was computed from. Buttons: left 1, middle 2,
// right 3; the extra-button flags press 8 ("back") for XBUTTON1 and 9 ("forward") for XBUTTON2,
// and 8 when the event data names neither. The wheel turns whole notches (4 up, 5 down, 6 left,
// 7 right): each axis keeps what is short of 120 for its next event, and one event turns at
// most 1000 notches. Virtual keys 16, 17 and 18 are Shift_L, Control_L and Alt_L; other keys
// are not injected. The window under a point is the top-level window there (its client window
// under a window manager); the root background is no window. Buttons and keys the program
// still holds are released when it exits.
//
// The recorder selected by KINETROPE_INPUT=recorder writes each injected call as one line to
// the file named by KINETROPE_RECORD (appended; one write per line). Its screen is a single
// 1920x1080 primary monitor, the cursor starts at (0, 0), and no window lies under it. Lines,
// numbers in decimal unless shown as 0x (hexadecimal):
//   mouse_event 0x<flags> <dx> <dy> <data>     dx, dy and data as signed 32-bit values
//   keybd_event <vk> 0x<flags>
//   SetCursorPos <x> <y>
//   SetForegroundWindow <hwnd>
#pragma once

#include "platform/win_types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace win {

using UINT = uint32_t;
using BYTE = uint8_t;
using ULONG_PTR = uintptr_t;

struct POINT {
    int32_t x;
    int32_t y;
};

struct RECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

constexpr DWORD MOUSEEVENTF_MOVE = 0x0001;
constexpr DWORD MOUSEEVENTF_LEFTDOWN = 0x0002;
constexpr DWORD MOUSEEVENTF_LEFTUP = 0x0004;
constexpr DWORD MOUSEEVENTF_RIGHTDOWN = 0x0008;
constexpr DWORD MOUSEEVENTF_RIGHTUP = 0x0010;
constexpr DWORD MOUSEEVENTF_MIDDLEDOWN = 0x0020;
constexpr DWORD MOUSEEVENTF_MIDDLEUP = 0x0040;
constexpr DWORD MOUSEEVENTF_XDOWN = 0x0080;
constexpr DWORD MOUSEEVENTF_XUP = 0x0100;
constexpr DWORD MOUSEEVENTF_WHEEL = 0x0800;
constexpr DWORD MOUSEEVENTF_HWHEEL = 0x1000;
constexpr DWORD MOUSEEVENTF_ABSOLUTE = 0x8000;

// Event data of the extra-button flags.
constexpr DWORD XBUTTON1 = 0x0001;
constexpr DWORD XBUTTON2 = 0x0002;
// One wheel notch.
constexpr int32_t WHEEL_DELTA = 120;

constexpr DWORD KEYEVENTF_KEYUP = 0x0002;

constexpr BYTE VK_SHIFT = 16;
constexpr BYTE VK_CONTROL = 17;
constexpr BYTE VK_MENU = 18;

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_XVIRTUALSCREEN = 76;
constexpr int SM_YVIRTUALSCREEN = 77;
constexpr int SM_CXVIRTUALSCREEN = 78;
constexpr int SM_CYVIRTUALSCREEN = 79;

constexpr UINT GA_ROOT = 2;

void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extra_info);
void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extra_info);
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
int GetSystemMetrics(int index);
// The window at a screen point; 0 when none is there.
HWND WindowFromPoint(POINT point);
// GA_ROOT: the top-level window that holds the window; 0 for no window or another flag.
HWND GetAncestor(HWND window, UINT flags);
// Stores the id of the process that created the window, 0 when unknown. There are no thread
// ids here: the process id stands in for one and is returned as well.
DWORD GetWindowThreadProcessId(HWND window, DWORD* process_id);
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND window);
// a * b / c in 64 bits, rounded to nearest with halves away from zero; -1 when c is 0 or the
// result does not fit in a signed 32-bit value other than its lowest.
int MulDiv(int a, int b, int c);

// Chooses the backend (once; later calls do nothing). The "none" backend says so on standard
// output with one "!! " line.
void input_backend_init();
// Releases the buttons and keys the program still holds down. Runs at process exit as well.
void release_held_input();
// The name of the backend in use (choosing it first when none is chosen yet).
const char* input_backend_name();

class input_backend {
  public:
    virtual ~input_backend() = default;
    virtual void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data) = 0;
    virtual void keybd_event(BYTE vk, DWORD flags) = 0;
    virtual bool cursor_pos(POINT* point) = 0;
    virtual bool set_cursor_pos(int x, int y) = 0;
    virtual int system_metrics(int index) = 0;
    virtual HWND window_from_point(POINT point) = 0;
    virtual HWND root_ancestor(HWND window) = 0;
    // The process that created the window; 0 when unknown.
    virtual DWORD window_process(HWND window) = 0;
    virtual HWND foreground_window() = 0;
    virtual bool set_foreground_window(HWND window) = 0;
    virtual void release_held() = 0;
    // What the backend is, as the page's status names it: "x11", "uinput", "recorder", "none".
    virtual const char* name() const = 0;
};

// Screen layout of a recorder, in Windows screen coordinates.
struct screen_metrics_t {
    int32_t primary_width = 1920;
    int32_t primary_height = 1080;
    RECT virtual_screen{0, 0, 1920, 1080};
};

// A window the recorder knows: the point lookup returns the first window whose rectangle holds
// the point (right and bottom excluded).
struct recorded_window_t {
    HWND hwnd;
    HWND root;
    DWORD process_id;
    RECT rect;
};

class input_recorder final : public input_backend {
  public:
    // Lines go to the file at path when one is given, and are kept for take_calls() when
    // keep_lines is set.
    explicit input_recorder(const screen_metrics_t& metrics, bool keep_lines = true,
                            const std::string& path = "");
    ~input_recorder() override;

    void add_window(const recorded_window_t& window);
    void clear_windows();
    void place_cursor(POINT point);
    // While set, cursor reads fail (and report no position).
    void fail_cursor_reads(bool fail);
    void set_foreground(HWND window);
    // The lines recorded since the last take, oldest first.
    std::vector<std::string> take_calls();
    // Injected calls and foreground requests so far, whether kept or not.
    uint64_t call_count();

    void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data) override;
    void keybd_event(BYTE vk, DWORD flags) override;
    bool cursor_pos(POINT* point) override;
    bool set_cursor_pos(int x, int y) override;
    int system_metrics(int index) override;
    HWND window_from_point(POINT point) override;
    HWND root_ancestor(HWND window) override;
    DWORD window_process(HWND window) override;
    HWND foreground_window() override;
    bool set_foreground_window(HWND window) override;
    void release_held() override;
    const char* name() const override { return "recorder"; }

  private:
    struct state;
    std::unique_ptr<state> state_;
};

// Test hooks: make a recorder or a given backend the backend, or open an X11 backend on
// $DISPLAY. The previous backend is destroyed, so no other thread may be using it.
input_recorder& install_input_recorder(const screen_metrics_t& metrics, bool keep_lines = true);
void install_input_backend(std::unique_ptr<input_backend> backend);
// False, with the reason, when the display cannot be opened or lacks XTEST.
bool install_x11_input(std::string* why_not);

// The backends themselves. open_x11_input gives null, with the reason, when it cannot be had.
std::unique_ptr<input_backend> open_x11_input(std::string* why_not);
std::unique_ptr<input_backend> make_none_input();

} // namespace win
