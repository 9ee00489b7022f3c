// The scrolling view: one content frame, possibly larger than the view, clipped in a page frame,
// with horizontal and vertical scroll bars when it does not fit, the mouse wheel, touch dragging
// and an optional header above the content. Every other control message goes on to the content.
//
//   CtlViewProc                    the class (base CtlDefProc); createParam: null or a CtlViewChild
//   CTL_VIEW_STYLE_*, CTL_VIEW_MSG_* (numbered down from 0x7FFFFFFF), CTL_VIEW_NOTIFY_LAYOUT
//   CtlViewChild, CtlViewScrollData, CtlViewLayoutNote
//   Senders  CtlViewGetContent, CtlViewGetHeader, CtlViewGetHScroll, CtlViewGetVScroll,
//            CtlViewCreateContent, CtlViewCreateHeader, CtlViewShowHeader, CtlViewShowScrollBars,
//            CtlViewSetScrollRect, CtlViewSetHScrollPos, CtlViewSetVScrollPos, CtlViewSetLineStep
//
// Children: 0 the page (whose child 0 is the content), 1 the header, 2 the horizontal and 3 the
// vertical scroll bar. Notifications of 7 and up from the content reach the view's parent with
// their ids and arguments; after a layout that changed the content's size the view notifies
// CTL_VIEW_NOTIFY_LAYOUT. Class flag bit 0 at creation places the bars without stacking them.
// Game thread only.
#pragma once

#include "Engine/Controls/Ctl.h"

constexpr u32 CTL_VIEW_STYLE_ALIGN_BOTTOM = 0x2000;     // lower content sits on the page's bottom
constexpr u32 CTL_VIEW_STYLE_ALIGN_RIGHT = 0x4000;      // narrower content sits on the page's right
constexpr u32 CTL_VIEW_STYLE_SCROLL_ON_BOTTOM = 0x8000;  // a horizontal bar at the bottom
constexpr u32 CTL_VIEW_STYLE_SCROLL_ON_LEFT = 0x10000;   // a vertical bar at the left
constexpr u32 CTL_VIEW_STYLE_SCROLL_ON_RIGHT = 0x20000;  // a vertical bar at the right
constexpr u32 CTL_VIEW_STYLE_SCROLL_ON_TOP = 0x40000;    // a horizontal bar at the top
constexpr u32 CTL_VIEW_STYLE_ALWAYS_SHOW_SCROLL = 0x80000;  // bars even when the content fits

constexpr u32 CTL_VIEW_MSG_GET_HEADER = 0x7FFFFFFF;       // p2 u32*
constexpr u32 CTL_VIEW_MSG_GET_HSCROLL = 0x7FFFFFFE;      // p2 CtlViewScrollData*
constexpr u32 CTL_VIEW_MSG_SCROLL_CLASS = 0x7FFFFFFD;     // sent to itself: p2 FrameProc*, zeroed
constexpr u32 CTL_VIEW_MSG_GET_CONTENT = 0x7FFFFFFC;      // p2 u32*
constexpr u32 CTL_VIEW_MSG_GET_VSCROLL = 0x7FFFFFFB;      // p2 CtlViewScrollData*
constexpr u32 CTL_VIEW_MSG_SHOW_BARS = 0x7FFFFFFA;        // p1 0 or nonzero
constexpr u32 CTL_VIEW_MSG_SET_SCROLL_RECT = 0x7FFFFFF9;  // p1 const float4* data rectangle
constexpr u32 CTL_VIEW_MSG_CREATE_HEADER = 0x7FFFFFF8;    // p1 const CtlViewChild*
constexpr u32 CTL_VIEW_MSG_SET_HPOS = 0x7FFFFFF7;         // p1 position
constexpr u32 CTL_VIEW_MSG_SET_LINE_STEP = 0x7FFFFFF6;    // p1 units a line (32 at first)
constexpr u32 CTL_VIEW_MSG_CREATE_CONTENT = 0x7FFFFFF5;   // p1 const CtlViewChild*
constexpr u32 CTL_VIEW_MSG_SET_VPOS = 0x7FFFFFF4;         // p1 position
constexpr u32 CTL_VIEW_MSG_SHOW_HEADER = 0x7FFFFFF3;      // p1 0 or nonzero

constexpr u32 CTL_VIEW_NOTIFY_LAYOUT = 0x7FFFFFFF;  // p1 const CtlViewLayoutNote*

struct CtlViewChild {  // what the content or the header is made of; its style gets 0x300
    u32       style;
    FrameProc proc;
    void*     createParam;
};

struct CtlViewScrollData {  // all zero without that bar
    u32    page;
    float2 range;  // {min, max}
    u32    position;
};
static_assert(sizeof(CtlViewScrollData) == 16);

struct CtlViewLayoutNote {
    float2            contentSize;
    CtlViewScrollData horizontal;
    CtlViewScrollData vertical;
};

u32 CtlViewProc(const FrameMsgHdr* hdr, void* p1, void* p2);

FrameId CtlViewGetContent(FrameId frameId);
FrameId CtlViewGetHeader(FrameId frameId);
void    CtlViewGetHScroll(FrameId frameId, CtlViewScrollData* data);
void    CtlViewGetVScroll(FrameId frameId, CtlViewScrollData* data);
void    CtlViewCreateContent(FrameId frameId, u32 style, FrameProc proc, void* createParam);
void    CtlViewCreateHeader(FrameId frameId, u32 style, FrameProc proc, void* createParam);
void    CtlViewShowHeader(FrameId frameId, int show);
void    CtlViewShowScrollBars(FrameId frameId, int show);
void    CtlViewSetScrollRect(FrameId frameId, const float4* data);  // asserts MathRectIsValid
void    CtlViewSetHScrollPos(FrameId frameId, u32 position);
void    CtlViewSetVScrollPos(FrameId frameId, u32 position);
void    CtlViewSetLineStep(FrameId frameId, i32 lineStep);
