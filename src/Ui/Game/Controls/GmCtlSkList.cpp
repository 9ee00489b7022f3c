// The skill list: its groups column, menus, skill card, caption and the preferences it follows.
#include "Ui/Game/Controls/GmCtlSkList.h"

#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlToggleBox.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/Game/Controls/GmCtlSkCard.h"
#include "Ui/Game/Controls/GmCtlSkListContext.h"
#include "Ui/Game/Controls/GmCtlSkListGroup.h"
#include "Ui/Game/Controls/GmCtlSkListStrategy.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Const/ConstMission.h"
#include "Const/ConstSkill.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"
#include "Pref/Store/PrefIds.h"
#include "Pref/Store/PrefStore.h"

#include <algorithm>

namespace gmctl_sklist {

// Shows skills sorted into collapsible groups, with menu buttons, a caption and, unless compact, a
// card for the selected skill. AddEntry asks the current grouping strategy for a skill's key and
// puts it into the group frame of that key, making the group on first use. A choice in the sort or
// view menu is written to a preference, and the preference's broadcast then changes the list, so
// open lists stay alike. Messages may destroy frames, so frame ids are tested again after sending.
// The second half holds the menu buttons and the class that draws their images.
constexpr u32 GROUPS_VIEW_STYLE = 0x20000;
constexpr u32 GROUPS_LIST_STYLE = 0x8000;
constexpr i32 GROUPS_WHEEL_STEP = 64;
constexpr u32 MENU_STYLE = 0x100;
constexpr u32 CAPTION_STYLE = 0x80100;
constexpr u32 DROP_MENU_STYLE = 0x280;

// Placement flags of the layout.
constexpr u32 PLACE_MENU = FRAME_MARGINS_RIGHT | FRAME_MARGINS_TOP | FRAME_MARGINS_SHRINK_H;  // 0x98
constexpr u32 PLACE_CAPTION = FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP;                         // 0x14
constexpr u32 PLACE_CARD = FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_SHRINK_V;  // 0x121
constexpr u32 PLACE_FILL = FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT;              // 0x60
constexpr float CAPTION_DROP = 4, ROW_GAP = 2, CARD_GAP = 3;

// Notifications of the groups (GmCtlSkListGroup.h) and of the menu buttons.
constexpr u32 MENU_NOTIFY_RARITY = 7, MENU_NOTIFY_TOGGLE = 8, MENU_NOTIFY_SORT = 9, MENU_NOTIFY_VIEW = 10;

// Tooltip of a disabled rarity or toggle button; the other menus use TEXT_MENU_DISABLED.
constexpr u32 TEXT_MENU_DISABLED_FILTER = 58762;
constexpr u32 TEXT_MENU_DISABLED = 3;

// State of one list. The entries themselves are not here: the group frames hold them, and
// CollectEntries gathers them when they are needed.
struct SkillListRecord {
    FrameId                          m_frameId = 0;
    u32                              agentId = 0;
    // Chooses which preference changes lead to a Refresh; all bits are set until the owner narrows
    // it.
    u32                              refreshMask = 0xFFFFFFFF;
    // Null until SetSortMethod runs in Create. Strategy asserts on null, so no skill can be looked
    // up or added before that.
    const SkillListGroupingStrategy* m_groupingStrategy = nullptr;
    u32                              prefType = GM_CTL_SKILL_LIST_PREF_NONE;
    // Starts one past the last method, as viewMode does for modes, so the first setter call in
    // Create differs from it and takes effect.
    u32                              sortMethod = SKILL_LIST_SORT_METHODS;
    u32                              viewMode = SKILL_LIST_VIEW_MODES;
};

// Valid only between create and destroy; FrameProc handles those two before calling it.
SkillListRecord* ListPtr(const FrameMsgHdr* hdr) {
    ASSERT_MSG(hdr->param && *hdr->param, "ptr");
    return (SkillListRecord*)*hdr->param;
}

// Read from the frame style each time. A compact list has no card, and its groups are made with
// the no-select style.
bool Compact(const SkillListRecord* list) {
    return FrameTestStyles(list->m_frameId, GM_CTL_SKILL_LIST_STYLE_COMPACT) != 0;
}

// The selectable frame list of the groups, inside the view of child 0.
FrameId GroupsOf(const SkillListRecord* list) {
    // Yields 0 when the view is absent, which callers treat as a list without groups.
    const FrameId view = FrameGetChild(list->m_frameId, GM_CTL_SKILL_LIST_CHILD_GROUPS);
    return view ? CtlViewGetContent(view) : 0;
}

const SkillListGroupingStrategy* Strategy(const SkillListRecord* list) {
    ASSERT_MSG(list->m_groupingStrategy, "m_groupingStrategy");
    return list->m_groupingStrategy;
}

// The skills the owner names come from the server's lists: one past the skill table has no row
// to group, sort or show by, so it is never listed.
bool InSkillTable(u32 skillId, const char* what) {
    // Valid ids run from 0 to CONST_SKILLS - 1. Id 0 passes here, but AddEntry and SelectEntry
    // assert that it is not 0.
    if (skillId < CONST_SKILLS)
        return true;
    LogMsg(LOG_ERROR, "SkillList: skill %u past the skill table %s", skillId, what);
    return false;
}

// The group key is also the item key in the frame list, so one lookup finds the frame. The key is
// handed out even when no group exists yet, which AddEntry needs to make one. It holds only for
// the current strategy.
FrameId GroupOfSkill(const SkillListRecord* list, u32 skillId, u32* groupKey) {
    const u32 key = Strategy(list)->GetGroupKey(skillId);
    if (groupKey)
        *groupKey = key;
    const FrameId groups = GroupsOf(list);
    return groups ? CtlFrameListGetItemFrameId(groups, key) : 0;
}

// The group frames in list order (copied first: a message may change the list).
void GroupFrames(const SkillListRecord* list, TArray<FrameId>* out) {
    const FrameId groups = GroupsOf(list);
    if (!groups)
        return;
    for (FrameId g = FrameGetRelative(groups, FRAME_RELATION_FIRST_CHILD, 0); g;
         g = FrameGetRelative(groups, FRAME_RELATION_NEXT_CHILD, g))
        out->Add(g);
}

void NotifyOwner(const SkillListRecord* list, u32 notifyId, void* p1, void* p2) {
    FrameNotifyParent(list->m_frameId, notifyId, p1, p2);
}

// Skill 0 stands for no selection. The card is tested again between the two messages, as the first
// could destroy it.
void UpdateCard(const SkillListRecord* list, const SkillListItem& item) {
    if (Compact(list))
        return;
    const FrameId card = FrameGetChild(list->m_frameId, GM_CTL_SKILL_LIST_CHILD_CARD);
    if (!card)
        return;
    FrameSendMessage(card, GM_CTL_SK_CARD_MSG_SET_SKILL, CtlArg(item.skillId), nullptr);
    // Only the low three flag bits go to the card: flags 0xD arrives as 5.
    if (FrameIsValid(card))
        FrameSendMessage(card, GM_CTL_SK_CARD_MSG_SET_FLAGS, CtlArg(item.flags & 7), nullptr);
}

// Works in two steps: the frame list knows the selected group, and that group knows its selected
// entry. The result is cleared first, so a missing list, selection or group leaves {0, 0}.
void GetSelection(const SkillListRecord* list, SkillListItem* out) {
    *out = {0, 0};
    const FrameId groups = GroupsOf(list);
    u32 key = 0;
    if (!groups || !CtlFrameListGetSelection(groups, &key))
        return;
    if (const FrameId group = CtlFrameListGetItemFrameId(groups, key))
        FrameSendMessage(group, SKILL_LIST_GROUP_MSG_GET_SELECTION, nullptr, out);
}

// Every group is handed the same array to add its entries to, so the result runs group after group
// in list order.
void CollectEntries(const SkillListRecord* list, TArray<SkillListItem>* out) {
    TArray<FrameId> groups(16);
    GroupFrames(list, &groups);
    for (FrameId group : groups)
        FrameSendMessage(group, SKILL_LIST_GROUP_MSG_GET_ENTRIES, nullptr, out);
}

// Finds or makes the skill's group and adds the entry to it. A new group is given agent, view mode
// and expanded state before its first entry arrives.
void AddEntry(SkillListRecord* list, const SkillListItem* item) {
    ASSERT_MSG(item && item->skillId, "entry.skillId");
    const FrameId id = list->m_frameId;
    const FrameId groups = GroupsOf(list);
    if (!groups)
        return;
    const SkillListGroupingStrategy* strategy = Strategy(list);
    u32 key = 0;
    FrameId group = GroupOfSkill(list, item->skillId, &key);
    bool wasEmpty = false;
    if (!group) {
        // Must be asked before the group is added, since afterwards the list is no longer empty.
        wasEmpty = CtlFrameListIsEmpty(groups) != 0;
        const u32 sortCode = strategy->GetSortCode(item->skillId, key, list->agentId);
        TArray<char16_t> title(64);
        // The title buffer and the create structure are locals, so they are good only for the
        // duration of CtlFrameListAddItem.
        strategy->GetTitle(item->skillId, key, sortCode, &title);
        // The open or closed state is remembered per agent, preference type, sort method and group
        // key, so a rebuilt group comes back as it was left.
        const u32 expanded = SkillListContext::IsGroupExpanded(list->agentId, list->prefType, list->sortMethod, key);
        const SkillListGroupCreate create{sortCode, title.Ptr(), Controls::SkillList::CompareEntriesByName};
        const u32 style = Compact(list) ? SKILL_LIST_GROUP_STYLE_NO_SELECT : 0;
        group = CtlFrameListAddItem(groups, style, key, Controls::SkillListGroup::FrameProc, (void*)&create);
        // Adding an item sends messages that may destroy the list or the new group, in which case
        // nothing more can be sent.
        if (!FrameIsValid(id) || !group || !FrameIsValid(group))
            return;
        FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_AGENT, CtlArg(list->agentId), nullptr);
        // Leaves out the start value, which is not a view mode.
        if (list->viewMode < SKILL_LIST_VIEW_MODES)
            FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_VIEW_MODE, CtlArg(list->viewMode), nullptr);
        FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_EXPANDED, CtlArg(expanded), nullptr);
    }
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_ADD, (void*)item, nullptr);
    // The first group of an empty list becomes the selected one, but only after its entry is in,
    // so that there is something in it to select.
    if (wasEmpty && FrameIsValid(id))
        CtlFrameListSelect(groups, key);
}

