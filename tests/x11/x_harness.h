// The X11 test harness: a private Xvfb for the whole run, an optional openbox, and a display
// connection of the test's own that watches what reaches the server.
#pragma once

// GoogleTest comes first: Xlib's None macro would break its headers.
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <vector>

// Xlib after everything else.
#include <X11/Xlib.h>

// Waits up to 20 seconds for the condition; the bound only stops a broken run from hanging.
bool eventually(const std::function<bool()>& condition);

// Runs a command line and gives its standard output.
std::string run_command(const std::string& command);

struct pointer_location {
    int x;
    int y;
};
// Where the server's pointer is, as xdotool sees it (root coordinates).
pointer_location pointer_now();
void move_pointer(int x, int y);

// A process started from argv that is killed and reaped at the end of its scope.
class child_process {
  public:
    explicit child_process(const std::vector<std::string>& argv);
    ~child_process();
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
};

// openbox on the harness display while in scope.
class window_manager {
  public:
    window_manager();
    ~window_manager();
    bool running() const { return running_; }

  private:
    child_process process_;
    bool running_ = false;
};

// The test's own connection to the display.
class observer {
  public:
    observer();
    ~observer();
    observer(const observer&) = delete;
    observer& operator=(const observer&) = delete;

    Display* display() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }

    // A window of this connection that logs buttons and keys, mapped and focused.
    Window open_window(int x, int y, int width, int height);
    // The window's events, oldest first, up to and including the first of the type whose
    // button or keycode is detail; every event that arrived when that one never comes.
    std::vector<XEvent> events_until(Window window, int type, unsigned detail);
    // A window anywhere in the tree whose WM_NAME is the name; None when there is none.
    Window find_named(const std::string& name);
    // Whether a window manager manages the window (it carries WM_STATE).
    bool managed(Window window);
    // The window's top-left corner in root coordinates.
    pointer_location origin(Window window);
    Window active_window();
    Window input_focus();

  private:
    Display* display_;
};

// True when the events hold a press of the button.
bool has_button_press(const std::vector<XEvent>& events, unsigned button);
