// The X11 backend: XTest injects, Xlib answers the window queries, RandR gives the monitors and
// X-Resource the process behind a window. One display connection serves every thread, so each
// call holds the backend's lock for its whole exchange with the server.
#include "platform/input.h"
#include "platform/posix/x11_library.h"
#include "platform/print.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <algorithm>
#include <atomic>
#include <bitset>
#include <iterator>
#include <mutex>

namespace win {

namespace {

// A wheel event asks for at most this many notches; anything beyond is dropped rather than
// flooding the server with millions of clicks for one absurd amount.
constexpr int64_t k_max_notches_per_event = 1000;

// Set once the connection to the server is gone; nothing may touch the display after that.
std::atomic<bool> g_display_lost{false};

// A window may vanish between two requests; the error that follows is expected and harmless.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

int note_display_lost(Display*) {
    g_display_lost.store(true, std::memory_order_release);
    wprint(std_stream::out, L"!! lost the X display\n");
    return 0;
}

// X buttons for the Windows button flags.
constexpr unsigned k_button_left = 1;
constexpr unsigned k_button_middle = 2;
constexpr unsigned k_button_right = 3;
constexpr unsigned k_button_wheel_up = 4;
constexpr unsigned k_button_wheel_down = 5;
constexpr unsigned k_button_wheel_left = 6;
constexpr unsigned k_button_wheel_right = 7;
// Extra buttons: XBUTTON1 is "back" (8), XBUTTON2 "forward" (9). An extra-button event whose
// data names neither is taken as XBUTTON1.
constexpr unsigned k_button_back = 8;
constexpr unsigned k_button_forward = 9;

struct rect_t {
    int x;
    int y;
    int width;
    int height;
};

class x11_input final : public input_backend {
  public:
    x11_input(const x11_functions& x11, Display* display, bool randr, int randr_event_base,
              bool xres)
        : x11_(x11), display_(display), screen_(DefaultScreen(display)),
          root_(RootWindow(display, screen_)), randr_(randr), randr_event_base_(randr_event_base),
          xres_(xres) {
        wm_state_ = x11_.XInternAtom(display_, "WM_STATE", False);
        net_active_window_ = x11_.XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
        net_supported_ = x11_.XInternAtom(display_, "_NET_SUPPORTED", False);
        net_supporting_wm_check_ = x11_.XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
        net_wm_pid_ = x11_.XInternAtom(display_, "_NET_WM_PID", False);
        keycodes_[0] = x11_.XKeysymToKeycode(display_, XK_Shift_L);
        keycodes_[1] = x11_.XKeysymToKeycode(display_, XK_Control_L);
        keycodes_[2] = x11_.XKeysymToKeycode(display_, XK_Alt_L);
        if (randr_) {
            x11_.XRRSelectInput(display_, root_,
                                RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask |
                                    RROutputChangeNotifyMask);
        }
        read_primary();
    }

    ~x11_input() override {
        release_held();
        std::lock_guard lock(mutex_);
        if (!g_display_lost.load(std::memory_order_acquire))
            x11_.XCloseDisplay(display_);
    }

    void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data) override {
        std::lock_guard lock(mutex_);
        if (lost())
            return;
        if ((flags & MOUSEEVENTF_MOVE) != 0) {
            if ((flags & MOUSEEVENTF_ABSOLUTE) != 0) {
                refresh_screen();
                int x = primary_.x + MulDiv(static_cast<int32_t>(dx), primary_.width, 65536);
                int y = primary_.y + MulDiv(static_cast<int32_t>(dy), primary_.height, 65536);
                x11_.XTestFakeMotionEvent(display_, screen_, clamp_x(x), clamp_y(y), CurrentTime);
            } else {
                x11_.XTestFakeRelativeMotionEvent(display_, static_cast<int32_t>(dx),
                                                  static_cast<int32_t>(dy), CurrentTime);
            }
            x11_.XFlush(display_);
        }
        button(flags, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, k_button_left);
        button(flags, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, k_button_right);
        button(flags, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, k_button_middle);
        if ((data & XBUTTON1) != 0 || (data & XBUTTON2) == 0)
            button(flags, MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, k_button_back);
        if ((data & XBUTTON2) != 0)
            button(flags, MOUSEEVENTF_XDOWN, MOUSEEVENTF_XUP, k_button_forward);
        if ((flags & MOUSEEVENTF_WHEEL) != 0)
            wheel(wheel_rest_[0], static_cast<int32_t>(data), k_button_wheel_up,
                  k_button_wheel_down);
        if ((flags & MOUSEEVENTF_HWHEEL) != 0)
            wheel(wheel_rest_[1], static_cast<int32_t>(data), k_button_wheel_right,
                  k_button_wheel_left);
    }

