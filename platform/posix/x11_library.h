// The functions the X11 backend calls, from libX11, libXtst (XTest), libXrandr (RandR) and
// libXRes (X-Resource), loaded when the backend is first opened.
#pragma once

#include "platform/posix/shared_library.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <string>

#define KT_XLIB_FUNCTIONS(F)                                                                       \
    F(XCloseDisplay)                                                                               \
    F(XEventsQueued)                                                                               \
    F(XFlush)                                                                                      \
    F(XFree)                                                                                       \
    F(XGetInputFocus)                                                                              \
    F(XGetWindowProperty)                                                                          \
    F(XInitThreads)                                                                                \
    F(XInternAtom)                                                                                 \
    F(XKeysymToKeycode)                                                                            \
    F(XNextEvent)                                                                                  \
    F(XOpenDisplay)                                                                                \
    F(XQueryPointer)                                                                               \
    F(XQueryTree)                                                                                  \
    F(XRaiseWindow)                                                                                \
    F(XSendEvent)                                                                                  \
    F(XSetErrorHandler)                                                                            \
    F(XSetIOErrorHandler)                                                                          \
    F(XSetInputFocus)                                                                              \
    F(XSync)                                                                                       \
    F(XTranslateCoordinates)                                                                       \
    F(XWarpPointer)

#define KT_XTEST_FUNCTIONS(F)                                                                      \
    F(XTestFakeButtonEvent)                                                                        \
    F(XTestFakeKeyEvent)                                                                           \
    F(XTestFakeMotionEvent)                                                                        \
    F(XTestFakeRelativeMotionEvent)                                                                \
    F(XTestQueryExtension)

#define KT_XRANDR_FUNCTIONS(F)                                                                     \
    F(XRRFreeMonitors)                                                                             \
    F(XRRGetMonitors)                                                                              \
    F(XRRQueryExtension)                                                                           \
    F(XRRQueryVersion)                                                                             \
    F(XRRSelectInput)                                                                              \
    F(XRRUpdateConfiguration)

#define KT_XRES_FUNCTIONS(F)                                                                       \
    F(XResClientIdsDestroy)                                                                        \
    F(XResGetClientPid)                                                                            \
    F(XResQueryClientIds)                                                                          \
    F(XResQueryExtension)                                                                          \
    F(XResQueryVersion)

namespace win {

struct x11_functions {
    KT_XLIB_FUNCTIONS(KT_FUNCTION_MEMBER)
    KT_XTEST_FUNCTIONS(KT_FUNCTION_MEMBER)
    KT_XRANDR_FUNCTIONS(KT_FUNCTION_MEMBER)
    KT_XRES_FUNCTIONS(KT_FUNCTION_MEMBER)
};

// Null, with the reason, when one of the four libraries or one of its functions is missing.
const x11_functions* x11_library(std::string* why_not);

} // namespace win
