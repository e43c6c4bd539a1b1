/*
 * Helpers for the X11 tests. A gtest global environment starts one Xvfb with a 1600x1200 screen,
 * or reuses the display handed down to a death-test child, and installs the X11 input backend on
 * it. Free functions poll conditions, run shell commands and read or place the pointer through
 * xdotool. child_process, window_manager and observer spawn programs, start a window manager, and
 * open a separate display connection to create windows and collect their events; eventually and
 * events_until share one 20-second patience.
 */
#include "tests/x11/x_harness.h"

#include "platform/input.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

constexpr auto k_patience = std::chrono::seconds(20);

// One Xvfb for the whole run. A death-test child runs the program again: it finds the display
// in its environment and uses that one.
class xvfb_environment : public ::testing::Environment {
  public:
    void SetUp() override {
        // Set only when an ancestor process started the server, since start_server exports it.
        if (const char* existing = std::getenv("KT_X11_HARNESS_DISPLAY")) {
            setenv("DISPLAY", existing, 1);
        } else {
            start_server();
        }
        std::string why_not;
        ASSERT_TRUE(win::install_x11_input(&why_not)) << why_not;
    }

    void TearDown() override {
        // The backend lets go of the display first: Xlib ends a program whose server vanishes.
        win::install_input_recorder({});
        // pid_ stays -1 when the display was inherited, so a child never stops its parent's
        // server.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

  private:
    void start_server() {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // -displayfd makes Xvfb pick a free display and write its number, ended by a newline, to
        // this descriptor.
        std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-noreset",     "-nolisten",
                              "tcp",  "-screen",    "0",        "1600x1200x24", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Xvfb gets only the write end, and the parent closes its copy after spawning, so the read
        // below sees end of file if Xvfb exits without reporting.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        int failed =
            posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (failed != 0) {
            close(fds[0]);
            pid_ = -1;
            FAIL() << "Xvfb cannot be started (install the xvfb package)";
        }
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char c = 0;
        // Reads one character at a time, waiting up to 30 seconds for each, until the newline, end
        // of file or an error.
        while (poll(&ready, 1, 30000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not report its display";
        std::string display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
        // Exported so a death-test child, which runs the binary again, reuses this display instead
        // of starting another.
        setenv("KT_X11_HARNESS_DISPLAY", display.c_str(), 1);
    }

    pid_t pid_ = -1;
};

[[maybe_unused]] const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new xvfb_environment);

} // namespace

// Checks condition every 20 ms and returns true as soon as it holds; it is checked at least once,
// and false comes only after a failed check past the deadline.
bool eventually(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + k_patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string run_command(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

// xdotool's shell output carries X= and Y= lines; (-1, -1) comes back when either is missing, as
// with empty output.
pointer_location pointer_now() {
    std::string text = run_command("xdotool getmouselocation --shell");
    pointer_location location{-1, -1};
    size_t x = text.find("X=");
    size_t y = text.find("Y=");
    if (x != std::string::npos && y != std::string::npos) {
        location.x = std::atoi(text.c_str() + x + 2);
        location.y = std::atoi(text.c_str() + y + 2);
    }
    return location;
}

void move_pointer(int x, int y) {
    run_command("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
}

child_process::child_process(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    // posix_spawnp takes non-const char pointers, so the arguments are copied into writable
    // strings that outlive the call.
    std::vector<std::string> copies = argv;
    for (std::string& argument : copies)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    if (posix_spawnp(&pid_, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0)
        pid_ = -1;
}

child_process::~child_process() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

// openbox announces itself before it takes over the root window: it is ready once a probe
// window of ours gets managed. A probe mapped in between is not redirected, so it is mapped
// again now and then.
window_manager::window_manager() : process_({"openbox", "--sm-disable"}) {
    if (process_.pid() <= 0)
        return;
    observer watcher;
    Display* display = watcher.display();
    Window probe = XCreateSimpleWindow(display, watcher.root(), 0, 0, 10, 10, 0, 0, 0);
    int round = 0;
    running_ = eventually([&] {
        // Every 25 polls, about every half second at 20 ms each, the probe is unmapped and mapped
        // again and XSync sends the requests.
        if (round++ % 25 == 0) {
            XUnmapWindow(display, probe);
            XMapWindow(display, probe);
            XSync(display, False);
        }
        return watcher.managed(probe);
    });
    XDestroyWindow(display, probe);
    XSync(display, False);
}

window_manager::~window_manager() = default;

observer::observer() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr)
        throw std::runtime_error("the test cannot open the display");
}

observer::~observer() {
    XCloseDisplay(display_);
}

Window observer::open_window(int x, int y, int width, int height) {
    Window window = XCreateSimpleWindow(display_, root(), x, y, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, 0,
                                        WhitePixel(display_, DefaultScreen(display_)));
    // StructureNotifyMask is what delivers the MapNotify awaited below.
    XSelectInput(display_, window,
                 ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask |
                     StructureNotifyMask);
    XStoreName(display_, window, "kt-observer");
    XMapWindow(display_, window);
    // Focus can be set only on a viewable window, hence the wait for MapNotify first.
    events_until(window, MapNotify, 0);
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
    return window;
}

// Returns every event for window up to and including the first with this type and detail, or all
// it saw on timeout; events for other windows are dropped. Detail is the button for button events,
// the keycode for key events and 0 otherwise, so MapNotify matches with 0.
std::vector<XEvent> observer::events_until(Window window, int type, unsigned detail) {
    std::vector<XEvent> seen;
    auto deadline = std::chrono::steady_clock::now() + k_patience;
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.xany.window != window)
                continue;
            seen.push_back(event);
            unsigned event_detail = type == ButtonPress || type == ButtonRelease
                                        ? event.xbutton.button
                                    : type == KeyPress || type == KeyRelease ? event.xkey.keycode
                                                                             : 0;
            if (event.type == type && event_detail == detail)
                return seen;
        }
        // Sleeps on the connection's socket for up to 100 ms instead of spinning while no event is
        // queued.
        pollfd ready{ConnectionNumber(display_), POLLIN, 0};
        poll(&ready, 1, 100);
    }
    return seen;
}