    void keybd_event(BYTE vk, DWORD flags) override {
        if (vk < VK_SHIFT || vk > VK_MENU)
            return;
        std::lock_guard lock(mutex_);
        KeyCode keycode = keycodes_[vk - VK_SHIFT];
        if (lost() || keycode == 0)
            return;
        bool press = (flags & KEYEVENTF_KEYUP) == 0;
        x11_.XTestFakeKeyEvent(display_, keycode, press ? True : False, CurrentTime);
        x11_.XFlush(display_);
        held_keys_[keycode] = press;
    }

    bool cursor_pos(POINT* point) override {
        std::lock_guard lock(mutex_);
        if (lost())
            return false;
        // Monitors set by hand (RandR 1.5) announce no change: they are read again with every
        // cursor read, which a move makes once.
        refresh_screen();
        read_primary();
        Window root_return = 0;
        Window child = 0;
        int root_x = 0;
        int root_y = 0;
        int window_x = 0;
        int window_y = 0;
        unsigned mask = 0;
        if (!x11_.XQueryPointer(display_, root_, &root_return, &child, &root_x, &root_y, &window_x,
                                &window_y, &mask))
            return false;
        point->x = root_x - primary_.x;
        point->y = root_y - primary_.y;
        return true;
    }

    bool set_cursor_pos(int x, int y) override {
        std::lock_guard lock(mutex_);
        if (lost())
            return false;
        refresh_screen();
        x11_.XWarpPointer(display_, None, root_, 0, 0, 0, 0, clamp_x(int64_t{x} + primary_.x),
                          clamp_y(int64_t{y} + primary_.y));
        x11_.XFlush(display_);
        return true;
    }

    // A move asks for the metrics several times: they come from the layout kept since the last
    // RandR notice, and only notices already read off the connection are looked at, so that an
    // answer costs no system call. Every cursor read reads the connection and the layout anew.
    int system_metrics(int index) override {
        std::lock_guard lock(mutex_);
        if (lost())
            return 0;
        refresh_screen(QueuedAlready);
        switch (index) {
        case SM_CXSCREEN:
            return primary_.width;
        case SM_CYSCREEN:
            return primary_.height;
        case SM_XVIRTUALSCREEN:
            return -primary_.x;
        case SM_YVIRTUALSCREEN:
            return -primary_.y;
        case SM_CXVIRTUALSCREEN:
            return DisplayWidth(display_, screen_);
        case SM_CYVIRTUALSCREEN:
            return DisplayHeight(display_, screen_);
        default:
            return 0;
        }
    }

    // The top-level child of the root under the point; the root's own background is no window.
    HWND window_from_point(POINT point) override {
        std::lock_guard lock(mutex_);
        if (lost())
            return 0;
        refresh_screen();
        int64_t x = int64_t{point.x} + primary_.x;
        int64_t y = int64_t{point.y} + primary_.y;
        if (x < 0 || y < 0 || x >= DisplayWidth(display_, screen_) ||
            y >= DisplayHeight(display_, screen_))
            return 0;
        int child_x = 0;
        int child_y = 0;
        Window child = None;
        if (!x11_.XTranslateCoordinates(display_, root_, root_, static_cast<int>(x),
                                        static_cast<int>(y), &child_x, &child_y, &child))
            return 0;
        return child;
    }

