// The skill card: a skill's icon, name, an optional tag line, its description and up to four stat
// rows; the description panel of the skill lists and of the skill windows. Laid out by the forms
// "GmCtlSkList-Description-NoTag" and "GmCtlSkList-Description-Tag".
//
//   GmCtlSkCardProc   no base
//
// A left press on the card's skill drags it: the parent is asked with notification 8 (p2 u32*,
// 0 before: nonzero allows) and then 7 (p2 float2*: the drag icon's size, 56 x 56 before); the
// drag carries GmCtlSkillDragData {skill, agent, 8}.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

constexpr u32 GM_CTL_SK_CARD_MSG_SET_AGENT = 85;  // p1 agent id (0 none): whose values the description uses
constexpr u32 GM_CTL_SK_CARD_MSG_SET_FLAGS = 86;  // p1 bit 0 the icon desaturated, bit 1 tag 903, bit 2 tag 904
constexpr u32 GM_CTL_SK_CARD_MSG_SET_SKILL = 87;  // p1 skill id (0 none; past the table: logged, none)

constexpr u32 GM_CTL_SK_CARD_NOTIFY_DRAG_SIZE = 7;
constexpr u32 GM_CTL_SK_CARD_NOTIFY_DRAG_ALLOWED = 8;

constexpr u32 GM_CTL_SK_CARD_CHILD_ICON = 0;
constexpr u32 GM_CTL_SK_CARD_CHILD_STAT_COST = 1;        // "SkillStat2": energy or adrenaline
constexpr u32 GM_CTL_SK_CARD_CHILD_STAT_ACTIVATION = 2;  // "SkillStat3"
constexpr u32 GM_CTL_SK_CARD_CHILD_STAT_RECHARGE = 3;    // "SkillStat4"
constexpr u32 GM_CTL_SK_CARD_CHILD_STAT_UPKEEP = 4;      // "SkillStat1": upkeep, sacrifice or extra cost
constexpr u32 GM_CTL_SK_CARD_CHILD_DESCRIPTION = 5;
constexpr u32 GM_CTL_SK_CARD_CHILD_TAG = 6;
constexpr u32 GM_CTL_SK_CARD_CHILD_NAME = 7;

constexpr u32 GM_CTL_SK_CARD_PREF_FLAG_DESCRIPTIONS = 50;  // a change redraws the texts

u32 GmCtlSkCardProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// The stat kinds (GmCtlSkStat.h) of a skill's rows: cost, activation, recharge and upkeep row,
// SKILL_STAT_KIND_NONE where the skill has none. The skill table's broken combinations (energy
// with adrenaline, upkeep with a health sacrifice) assert.
void GmCtlSkCardStatKinds(u32 skillId, u32 kinds[4]);