// Searches the window tree from the root, depth first, for the first window whose name equals
// name, returning None if there is none.
Window observer::find_named(const std::string& name) {
    std::vector<Window> pending{root()};
    while (!pending.empty()) {
        Window window = pending.back();
        pending.pop_back();
        char* window_name = nullptr;
        bool match = XFetchName(display_, window, &window_name) && window_name != nullptr &&
                     name == window_name;
        if (window_name != nullptr)
            XFree(window_name);
        if (match)
            return window;
        Window root_return = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, window, &root_return, &parent, &children, &count)) {
            pending.insert(pending.end(), children, children + count);
            if (children != nullptr)
                XFree(children);
        }
    }
    return None;
}

// True when window carries a WM_STATE property, which a window manager sets on the clients it
// manages; None is never managed.
bool observer::managed(Window window) {
    if (window == None)
        return false;
    Atom state = XInternAtom(display_, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, window, state, 0, 1, False, AnyPropertyType, &type, &format,
                       &count, &after, &data);
    if (data != nullptr)
        XFree(data);
    return type != None;
}

pointer_location observer::origin(Window window) {
    int x = 0;
    int y = 0;
    Window child = None;
    XTranslateCoordinates(display_, window, root(), 0, 0, &x, &y, &child);
    return {x, y};
}

Window observer::active_window() {
    Atom active = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display_, root(), active, 0, 1, False, XA_WINDOW, &type, &format, &count,
                       &after, &data);
    Window result = None;
    // Format-32 property data comes back from Xlib as an array of long.
    if (count == 1)
        result = reinterpret_cast<unsigned long*>(data)[0];
    if (data != nullptr)
        XFree(data);
    return result;
}

Window observer::input_focus() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
}

bool has_button_press(const std::vector<XEvent>& events, unsigned button) {
    for (const XEvent& event : events) {
        if (event.type == ButtonPress && event.xbutton.button == button)
            return true;
    }
    return false;
}
