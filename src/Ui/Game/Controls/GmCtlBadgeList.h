// The badge list: up to three character badges in a row, each a mode icon with a tooltip (the
// badge's own text, else the icon value's). Slot i shows while bit i of the badge bits is set;
// the texts of hidden slots are kept for when they show. The compact form lets the badges
// overlap by three quarters, the normal one by a quarter.
//
// Create parameter: the badge bits. Messages: 85 the badge bits, 86 the icon value (p1 values),
// 87 a slot's text (p1 const GmCtlBadgeText*, a copy is kept), 88 the compact flag.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Frame/FrameRecords.h"

constexpr u32 CHAR_BADGES = 3;
constexpr u32 GM_CTL_BADGE_LIST_MSG_SET_BITS    = 85;
constexpr u32 GM_CTL_BADGE_LIST_MSG_SET_ICON    = 86;
constexpr u32 GM_CTL_BADGE_LIST_MSG_SET_TEXT    = 87;
constexpr u32 GM_CTL_BADGE_LIST_MSG_SET_COMPACT = 88;

struct GmCtlBadgeText {
    u32             badgeIndex;  // below CHAR_BADGES
    const char16_t* text;        // a coded string, or null for none
};

u32 GmCtlBadgeListProc(const FrameMsgHdr* hdr, void* p1, void* p2);
// The width the badges of the bits want (64 units high).
float GmCtlBadgeListMeasure(u32 badgeBits, bool compact);
