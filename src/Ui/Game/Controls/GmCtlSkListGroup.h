// A skill list group: an item of the skill list's groups column, with a header (the group's title
// and entry count, which expands and collapses it) and a selectable list of entries, arranged as
// a grid in the icon views and as rows in the detailed view. A group without a title has no
// header and cannot be collapsed by the player.
//
//   Controls::SkillListGroup::FrameProc   no base; createParam: const SkillListGroupCreate* (required)
//
// Notifications to the groups column: 8 select this group; 9 its entries lost their selection;
// 10 an entry's drag size (p1, p2 of the entry's 9); 11 may an entry be dragged (the entry's 10);
// 12 toggle me (the header was clicked); 13 sort me again (the header's title was decoded);
// 14 an entry was selected (p1 const SkillListItem*).
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrameRecords.h"
#include "Ui/Game/Controls/GmCtlSkListEntry.h"

struct SkillListGroupCreate {
    u32                     sortCode;
    const char16_t*         title;  // coded, or null: no header
    CtlFrameListSortHandler compare;  // the entries' order
};

constexpr u32 SKILL_LIST_GROUP_MSG_CLEAR_SELECTION = 85;
constexpr u32 SKILL_LIST_GROUP_MSG_SELECTED = 86;
constexpr u32 SKILL_LIST_GROUP_MSG_ADD = 87;             // p1 const SkillListItem*
constexpr u32 SKILL_LIST_GROUP_MSG_REMOVE = 88;          // p1 skill id: its last copy
constexpr u32 SKILL_LIST_GROUP_MSG_IS_EMPTY = 89;        // p2 int*
constexpr u32 SKILL_LIST_GROUP_MSG_GET_TITLE = 90;       // p2 TArray<char16_t>*: the header's decoded title
constexpr u32 SKILL_LIST_GROUP_MSG_GET_SELECTION = 91;   // p2 SkillListItem* (zero without one)
constexpr u32 SKILL_LIST_GROUP_MSG_GET_COPY_COUNT = 92;  // p1 skill id, p2 u32*
constexpr u32 SKILL_LIST_GROUP_MSG_GET_ENTRIES = 93;     // p2 TArray<SkillListItem>*: appended in list order
constexpr u32 SKILL_LIST_GROUP_MSG_GET_SORT_CODE = 94;   // p2 u32*
constexpr u32 SKILL_LIST_GROUP_MSG_SELECT = 95;          // p1 skill id: its copy 0
constexpr u32 SKILL_LIST_GROUP_MSG_SET_AGENT = 96;       // p1 agent id
constexpr u32 SKILL_LIST_GROUP_MSG_SET_VIEW_MODE = 97;   // p1 view mode 0..2
constexpr u32 SKILL_LIST_GROUP_MSG_SET_EXPANDED = 98;    // p1 0 or 1

constexpr u32 SKILL_LIST_GROUP_NOTIFY_SELECT = 8;
constexpr u32 SKILL_LIST_GROUP_NOTIFY_SELECTION_CLEARED = 9;
constexpr u32 SKILL_LIST_GROUP_NOTIFY_DRAG_SIZE = 10;
constexpr u32 SKILL_LIST_GROUP_NOTIFY_DRAG_ALLOWED = 11;
constexpr u32 SKILL_LIST_GROUP_NOTIFY_TOGGLE = 12;
constexpr u32 SKILL_LIST_GROUP_NOTIFY_RESORT = 13;
constexpr u32 SKILL_LIST_GROUP_NOTIFY_ENTRY_SELECTED = 14;

constexpr u32 SKILL_LIST_GROUP_CHILD_HEADER = 0;
constexpr u32 SKILL_LIST_GROUP_CHILD_ENTRIES = 1;
constexpr u32 SKILL_LIST_GROUP_STYLE_NO_SELECT = 0x1000;  // entries made with it too
constexpr u32 SKILL_LIST_GROUP_TITLE_TEXT = 59833;  // the header: title and entry count
constexpr float SKILL_LIST_GROUP_INDENT = 10;

// The item code of a copy of a skill: (copy << 16) + skill; both must be below 65536.
u32 SkillListEntryCode(u32 skillId, u32 copyIndex);

namespace Controls {
namespace SkillListGroup {
u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2);
}  // namespace SkillListGroup
}  // namespace Controls
