/*
 * Each call opens its own display connection, checks the window's protocol list, sends one client
 * message and closes the connection again.
 */
#include "XClose.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

namespace {

// Xlib's default handler ends the process on a protocol error such as BadWindow for a window
// already gone; returning here lets the failed call report it instead.
int IgnoreErrors(Display*, XErrorEvent*) {
    return 0;
}

// The window lists WM_DELETE_WINDOW among its WM_PROTOCOLS.
bool TakesDelete(Display* display, Window window, Atom deleteWindow) {
    Atom* protocols = nullptr;
    int   count     = 0;
    if (!XGetWMProtocols(display, window, &protocols, &count))
        return false;
    bool found = false;
    for (int i = 0; i < count; ++i)
        found = found || protocols[i] == deleteWindow;
    XFree(protocols);
    return found;
}

}  // namespace

bool XRequestWindowClose(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // The handler is process-wide, so the previous one is put back before returning.
    XErrorHandler previous = XSetErrorHandler(IgnoreErrors);
    const Atom protocols    = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    bool sent = false;
    if (TakesDelete(display, window, deleteWindow)) {
        XEvent event;
        std::memset(&event, 0, sizeof(event));
        event.xclient.type         = ClientMessage;
        event.xclient.window       = window;
        event.xclient.message_type = protocols;
        event.xclient.format       = 32;
        event.xclient.data.l[0]    = (long)deleteWindow;
        event.xclient.data.l[1]    = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window.
        sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
        // Waits until the server has handled the send, so that an error from it arrives while
        // IgnoreErrors is still installed.
        XSync(display, False);
    }
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return sent;
}
