// The clipboard: wide text to and from other programs.
//
//   OsClipboardGetText   the clipboard's text, cut to a number of characters
//   OsClipboardSetText   replaces the clipboard's contents with a text
//
// The clipboard belongs to the desktop session of the game window (SDL video): without the
// window's video system the text is empty or nothing happens. Text crosses to other programs
// as UTF-8; a character outside the basic plane travels as its four-byte sequence. On X11 the
// text is handed to another program while the game window pumps its events.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

// Fills the empty array with at most maxChars - 1 characters of the clipboard's text and
// always a terminating zero (count 1 for an empty, non-text or unreachable clipboard). Asserts
// "maxChars", "text" and "!text->Count()". Cost: on X11 a round trip to the clipboard's owner.
void OsClipboardGetText(u32 maxChars, TArray<char16_t>* text);
void OsClipboardSetText(const char16_t* text);  // asserts "text"