    // The client window (the one carrying WM_STATE) of the top-level window that holds the
    // window; the top-level window itself when it has no client, as override-redirect ones.
    HWND root_ancestor(HWND window) override {
        std::lock_guard lock(mutex_);
        if (lost())
            return 0;
        return managed_window(top_level(static_cast<Window>(window)));
    }

    DWORD window_process(HWND window) override {
        std::lock_guard lock(mutex_);
        if (lost())
            return 0;
        DWORD id = xres_ ? client_process(static_cast<Window>(window)) : 0;
        if (id == 0)
            id = static_cast<DWORD>(cardinal_property(window, net_wm_pid_));
        return id;
    }

    HWND foreground_window() override {
        std::lock_guard lock(mutex_);
        if (lost())
            return 0;
        if (wm_offers_activation())
            return window_property(root_, net_active_window_);
        Window focus = None;
        int revert = 0;
        x11_.XGetInputFocus(display_, &focus, &revert);
        if (focus == None || focus == PointerRoot || focus == root_)
            return 0;
        return managed_window(top_level(focus));
    }

    bool set_foreground_window(HWND hwnd) override {
        std::lock_guard lock(mutex_);
        if (lost())
            return false;
        auto window = static_cast<Window>(hwnd);
        if (wm_offers_activation()) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = net_active_window_;
            event.xclient.format = 32;
            // Source indication 2: a request on the user's behalf, which window managers honour
            // without focus-stealing prevention.
            event.xclient.data.l[0] = 2;
            event.xclient.data.l[1] = CurrentTime;
            x11_.XSendEvent(display_, root_, False,
                            SubstructureRedirectMask | SubstructureNotifyMask, &event);
        } else {
            x11_.XRaiseWindow(display_, window);
            x11_.XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        }
        x11_.XFlush(display_);
        return true;
    }

    const char* name() const override { return "x11"; }
    void release_held() override {
        if (lost())
            return;
        std::lock_guard lock(mutex_);
        for (unsigned number = 0; number < held_buttons_.size(); ++number) {
            if (held_buttons_[number])
                x11_.XTestFakeButtonEvent(display_, number, False, CurrentTime);
        }
        for (unsigned keycode = 0; keycode < held_keys_.size(); ++keycode) {
            if (held_keys_[keycode])
                x11_.XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
        }
        held_buttons_.reset();
        held_keys_.reset();
        // A round trip, not a flush: this runs as the process ends, and requests a connection
        // sent just before it closed were seen lost (Xvfb), leaving a button held down.
        x11_.XSync(display_, False);
    }

  private:
    static bool lost() { return g_display_lost.load(std::memory_order_acquire); }

    void button(DWORD flags, DWORD down, DWORD up, unsigned number) {
        if ((flags & down) != 0)
            click(number, true);
        if ((flags & up) != 0)
            click(number, false);
    }

    void click(unsigned number, bool press) {
        x11_.XTestFakeButtonEvent(display_, number, press ? True : False, CurrentTime);
        x11_.XFlush(display_);
        held_buttons_[number] = press;
    }

    // X scrolls by whole notches: what is short of a notch waits for the next event on the axis.
    void wheel(int64_t& rest, int32_t amount, unsigned positive, unsigned negative) {
        rest += amount;
        int64_t notches = rest / WHEEL_DELTA;
        rest -= notches * WHEEL_DELTA;
        notches = std::clamp(notches, -k_max_notches_per_event, k_max_notches_per_event);
        unsigned number = notches > 0 ? positive : negative;
        for (int64_t i = notches > 0 ? notches : -notches; i > 0; --i) {
            click(number, true);
            click(number, false);
        }
    }

