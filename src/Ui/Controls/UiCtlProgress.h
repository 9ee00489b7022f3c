// The game's progress bars: four subclasses of the engine's progress bar (CtlProgressProc keeps
// the value, the maximum, the counting and the text and asks for the content) that differ in what
// they draw.
//
//   UiCtlProgressActionProc   a sliding-image fill in one of four skins with a crossfade between
//                             skins, a pulse, text and a border (skill progress, the loading bar)
//   UiCtlProgressFillProc     a fill and a marker that fade to new colours, rate arrows, a border
//   UiCtlProgressRectProc     a black background and a coloured foreground that flashes white
//   UiCtlProgressStatProc     a fill from 18 sources (eight team colours among them), a crossfade,
//                             a secondary value, text with rate arrows, border and overlay art
//   UI_CTL_PROGRESS_MSG_*     each bar's own messages (95 and up)
//   UiCtlProgressBuildFill, UiCtlProgressBuildPlaceholder, UiCtlProgressAddRateArrows,
//   UiCtlProgressEase, UiCtlProgressFadeColor   the drawing and animation arithmetic they share
//
// Content layers: 4 fill, 5 second fill (crossfade, marker or secondary value), 6 text, arrows or
// border, 8 border, text or arrows, 9 pulse or overlay; the rectangle bar uses 0 and 1. A bar
// taller than wide is built turned and its models turned back by a quarter turn. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/Gr.h"

// ---- Messages ----------------------------------------------------------------------------------------
constexpr u32 UI_CTL_PROGRESS_MSG_PULSE          = 95;  // action: pulse with the first art
constexpr u32 UI_CTL_PROGRESS_MSG_PULSE_SECOND   = 96;  // action: pulse with the second art
constexpr u32 UI_CTL_PROGRESS_MSG_SET_SKIN       = 97;  // action: p1 skin 0..4 (4 none)
constexpr u32 UI_CTL_PROGRESS_MSG_SET_BORDER_COLOR = 95;  // fill: p1 const u32* ARGB
constexpr u32 UI_CTL_PROGRESS_MSG_SET_FILL_COLOR = 96;  // fill: p1 const u32* ARGB
constexpr u32 UI_CTL_PROGRESS_MSG_SET_RATE       = 97;  // fill and stat: p1 signed arrow count
constexpr u32 UI_CTL_PROGRESS_MSG_FLASH          = 95;  // rectangle
constexpr u32 UI_CTL_PROGRESS_MSG_SET_COLOR      = 96;  // rectangle: p1 const u32* ARGB
constexpr u32 UI_CTL_PROGRESS_MSG_SET_OVERLAY_A  = 95;  // stat: p1 nonzero sets overlay bit 0
constexpr u32 UI_CTL_PROGRESS_MSG_SET_SECONDARY  = 96;  // stat: p1 u32 value
constexpr u32 UI_CTL_PROGRESS_MSG_SET_OVERLAY_B  = 98;  // stat: p1 nonzero sets overlay bit 1
constexpr u32 UI_CTL_PROGRESS_MSG_SET_STAT_SKIN  = 99;  // stat: p1 skin 0..9 (9 none)
constexpr u32 UI_CTL_PROGRESS_MSG_SET_COLOR_ID   = 100; // stat: p1 team colour 0..8 (8 none)

constexpr u32 UI_CTL_PROGRESS_ACTION_SKINS = 4;  // skins 0-3; 4 none
constexpr u32 UI_CTL_PROGRESS_STAT_SKINS   = 9;  // skins 0-8; 9 none
constexpr u32 COLOR_IDS                    = 8;  // team colours 0-7; 8 none

// Stat bar styles.
constexpr u32 UI_CTL_PROGRESS_STYLE_TEXT_OVERFLOW = 0x8000;
constexpr u32 UI_CTL_PROGRESS_STYLE_NO_BORDER     = 0x10000;
constexpr u32 UI_CTL_PROGRESS_STYLE_DIM           = 0x20000;
constexpr u32 UI_CTL_PROGRESS_STYLE_OPEN_RIGHT    = 0x40000;
constexpr u32 UI_CTL_PROGRESS_STYLE_OPEN_LEFT     = 0x80000;

