// A tiny X client for the X11 tests: one window with a name, at a given place, until killed.
// Usage: x11_test_client NAME X Y WIDTH HEIGHT
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s NAME X Y WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return 1;
    int x = std::atoi(argv[2]);
    int y = std::atoi(argv[3]);
    unsigned width = static_cast<unsigned>(std::atoi(argv[4]));
    unsigned height = static_cast<unsigned>(std::atoi(argv[5]));
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height, 0,
                                        0, WhitePixel(display, DefaultScreen(display)));
    XStoreName(display, window, argv[1]);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = static_cast<int>(width);
    hints.height = static_cast<int>(height);
    XSetWMNormalHints(display, window, &hints);
    XMapWindow(display, window);
    XFlush(display);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
    }
}
