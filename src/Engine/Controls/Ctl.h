// The control framework: what every control of the engine shares.
//
//   CTL_STYLE_TAB_STOP     the control takes the focus on a left click and is a stop of Tab
//   CtlDefProc             base class of the controls: focus on click, Tab navigation
//   CtlDefDlgProc          the dialog class: places the focus, enables its controls with it
//   Focus walk             CtlDefFocusNext, CtlDefFocusFind, CtlDefTryFocus, CtlDefEnableChildren
//   Generic senders        CtlMsgSend85, CtlMsgSend89, CtlMsgSend92, CtlMsgSend93, CtlMsgSend94,
//                          CtlMsgGet85, CtlMsgGetPair85, CtlArg
//
// A control is a frame whose class chain holds a control procedure. Its own messages are
// numbered per kind from FRAME_MSG_EX (85) and travel with FrameSendMessage; its notifications
// to the parent are numbered per kind from FRAME_NOTIFY_EX (7). A sender knows only a message
// id and the shape of p1 and p2, so it serves every kind whose message of that id has that shape.
// p1 and p2 are pointer-sized: a value (CtlArg) or a pointer. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/Frame.h"

constexpr u32 CTL_STYLE_TAB_STOP = 0x1000;

// Frame keys the controls read.
constexpr u32 CTL_KEY_ESCAPE = 9;
constexpr u32 CTL_KEY_ENTER = 20;
constexpr u32 CTL_KEY_SPACE = 21;
constexpr u32 CTL_KEY_TAB = 22;
constexpr u32 CTL_KEY_PAGE_DOWN = 26;
constexpr u32 CTL_KEY_PAGE_UP = 27;
constexpr u32 CTL_KEY_DOWN = 28;
constexpr u32 CTL_KEY_LEFT = 29;
constexpr u32 CTL_KEY_RIGHT = 30;
constexpr u32 CTL_KEY_UP = 31;
constexpr u32 CTL_KEY_KEYPAD_ENTER = 105;

// A value carried in p1 or p2.
inline void* CtlArg(unsigned_ptr value) {
    return (void*)value;
}

// ---- Default procedures -----------------------------------------------------------------------------
// Base class of the controls (its own base is FrameDefProc): answers no plain background element,
// gives a left-clicked tab stop the keyboard focus and moves the focus with Tab (Shift+Tab back)
// inside the nearest dialog.
u32 CtlDefProc(const FrameMsgHdr* hdr, void* p1, void* p2);
// The dialog class (names no base): places the focus on its first tab stop when clicked,
// activated or focused, never keeps the focus itself, and enables and disables its controls.
u32 CtlDefDlgProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// ---- Focus walk ---------------------------------------------------------------------------------------
// Whether the frame took the focus; the walk stops at the first that did.
using CtlTryFocusProc = int (*)(FrameId frameId, void* param);

// Moves the focus to the next (flags bit 0 clear) or previous (bit 0 set) tab stop after frameId
// in its dialog, wrapping inside the dialog; bit 1 skips frameId's own subtree. Nothing for 0.
void CtlDefFocusNext(FrameId frameId, u32 flags, CtlTryFocusProc tryFocus, void* param);
// Depth first over one subtree, children before the frame: 1 when it reached stopFrameId or a
// frame took the focus. Asserts "frameId".
int  CtlDefFocusFind(FrameId frameId, FrameId stopFrameId, u32 firstRelation, u32 nextRelation,
                     CtlTryFocusProc tryFocus, void* param);
int  CtlDefTryFocus(FrameId frameId, void* param);  // a CTL_STYLE_TAB_STOP frame takes the focus: 1
// FrameEnable on every non-popup descendant, in creation order; popups and their subtrees stay.
void CtlDefEnableChildren(FrameId frameId, int enable);

// ---- Generic senders (each asserts "frameId") -----------------------------------------------------------
u32 CtlMsgSend85(FrameId frameId);                   // 85 (click, clear, restore ... per kind)
u32 CtlMsgSend89(FrameId frameId, void* arg);        // 89, p1 = arg
u32 CtlMsgSend92(FrameId frameId, void* arg);        // 92, p1 = arg
u32 CtlMsgSend93(FrameId frameId, void* arg);        // 93, p1 = arg, p2 = 0; no checks
u32 CtlMsgSend94(FrameId frameId, void* arg);        // 94, p1 = arg
u32 CtlMsgGet85(FrameId frameId, void* out);         // 85, p2 = out
// 85 with p2 = a record {a, b}; each copied out when its pointer is not null.
u32 CtlMsgGetPair85(FrameId frameId, void** outA, void** outB);
