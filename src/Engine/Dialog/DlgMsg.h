// The message box: a popup dialog of an optional icon, a scrolling markup text, an optional
// check box and one to three push buttons. Its style picks the buttons and the icon; a button
// click or a link in the text is reported to the parent, after which the box closes itself
// (unless it stays open or the parent already destroyed it).
//
//   DlgMsgProc            the class (base CtlDefDlgProc); createParam: const DlgMsgCreate* or null
//   DLG_MSG_STYLE_*, DLG_MSG_MSG_*, DLG_MSG_NOTIFY_*, DLG_MSG_CHILD_*
//   DlgMsgSetImageList    the icons of every message box (closed when the program quits)
//
// Game thread only.
#pragma once

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameImageList.h"

constexpr u32 DLG_MSG_STYLE_BTN_2 = 0x1000;
constexpr u32 DLG_MSG_STYLE_BTN_CHECK = 0x2000;
constexpr u32 DLG_MSG_STYLE_BTN_4 = 0x4000;
constexpr u32 DLG_MSG_STYLE_BTN_5 = 0x8000;
constexpr u32 DLG_MSG_STYLE_BTN_6 = 0x10000;
constexpr u32 DLG_MSG_STYLE_ICON_2 = 0x20000;
constexpr u32 DLG_MSG_STYLE_ICON_1 = 0x40000;
constexpr u32 DLG_MSG_STYLE_ICON_0 = 0x80000;
constexpr u32 DLG_MSG_STYLE_STAY_OPEN = 0x100000;
constexpr u32 DLG_MSG_STYLE_WIDE = 0x400000;

constexpr u32 DLG_MSG_MSG_GET_CLASSES = 85;     // sent to itself: p2 DlgMsgClasses*, zeroed
constexpr u32 DLG_MSG_MSG_GET_CHECKED = 86;     // p2 u32*
constexpr u32 DLG_MSG_MSG_SET_TEXT = 87;        // p1 coded text
constexpr u32 DLG_MSG_MSG_SET_BTN2_TEXT = 88;   // p1 coded text
constexpr u32 DLG_MSG_MSG_SET_CHECKED = 89;     // p1 value
constexpr u32 DLG_MSG_MSG_SET_CHECK_TEXT = 90;  // p1 coded text
constexpr u32 DLG_MSG_MSG_SET_BTN4_TEXT = 91;
constexpr u32 DLG_MSG_MSG_SET_BTN5_TEXT = 92;
constexpr u32 DLG_MSG_MSG_SET_BTN6_TEXT = 93;
constexpr u32 DLG_MSG_MSG_SET_IMAGE = 94;       // p1 the icon's image record (CtlImgRecord)

constexpr u32 DLG_MSG_NOTIFY_TEXT = 7;   // p1 the link's anchor value
constexpr u32 DLG_MSG_NOTIFY_BTN2 = 8;
constexpr u32 DLG_MSG_NOTIFY_CHECK = 9;  // p1 1 checked, 0 unchecked
constexpr u32 DLG_MSG_NOTIFY_BTN4 = 10;
constexpr u32 DLG_MSG_NOTIFY_BTN5 = 11;
constexpr u32 DLG_MSG_NOTIFY_BTN6 = 12;

constexpr u32 DLG_MSG_CHILD_ICON = 0;
constexpr u32 DLG_MSG_CHILD_TEXT = 1;
constexpr u32 DLG_MSG_CHILD_BTN2 = 2;
constexpr u32 DLG_MSG_CHILD_CHECK = 3;
constexpr u32 DLG_MSG_CHILD_BTN4 = 4;
constexpr u32 DLG_MSG_CHILD_BTN5 = 5;
constexpr u32 DLG_MSG_CHILD_BTN6 = 6;

struct DlgMsgCreate {
    const char16_t* codedText;  // or null
};

struct DlgMsgClasses {
    FrameProc buttonClass;
    FrameProc textClass;
};

u32  DlgMsgProc(const FrameMsgHdr* hdr, void* p1, void* p2);
void DlgMsgSetImageList(HFrameImageList imageList);  // a duplicate is kept; null: none
