// The scroll bar: a position in an integer range with a visible page, changed by arrow buttons,
// page areas, a dragged thumb, keys, timed repeat and smooth scrolling. The bar never moves its
// own position on input: it notifies its parent, which decides and sets the position.
//
//   CtlScrollProc                  the class (base CtlDefProc)
//   CTL_SCROLL_STYLE_*, CTL_SCROLL_ELEMENT_*, CTL_SCROLL_MSG_*, CTL_SCROLL_NOTIFY_*
//   CtlScrollRange                 {min, max}, both inclusive
//   CtlScrollIsNeeded, CtlScrollGetRange, CtlScrollGetElement
//
// Positions grow towards the bottom (vertical) or the right (horizontal). Positions, targets and
// drags are computed in signed 64 bits and clamped, so no request wraps round the range. Game
// thread only.
#pragma once

#include "Engine/Controls/Ctl.h"

constexpr u32 CTL_SCROLL_STYLE_HORIZONTAL = 0x2000;
constexpr u32 CTL_SCROLL_STYLE_REVERSE = 0x4000;       // every direction swapped, the thumb mirrored
constexpr u32 CTL_SCROLL_STYLE_ARROWS_ONLY = 0x8000;   // only the two arrow buttons

constexpr u32 CTL_SCROLL_ELEMENT_NONE = 0;
constexpr u32 CTL_SCROLL_ELEMENT_LINE_FORWARD = 1;  // the arrow at the bottom (right) end
constexpr u32 CTL_SCROLL_ELEMENT_LINE_BACK = 2;     // the arrow at the top (left) end
constexpr u32 CTL_SCROLL_ELEMENT_PAGE_FORWARD = 3;  // the track below (right of) the thumb
constexpr u32 CTL_SCROLL_ELEMENT_PAGE_BACK = 4;     // the track above (left of) the thumb
constexpr u32 CTL_SCROLL_ELEMENT_THUMB = 5;

constexpr u32 CTL_SCROLL_MSG_GET_METRICS = 85;    // sent to itself: p1 float2* {thickness, arrowLength}, zeroed
constexpr u32 CTL_SCROLL_MSG_GET_ELEMENT = 86;    // p2 u32*: the pressed element
constexpr u32 CTL_SCROLL_MSG_GET_PAGE = 87;       // p2 u32*
constexpr u32 CTL_SCROLL_MSG_GET_POS = 88;        // p2 u32*
constexpr u32 CTL_SCROLL_MSG_GET_RANGE = 89;      // p2 CtlScrollRange*
constexpr u32 CTL_SCROLL_MSG_SCROLL_BY = 90;      // p1 i32 lines: starts or extends a smooth scroll
constexpr u32 CTL_SCROLL_MSG_ENSURE_VISIBLE = 91;  // p1 const CtlScrollRange* {first, last}
constexpr u32 CTL_SCROLL_MSG_SET_PAGE = 92;       // p1 page; at least 1
constexpr u32 CTL_SCROLL_MSG_SET_POS = 93;        // p1 position, clamped
constexpr u32 CTL_SCROLL_MSG_SET_RANGE = 94;      // p1 const CtlScrollRange*

constexpr u32 CTL_SCROLL_NOTIFY_LINE_FORWARD = 7;
constexpr u32 CTL_SCROLL_NOTIFY_LINE_BACK = 8;
constexpr u32 CTL_SCROLL_NOTIFY_PAGE_FORWARD = 9;
constexpr u32 CTL_SCROLL_NOTIFY_PAGE_BACK = 10;
constexpr u32 CTL_SCROLL_NOTIFY_POSITION = 11;  // p1: the requested position

struct CtlScrollRange {
    u32 min, max;
};

u32 CtlScrollProc(const FrameMsgHdr* hdr, void* p1, void* p2);

int             CtlScrollIsNeeded(FrameId frameId);  // 1 when the page is shorter than the range
CtlScrollRange* CtlScrollGetRange(CtlScrollRange* out, FrameId frameId);
// 86 with a u32 out (a scroll bar's pressed element, an image list control's index, a label's colour).
u32             CtlScrollGetElement(FrameId frameId);
