// Two small text controls and the natural text order.
//
//   CtlTextBtnProc          the text button (base CtlDefProc): a clickable, hover-coloured line of
//                           coded or plain text; createParam: a coded string or null
//   CtlTextSelectableProc   the selectable text (base CtlDefProc): a line of text selected like a
//                           list item, with an optional number in front; its owner selects it
//   CtlTextNaturalCompare   text order with digit runs compared as numbers (Item9 < Item10)
//   CtlTextSelectableSortHandler   that order over two selectable texts, a frame-list predicate
//
// A decoded text counts only when it answers the control's latest request while the text still
// waits for it; an older answer is dropped. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Controls/Ctl.h"

constexpr u32 CTL_TEXTBTN_STYLE_CLICK_ON_PRESS = 0x2000;
constexpr u32 CTL_TEXTBTN_STYLE_KEEP_MODELS = 0x4000;

constexpr u32 CTL_TEXTBTN_MSG_CLICK = 85;
constexpr u32 CTL_TEXTBTN_MSG_GET_COLOR = 86;        // p1 u32* out
constexpr u32 CTL_TEXTBTN_MSG_GET_HOVER_COLOR = 87;  // p1 u32* out
constexpr u32 CTL_TEXTBTN_MSG_GET_TEXT = 88;         // p1 CtlTextBuffer*
constexpr u32 CTL_TEXTBTN_MSG_GET_TEXT_LENGTH = 89;  // p1 u32* out
constexpr u32 CTL_TEXTBTN_MSG_SET_COLOR = 90;        // p1 the colour
constexpr u32 CTL_TEXTBTN_MSG_SET_TEXT_FLAGS = 91;   // p1 the flags
constexpr u32 CTL_TEXTBTN_MSG_SET_HOVER_COLOR = 92;  // p1 the colour
constexpr u32 CTL_TEXTBTN_MSG_SET_MODEL_COLOR = 93;  // p1 the colour
constexpr u32 CTL_TEXTBTN_MSG_SET_CODED_TEXT = 94;   // p1 coded text
constexpr u32 CTL_TEXTBTN_MSG_SET_TEXT = 95;         // p1 const CtlTextSource*

constexpr u32 CTL_TEXTBTN_NOTIFY_CLICK = 7;       // p2 the double-click flag (click on press)
constexpr u32 CTL_TEXTBTN_NOTIFY_HOVER = 8;       // p1 1 the mouse came, 0 it left
constexpr u32 CTL_TEXTBTN_NOTIFY_TEXT_READY = 9;  // p1 the request code

struct CtlTextBuffer {
    char16_t* buffer;
    u32       chars;  // with the terminator
};

struct CtlTextSource {
    const char16_t* text;
    u32             maxChars;
};

u32 CtlTextBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2);

void CtlTextBtnSetTextFlags(FrameId frameId, u32 flags);
void CtlTextBtnSetCodedText(FrameId frameId, const char16_t* codedText);         // asserts "codedText"
void CtlTextBtnSetText(FrameId frameId, const char16_t* text, u32 maxChars);     // asserts "text"
void CtlTextBtnGetText(FrameId frameId, char16_t* buffer, u32 chars);            // asserts "text"

constexpr u32 CTL_TEXTSELECTABLE_STYLE_ACTIVATE_ON_RELEASE = 0x2000;
constexpr u32 CTL_TEXTSELECTABLE_STYLE_SINGLE_LINE = 0x4000;
constexpr u32 CTL_TEXTSELECTABLE_STYLE_SELECT_ON_HOVER = 0x8000;

constexpr u32 CTL_TEXTSELECTABLE_MSG_DESELECT = 85;
constexpr u32 CTL_TEXTSELECTABLE_MSG_SELECT = 86;
constexpr u32 CTL_TEXTSELECTABLE_MSG_GET_NUMBER = 87;     // p2 CtlTextNumber*
constexpr u32 CTL_TEXTSELECTABLE_MSG_IS_SELECTABLE = 88;  // p2 u32*
constexpr u32 CTL_TEXTSELECTABLE_MSG_IS_SELECTED = 89;    // p2 u32*
constexpr u32 CTL_TEXTSELECTABLE_MSG_GET_TEXT = 90;       // p2 TArray<char16_t>*
constexpr u32 CTL_TEXTSELECTABLE_MSG_SET_NUMBER = 91;     // p1 const CtlTextNumber*
constexpr u32 CTL_TEXTSELECTABLE_MSG_SET_SELECTABLE = 92; // p1 0 or 1
constexpr u32 CTL_TEXTSELECTABLE_MSG_SET_CODED_TEXT = 93; // p1 coded text or null
constexpr u32 CTL_TEXTSELECTABLE_MSG_SET_TEXT = 94;       // p1 plain text or null
constexpr u32 CTL_TEXTSELECTABLE_MSG_TEXT = 95;           // p1 FrameMsgText: draw the text
constexpr u32 CTL_TEXTSELECTABLE_MSG_NUMBER_TEXT = 96;    // p1 FrameMsgText: draw the number
constexpr u32 CTL_TEXTSELECTABLE_MSG_BACKGROUND = 97;     // p1 FrameMsgContentUpdate: draw the background

constexpr u32 CTL_TEXTSELECTABLE_NOTIFY_DESELECT = 7;
constexpr u32 CTL_TEXTSELECTABLE_NOTIFY_SELECT = 8;
constexpr u32 CTL_TEXTSELECTABLE_NOTIFY_ACTIVATE = 9;    // p1 the FrameMsgMouse
constexpr u32 CTL_TEXTSELECTABLE_NOTIFY_TEXT_READY = 10; // p1 the request code

struct CtlTextNumber {
    i32   number;  // -1 for none
    float numberWidth;
};

u32 CtlTextSelectableProc(const FrameMsgHdr* hdr, void* p1, void* p2);

void CtlTextSelectableGetText(FrameId frameId, TArray<char16_t>* out);  // asserts "unencodedText"
void CtlTextSelectableSetNumber(FrameId frameId, i32 number, float width);
u32  CtlTextSelectableIsSelectable(FrameId frameId);
u32  CtlTextSelectableIsSelected(FrameId frameId);
// 1 when A's text sorts after B's by CtlTextNaturalCompare.
int  CtlTextSelectableSortHandler(FrameId frameIdA, FrameId frameIdB);
// -1, 0 or 1. Digit runs compare as numbers read as StrToUnsigned reads them with base 0 (a
// leading 0 is octal, 0x hexadecimal); other code units compare as unsigned 16-bit values.
// Asserts "str1" and "str2".
int  CtlTextNaturalCompare(const char16_t* str1, const char16_t* str2);
