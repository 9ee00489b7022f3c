// Alert windows: a small modal message the program draws itself, for when the graphics device
// cannot be made, restored or trusted, so that nothing of the device, the UI or the text files is
// needed. Each offers a link to a web page with more about the problem.
//
//   AlertShow   the message with OK
//   AlertAsk    the message and a question with Yes and No
//
// Both run their window until it is answered or closed, on the thread that owns the game window;
// a quit request (OsWindowPostQuit, which the event system's quit posts) closes it.
// Without a display (headless runs) the message is logged (Error) and the alert returns as if
// closed at once.
#pragma once

#include "Base/Os/Types.h"

void AlertShow(const char* message, u32 urlId);
// True only when Yes was chosen; closing the window answers false.
bool AlertAsk(const char* message, const char* question, u32 urlId);
