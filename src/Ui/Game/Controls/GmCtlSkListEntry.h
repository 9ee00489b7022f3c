// A skill list entry: one copy of one skill in a group of the skill list, drawn as a large or
// small icon or as a detailed row (icon, name, and the skill's cost and time stats or a tag),
// with the skill tooltip; a left press selects it and drags the skill when the owner allows it.
//
//   Controls::SkillListEntry::FrameProc   no base; createParam: const SkillListItem* (required)
//   Controls::SkillList::CompareEntriesByName   the entries' order: ascending by decoded name
//
// Notifications to the entries list: 8 select me; 9 the drag icon's size (p2 float2*, 56 x 56
// before); 10 may I be dragged (p2 u32*, 0 before: nonzero allows); 11 my name was decoded (sort me
// again).
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameRecords.h"

struct SkillListItem {
    u32 skillId;  // never 0
    u32 flags;    // 0x1 desaturated icon; 0x2 or 0x4 the tag 903 or 904 of the detailed view
};
static_assert(sizeof(SkillListItem) == 8);

constexpr u32 SKILL_LIST_ITEM_DESATURATED = 0x1;
constexpr u32 SKILL_LIST_ITEM_TAG_A = 0x2;  // text 903
constexpr u32 SKILL_LIST_ITEM_TAG_B = 0x4;  // text 904

// View modes.
constexpr u32 SKILL_LIST_VIEW_LARGE_ICONS = 0;  // 84 x 84
constexpr u32 SKILL_LIST_VIEW_SMALL_ICONS = 1;  // 44 x 44
constexpr u32 SKILL_LIST_VIEW_DETAILED = 2;     // the available width x 26
constexpr u32 SKILL_LIST_VIEW_MODES = 3;        // also: nothing (0 x 0)

constexpr u32 SKILL_LIST_ENTRY_STYLE_NO_SELECT = 0x1000;  // selection is not shown

// The selection shown, kept through a change of the view mode.
constexpr u32 SKILL_LIST_ENTRY_MSG_DESELECTED = 85;
constexpr u32 SKILL_LIST_ENTRY_MSG_SELECTED = 86;
constexpr u32 SKILL_LIST_ENTRY_MSG_GET_NAME = 87;       // p2 TArray<char16_t>*: the decoded name
constexpr u32 SKILL_LIST_ENTRY_MSG_GET_ITEM = 88;       // p2 SkillListItem*
constexpr u32 SKILL_LIST_ENTRY_MSG_SET_AGENT = 89;      // p1 agent id
constexpr u32 SKILL_LIST_ENTRY_MSG_SET_VIEW_MODE = 90;  // p1 view mode 0..2
constexpr u32 SKILL_LIST_ENTRY_MSG_PEEK_NAME = 91;      // p2 const char16_t**: the decoded name, valid until the next arrives

constexpr u32 SKILL_LIST_ENTRY_NOTIFY_SELECT = 8;
constexpr u32 SKILL_LIST_ENTRY_NOTIFY_DRAG_SIZE = 9;
constexpr u32 SKILL_LIST_ENTRY_NOTIFY_DRAG_ALLOWED = 10;
constexpr u32 SKILL_LIST_ENTRY_NOTIFY_NAME_READY = 11;

// Children.
constexpr u32 SKILL_LIST_ENTRY_CHILD_SELECTION = 0;  // detailed view
constexpr u32 SKILL_LIST_ENTRY_CHILD_IMAGE = 1;
constexpr u32 SKILL_LIST_ENTRY_CHILD_STAT_COST = 2;  // .. 5: cost, activation, recharge, upkeep
constexpr u32 SKILL_LIST_ENTRY_CHILD_NAME = 6;
constexpr u32 SKILL_LIST_ENTRY_CHILD_TAG = 7;

namespace Controls {
namespace SkillListEntry {
u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2);
}  // namespace SkillListEntry

namespace SkillList {
// A frame-list sort handler: nonzero when entry a's decoded name sorts after entry b's (StrCmp).
int CompareEntriesByName(FrameId a, FrameId b);
}  // namespace SkillList
}  // namespace Controls