// The skill must be listed, or the assert fires. The key is fetched along with the group, because
// it is needed to take the group out of the list.
void RemoveEntry(const SkillListRecord* list, u32 skillId) {
    u32 key = 0;
    const FrameId group = GroupOfSkill(list, skillId, &key);
    ASSERT_MSG(group, "groupFrameId");
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_REMOVE, CtlArg(skillId), nullptr);
    if (!FrameIsValid(group))
        return;
    // A group that has lost its last entry is removed, so no group stays behind with just a title.
    int empty = 0;
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_IS_EMPTY, nullptr, &empty);
    if (empty)
        CtlFrameListRemoveItem(GroupsOf(list), key);
}

// Lets the group select the skill, then reads the selection back and shows that on the card. If
// the skill has no group, the card thus keeps showing what is really selected.
void SelectEntry(const SkillListRecord* list, u32 skillId) {
    ASSERT_MSG(skillId, "skillId");
    const FrameId id = list->m_frameId;
    if (const FrameId group = GroupOfSkill(list, skillId, nullptr))
        FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SELECT, CtlArg(skillId), nullptr);
    if (!FrameIsValid(id))
        return;
    SkillListItem selection{0, 0};
    GetSelection(list, &selection);
    UpdateCard(list, selection);
}

// Throws away the groups and adds the same entries again, because keys, titles and sort codes are
// fixed when a group is made and depend on strategy and agent. The caller must set the new
// strategy or agent first.
void Rebuild(SkillListRecord* list) {
    const FrameId id = list->m_frameId;
    const FrameId groups = GroupsOf(list);
    if (!groups)
        return;
    // Selection and entries are copied out before CtlFrameListClear, since both live in the groups
    // it removes.
    SkillListItem selection{0, 0};
    GetSelection(list, &selection);
    TArray<SkillListItem> items(64);
    CollectEntries(list, &items);
    CtlFrameListClear(groups);
    for (const SkillListItem& item : items) {
        if (!FrameIsValid(id))
            return;
        AddEntry(list, &item);
    }
    // Adding into the emptied list has already selected the first group made, so the former
    // selection is put back last.
    if (selection.skillId && FrameIsValid(id))
        SelectEntry(list, selection.skillId);
}

// Nothing queues items for a later add, so a refresh only checks the entries the groups hold.
void Refresh(const SkillListRecord* list) {
    TArray<SkillListItem> items(64);
    CollectEntries(list, &items);
    for (const SkillListItem& item : items)
        ASSERT_MSG(item.skillId, "entry.skillId");
}

// A group's child code is its key, which is enough to look up the remembered state. Needed after a
// change of agent or preference type, since both are part of what the state is remembered by.
void UpdateGroupStates(const SkillListRecord* list) {
    TArray<FrameId> groups(16);
    GroupFrames(list, &groups);
    for (FrameId group : groups) {
        if (!FrameIsValid(group))
            continue;
        const u32 key = FrameGetChildCode(group);
        const u32 expanded = SkillListContext::IsGroupExpanded(list->agentId, list->prefType, list->sortMethod, key);
        FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_EXPANDED, CtlArg(expanded), nullptr);
    }
}

