// The skill progress: a skill's icon with the action bar that runs while the skill is being used,
// and fading art over the icon when it stops or finishes.
//
//   GmCtlSkProgressProc      no base. Style 0x1000: the bar alone (no icon, no art)
//   GmCtlSkProgressArtProc   a frame that draws an art border, fades in to its opacity and, unless
//                            its fade-out time is infinite, fades out after it
//
// Notifications to the parent: 7 the bar's own 7 (it ran full); 8 a child's mouse press (p1, p2
// of the frame system's notification 5).
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

constexpr u32 GM_CTL_SK_PROGRESS_STYLE_BAR_ONLY = 0x1000;

constexpr u32 GM_CTL_SK_PROGRESS_MSG_STOP = 85;
constexpr u32 GM_CTL_SK_PROGRESS_MSG_STOP_FILLED = 86;  // as 85, then the bar full
constexpr u32 GM_CTL_SK_PROGRESS_MSG_FINISH = 87;
constexpr u32 GM_CTL_SK_PROGRESS_MSG_GET_SKILL = 88;  // p2 u32*
constexpr u32 GM_CTL_SK_PROGRESS_MSG_SET_SKILL = 89;  // p1 skill id; past the table: logged, none
constexpr u32 GM_CTL_SK_PROGRESS_MSG_START = 90;      // p1 const float* seconds

constexpr u32 GM_CTL_SK_PROGRESS_NOTIFY_DONE = 7;
constexpr u32 GM_CTL_SK_PROGRESS_NOTIFY_MOUSE_DOWN = 8;

constexpr u32 GM_CTL_SK_PROGRESS_CHILD_ICON = 0;
constexpr u32 GM_CTL_SK_PROGRESS_CHILD_ART_STOP = 1;
constexpr u32 GM_CTL_SK_PROGRESS_CHILD_ART_FINISH = 2;
constexpr u32 GM_CTL_SK_PROGRESS_CHILD_ART_FINISH_GLOW = 3;
constexpr u32 GM_CTL_SK_PROGRESS_CHILD_BAR = 4;

constexpr float GM_CTL_SK_PROGRESS_WIDE_RATIO = 1.2f;  // wider than this: the bar beside the icon

struct GmCtlSkProgressArtParam {
    u32   artworkStaticFilename;  // the art's archive file id (not 0)
    u32   artWidth, artHeight;
    float borderLeft, borderTop, borderRight, borderBottom;
    float fadeInSeconds;
    float targetOpacity;
    float fadeOutSeconds;  // +infinity: stays
};
static_assert(sizeof(GmCtlSkProgressArtParam) == 40);

u32 GmCtlSkProgressProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 GmCtlSkProgressArtProc(const FrameMsgHdr* hdr, void* p1, void* p2);
