// A window over the whole X screen that prints the pointer button events it receives, one line
// each, so a test can see what reached the desktop from outside the program:
//   ready
//   press <button> <state> <root x> <root y>
//   release <button> <state> <root x> <root y>
//   motion <state> <root x> <root y>        (only while a button is held)
// <state> is the modifier and button mask in hexadecimal, as X reports it before the event.
#include <X11/Xlib.h>
#include <cstdio>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "cannot open display\n");
        return 1;
    }
    int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    attributes.event_mask =
        ButtonPressMask | ButtonReleaseMask | ButtonMotionMask | StructureNotifyMask;
    Window window = XCreateWindow(display, RootWindow(display, screen), 0, 0,
                                  static_cast<unsigned>(DisplayWidth(display, screen)),
                                  static_cast<unsigned>(DisplayHeight(display, screen)), 0,
                                  CopyFromParent, InputOutput, CopyFromParent,
                                  CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XMapRaised(display, window);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
        case MapNotify:
            std::printf("ready\n");
            break;
        case ButtonPress:
        case ButtonRelease:
            std::printf("%s %u 0x%x %d %d\n", event.type == ButtonPress ? "press" : "release",
                        event.xbutton.button, event.xbutton.state, event.xbutton.x_root,
                        event.xbutton.y_root);
            break;
        case MotionNotify:
            std::printf("motion 0x%x %d %d\n", event.xmotion.state, event.xmotion.x_root,
                        event.xmotion.y_root);
            break;
        default:
            break;
        }
    }
}