// Works on a copied list of frames and tests each one, because a message to one group may destroy
// another.
void SendToGroups(const SkillListRecord* list, u32 msgId, u32 value) {
    TArray<FrameId> groups(16);
    GroupFrames(list, &groups);
    for (FrameId group : groups)
        if (FrameIsValid(group))
            FrameSendMessage(group, msgId, CtlArg(value), nullptr);
}

void ShowInMenu(const SkillListRecord* list, u32 child, u32 msgId, u32 value) {
    if (const FrameId menu = FrameGetChild(list->m_frameId, child))
        FrameSendMessage(menu, msgId, CtlArg(value), nullptr);
}

// Shows the method in its menu and regroups if the strategy differs. The value must be below
// SKILL_LIST_SORT_METHODS, and it comes straight from a preference.
void SetSortMethod(SkillListRecord* list, u32 sortMethod) {
    ASSERT_MSG(sortMethod < SKILL_LIST_SORT_METHODS, "sortMethod < SKILL_LIST_SORT_METHODS");
    if (sortMethod == list->sortMethod)
        return;
    list->sortMethod = sortMethod;
    ShowInMenu(list, GM_CTL_SKILL_LIST_CHILD_SORT_MENU, SKILL_LIST_MENU_MSG_SHOW_SORT, sortMethod);
    const SkillListGroupingStrategy* strategy = SkillListGetGroupingStrategy(sortMethod);
    // Two methods may share a strategy; the groups then stay as they are and no rebuild is made.
    if (strategy == list->m_groupingStrategy || !FrameIsValid(list->m_frameId))
        return;
    list->m_groupingStrategy = strategy;
    Rebuild(list);
}

// Unlike a new sort method this needs no rebuild: the existing groups are told the mode, and later
// ones get it in AddEntry.
void SetViewMode(SkillListRecord* list, u32 viewMode) {
    ASSERT_MSG(viewMode < SKILL_LIST_VIEW_MODES, "viewMode < SKILL_LIST_VIEW_MODES");
    if (viewMode == list->viewMode)
        return;
    list->viewMode = viewMode;
    ShowInMenu(list, GM_CTL_SKILL_LIST_CHILD_VIEW_MENU, SKILL_LIST_MENU_MSG_SHOW_VIEW, viewMode);
    if (FrameIsValid(list->m_frameId))
        SendToGroups(list, SKILL_LIST_GROUP_MSG_SET_VIEW_MODE, viewMode);
}

// The new agent is stored first, because Rebuild and UpdateGroupStates below read it from the
// record. Then the card, the groups and their expanded states follow.
void SetAgent(SkillListRecord* list, u32 agentId) {
    if (agentId == list->agentId)
        return;
    const FrameId id = list->m_frameId;
    list->agentId = agentId;
    Refresh(list);
    if (!Compact(list)) {
        if (const FrameId card = FrameGetChild(id, GM_CTL_SKILL_LIST_CHILD_CARD))
            FrameSendMessage(card, GM_CTL_SK_CARD_MSG_SET_AGENT, CtlArg(agentId), nullptr);
        if (!FrameIsValid(id))
            return;
    }
    SendToGroups(list, SKILL_LIST_GROUP_MSG_SET_AGENT, agentId);
    if (!FrameIsValid(id))
        return;
    // Method 4 is the one whose groups also depend on the agent here; a profession change rebuilds
    // it for the same reason.
    if (list->sortMethod == 4)
        Rebuild(list);
    // Still needed without a rebuild: the groups were kept, but their open or closed state belongs
    // to the former agent.
    if (FrameIsValid(id))
        UpdateGroupStates(list);
}

// Makes the record, then the children, then applies the preferences, then registers for
// broadcasts. The owner can add skills only after this, as the strategy is set here.
void Create(const FrameMsgHdr* hdr) {
    const FrameId    id   = hdr->frameId;
    SkillListRecord* list = CtlSlotNew<SkillListRecord>(hdr);
    list->m_frameId       = id;

    const CtlViewChild content{GROUPS_LIST_STYLE, CtlFrameListSelProc, nullptr};
    const FrameId view = FrameCreate(id, GROUPS_VIEW_STYLE, GM_CTL_SKILL_LIST_CHILD_GROUPS, UiCtlViewProc, (void*)&content, nullptr);
    CtlViewSetLineStep(view, GROUPS_WHEEL_STEP);
    // Must be in place before the first group is added, so that groups are sorted from the start.
    CtlFrameListSetSortHandler(CtlViewGetContent(view), Controls::SkillList::CompareGroups);
    FrameAddClass(view, UiCtlPanelProc, 0);
    // The sealed-deck menu exists only on special mission maps; elsewhere FrameGetChild finds none
    // and Layout skips it.
    if (ConstIsSpecialMissionMap(MissionCliGetMapId())) {
        const FrameId sealed = FrameCreate(id, MENU_STYLE, GM_CTL_SKILL_LIST_CHILD_SEALED_MENU, Controls::SkillList::MenuProc, nullptr, nullptr);
        FrameSendMessage(sealed, SKILL_LIST_MENU_MSG_SHOW_SEALED, nullptr, nullptr);
    }
    FrameCreate(id, MENU_STYLE, GM_CTL_SKILL_LIST_CHILD_SORT_MENU, Controls::SkillList::MenuProc, nullptr, nullptr);
    FrameCreate(id, MENU_STYLE, GM_CTL_SKILL_LIST_CHILD_VIEW_MENU, Controls::SkillList::MenuProc, nullptr, nullptr);
    if (!Compact(list))
        FrameCreate(id, 0, GM_CTL_SKILL_LIST_CHILD_CARD, GmCtlSkCardProc, nullptr, nullptr);
    FrameCreate(id, CAPTION_STYLE, GM_CTL_SKILL_LIST_CHILD_CAPTION, UiCtlLabelProc, nullptr, nullptr);

    // Comes after the menus are made, because both setters show their value in a menu child. It
    // also sets the grouping strategy for the first time, and the rebuild it causes finds an empty
    // list.
    SetSortMethod(list, (u32)PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD));
    SetViewMode(list, (u32)PrefGetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE));
    for (u32 msg : {UI_MSG_CHAR_ATTRIB, UI_MSG_CHAR_PROFESSION, UI_MSG_PREF_FLAG_CHANGED, UI_MSG_PREF_VALUE_CHANGED,
                    UI_MSG_SKILL_LIST_GROUP_STATE_CHANGED})
        FrameRegisterMessage(id, msg);
}

