// The button: push button, check box and radio button, with an optional image from a frame image
// list and an optional coded or plain label with a mnemonic.
//
//   CtlBtnProc            the class (base CtlDefProc); createParam: a coded label or null
//   CTLBTN_STYLE_*        hotkeys, kinds, click on press, minimum widths
//   CTLBTN_MSG_*          85 click .. 95 metrics query; CtlBtnMetrics
//   CTLBTN_NOTIFY_*       7 clicked, 8 became checked, 9 became unchecked
//   Senders               CtlBtnSetChecked, CtlBtnGetChecked, CtlBtnGetPushed, CtlBtnSetImage,
//                         CtlBtnSetText, CtlBtnSetLiteral (and CtlMsgSend85 / CtlMsgSend89)
//
// A click (mouse, the button's hotkeys, message 85) does nothing on a disabled button. Only the
// button's own hotkeys (the style's keys and the mnemonic) click it: other keys reaching a
// focused button go on to its base, so Tab moves on without a click. A parent may destroy the
// button from any notification. Game thread only.
#pragma once

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameImageList.h"

constexpr u32 CTLBTN_STYLE_ESCAPE = 0x2000;       // hotkey Escape (flag 1)
constexpr u32 CTLBTN_STYLE_DEFAULT = 0x4000;      // hotkeys Enter, keypad Enter (flag 1) and Space
constexpr u32 CTLBTN_STYLE_CHECKBOX = 0x10000;    // a click toggles the checked state
constexpr u32 CTLBTN_STYLE_CLICK_ON_PRESS = 0x20000;
constexpr u32 CTLBTN_STYLE_PUSH_LOOK = 0x40000;   // with CHECKBOX or RADIO: no mark layout
constexpr u32 CTLBTN_STYLE_RADIO = 0x80000;
constexpr u32 CTLBTN_STYLE_GROUP = 0x100000;      // first radio button of a group
constexpr u32 CTLBTN_STYLE_WIDTH_3 = 0x200000;    // minimum width 3 times the height
constexpr u32 CTLBTN_STYLE_WIDTH_4_5 = 0x400000;  // 4.5 times
constexpr u32 CTLBTN_STYLE_WIDTH_6 = 0x600000;    // 6 times
constexpr u32 CTLBTN_STYLE_ENTER_SPACE = 0x800000;  // hotkeys Enter, keypad Enter and Space (flag 0)

constexpr u32 CTLBTN_MSG_CLICK = 85;          // unless pushed
constexpr u32 CTLBTN_MSG_SET_CHECKED = 86;    // p1 0 or nonzero; no notification
constexpr u32 CTLBTN_MSG_GET_CHECKED = 87;    // p2 u32*: bit 0
constexpr u32 CTLBTN_MSG_GET_PUSHED = 88;     // p2 u32*: bit 2
constexpr u32 CTLBTN_MSG_SET_IMAGE_INDEX = 89;  // p1 index
constexpr u32 CTLBTN_MSG_SET_IMAGE_LIST = 90;   // p1 HFrameImageList or 0 (the button keeps a duplicate)
constexpr u32 CTLBTN_MSG_SET_CODED = 91;      // p1 coded label
constexpr u32 CTLBTN_MSG_BLINK = 92;          // p1 const float* half-period in seconds, or null to stop
constexpr u32 CTLBTN_MSG_SET_PLAIN = 93;      // p1 label
constexpr u32 CTLBTN_MSG_DRAW_LABEL = 94;     // sent to itself: p1 FrameMsgText (extra = hidden)
constexpr u32 CTLBTN_MSG_GET_METRICS = 95;    // sent to itself: p2 CtlBtnMetrics, zeroed; subclasses fill

constexpr u32 CTLBTN_NOTIFY_CLICKED = 7;
constexpr u32 CTLBTN_NOTIFY_CHECKED = 8;
constexpr u32 CTLBTN_NOTIFY_UNCHECKED = 9;

// The answer of the metrics query.
struct CtlBtnMetrics {
    float boxHeight, boxWidth, boxGap;  // the check box or radio mark and its gap to the label
    u32   imageMode;                    // 0 natural at the left, 1 stretched, 2 up to cover, 3 down to fit
    float marginLeft, marginTop, marginRight, marginBottom;
};
static_assert(sizeof(CtlBtnMetrics) == 32);

u32 CtlBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2);

void CtlBtnSetChecked(FrameId frameId, int checked);  // 86
u32  CtlBtnGetChecked(FrameId frameId);               // 87: the result word
u32  CtlBtnGetPushed(FrameId frameId);                // 88
void CtlBtnSetImage(FrameId frameId, HFrameImageList imageList, u32 index);  // 90 then 89
void CtlBtnSetText(FrameId frameId, const char16_t* codedText);              // 91
void CtlBtnSetLiteral(FrameId frameId, const char16_t* text);                // 93
