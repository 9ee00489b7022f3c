// What a desktop does when its close button is pressed, for tests that run the program on a
// private X server (Support/XServer.h): the WM_DELETE_WINDOW message of the window protocols.
#pragma once

// Sends WM_PROTOCOLS / WM_DELETE_WINDOW to the window on the display named by DISPLAY. False when
// the display cannot be opened or the window does not take the protocol.
bool XRequestWindowClose(unsigned long window);