// Gathers seed, count and five flags from the preferences and sends them with the chosen value.
// The flag ids must be consecutive from PREF_FLAG_SEALED_C0, since the loop counts up from it.
void BroadcastSealedDeckRequest(u32 value) {
    SkillListSealedDeckRequest request{};
    request.seed = (u32)PrefGetValue(PREF_VALUE_SEALED_SEED);
    request.count = (u32)PrefGetValue(PREF_VALUE_SEALED_COUNT);
    for (u32 i = 0; i < 5; ++i)
        request.flags[i] = PrefGetFlag(PREF_FLAG_SEALED_C0 + i);
    request.value = value;
    FrameBroadcast(UI_MSG_SEALED_DECK_REQUEST, &request, nullptr);
}

// Handles a notification that a group sent to the frame list. The group's child code is its key.
// Drag questions are passed on to the owner with their pointers, so that the owner's answer
// reaches the group.
void OnGroupNotify(SkillListRecord* list, const FrameMsgNotify* inner) {
    if (!inner)
        return;
    const u32 key = inner->childCode;
    switch (inner->notifyId) {
    case SKILL_LIST_GROUP_NOTIFY_SELECTION_CLEARED: {
        SkillListItem none{0, 0};
        UpdateCard(list, none);
        if (FrameIsValid(list->m_frameId))
            NotifyOwner(list, GM_CTL_SKILL_LIST_NOTIFY_SELECTION, &none, nullptr);
        return;
    }
    case SKILL_LIST_GROUP_NOTIFY_DRAG_SIZE:
        NotifyOwner(list, GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE, inner->p1, inner->p2);
        return;
    case SKILL_LIST_GROUP_NOTIFY_DRAG_ALLOWED:
        NotifyOwner(list, GM_CTL_SKILL_LIST_NOTIFY_DRAG_ALLOWED, inner->p1, inner->p2);
        return;
    case SKILL_LIST_GROUP_NOTIFY_TOGGLE:
        // Only the remembered state is changed here. The group frame opens or closes when the
        // SET_EXPANDED message is sent by the handler of the group state broadcast.
        SkillListContext::ToggleGroup(list->agentId, list->prefType, list->sortMethod, key);
        return;
    case SKILL_LIST_GROUP_NOTIFY_RESORT:
        // The group's place depends on its sort code and title, so it asks to be put in order
        // again when they change.
        if (const FrameId groups = GroupsOf(list))
            CtlFrameListResortItem(groups, key);
        return;
    case SKILL_LIST_GROUP_NOTIFY_ENTRY_SELECTED: {
        const auto* item = (const SkillListItem*)inner->p1;
        ASSERT_MSG(item && item->skillId, "selection.skillId");
        // Copied because the item belongs to the sender, and updating the card may run code that
        // changes or frees it before the owner is told.
        const SkillListItem selection = *item;
        UpdateCard(list, selection);
        if (FrameIsValid(list->m_frameId))
            NotifyOwner(list, GM_CTL_SKILL_LIST_NOTIFY_SELECTION, (void*)&selection, nullptr);
        return;
    }
    default:
        return;
    }
}

// Sorts notifications by the child they come from. That is needed because the sealed and view
// menus use the same notification id.
void OnNotify(SkillListRecord* list, const FrameMsgNotify* notify) {
    switch (notify->childCode) {
    case GM_CTL_SKILL_LIST_CHILD_GROUPS:
        // The frame list wraps a group's notification: p1 of the outer one points to the inner
        // one.
        if (notify->notifyId == CTL_FRAMELIST_NOTIFY_ITEM)
            OnGroupNotify(list, (const FrameMsgNotify*)notify->p1);
        return;
    case GM_CTL_SKILL_LIST_CHILD_SEALED_MENU:
        if (notify->notifyId == MENU_NOTIFY_VIEW)
            BroadcastSealedDeckRequest((u32)(unsigned_ptr)notify->p1);
        return;
    case GM_CTL_SKILL_LIST_CHILD_SORT_MENU:
        // The list follows the preference's broadcast, as every other open list does.
        if (notify->notifyId == MENU_NOTIFY_SORT)
            PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, (i32)(unsigned_ptr)notify->p1);
        return;
    case GM_CTL_SKILL_LIST_CHILD_VIEW_MENU:
        if (notify->notifyId == MENU_NOTIFY_VIEW)
            PrefSetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE, (i32)(unsigned_ptr)notify->p1);
        return;
    case GM_CTL_SKILL_LIST_CHILD_CARD:
        if (notify->notifyId == GM_CTL_SK_CARD_NOTIFY_DRAG_SIZE)
            NotifyOwner(list, GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE, notify->p1, notify->p2);
        else if (notify->notifyId == GM_CTL_SK_CARD_NOTIFY_DRAG_ALLOWED)
            NotifyOwner(list, GM_CTL_SKILL_LIST_NOTIFY_DRAG_ALLOWED, notify->p1, notify->p2);
        return;
    default:
        return;
    }
}

// Places menus and caption along the top, the card at the bottom and the groups in what is left.
// Each placement takes its share out of the margins m, so the order of the calls decides the
// arrangement. A frame without width or height is skipped.
void Layout(const SkillListRecord* list, const FrameMsgLayout* msg) {
    const float w = msg->clientSize.x, h = msg->clientSize.y;
    if (w == 0 || h == 0)
        return;
    const FrameId id = list->m_frameId;
    const float4 whole{0, 0, w, h};
    float4 m = whole;
    // The menu buttons right to left along the top.
    float rowHeight = 0;
    // The view menu is placed first and so ends up rightmost, then sort, then sealed.
    for (u32 child : {GM_CTL_SKILL_LIST_CHILD_VIEW_MENU, GM_CTL_SKILL_LIST_CHILD_SORT_MENU,
                      GM_CTL_SKILL_LIST_CHILD_SEALED_MENU}) {
        const FrameId menu = FrameGetChild(id, child);
        if (!menu)
            continue;
        float2 size{0, 0};
        const float2 available{m.x1 - m.x0, m.y1 - m.y0};
        FrameMeasureIn(&size, menu, &available);
        // The tallest button sets the row: heights of 23 and 20 give 23.
        rowHeight = std::max(rowHeight, size.y);
        FrameMarginsPlace(menu, PLACE_MENU, &m, nullptr);
    }
    if (const FrameId caption = FrameGetChild(id, GM_CTL_SKILL_LIST_CHILD_CAPTION)) {
        // The caption gets the width the menus have left, so a long one does not run under them.
        FrameMarginsShrink(CAPTION_DROP, FRAME_MARGINS_TOP, &m);
        FrameMarginsPlace(caption, PLACE_CAPTION, &m, nullptr);
    }
    m = whole;
    // The margins start over from the whole frame, minus the menu row: with a row of 23 and a gap
    // of 2, a 300 high frame leaves 275.
    FrameMarginsShrink(rowHeight + ROW_GAP, FRAME_MARGINS_TOP, &m);
    if (!Compact(list)) {
        if (const FrameId card = FrameGetChild(id, GM_CTL_SKILL_LIST_CHILD_CARD)) {
            // Kept so that the space can be handed back if the card turns out not to fit.
            const float4 beforeCard = m;
            // Shown before the test, so that a card hidden by an earlier, smaller layout returns
            // when there is room again.
            FrameShow(card, 1);
            FrameMarginsParams params{FrameMarginsParams::INPUT_HEIGHT, 0, GM_CTL_SKILL_LIST_CARD_HEIGHT, 0, 0, 0, 0};
            FrameMarginsPlace(card, PLACE_CARD, &m, &params);
            FrameMarginsShrink(CARD_GAP, FRAME_MARGINS_BOTTOM, &m);
            // The groups take precedence: if card and gap leave them less than the minimum height,
            // the card is hidden and they get its space.
            if (m.y1 - m.y0 < GM_CTL_SKILL_LIST_MIN_GROUPS_HEIGHT) {
                m = beforeCard;
                FrameShow(card, 0);
            }
        }
    }
    if (const FrameId view = FrameGetChild(id, GM_CTL_SKILL_LIST_CHILD_GROUPS))
        FrameMarginsPlace(view, PLACE_FILL, &m, nullptr);
}

