// The slider and the progress bar: two value controls over an integer range.
//
//   CtlSliderProc     the slider (base CtlDefProc): a thumb dragged along a track, track clicks
//                     that walk the thumb, arrow keys; createParam: const CtlSliderRange* or null
//   CtlProgressProc   the progress bar (base CtlDefProc): a filled bar with an optional coded or
//                     automatic text, counting by itself at a rate
//   CtlProgressSetRate, CtlProgressGetMax, CtlProgressRectIsVertical, CtlProgressRotateRect,
//   CtlProgressRotateModels
//
// A slider whose minimum equals its maximum holds its minimum: its thumb stays at the start and
// input changes nothing. Range differences are taken in 64 bits. Game thread only.
#pragma once

#include "Engine/Controls/Ctl.h"

struct CtlSliderRange {
    i32 min, max;
};

struct CtlSliderMetrics {
    float trackThickness;
    float thumbHeight;
    float thumbWidth;
};

constexpr u32 CTL_SLIDER_STYLE_VERTICAL = 0x2000;

constexpr u32 CTL_SLIDER_MSG_SET_RANGE = 85;    // p1 const CtlSliderRange*; asserts "max >= min"
constexpr u32 CTL_SLIDER_MSG_SET_VALUE = 86;    // p1 the i32 value, within the range
constexpr u32 CTL_SLIDER_MSG_GET_VALUE = 87;    // p1 i32* out
constexpr u32 CTL_SLIDER_MSG_GET_METRICS = 88;  // p1 CtlSliderMetrics*

constexpr u32 CTL_SLIDER_NOTIFY_PRESS = 7;
constexpr u32 CTL_SLIDER_NOTIFY_CHANGE = 8;   // p1 the new value
constexpr u32 CTL_SLIDER_NOTIFY_RELEASE = 9;  // p1 the final value

u32 CtlSliderProc(const FrameMsgHdr* hdr, void* p1, void* p2);

constexpr u32 CTL_PROGRESS_STYLE_PERCENT = 0x2000;
constexpr u32 CTL_PROGRESS_STYLE_FRACTION = 0x4000;
constexpr u32 CTL_PROGRESS_AUTO_TEXT_STYLE_MASK = 0x6000;

constexpr u32 CTL_PROGRESS_MSG_GET_VALUE = 85;  // p2 u32*
constexpr u32 CTL_PROGRESS_MSG_GET_MAX = 86;    // p2 u32*
constexpr u32 CTL_PROGRESS_MSG_SET_VALUE = 87;  // p1 u32
constexpr u32 CTL_PROGRESS_MSG_SET_RATE = 88;   // p1 const float* increments per second
constexpr u32 CTL_PROGRESS_MSG_SET_MAX = 89;    // p1 u32
constexpr u32 CTL_PROGRESS_MSG_SET_PERCENT = 90;  // p1 u32 percent
constexpr u32 CTL_PROGRESS_MSG_SET_TEXT = 91;   // p1 coded text or null
constexpr u32 CTL_PROGRESS_MSG_ADD_TEXT = 92;   // p1 FrameMsgText
constexpr u32 CTL_PROGRESS_MSG_DRAW = 93;       // p1 CtlProgressDraw*
constexpr u32 CTL_PROGRESS_MSG_REFRESH = 94;    // p1 parts: 1 and 2 the bar, 4 the text

constexpr u32 CTL_PROGRESS_NOTIFY_DONE = 7;

struct CtlProgressDraw {
    u32             dirtyFlags;
    float4          clientRect;
    float4          visibleRect;
    u32             curr;
    u32             max;
    const char16_t* text;  // or null
};

u32 CtlProgressProc(const FrameMsgHdr* hdr, void* p1, void* p2);

void CtlProgressSetRate(FrameId frameId, float rate);
u32  CtlProgressGetMax(FrameId frameId);
int  CtlProgressRectIsVertical(const float4* rect);  // taller than wide; asserts "MathRectIsValid(rect)"
// {x0, y0, x1, y1} -> {y0, -x1, y1, -x0}; asserts "rect" and "CtlProgressRectIsVertical(*rect)".
void CtlProgressRotateRect(float4* rect);
void CtlProgressRotateModels(const HGrModel* models, u32 count);  // the quarter turn as model transform 0
