// The skill list: a scrolling column of collapsible skill groups (GmCtlSkListGroup.h), menu
// buttons along the top that choose the sort method and the view mode (and, on the sealed-deck
// maps, ask for a sealed deck), a skill card describing the selected skill and a caption. The
// windows that list skills (deck builder, skill capture, skill tome, skill trainer, skill unlock
// vendor) fill it with SkillListItem records and hear its selection and drag notifications.
//
//   Controls::SkillList::FrameProc       the list; no base, no create parameter
//   Controls::SkillList::MenuProc        a menu button over a drop menu (children 1-3 of the list)
//   Controls::SkillList::MenuImageProc   draws the menu's button and icons (base UiCtlToggleBoxProc)
//   Controls::SkillList::CompareGroups   the groups' order: sort code, then decoded title
//   SkillListMenuGetEntry, SkillListMenuIconImage   the menus' choices and their icon images
//
// Sort method and view mode follow the account preferences "SkillListSortMethod" and
// "SkillListViewMode": a choice in one list's menu changes the preference, and every open list
// follows the broadcast. Whether a group is expanded lives in SkillListContext.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"
#include "Ui/Game/Controls/GmCtlSkListEntry.h"

constexpr u32 GM_CTL_SKILL_LIST_STYLE_COMPACT = 0x1000;  // no skill card; groups and entries show no selection

constexpr u32 GM_CTL_SKILL_LIST_MSG_CLEAR = 85;
constexpr u32 GM_CTL_SKILL_LIST_MSG_ADD = 86;               // p1 const SkillListItem*; past the table: logged, not listed
constexpr u32 GM_CTL_SKILL_LIST_MSG_REMOVE = 87;            // p1 skill id: one copy
constexpr u32 GM_CTL_SKILL_LIST_MSG_IS_EMPTY = 88;          // p2 int*
constexpr u32 GM_CTL_SKILL_LIST_MSG_GET_SELECTION = 89;     // p2 SkillListItem* (zero without one)
constexpr u32 GM_CTL_SKILL_LIST_MSG_GET_COPY_COUNT = 90;    // p1 skill id, p2 u32*
constexpr u32 GM_CTL_SKILL_LIST_MSG_SELECT = 91;            // p1 skill id: its copy 0
constexpr u32 GM_CTL_SKILL_LIST_MSG_SET_AGENT = 92;         // p1 agent id
constexpr u32 GM_CTL_SKILL_LIST_MSG_SET_REFRESH_MASK = 93;  // p1 mask (all bits at creation)
constexpr u32 GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE = 94;     // p1 0..4: the window, for the group states
constexpr u32 GM_CTL_SKILL_LIST_MSG_SET_CAPTION = 95;       // p1 coded text

// Notifications to the owner.
constexpr u32 GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE = 7;     // p2 float2*: the drag icon's size (56 x 56 before)
constexpr u32 GM_CTL_SKILL_LIST_NOTIFY_DRAG_ALLOWED = 8;  // p2 int*: 0 before, nonzero allows the drag
constexpr u32 GM_CTL_SKILL_LIST_NOTIFY_SELECTION = 9;     // p1 const SkillListItem* (zero: none)

constexpr u32 GM_CTL_SKILL_LIST_CHILD_GROUPS = 0;  // the view; its content is the groups list
constexpr u32 GM_CTL_SKILL_LIST_CHILD_SEALED_MENU = 1;
constexpr u32 GM_CTL_SKILL_LIST_CHILD_SORT_MENU = 2;
constexpr u32 GM_CTL_SKILL_LIST_CHILD_VIEW_MENU = 3;
constexpr u32 GM_CTL_SKILL_LIST_CHILD_CARD = 4;
constexpr u32 GM_CTL_SKILL_LIST_CHILD_CAPTION = 5;

// Refresh-mask bits: refresh on a change of preference flag 53 / of "SkillListFilterRarity".
constexpr u32 GM_CTL_SKILL_LIST_REFRESH_FLAG = 0x1;
constexpr u32 GM_CTL_SKILL_LIST_REFRESH_RARITY = 0x2;
constexpr u32 GM_CTL_SKILL_LIST_PREF_FLAG_REFRESH = 53;  // also refreshes on the agent's attribute changes

constexpr float GM_CTL_SKILL_LIST_CARD_HEIGHT = 145;
constexpr float GM_CTL_SKILL_LIST_MIN_GROUPS_HEIGHT = 60;  // less left: the card hides

// Menu buttons: modes and their messages (p1 the value to show).
constexpr u32 SKILL_LIST_MENU_RARITY = 1;
constexpr u32 SKILL_LIST_MENU_TOGGLE = 2;
constexpr u32 SKILL_LIST_MENU_SORT = 3;
constexpr u32 SKILL_LIST_MENU_VIEW = 4;
constexpr u32 SKILL_LIST_MENU_SEALED = 5;
constexpr u32 SKILL_LIST_MENU_MSG_SHOW_RARITY = 85;
constexpr u32 SKILL_LIST_MENU_MSG_SHOW_TOGGLE = 86;
constexpr u32 SKILL_LIST_MENU_MSG_SHOW_SORT = 87;
constexpr u32 SKILL_LIST_MENU_MSG_SHOW_VIEW = 88;
constexpr u32 SKILL_LIST_MENU_MSG_SHOW_SEALED = 89;  // always value 0's entry
constexpr u32 SKILL_LIST_MENU_CHILD_DROP_MENU = 0;
constexpr u32 SKILL_LIST_MENU_ICONS = 17;

// Menu art (archive file ids).
constexpr u32 SKILL_LIST_MENU_ART_BACKGROUND = 293022;  // three 24 x 24 of 64 x 64
constexpr u32 SKILL_LIST_MENU_ART_ICONS = 277156;       // 36 of 24 x 24 of 256 x 128
constexpr u32 SKILL_LIST_MENU_ART_HIGHLIGHT = 152636;   // one 32 x 32

struct SkillListMenuEntry {
    u32 iconIndex;  // < SKILL_LIST_MENU_ICONS
    u32 titleTextId;
    u32 descriptionTextId;
};

// The payload of UI_MSG_SEALED_DECK_REQUEST: the sealed-deck preferences and the chosen value.
struct SkillListSealedDeckRequest {
    u32 seed;      // "SealedSeed"
    u32 count;     // "SealedCount"
    u32 flags[5];  // "SealedC0".."SealedC4"
    u32 value;
};
static_assert(sizeof(SkillListSealedDeckRequest) == 32);

// The entry of a menu's value; a mode outside 1-5 or a value outside the mode's asserts.
SkillListMenuEntry SkillListMenuGetEntry(u32 menuMode, u32 value);
// The values of a mode's menu in the order they are listed; returns the count (at most 8).
u32 SkillListMenuGetOrder(u32 menuMode, u32 values[8]);
// The image of sm_iconImageList that shows a menu icon: enabled (hot: one more), or the disabled
// image of icons 0-4 (others assert).
u32 SkillListMenuIconImage(u32 iconIndex, bool enabled, bool hot);

namespace Controls {
namespace SkillList {
u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 MenuProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 MenuImageProc(const FrameMsgHdr* hdr, void* p1, void* p2);
// A frame-list sort handler over two groups: nonzero when group a sorts after group b.
int CompareGroups(FrameId a, FrameId b);
}  // namespace SkillList
}  // namespace Controls