// ---- Menu buttons ---------------------------------------------------------------------------------------
constexpr SkillListMenuEntry MENU_RARITY[3] = {{0, 57738, 57739}, {1, 57740, 57741}, {2, 57742, 57743}};
// The index is the toggle value, so the icons run 4, then 3.
constexpr SkillListMenuEntry MENU_TOGGLE[2] = {{4, 57749, 57750}, {3, 57747, 57748}};  // off, on
// Indexed by sort method, not by place in the menu; SkillListMenuGetOrder gives the places. Method
// 3 reuses icon 2 from the rarity menu.
constexpr SkillListMenuEntry MENU_SORT[SKILL_LIST_SORT_METHODS] = {
    {5, 901, 57811},     {6, 57812, 57813},  {7, 57814, 57815},  {2, 59867, 59868},
    {8, 57816, 57817},   {9, 57823, 57824},  {10, 57825, 57826}, {11, 57827, 57828},
};
constexpr SkillListMenuEntry MENU_VIEW[SKILL_LIST_VIEW_MODES] = {{12, 57753, 57754}, {13, 57755, 57756}, {14, 57751, 57752}};
constexpr SkillListMenuEntry MENU_SEALED[2] = {{16, 89072, 89073}, {15, 89070, 89071}};  // value 0, 1
// First image of each icon, with its hot version right after it. The 17 pairs take 34 images; 6
// and 11 are the disabled ones, which makes the 36 images that MenuImagesCreate asks for.
constexpr u32 MENU_ICON_IMAGES[SKILL_LIST_MENU_ICONS] = {16, 14, 12, 9, 7, 18, 20, 22, 24, 26, 28, 30, 4, 2, 0, 34, 32};

// State of one menu button. m_menuMode is 0 until the first show message arrives, and choosing
// which menu this is falls to that message, not to creation.
struct MenuButton {
    FrameId            m_frameId = 0;
    u32                m_menuMode = 0;
    SkillListMenuEntry m_entry{};
};

MenuButton* MenuPtr(const FrameMsgHdr* hdr) {
    ASSERT_MSG(hdr->param && *hdr->param, "ptr");
    return (MenuButton*)*hdr->param;
}

// View and sealed share an id; the receiver tells them apart by child code.
u32 MenuNotifyId(u32 menuMode) {
    switch (menuMode) {
    case SKILL_LIST_MENU_RARITY: return MENU_NOTIFY_RARITY;
    case SKILL_LIST_MENU_TOGGLE: return MENU_NOTIFY_TOGGLE;
    case SKILL_LIST_MENU_SORT: return MENU_NOTIFY_SORT;
    case SKILL_LIST_MENU_VIEW:
    case SKILL_LIST_MENU_SEALED: return MENU_NOTIFY_VIEW;
    default: ErrAssert("No valid case for switch variable 'm_menuMode'", __FILE__, __LINE__);
    }
}

// Brings icon and tooltip in line with the entry and the enabled state. It needs a valid menu
// mode, so it may run only after a show message.
void UpdateMenuButton(const MenuButton* button) {
    const FrameId id = button->m_frameId;
    ASSERT_MSG(button->m_menuMode >= SKILL_LIST_MENU_RARITY && button->m_menuMode <= SKILL_LIST_MENU_SEALED,
               "No valid case for switch variable 'm_menuMode'");
    const FrameId dropMenu = FrameGetChild(id, SKILL_LIST_MENU_CHILD_DROP_MENU);
    if (!dropMenu)
        return;
    FrameSendMessage(dropMenu, UI_CTL_DROP_MENU_MSG_SET_BUTTON_STATE, CtlArg(button->m_entry.iconIndex), nullptr);
    if (!FrameIsValid(dropMenu))
        return;
    u32 buttonFrameId = 0;
    // The tooltip goes on the drop menu's inner button, whose id has to be asked for.
    FrameSendMessage(dropMenu, UI_CTL_DROP_MENU_MSG_GET_BUTTON, nullptr, &buttonFrameId);
    ASSERT_MSG(buttonFrameId, "buttonFrameId");
    u32 tip = button->m_entry.descriptionTextId;
    // The comparison relies on rarity and toggle being the first two modes.
    if (!FrameIsEnabled(id))
        tip = button->m_menuMode <= SKILL_LIST_MENU_TOGGLE ? TEXT_MENU_DISABLED_FILTER : TEXT_MENU_DISABLED;
    const char16_t* text = TextEncodeId(tip);
    // The size counts bytes including the terminator: 4 characters give (4 + 1) * 2 = 10.
    FrameSetTooltip(buttonFrameId, 0, UiTipTextProc, (void*)text, (u32)((StrLen(text) + 1) * sizeof(char16_t)));
}

// SkillListMenuGetEntry asserts the value first, so a bad one does not get as far as the record.
void ShowMenuEntry(MenuButton* button, u32 menuMode, u32 value) {
    button->m_entry = SkillListMenuGetEntry(menuMode, value);
    button->m_menuMode = menuMode;
    UpdateMenuButton(button);
}

// Runs when the drop menu asks to be filled. Items carry the value itself as their id, so what
// comes back as chosen can be used directly whatever the display order.
void FillMenu(const MenuButton* button) {
    const FrameId dropMenu = FrameGetChild(button->m_frameId, SKILL_LIST_MENU_CHILD_DROP_MENU);
    // Eight places, because the longest order, that of the sort methods, has eight.
    u32 values[8];
    const u32 count = SkillListMenuGetOrder(button->m_menuMode, values);
    for (u32 i = 0; i < count && FrameIsValid(dropMenu); ++i) {
        const SkillListMenuEntry entry = SkillListMenuGetEntry(button->m_menuMode, values[i]);
        const UiCtlDropMenuItem item{values[i],
                                     {nullptr, Controls::SkillList::MenuImageProc, CtlArg(entry.iconIndex),
                                      TextEncodeId(entry.titleTextId)}};
        FrameSendMessage(dropMenu, UI_CTL_DROP_MENU_MSG_ADD, (void*)&item, nullptr);
    }
}

