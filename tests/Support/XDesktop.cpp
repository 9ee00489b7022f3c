/*
 * Exchanges with X clients the messages that normally pass between them and a window manager. The
 * close request uses a short-lived connection: it looks up the window's protocol list, then sends
 * one event. The watch holds its connection from construction to destruction, and minimise
 * requests queue there until Requested reads them, so it must exist before the window is
 * minimised.
 */
#include "Support/XDesktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Xlib's default handler ends the process on an error such as a window that no longer exists.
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
    // The handler is shared by the whole process, so the previous one is put back below.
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
        sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
        // Waits for the server's answer, so an error from the send arrives while IgnoreErrors is
        // still installed.
        XSync(display, False);
    }
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return sent;
}

XIconifyWatch::XIconifyWatch() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    // Makes sure the server has the selection before the constructor returns.
    XSync(display, False);
    m_display = display;
}

XIconifyWatch::~XIconifyWatch() {
    if (m_display)
        XCloseDisplay((Display*)m_display);
}

bool XIconifyWatch::Requested(unsigned long window, int waitMs) {
    Display* display = (Display*)m_display;
    if (!display)
        return false;
    const Atom changeState = XInternAtom(display, "WM_CHANGE_STATE", False);
    const auto deadline    = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    // The queue is read at least once, even with a waitMs of 0.
    do {
        while (XPending(display)) {
            XEvent event;
            // Events that do not match are dropped, including requests for other windows, so a
            // later call cannot find them.
            XNextEvent(display, &event);
            if (event.type == ClientMessage && event.xclient.message_type == changeState &&
                event.xclient.window == window && event.xclient.data.l[0] == IconicState)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}