    int clamp_x(int64_t x) const {
        return static_cast<int>(std::clamp<int64_t>(x, 0, DisplayWidth(display_, screen_) - 1));
    }
    int clamp_y(int64_t y) const {
        return static_cast<int>(std::clamp<int64_t>(y, 0, DisplayHeight(display_, screen_) - 1));
    }

    // Takes in the RandR notices that have arrived (by default also those still unread on the
    // connection); the monitors are read again after one.
    void refresh_screen(int queued_mode = QueuedAfterReading) {
        bool changed = false;
        while (x11_.XEventsQueued(display_, queued_mode) > 0) {
            XEvent event;
            x11_.XNextEvent(display_, &event);
            if (randr_ && event.type >= randr_event_base_ &&
                event.type <= randr_event_base_ + RRNotify) {
                x11_.XRRUpdateConfiguration(&event);
                changed = true;
            }
        }
        if (changed)
            read_primary();
    }

    // The primary monitor, or the first when none is marked primary (plain Xvfb); the whole
    // root window when RandR lists none.
    void read_primary() {
        primary_ = {0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
        if (!randr_)
            return;
        int count = 0;
        XRRMonitorInfo* monitors = x11_.XRRGetMonitors(display_, root_, True, &count);
        if (monitors == nullptr)
            return;
        if (count > 0) {
            const XRRMonitorInfo* chosen = &monitors[0];
            for (int i = 0; i < count; ++i) {
                if (monitors[i].primary) {
                    chosen = &monitors[i];
                    break;
                }
            }
            if (chosen->width > 0 && chosen->height > 0)
                primary_ = {chosen->x, chosen->y, chosen->width, chosen->height};
        }
        x11_.XRRFreeMonitors(monitors);
    }

    // The ancestor of the window whose parent is the root; None for the root or a lost window.
    Window top_level(Window window) {
        if (window == root_)
            return None;
        for (;;) {
            Window root_return = None;
            Window parent = None;
            Window* children = nullptr;
            unsigned count = 0;
            if (!x11_.XQueryTree(display_, window, &root_return, &parent, &children, &count))
                return None;
            if (children != nullptr)
                x11_.XFree(children);
            if (parent == root_ || parent == None)
                return window;
            window = parent;
        }
    }

    bool has_wm_state(Window window) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        int status =
            x11_.XGetWindowProperty(display_, window, wm_state_, 0, 0, False, AnyPropertyType,
                                    &type, &format, &count, &after, &data);
        if (data != nullptr)
            x11_.XFree(data);
        return status == Success && type != None;
    }

    // The window a program owns for a top-level window: its client, or the top-level window
    // itself when it has none (override-redirect windows); 0 for no window.
    HWND managed_window(Window top) {
        if (top == None)
            return 0;
        Window client = find_client(top);
        return client != None ? client : top;
    }

    // Under a window manager the top-level window is a frame: the client is the first window
    // below it, level by level, that carries WM_STATE.
    Window find_client(Window top) {
        if (has_wm_state(top))
            return top;
        Window level[64];
        unsigned level_count = 1;
        level[0] = top;
        for (int depth = 0; depth < 8 && level_count > 0; ++depth) {
            Window next[64];
            unsigned next_count = 0;
            for (unsigned i = 0; i < level_count; ++i) {
                Window root_return = None;
                Window parent = None;
                Window* children = nullptr;
                unsigned count = 0;
                if (!x11_.XQueryTree(display_, level[i], &root_return, &parent, &children, &count))
                    continue;
                Window found = None;
                for (unsigned c = 0; c < count && found == None; ++c) {
                    if (has_wm_state(children[c]))
                        found = children[c];
                    else if (next_count < std::size(next))
                        next[next_count++] = children[c];
                }
                if (children != nullptr)
                    x11_.XFree(children);
                if (found != None)
                    return found;
            }
            std::copy(next, next + next_count, level);
            level_count = next_count;
        }
        return None;
    }