// Fill sources of the stat bar: 0-9 the stat images, 10-17 the team colours, 18 none.
constexpr u32 FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST = 10;
constexpr u32 FILL_SOURCE_INDEX_TEAM_HEALTH_TERM  = 18;
constexpr u32 FILL_SOURCE_INDICES                 = 18;
constexpr u32 UI_CTL_PROGRESS_ACTION_NONE         = 4;   // the action bar's "no source"

// Art.
constexpr u32 UI_CTL_PROGRESS_ART_ACTION_FIRST  = 205419;  // .. 205422, skins 0-3
constexpr u32 UI_CTL_PROGRESS_ART_PULSE         = 205423;
constexpr u32 UI_CTL_PROGRESS_ART_ACTION_BORDER = 205424;
constexpr u32 UI_CTL_PROGRESS_ART_PULSE_SECOND  = 205425;
constexpr u32 UI_CTL_PROGRESS_ART_FILL_BASE     = 198581;
constexpr u32 UI_CTL_PROGRESS_ART_FILL_MARKER   = 198582;
constexpr u32 UI_CTL_PROGRESS_ART_FILL_BORDER   = 198583;
constexpr u32 UI_CTL_PROGRESS_ART_STAT_FIRST    = 205426;  // .. 205434, sources 0-8
constexpr u32 UI_CTL_PROGRESS_ART_STAT_TEAM     = 205435;
constexpr u32 UI_CTL_PROGRESS_ART_STAT_SOURCE_9 = 205436;
constexpr u32 UI_CTL_PROGRESS_ART_STAT_CAP      = 205437;
constexpr u32 UI_CTL_PROGRESS_ART_STAT_BORDER   = 205438;
constexpr u32 UI_CTL_PROGRESS_ART_OVERLAY_A     = 205439;
constexpr u32 UI_CTL_PROGRESS_ART_OVERLAY_B     = 205440;
constexpr u32 UI_CTL_PROGRESS_ART_OVERLAY_AB    = 205441;
constexpr u32 UI_CTL_PROGRESS_ART_OPEN_RIGHT    = 382133;
constexpr u32 UI_CTL_PROGRESS_ART_OPEN_LEFT     = 382134;
constexpr u32 UI_CTL_PROGRESS_ART_RATE_ARROWS   = 31522;

constexpr u32 UI_CTL_PROGRESS_PLACEHOLDER_FILLED = 0xFFFF00FF;
constexpr u32 UI_CTL_PROGRESS_PLACEHOLDER_EMPTY  = 0xFF800080;

u32 UiCtlProgressActionProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlProgressFillProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlProgressRectProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlProgressStatProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// ---- Shared arithmetic -------------------------------------------------------------------------------
// One image a bar fills with: its material, its texture rectangle, its size in pixels and the two
// columns that mark the fill edge.
struct FillSource {
    HGrMaterial material;
    float       uMin, vMin, uMax, vMax;
    u32         width, height;
    u32         edge0, edge1;
};

// The fill model: the image slides with value / maximum (0 for a maximum of 0, at most 1), its edge
// columns at the fill position, its first and last columns stretched over the rest of the bar.
// 4, 6 or 8 vertices {x, y, z, u, v}.
HGrModel UiCtlProgressBuildFill(const float4& rect, const FillSource& source, u32 value, u32 maximum);
// Magenta up to the fill position, purple after it: the bar of a missing source.
HGrModel UiCtlProgressBuildPlaceholder(const float4& rect, u32 value, u32 maximum);
// Up to |count| arrows of the rate-arrow images beside the centred text (right-pointing for a
// positive count), only those that fit inside the rectangle; their models appended to models
// when given.
void UiCtlProgressAddRateArrows(FrameId frameId, u32 layer, const float4& rect, i32 count, float arrowHeight,
                                float textWidth, TArray<HGrModel>* models);
float UiCtlProgressEase(float remaining, float duration);  // 3s² − 2s³ of s = 1 − remaining / duration
u32   UiCtlProgressFadeColor(float remaining, u32 from, u32 to);  // over 0.5 s

// The fill fraction the bars draw: value / maximum in 0..1 (0 for a maximum of 0).
float UiCtlProgressFraction(u32 value, u32 maximum);
