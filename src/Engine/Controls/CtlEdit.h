// The edit control: single- and multi-line text entry with typing, selection, the clipboard,
// input-method compositions, a coded hint and the on-screen keyboard.
//
//   CtlEditProc                 the class (base CtlDefProc); style CTL_EDIT_STYLE_MULTILINE makes it
//                               the multi-line edit with wrapped lines and a scroll bar
//   CTL_EDIT_STYLE_*, CTL_EDIT_MSG_*, CTL_EDIT_NOTIFY_*
//   CtlEditFilterChar           the character filter of an edit's styles
//   Senders                     CtlEditGetText, CtlEditGetTextLength, CtlEditSetText,
//                               CtlEditSetSelection, CtlEditSetMaxChars (89),
//                               CtlEditEnableOnScreenKeyboard
//
// Keys go on to the base after the edit's own handling, also after a notification of Enter,
// Escape or Tab: a parent that destroys the edit there ends its handling (nothing is read of the
// freed edit). Compositions and candidate lists come from the input-method layer and are clamped
// to the text. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Controls/Ctl.h"

constexpr u32 CTL_EDIT_STYLE_ALPHA = 0x2000;
constexpr u32 CTL_EDIT_STYLE_LOWER = 0x4000;
constexpr u32 CTL_EDIT_STYLE_UPPER = 0x8000;
constexpr u32 CTL_EDIT_STYLE_NO_PASTE = 0x10000;
constexpr u32 CTL_EDIT_STYLE_ENABLE_IME = 0x20000;
constexpr u32 CTL_EDIT_STYLE_NO_SCROLLBAR = 0x40000;
constexpr u32 CTL_EDIT_STYLE_MULTILINE = 0x80000;
constexpr u32 CTL_EDIT_STYLE_MULTIWORD = 0x100000;
constexpr u32 CTL_EDIT_STYLE_NO_NEWLINE = 0x200000;
constexpr u32 CTL_EDIT_STYLE_NO_WHITESPACE = 0x400000;
constexpr u32 CTL_EDIT_STYLE_NUMERIC = 0x800000;
constexpr u32 CTL_EDIT_STYLE_PASSWORD = 0x1000000;
constexpr u32 CTL_EDIT_STYLE_KEEP_SELECTION = 0x2000000;

constexpr u32 CTL_EDIT_MSG_GET_READ_ONLY = 85;     // p2 u32*
constexpr u32 CTL_EDIT_MSG_GET_TEXT = 86;          // p1 buffer size in characters, p2 buffer
constexpr u32 CTL_EDIT_MSG_GET_TEXT_LENGTH = 87;   // p2 u32*
constexpr u32 CTL_EDIT_MSG_SET_ATTRIBUTES = 88;    // p1 const CtlEditAttributes*
constexpr u32 CTL_EDIT_MSG_SET_MAX_CHARS = 89;     // p1 count with the terminator, at least 1
constexpr u32 CTL_EDIT_MSG_SET_READ_ONLY = 90;     // p1 value
constexpr u32 CTL_EDIT_MSG_SET_HINT = 91;          // p1 coded string, or null or empty to clear
constexpr u32 CTL_EDIT_MSG_SET_SELECTION = 92;     // p1 const CtlEditSelection*
constexpr u32 CTL_EDIT_MSG_SET_TEXT = 93;          // p1 string
constexpr u32 CTL_EDIT_MSG_DRAW_TEXT = 94;         // sent to itself: p1 FrameMsgText
constexpr u32 CTL_EDIT_MSG_GET_CAPS_WARNING = 95;  // sent to itself: p2 CtlEditCapsWarning*, zeroed
constexpr u32 CTL_EDIT_MSG_GET_CHILD_PROCS = 96;   // sent to itself: p2 CtlEditChildProcs*, defaults first

constexpr u32 CTL_EDIT_NOTIFY_CHANGE = 7;         // p1 1 while a composition runs, else 0
constexpr u32 CTL_EDIT_NOTIFY_FOCUS_GAINED = 8;
constexpr u32 CTL_EDIT_NOTIFY_FOCUS_LOST = 9;
constexpr u32 CTL_EDIT_NOTIFY_ENTER = 10;
constexpr u32 CTL_EDIT_NOTIFY_ESCAPE = 11;
constexpr u32 CTL_EDIT_NOTIFY_TAB = 12;

// Child codes of the edit.
constexpr u32 CTL_EDIT_CHILD_SCROLL = 0;
constexpr u32 CTL_EDIT_CHILD_CANDIDATES = 1;
constexpr u32 CTL_EDIT_CHILD_READING = 2;
constexpr u32 CTL_EDIT_CHILD_CAPS_WARNING = 3;

// Content elements the edit asks for (FRAME_MSG_CONTENT_ADD; a subclass may draw them).
constexpr u32 CTL_EDIT_ELEMENT_BACKGROUND = 0;
constexpr u32 CTL_EDIT_ELEMENT_CARET = 1;
constexpr u32 CTL_EDIT_ELEMENT_RUN_FIRST = 2;      // attribute run value v: element v + 2
constexpr u32 CTL_EDIT_ELEMENT_CLAUSE_FIRST = 5;   // clause attribute a: element a + 5
constexpr u32 CTL_EDIT_ELEMENT_INDICATOR = 12;
constexpr u32 CTL_EDIT_ELEMENT_SELECTION = 13;

struct CtlEditSelection {
    u32 cursorIndex;
    u32 selectionTermIndex;
};

struct CtlEditAttributes {
    u32        count;
    const u32* values;
};

struct CtlEditCapsWarning {
    const char16_t* codedText;
    FrameProc       labelClass;
};

struct CtlEditChildProcs {
    FrameProc candidateProc;
    FrameProc readingProc;
    FrameProc scrollProc;
};

u32 CtlEditProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// The filtered character (0: refused) for an edit of the style between prev and next (0 at the
// text's ends).
char16_t CtlEditFilterChar(u32 style, char16_t c, char16_t prev, char16_t next);

void CtlEditGetText(FrameId frameId, u32 bufferChars, char16_t* buffer);  // asserts "text"
u32  CtlEditGetTextLength(FrameId frameId);
void CtlEditSetText(FrameId frameId, const char16_t* text);  // asserts "text"
void CtlEditSetSelection(FrameId frameId, u32 cursor, u32 anchor);
void CtlEditSetMaxChars(FrameId frameId, u32 count);  // 89
void CtlEditEnableOnScreenKeyboard(int enable);
