// The skill stat row: one icon and one number of a skill (a cost, a time), with a tooltip that
// names the stat and repeats its value.
//
//   GmCtlSkStatProc        no base; createParam: const GmCtlSkStatCreateParam* (required)
//   GmCtlSkStatValueText   the coded value text of a skill's stat
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

// Stat kinds.
constexpr u32 SKILL_STAT_KIND_NONE_SHOWN = 0;   // text 3
constexpr u32 SKILL_STAT_KIND_ADRENALINE = 1;   // strikes, rounded up
constexpr u32 SKILL_STAT_KIND_FIVE = 2;         // a fixed 5, combined with text 858
constexpr u32 SKILL_STAT_KIND_ENERGY = 3;       // the energy cost
constexpr u32 SKILL_STAT_KIND_SACRIFICE = 4;    // the health sacrifice, with text 858
constexpr u32 SKILL_STAT_KIND_ACTIVATION = 5;   // the activation time in quarter seconds
constexpr u32 SKILL_STAT_KIND_RECHARGE = 6;     // the recharge seconds
constexpr u32 SKILL_STAT_KIND_UPKEEP = 7;       // the energy upkeep (text 5 with 1)
constexpr u32 SKILL_STAT_KIND_BLANK = 8;        // text 3
constexpr u32 SKILL_STAT_KIND_EXTRA_COST = 9;   // the extra cost
constexpr u32 SKILL_STAT_KIND_NONE = 10;

constexpr u32 GM_CTL_SK_STAT_CHILD_ICON = 0;
constexpr u32 GM_CTL_SK_STAT_CHILD_TEXT = 1;
constexpr u32 GM_CTL_SK_STAT_ART = 9131;  // 128 x 32, eleven 16 x 16 icons

struct GmCtlSkStatCreateParam {
    u32 skillId;
    u32 kind;  // below SKILL_STAT_KIND_NONE
};

u32 GmCtlSkStatProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// The coded value text; asserts "kind < SKILL_STAT_KIND_NONE". The text lives in the text
// module's buffers until they are recycled.
const char16_t* GmCtlSkStatValueText(u32 skillId, u32 kind);
// The stat's icon in the class's image list and its tooltip text id.
u32 GmCtlSkStatIconImage(u32 kind);
u32 GmCtlSkStatTooltipText(u32 kind);