void OnMenuNotify(MenuButton* button, const FrameMsgNotify* notify) {
    if (notify->childCode != SKILL_LIST_MENU_CHILD_DROP_MENU)
        return;
    if (notify->notifyId == UI_CTL_DROP_MENU_NOTIFY_FILL) {
        FillMenu(button);
    } else if (notify->notifyId == UI_CTL_DROP_MENU_NOTIFY_CHOSEN) {
        const FrameId id = button->m_frameId;
        const u32 value = (u32)(unsigned_ptr)notify->p1;
        // The button shows the choice at once. For sort and view the owner then writes the
        // preference, whose broadcast shows the same entry again.
        ShowMenuEntry(button, button->m_menuMode, value);
        // Updating the button sends messages that may destroy this frame. The id was copied
        // beforehand, because button must not be read once that has happened.
        if (FrameIsValid(id))
            FrameNotifyParent(id, MenuNotifyId(button->m_menuMode), CtlArg(value), nullptr);
    }
}

// ---- Menu images ------------------------------------------------------------------------------------------
HFrameImageList sm_backgroundImageList = nullptr;
// This list stands for all three in the asserts of MenuImagesCreate and MenuImagesClose.
HFrameImageList sm_iconImageList = nullptr;
HFrameImageList sm_highlightImageList = nullptr;

// The images are side by side units: imageDims is the size of one image, artDims that of the whole
// picture, and count how many images it holds.
HFrameImageList MenuArtList(u32 fileId, u32 format, u32 texOp, u32 layerFlags, u32 side, u32 artW, u32 artH, u32 count) {
    const u32 imageDims[2] = {side, side}, artDims[2] = {artW, artH};
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, path);
    return FrameImageListCreateFromArt(format, texOp, layerFlags, imageDims, artDims, path, count);
}

// Runs once for the class, at its init; the lists are shared by the buttons and the menu items.
void MenuImagesCreate() {
    ASSERT_MSG(!sm_iconImageList, "!sm_iconImageList");
    sm_backgroundImageList = MenuArtList(SKILL_LIST_MENU_ART_BACKGROUND, 19, 7, 0x12, 24, 64, 64, 3);
    sm_iconImageList = MenuArtList(SKILL_LIST_MENU_ART_ICONS, 19, 7, 0x12, 24, 256, 128, 36);
    sm_highlightImageList = MenuArtList(SKILL_LIST_MENU_ART_HIGHLIGHT, 21, 14, 0x100000, 32, 32, 32, 1);
}

// The three handles are closed and reset to null, so the class can be set up again. Missing
// background or highlight lists are passed over.
void MenuImagesClose() {
    ASSERT_MSG(sm_iconImageList, "sm_iconImageList");
    for (HFrameImageList* list : {&sm_backgroundImageList, &sm_iconImageList, &sm_highlightImageList}) {
        if (*list)
            HandleClose(*list);
        *list = nullptr;
    }
}

// Elements of the toggle box: 1 and 2 its background (pressed or checked / not), 3 the highlight,
// 4 and 5 the icon of its value (hot / not).
bool MenuImageDraw(FrameId id, const FrameMsgContentAdd* add) {
    // Asked on each draw, so an enable message has to invalidate the content for the change to be
    // seen.
    const bool enabled = FrameIsEnabled(id) != 0;
    switch (add->element) {
    case 1:
    case 2:
        // The background has three images: 0 when disabled, 2 for element 1 and 1 for element 2.
        FrameContentAddImage(id, &add->rect, sm_backgroundImageList, !enabled ? 0 : add->element == 1 ? 2 : 1, add->layer,
                             add->modelOut);
        return true;
    case 3:
        FrameContentAddImage(id, &add->rect, sm_highlightImageList, 0, add->layer, add->modelOut);
        return true;
    case 4:
    case 5:
        // add->value is the icon index that UpdateMenuButton or FillMenu handed over, not the menu
        // value.
        FrameContentAddImage(id, &add->rect, sm_iconImageList, SkillListMenuIconImage(add->value, enabled, add->element == 4),
                             add->layer, add->modelOut);
        return true;
    default:
        return true;  // nothing else is drawn
    }
}

}  // namespace gmctl_sklist

// Maps a menu mode and value to icon, title and description. Values out of range assert, except
// for the toggle, where anything but 0 counts as on.
SkillListMenuEntry SkillListMenuGetEntry(u32 menuMode, u32 value) {
    using namespace gmctl_sklist;
    switch (menuMode) {
    case SKILL_LIST_MENU_RARITY:
        ASSERT_MSG(value < 3, "No valid case for switch variable 'rarityFilter'");
        return MENU_RARITY[value];
    case SKILL_LIST_MENU_TOGGLE:
        return MENU_TOGGLE[value ? 1 : 0];
    case SKILL_LIST_MENU_SORT:
        ASSERT_MSG(value < SKILL_LIST_SORT_METHODS, "No valid case for switch variable 'sortMethod'");
        return MENU_SORT[value];
    case SKILL_LIST_MENU_VIEW:
        ASSERT_MSG(value < SKILL_LIST_VIEW_MODES, "No valid case for switch variable 'viewMode'");
        return MENU_VIEW[value];
    case SKILL_LIST_MENU_SEALED:
        ASSERT_MSG(value < 2, "No valid case for switch variable 'sealedDeck'");
        return MENU_SEALED[value];
    default:
        ErrAssert("No valid case for switch variable 'm_menuMode'", __FILE__, __LINE__);
    }
}

// Writes the values in the order the menu lists them and returns how many. The caller must provide
// room for eight. For the view menu this gives 2, 1, 0 and returns 3.
u32 SkillListMenuGetOrder(u32 menuMode, u32 values[8]) {
    // Each count below must match its array here, as it is written out by hand.
    static constexpr u32 RARITY[] = {2, 1, 0}, TOGGLE[] = {0, 1}, SORT[] = {0, 4, 6, 2, 7, 5, 3, 1}, VIEW[] = {2, 1, 0},
                         SEALED[] = {1, 0};
    const u32* order = nullptr;
    u32 count = 0;
    switch (menuMode) {
    case SKILL_LIST_MENU_RARITY: order = RARITY, count = 3; break;
    case SKILL_LIST_MENU_TOGGLE: order = TOGGLE, count = 2; break;
    case SKILL_LIST_MENU_SORT: order = SORT, count = 8; break;
    case SKILL_LIST_MENU_VIEW: order = VIEW, count = 3; break;
    case SKILL_LIST_MENU_SEALED: order = SEALED, count = 2; break;
    default: ErrAssert("No valid case for switch variable 'm_menuMode'", __FILE__, __LINE__);
    }
    std::copy(order, order + count, values);
    return count;
}