    // The process of the client that created the window, as the server knows it.
    DWORD client_process(Window window) {
        XResClientIdSpec wanted{window, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* values = nullptr;
        if (x11_.XResQueryClientIds(display_, 1, &wanted, &count, &values) != Success)
            return 0;
        DWORD id = 0;
        for (long i = 0; i < count && id == 0; ++i) {
            pid_t pid = x11_.XResGetClientPid(&values[i]);
            if (pid > 0)
                id = static_cast<DWORD>(pid);
        }
        x11_.XResClientIdsDestroy(count, values);
        return id;
    }

    // The first 32-bit item of a property of the given type; 0 when absent.
    unsigned long first_item(Window window, Atom property, Atom wanted_type) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        int status = x11_.XGetWindowProperty(display_, window, property, 0, 1, False, wanted_type,
                                             &type, &format, &count, &after, &data);
        unsigned long value = 0;
        if (status == Success && type == wanted_type && format == 32 && count > 0)
            value = reinterpret_cast<unsigned long*>(data)[0];
        if (data != nullptr)
            x11_.XFree(data);
        return value;
    }

    unsigned long cardinal_property(Window window, Atom property) {
        return first_item(window, property, XA_CARDINAL);
    }
    Window window_property(Window window, Atom property) {
        return first_item(window, property, XA_WINDOW);
    }

    // A running EWMH window manager that lists _NET_ACTIVE_WINDOW among what it supports.
    bool wm_offers_activation() {
        Window check = window_property(root_, net_supporting_wm_check_);
        if (check == None || window_property(check, net_supporting_wm_check_) != check)
            return false;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        int status = x11_.XGetWindowProperty(display_, root_, net_supported_, 0, 4096, False,
                                             XA_ATOM, &type, &format, &count, &after, &data);
        bool offered = false;
        if (status == Success && type == XA_ATOM && format == 32) {
            auto* atoms = reinterpret_cast<Atom*>(data);
            offered = std::find(atoms, atoms + count, net_active_window_) != atoms + count;
        }
        if (data != nullptr)
            x11_.XFree(data);
        return offered;
    }

    std::mutex mutex_;
    const x11_functions& x11_;
    Display* display_;
    int screen_;
    Window root_;
    bool randr_;
    int randr_event_base_;
    bool xres_;
    rect_t primary_{};
    Atom wm_state_;
    Atom net_active_window_;
    Atom net_supported_;
    Atom net_supporting_wm_check_;
    Atom net_wm_pid_;
    KeyCode keycodes_[3];
    // Travel short of a notch, vertical and horizontal.
    int64_t wheel_rest_[2] = {0, 0};
    std::bitset<256> held_buttons_;
    std::bitset<256> held_keys_;
};

} // namespace

std::unique_ptr<input_backend> open_x11_input(std::string* why_not) {
    const x11_functions* loaded = x11_library(why_not);
    if (loaded == nullptr)
        return nullptr;
    const x11_functions& x11 = *loaded;
    static std::once_flag threads_once;
    std::call_once(threads_once, [&x11] {
        x11.XInitThreads();
        x11.XSetErrorHandler(ignore_x_error);
        x11.XSetIOErrorHandler(note_display_lost);
    });
    Display* display = x11.XOpenDisplay(nullptr);
    if (display == nullptr) {
        *why_not = "cannot open the X display";
        return nullptr;
    }
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!x11.XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        x11.XCloseDisplay(display);
        *why_not = "the X display has no XTEST extension";
        return nullptr;
    }
    int randr_event_base = 0;
    bool randr = x11.XRRQueryExtension(display, &randr_event_base, &error_base) &&
                 x11.XRRQueryVersion(display, &major, &minor) &&
                 (major > 1 || (major == 1 && minor >= 5));
    bool xres = x11.XResQueryExtension(display, &event_base, &error_base) &&
                x11.XResQueryVersion(display, &major, &minor) &&
                (major > 1 || (major == 1 && minor >= 2));
    return std::make_unique<x11_input>(x11, display, randr, randr_event_base, xres);
}

} // namespace win
