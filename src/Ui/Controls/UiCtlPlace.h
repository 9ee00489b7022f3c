// Window placement previews, stat lines and small labels.
//
//   UiCtlPlaceProc          a preview over one game window (its sibling): outline, handles and
//                           title; the player moves it with the mouse or the arrow keys and sizes
//                           it by its handles, the window follows and its placement preference
//                           is written. createParam: const UiCtlPlaceCreate* (required)
//   UiCtlPlaceHitZone       the preview's zone of a point: a handle 4..11, the body 12, else 0
//   UiCtlPlaceTargetPos     where the window goes when the preview is placed while dragging a zone
//   UiCtlStatProc           a stat line: name on the left, the value in a small box on the right
//   UiCtlStatValueProc      the value box (base CtlTextProc)
//   UiCtlStatValueBackProc  its background: the panel art with 2 units less at the top
//   UiCtlPlaceLabelProc     a text label in text style 3 (base CtlTextProc)
//   UiCtlTitleBannerProc    a title banner skin with the frame's title
//   UiCtlPlusBtnProc        a small "+" button (base UiCtlBtnProc)
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Frame/FrameRecords.h"

struct UiCtlPlaceCreate {
    u32 targetChildCode;  // the window: the preview's sibling with this child code
    u32 windowPref;       // its window preference
};

// Zones of a preview (the frame system's non-client elements).
constexpr u32 UI_CTL_PLACE_ZONE_FIRST_HANDLE = 4;   // 4 (x0, y1), 5 (x1, y1), 6 (x1, y0), 7 (x0, y0),
constexpr u32 UI_CTL_PLACE_ZONE_LAST_HANDLE  = 11;  // 8 top, 9 right, 10 bottom, 11 left middles
constexpr u32 UI_CTL_PLACE_ZONE_BODY         = 12;
constexpr float UI_CTL_PLACE_HANDLE_HALF     = 4;   // a handle is 8 x 8 around its point

constexpr u32 UI_CTL_PLACE_KEY_DOWN  = 28;  // arrow keys: move by one UI scale unit
constexpr u32 UI_CTL_PLACE_KEY_LEFT  = 29;
constexpr u32 UI_CTL_PLACE_KEY_RIGHT = 30;
constexpr u32 UI_CTL_PLACE_KEY_UP    = 31;

constexpr u32 UI_CTL_PLACE_COLOR_FOCUS = 0xFFFFFF00;
constexpr u32 UI_CTL_PLACE_COLOR_HOT   = 0xFFFFFFFF;
constexpr u32 UI_CTL_PLACE_COLOR       = 0xFFC8C8C8;
constexpr u32 UI_CTL_PLACE_COLOR_OWN   = 0x0F0F0F0F;  // the preview's own rectangle when it differs

// The handle's rectangle {x0, y0, x1, y1} of zone 4..11 over a w x h preview.
float4 UiCtlPlaceHandleRect(u32 zone, float w, float h);
// The first handle that holds (x, y), else the body when 0 <= x < w and 0 <= y < h, else 0.
u32 UiCtlPlaceHitZone(float x, float y, float w, float h);
// The window's lower-left corner for a preview placed at pos with size while zone is dragged, the
// window wanting desired: the left handles keep its right edge, the top handles its bottom edge,
// everything else its left and top edges.
float2 UiCtlPlaceTargetPos(u32 zone, float2 pos, float2 size, float2 desired);

u32 UiCtlPlaceProc(const FrameMsgHdr* hdr, void* p1, void* p2);

constexpr u32 UI_CTL_STAT_MSG_SET_NAME   = 85;  // p1 coded text
constexpr u32 UI_CTL_STAT_MSG_SET_VALUE  = 86;  // p1 coded text
constexpr u32 UI_CTL_STAT_MSG_SET_NUMBER = 87;  // p1 the i32 (pointer-sized): text 4 {n} or text 5 {-n}
constexpr u32 UI_CTL_STAT_TEXT_NUMBER    = 4;
constexpr u32 UI_CTL_STAT_TEXT_NEGATIVE  = 5;

u32 UiCtlStatProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlStatValueProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlStatValueBackProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlPlaceLabelProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlTitleBannerProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlPlusBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2);
