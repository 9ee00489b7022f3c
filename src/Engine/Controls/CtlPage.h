// Tabbed pages: child pages with one tab button each in a row along the top; a click on a tab
// shows its page and hides the others.
//
//   CtlPageProc        the page control (base CtlDefProc)
//   CTL_PAGE_STYLE_*, CTL_PAGE_MSG_*, CTL_PAGE_NOTIFY_*
//   CtlPageAddPage, CtlPageGetPage, CtlPageCodeFromButton, CtlPageIsPageEnabled; select with
//   CtlMsgSend92
//
// A page's child code is its page code (>= 0); its tab button (CtlBtnProc) has the complement
// ~pageCode (negative as i32). Pages and buttons hold a skin class from the metrics (a
// pass-through class when the metrics name none); their frame user data is its class index.
// Game thread only.
#pragma once

#include "Engine/Controls/Ctl.h"

constexpr u32 CTL_PAGE_STYLE_HIDE_SINGLE_TAB = 0x2000;
constexpr u32 CTL_PAGE_STYLE_HEIGHT_FROM_PAGE = 0x8000;
constexpr u32 CTL_PAGE_STYLE_WIDTH_FROM_PAGE = 0x10000;
constexpr u32 CTL_PAGE_STYLE_WRAP_TABS = 0x20000;

constexpr u32 CTL_PAGE_MSG_ADD_PAGE = 85;         // p1 const CtlPageItem*, p2 FrameId* out or null
constexpr u32 CTL_PAGE_MSG_DISABLE_PAGE = 86;     // p1 page code
constexpr u32 CTL_PAGE_MSG_ENABLE_PAGE = 87;      // p1 page code
constexpr u32 CTL_PAGE_MSG_GET_CURRENT = 88;      // p2 i32* out (-1 for none)
constexpr u32 CTL_PAGE_MSG_GET_PAGE = 89;         // p1 page code, p2 FrameId* out
constexpr u32 CTL_PAGE_MSG_PAGE_FROM_BUTTON = 90; // p1 button code, p2 i32* out
constexpr u32 CTL_PAGE_MSG_IS_PAGE_ENABLED = 91;  // p1 page code, p2 u32* out
constexpr u32 CTL_PAGE_MSG_SELECT = 92;           // p1 page code; no notification
constexpr u32 CTL_PAGE_MSG_GET_METRICS = 93;      // p1 1 while the tab row is hidden, p2 CtlPageMetrics*

constexpr u32 CTL_PAGE_NOTIFY_SELECT = 7;  // p1 the page code a tab click chose
constexpr u32 CTL_PAGE_NOTIFY_PAGE = 8;    // p1 const CtlPageNotify*: a page's notification

struct CtlPageItem {
    const char16_t* codedTitle;  // the tab button's coded label, or null
    u32             style;
    i32             pageCode;  // >= 0
    FrameProc       proc;
    void*           createParam;
};

struct CtlPageAddPageParams {
    FrameId         pageControlFrameId;
    const char16_t* codedTitle;
    u32             style;
    i32             pageCode;
    FrameProc       proc;
    void*           createParam;
};

struct CtlPageMetrics {
    FrameProc pageClass;    // null: a pass-through class
    FrameProc buttonClass;  // null: a pass-through class
    float     left;         // tab row indent
    float     spacing;      // between tabs
    float     gap;          // between the tab row and the pages
    float     rowHeight;
    float     minTabWidth;
};

struct CtlPageNotify {
    i32   pageCode;
    u32   notifyId;
    void* p1;
};

u32 CtlPageProc(const FrameMsgHdr* hdr, void* p1, void* p2);

FrameId CtlPageAddPage(const CtlPageAddPageParams* params);  // the page frame
FrameId CtlPageGetPage(FrameId frameId, i32 pageCode);
i32     CtlPageCodeFromButton(FrameId frameId, u32 buttonCode);
u32     CtlPageIsPageEnabled(FrameId frameId, i32 pageCode);
// The cap of the tabs' widths in one row for the room (a search over the measured widths; +inf
// when all fit). Ends for every input: a cap that would not shrink becomes the share.
float   CtlPageTabCap(const float* widths, u32 count, float room, float spacing);