// Enabled, the icon's first image is used, plus one when hot: icon 2 gives 12, or 13 hot.
// Disabled, icons 0 to 2 share image 11 and icons 3 and 4 share image 6, and hot makes no
// difference.
u32 SkillListMenuIconImage(u32 iconIndex, bool enabled, bool hot) {
    ASSERT_MSG(iconIndex < SKILL_LIST_MENU_ICONS, "iconIndex < SKILL_LIST_MENU_ICONS");
    if (enabled)
        return gmctl_sklist::MENU_ICON_IMAGES[iconIndex] + (hot ? 1 : 0);
    switch (iconIndex) {
    case 0:
    case 1:
    case 2: return 11;
    case 3:
    case 4: return 6;
    default: ErrAssert("No valid case for switch variable 'skillMenuIconIndex'", __FILE__, __LINE__);
    }
}

namespace Controls {
namespace SkillList {

// Answers whether a belongs after b: 1 if so, otherwise 0, never a negative number. Codes 5 and 3
// give 1, 3 and 5 give 0. Equal codes fall back to the titles, and equal titles give 0.
int CompareGroups(FrameId a, FrameId b) {
    u32 codeA = 0, codeB = 0;
    FrameSendMessage(a, SKILL_LIST_GROUP_MSG_GET_SORT_CODE, nullptr, &codeA);
    FrameSendMessage(b, SKILL_LIST_GROUP_MSG_GET_SORT_CODE, nullptr, &codeB);
    if (codeA != codeB)
        return codeA > codeB ? 1 : 0;
    TArray<char16_t> titleA(64), titleB(64);
    FrameSendMessage(a, SKILL_LIST_GROUP_MSG_GET_TITLE, nullptr, &titleA);
    FrameSendMessage(b, SKILL_LIST_GROUP_MSG_GET_TITLE, nullptr, &titleB);
    return StrCmp(titleA.Ptr(), titleB.Ptr()) > 0 ? 1 : 0;
}

// Create and destroy are dealt with before ListPtr, which asserts that the record exists. Skill
// ids, agent ids and modes travel in the pointer p1 itself; answers are written through p2.
u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace gmctl_sklist;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_SHUTDOWN:
        return 0;
    case FRAME_MSG_CREATE:
        Create(hdr);
        return 0;
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<SkillListRecord>(hdr);
        return 0;
    default:
        break;
    }
    SkillListRecord* list = ListPtr(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY:
        OnNotify(list, (const FrameMsgNotify*)p1);
        return 0;
    case FRAME_MSG_LAYOUT:
        Layout(list, (const FrameMsgLayout*)p1);
        return 0;
    case FRAME_MSG_MEASURE: {
        auto* msg = (FrameMsgMeasure*)p1;
        // The list has no size of its own and takes whatever is available.
        if (msg->size)
            *msg->size = {msg->availableWidth, msg->availableHeight};
        return 0;
    }
    case GM_CTL_SKILL_LIST_MSG_CLEAR:
        if (const FrameId groups = GroupsOf(list))
            CtlFrameListClear(groups);
        return 0;
    case GM_CTL_SKILL_LIST_MSG_ADD:
        // A null item skips the table check and goes to AddEntry, whose assert reports it.
        if (!p1 || InSkillTable(((const SkillListItem*)p1)->skillId, "not listed"))
            AddEntry(list, (const SkillListItem*)p1);
        return 0;
    case GM_CTL_SKILL_LIST_MSG_REMOVE:
        if (InSkillTable((u32)(unsigned_ptr)p1, "not removed: never listed"))
            RemoveEntry(list, (u32)(unsigned_ptr)p1);
        return 0;
    case GM_CTL_SKILL_LIST_MSG_IS_EMPTY: {
        auto* isEmpty = (int*)p2;
        ASSERT_MSG(isEmpty, "isEmpty");
        const FrameId groups = GroupsOf(list);
        *isEmpty = !groups || CtlFrameListIsEmpty(groups) ? 1 : 0;
        return 0;
    }
    case GM_CTL_SKILL_LIST_MSG_GET_SELECTION: {
        auto* selection = (SkillListItem*)p2;
        ASSERT_MSG(selection, "selection");
        GetSelection(list, selection);
        return 0;
    }
    case GM_CTL_SKILL_LIST_MSG_GET_COPY_COUNT: {
        auto* copyCount = (u32*)p2;
        ASSERT_MSG(copyCount, "copyCount");
        *copyCount = 0;
        // Tested without a log entry, as asking about an unknown skill is simply answered with 0.
        if ((u32)(unsigned_ptr)p1 >= CONST_SKILLS)
            return 0;  // never listed
        if (const FrameId group = GroupOfSkill(list, (u32)(unsigned_ptr)p1, nullptr))
            FrameSendMessage(group, SKILL_LIST_GROUP_MSG_GET_COPY_COUNT, p1, copyCount);
        return 0;
    }
    case GM_CTL_SKILL_LIST_MSG_SELECT:
        if (InSkillTable((u32)(unsigned_ptr)p1, "not selected: never listed"))
            SelectEntry(list, (u32)(unsigned_ptr)p1);
        return 0;
    case GM_CTL_SKILL_LIST_MSG_SET_AGENT:
        SetAgent(list, (u32)(unsigned_ptr)p1);
        return 0;
    case GM_CTL_SKILL_LIST_MSG_SET_REFRESH_MASK: {
        const u32 mask = (u32)(unsigned_ptr)p1;
        if (mask != list->refreshMask) {
            list->refreshMask = mask;
            Refresh(list);
        }
        return 0;
    }
    case GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE: {
        const u32 prefType = (u32)(unsigned_ptr)p1;
        ASSERT_MSG(prefType < GM_CTL_SKILL_LIST_PREF_TYPES, "prefType < GM_CTL_SKILL_LIST_PREF_TYPES");
        if (prefType != list->prefType) {
            list->prefType = prefType;
            // The preference type is part of what the expanded states are remembered by, so the
            // groups must be brought up to date.
            UpdateGroupStates(list);
        }
        return 0;
    }
    case GM_CTL_SKILL_LIST_MSG_SET_CAPTION:
        if (const FrameId caption = FrameGetChild(hdr->frameId, GM_CTL_SKILL_LIST_CHILD_CAPTION))
            CtlTextSetText(caption, p1 ? (const char16_t*)p1 : u"");
        return 0;
    case UI_MSG_CHAR_ATTRIB: {
        const auto* notice = (const CharCliUiAttrib*)p1;
        // Notices about other agents are ignored, and so is a list without an agent.
        if (notice && list->agentId && notice->agent == list->agentId && PrefGetFlag(GM_CTL_SKILL_LIST_PREF_FLAG_REFRESH))
            Refresh(list);
        return 0;
    }
    case UI_MSG_CHAR_PROFESSION: {
        const auto* notice = (const CharCliUiProfession*)p1;
        // Method 4 is the only one regrouped on a profession change; the others keep their groups.
        if (notice && list->agentId && notice->agent == list->agentId && list->sortMethod == 4)
            Rebuild(list);
        return 0;
    }
    case UI_MSG_PREF_FLAG_CHANGED: {
        const auto* change = (const PrefChange*)p1;
        if (change && change->pref == GM_CTL_SKILL_LIST_PREF_FLAG_REFRESH && (list->refreshMask & GM_CTL_SKILL_LIST_REFRESH_FLAG))
            Refresh(list);
        return 0;
    }
    case UI_MSG_PREF_VALUE_CHANGED: {
        const auto* change = (const PrefChange*)p1;
        if (!change)
            return 0;
        // Sort and view changes are applied whatever the refresh mask says; the mask holds back
        // only the refreshes.
        if (change->pref == PREF_VALUE_SKILL_LIST_FILTER_RARITY && (list->refreshMask & GM_CTL_SKILL_LIST_REFRESH_RARITY))
            Refresh(list);
        else if (change->pref == PREF_VALUE_SKILL_LIST_SORT_METHOD)
            SetSortMethod(list, (u32)change->second);
        else if (change->pref == PREF_VALUE_SKILL_LIST_VIEW_MODE)
            SetViewMode(list, (u32)change->second);
        return 0;
    }
    case UI_MSG_SKILL_LIST_GROUP_STATE_CHANGED: {
        const auto* state = (const SkillListGroupStateMsg*)p1;
        // Agent, preference type and sort method must all match, as the broadcast also reaches
        // lists that show another set of groups.
        if (!state || state->agentId != list->agentId || state->prefType != list->prefType ||
            state->sortMethod != list->sortMethod)
            return 0;
        if (const FrameId groups = GroupsOf(list))
            if (const FrameId group = CtlFrameListGetItemFrameId(groups, state->groupKey))
                FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_EXPANDED, CtlArg(state->expanded), nullptr);
        return 0;
    }
    default:
        return 0;
    }
}

