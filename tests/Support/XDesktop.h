// What a desktop's window manager does and sees, for tests that run windows on a private X
// server (Support/XServer.h), which has no window manager: the close request of a window's close
// button or key, and the requests of clients to minimise (iconify) a window.
#pragma once

// Sends WM_PROTOCOLS / WM_DELETE_WINDOW to the window on the display named by DISPLAY. False when
// the display cannot be opened or the window does not take the protocol.
bool XRequestWindowClose(unsigned long window);

// Listens, on a connection of its own, for the WM_CHANGE_STATE (iconic) requests that clients
// send to the root window when they minimise a window.
class XIconifyWatch {
public:
    XIconifyWatch();  // opens the display named by DISPLAY; Ok() false when it cannot
    ~XIconifyWatch();
    XIconifyWatch(const XIconifyWatch&)            = delete;
    XIconifyWatch& operator=(const XIconifyWatch&) = delete;
    bool Ok() const { return m_display != nullptr; }
    // Whether a request to iconify that window came (waits up to waitMs for it).
    bool Requested(unsigned long window, int waitMs);

private:
    void* m_display = nullptr;
};
