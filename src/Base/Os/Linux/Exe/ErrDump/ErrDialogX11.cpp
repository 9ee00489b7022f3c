// The crashed program's windows that would cover the crash dialog: on X11 its full-screen,
// always-on-top or screen-covering top-level windows are hidden (unmapped) by the dialog's process before the dialog
// shows, as the crashed process itself can no longer call its window system.
#include "Base/Os/Linux/Exe/ErrDump/ErrPrivate.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>

namespace {

int IgnoreXError(Display*, XErrorEvent*) {
    return 0;  // a window that went away meanwhile
}

// The property's 32-bit items (CARDINAL or ATOM), at most max; the count read.
unsigned long ReadLongs(Display* display, Window window, Atom property, Atom type, unsigned long* out,
                        unsigned long max) {
    Atom          actualType = 0;
    int           format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, (long)max, False, type, &actualType, &format, &count, &after,
                           &data) != Success ||
        !data || format != 32 || actualType != type) {
        if (data)
            XFree(data);
        return 0;
    }
    const unsigned long* items = (const unsigned long*)data;
    unsigned long taken = count < max ? count : max;
    for (unsigned long i = 0; i < taken; ++i)
        out[i] = items[i];
    XFree(data);
    return taken;
}

bool CoversTheScreen(Display* display, Window window, pid_t pid, Atom wmPid, Atom wmState, Atom fullscreen,
                     Atom above) {
    unsigned long owner = 0;
    if (ReadLongs(display, window, wmPid, XA_CARDINAL, &owner, 1) != 1 || (pid_t)owner != pid)
        return false;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    unsigned long states[32];
    const unsigned long count = ReadLongs(display, window, wmState, XA_ATOM, states, 32);
    for (unsigned long i = 0; i < count; ++i)
        if (states[i] == fullscreen || states[i] == above)
            return true;
    // A borderless window over the whole screen (the game's default) covers it as well.
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child);
    const Screen* screen = attributes.screen;
    return x <= 0 && y <= 0 && x + attributes.width >= WidthOfScreen(screen) &&
           y + attributes.height >= HeightOfScreen(screen);
}

}  // namespace

void ErrHideCrashedWindows(pid_t pid) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name || pid <= 0)
        return;
    Display* display = XOpenDisplay(name);
    if (!display)
        return;
    XErrorHandler previous = XSetErrorHandler(IgnoreXError);
    const Atom wmPid      = XInternAtom(display, "_NET_WM_PID", False);
    const Atom wmState    = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    const Atom above      = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            // A window manager puts the client's window inside a frame: one level down too.
            Window top = children[i], subRoot = 0, subParent = 0, *inner = nullptr;
            unsigned int innerCount = 0;
            if (CoversTheScreen(display, top, pid, wmPid, wmState, fullscreen, above)) {
                XUnmapWindow(display, top);
                continue;
            }
            if (!XQueryTree(display, top, &subRoot, &subParent, &inner, &innerCount))
                continue;
            for (unsigned int j = 0; j < innerCount; ++j)
                if (CoversTheScreen(display, inner[j], pid, wmPid, wmState, fullscreen, above))
                    XUnmapWindow(display, inner[j]);
            if (inner)
                XFree(inner);
        }
        if (children)
            XFree(children);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
}