// One menu button: a thin frame around a drop menu. The same class serves the five menus; a show
// message tells it which one it is.
u32 MenuProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace gmctl_sklist;
    (void)p2;
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
    case FRAME_MSG_CLASS_INIT:
    case FRAME_MSG_CLASS_SHUTDOWN:
        return 0;
    case FRAME_MSG_CREATE: {
        CtlSlotNew<MenuButton>(hdr)->m_frameId = id;
        // Makes the drop menu draw its button through MenuImageProc, as FillMenu does for the
        // items.
        const UiCtlDropMenuCreateParam param{Controls::SkillList::MenuImageProc, nullptr};
        FrameCreate(id, DROP_MENU_STYLE, SKILL_LIST_MENU_CHILD_DROP_MENU, UiCtlDropMenuProc, (void*)&param, nullptr);
        return 0;
    }
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<MenuButton>(hdr);
        return 0;
    default:
        break;
    }
    MenuButton* button = MenuPtr(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_ENABLE:
        if (const FrameId dropMenu = FrameGetChild(id, SKILL_LIST_MENU_CHILD_DROP_MENU))
            FrameEnable(dropMenu, p1 ? 1 : 0);
        // The tooltip and icon depend on the enabled state. Before the first show message the mode
        // is 0, which UpdateMenuButton would reject.
        if (FrameIsValid(id) && button->m_menuMode)
            UpdateMenuButton(button);
        return 0;
    case FRAME_MSG_NOTIFY:
        OnMenuNotify(button, (const FrameMsgNotify*)p1);
        return 0;
    case FRAME_MSG_MEASURE: {
        auto* msg = (FrameMsgMeasure*)p1;
        float2 size{0, 0};
        if (const FrameId dropMenu = FrameGetChild(id, SKILL_LIST_MENU_CHILD_DROP_MENU)) {
            const float2 available{msg->availableWidth, msg->availableHeight};
            // The button is as large as its drop menu, or 0 by 0 without one; Layout uses this for
            // the row height.
            FrameMeasureIn(&size, dropMenu, &available);
        }
        if (msg->size)
            *msg->size = size;
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const auto* msg = (const FrameMsgLayout*)p1;
        float4 m{0, 0, msg->clientSize.x, msg->clientSize.y};
        if (const FrameId dropMenu = FrameGetChild(id, SKILL_LIST_MENU_CHILD_DROP_MENU))
            FrameMarginsPlace(dropMenu, PLACE_FILL, &m, nullptr);
        return 0;
    }
    case SKILL_LIST_MENU_MSG_SHOW_RARITY:
        ShowMenuEntry(button, SKILL_LIST_MENU_RARITY, (u32)(unsigned_ptr)p1);
        return 0;
    case SKILL_LIST_MENU_MSG_SHOW_TOGGLE:
        ShowMenuEntry(button, SKILL_LIST_MENU_TOGGLE, p1 ? 1 : 0);
        return 0;
    case SKILL_LIST_MENU_MSG_SHOW_SORT:
        ShowMenuEntry(button, SKILL_LIST_MENU_SORT, (u32)(unsigned_ptr)p1);
        return 0;
    case SKILL_LIST_MENU_MSG_SHOW_VIEW:
        ShowMenuEntry(button, SKILL_LIST_MENU_VIEW, (u32)(unsigned_ptr)p1);
        return 0;
    case SKILL_LIST_MENU_MSG_SHOW_SEALED:
        // The sealed menu takes no value from the sender and starts at entry 0.
        ShowMenuEntry(button, SKILL_LIST_MENU_SEALED, 0);
        return 0;
    default:
        return 0;
    }
}

// Draws the button and item images on top of the toggle box class, which it names as its base.
// Content, measure and class messages end here, so the base does not draw or size itself; the
// others go on to it.
u32 MenuImageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace gmctl_sklist;
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = UiCtlToggleBoxProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
        MenuImagesCreate();
        return 0;
    case FRAME_MSG_CLASS_SHUTDOWN:
        MenuImagesClose();
        return 0;
    case FRAME_MSG_CONTENT_ADD:
        MenuImageDraw(id, (const FrameMsgContentAdd*)p1);
        return 0;
    case FRAME_MSG_ENABLE:
        // The images differ between enabled and disabled, so they must be redrawn; the base still
        // gets the message afterwards.
        FrameContentInvalidate(id);
        break;
    case FRAME_MSG_MEASURE: {
        auto* msg = (FrameMsgMeasure*)p1;
        if (msg->size)
            *msg->size = {23, 23};
        return 0;
    }
    default:
        break;
    }
    // The frame may be gone by now, and the base must not be called for it.
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

}  // namespace SkillList
}  // namespace Controls
