// The skill list over a synthetic skill table: groups made, selected and removed with their
// entries, copies, the sort and view menus and the preferences every open list follows, rebuilds
// that keep the selection, the profession groups following the agent, the remembered group
// states, the top row and the skill card's room, the sealed-deck menu and the drag through the list.
#include "Support/UiCtlTestUtil.h"

#include "Support/LogErrorLines.h"
#include "Support/TextTestSupport.h"

#include "Char/Cli/ChCliAttrib.h"
#include "Const/ConstAttrib.h"
#include "Const/ConstSkill.h"
#include "Const/ConstTest.h"
#include "Engine/Controls/Controls.h"
#include "Mission/Cli/MissionCli.h"
#include "Mission/Cli/MissionCliTest.h"
#include "Pref/Store/PrefIds.h"
#include "Ui/Controls/UiCtlDropMenu.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Controls/UiCtlToggleBox.h"
#include "Ui/Game/Controls/GmCtlSkCard.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmCtlSkList.h"
#include "Ui/Game/Controls/GmCtlSkListContext.h"
#include "Ui/Game/Controls/GmCtlSkListGroup.h"
#include "Ui/Game/Controls/GmCtlSkListStrategy.h"

#include <algorithm>
#include <vector>

namespace {

using uitest::UiTest;
using namespace ctltest;

constexpr u32 kSkListAgent = 77;

// The character the lists are for is the controlled one; no heroes.
const SkillListContext::Procs kSkListContextProcs = {
    [] { return kSkListAgent; },
    [](u32) -> const CharCliActiveHero* { return nullptr; },
    [](u32*) -> const CharCliActiveHero* { return nullptr; },
    [](u32*) -> const CharCliActiveHero* { return nullptr; },
    [](u32, u32) -> const CharCliAttribEntry* { return nullptr; },
    [] { return 0u; },
    FrameBroadcast,
};

// Records the elements a toggle box asks its classes for: {element, value} pairs.
std::vector<u32>& SkListElements() {
    // The vector lives on between draws and tests, so a test clears it right before the redraw it
    // wants to record.
    static std::vector<u32> s_elements;
    return s_elements;
}
u32 SkListElementRecorder(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CONTENT_ADD && ((const FrameMsgContentAdd*)p1)->element) {
        const auto* add = (const FrameMsgContentAdd*)p1;
        SkListElements().push_back(add->element);
        // Elements below 4 are recorded alone, the others followed by their value. {2, 5, 2} thus
        // reads as element 2, then element 5 with value 2.
        if (add->element >= 4)
            SkListElements().push_back(add->value);
    }
    // The message still goes on to the base procedure, so recording does not replace the button's
    // own drawing.
    return FrameCallBaseProc(hdr, p1, p2);
}

// The lists are children of a plain owner frame whose script records their notifications and
// answers their questions. Tests drive a list by messages or by mouse and compare its answers with
// what the owner heard.
class GmCtlSkListTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        SkillListContext::SetProcsForTest(&kSkListContextProcs);
        // Starts from a map id that the sealed-deck test replaces with 796; TearDown puts it back
        // so that later lists do not see that map.
        MissionCliSetMapForTest(MISSION_MAPS, CONST_MISSIONS);
        // Skills 1-4 in attribute 3, 5-6 in attribute 7, 7-8 without attribute or title; the
        // professions 1 (skills 1-3), 2 (4-6) and 0.
        rows.resize(12);
        // Rows 0 and 9 to 11 have neither attribute nor profession as well; the title test gives
        // row 9 an attribute of its own.
        for (u32 id = 0; id < rows.size(); ++id) {
            SkillData& row = rows[id];
            row.skillId = id;
            row.attribute = CONST_SKILL_NO_ATTRIBUTE;
            row.title = CONST_SKILL_NO_TITLE;
            row.linkedSkillId = CONST_SKILLS;
            row.nameId = id;
            row.iconFileId = 9000 + id;
            row.attribute = id >= 1 && id <= 4 ? 3 : id == 5 || id == 6 ? 7 : CONST_SKILL_NO_ATTRIBUTE;
            row.profession = (u8)(id >= 1 && id <= 3 ? 1 : id >= 4 && id <= 6 ? 2 : 0);
        }
        // The table reads these rows in place: the title test changes rows[9] after this call and
        // expects the list to group by the new attribute. Resizing the vector later would leave
        // the table pointing at freed memory.
        ConstSkillSetTableForTest(rows.data(), (u32)rows.size());
        owner = Plain(root, 0, {0, 0}, {1000, 1000});
        // The owner answers through the notification itself: p1 carries the item and p2 is where a
        // reply is written. Messages other than notifications get 0.
        Scripts()[owner] = [this](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId != FRAME_MSG_NOTIFY)
                return 0;
            const auto* n = (const FrameMsgNotify*)p1;
            // A cleared selection arrives here too, as skill 0, so the last element tells what the
            // owner currently believes is selected.
            if (n->notifyId == GM_CTL_SKILL_LIST_NOTIFY_SELECTION)
                selections.push_back(((const SkillListItem*)n->p1)->skillId);
            if (n->notifyId == GM_CTL_SKILL_LIST_NOTIFY_DRAG_ALLOWED)
                *(int*)n->p2 = allowDrag;
            if (n->notifyId == GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE)
                *(float2*)n->p2 = {40, 30};
            return 0;
        };
    }
    void TearDown() override {
        // The frames' teardown comes first, while the context procedures and the skill and
        // attribute tables they may read are still in place.
        UiTest::TearDown();
        SkillListContext::Reset();
        SkillListContext::SetProcsForTest(nullptr);
        ConstSkillSetTableForTest(nullptr, 0);
        ConstAttribSetTableForTest(nullptr);
        CharCliProfessionRemove(kSkListAgent);
        MissionCliSetMapForTest(MISSION_MAPS, CONST_MISSIONS);
    }

    // The pump after creation lets the list lay itself out before a test reads rectangles or
    // clicks. The code is the list's child code under the owner and has to differ between lists
    // alive at the same time.
    FrameId List(u32 code, float2 size = {400, 600}, u32 style = 0) {
        const FrameId list = Control(owner, code, Controls::SkillList::FrameProc, {0, 0}, size, style);
        Pump();
        return list;
    }
    static void Add(FrameId list, u32 skill, u32 flags = 0) {
        const SkillListItem item{skill, flags};
        FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_ADD, (void*)&item, nullptr);
    }
    static FrameId Groups(FrameId list) {
        return CtlViewGetContent(FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_GROUPS));
    }
    // Gives 0 when the list has no group of that key, which is how the tests check that a group is
    // gone.
    static FrameId Group(FrameId list, u32 key) { return CtlFrameListGetItemFrameId(Groups(list), key); }
    // The group keys in list order.
    static std::vector<u32> Keys(FrameId list) {
        std::vector<u32> keys;
        for (FrameId g = FrameGetRelative(Groups(list), FRAME_RELATION_FIRST_CHILD, 0); g;
             g = FrameGetRelative(Groups(list), FRAME_RELATION_NEXT_CHILD, g))
            keys.push_back(FrameGetChildCode(g));
        return keys;
    }
    static u32 SortCode(FrameId list, u32 key) {
        // A value no strategy here gives as a code, so a group that leaves the question unanswered
        // fails the comparison.
        u32 code = 0xFFFF;
        FrameSendMessage(Group(list, key), SKILL_LIST_GROUP_MSG_GET_SORT_CODE, nullptr, &code);
        return code;
    }
    static SkillListItem Selection(FrameId list) {
        // Starts at 99 rather than 0, so reading skill 0 after a clear proves that the list wrote
        // "no selection" and did not just ignore the message.
        SkillListItem item{99, 99};
        FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_GET_SELECTION, nullptr, &item);
        return item;
    }
    static u32 Copies(FrameId list, u32 skill) {
        // The same precaution as for the selection: 0 copies has to come from the list, also when
        // the skill's group does not exist.
        u32 count = 99;
        FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_GET_COPY_COUNT, CtlArg(skill), &count);
        return count;
    }
    static bool Expanded(FrameId list, u32 key) {
        // Reads the state off the screen, from whether the entries frame is shown, and not from
        // the remembered group states.
        return FrameIsShown(FrameGetChild(Group(list, key), SKILL_LIST_GROUP_CHILD_ENTRIES)) != 0;
    }
    // The header's expand button clicked (as a click on its name does).
    static void ClickHeader(FrameId list, u32 key) {
        const FrameId header = FrameGetChild(Group(list, key), SKILL_LIST_GROUP_CHILD_HEADER);
        // The click is sent straight to the button instead of through the mouse, so it works even
        // where lists overlap, as two do in the group state test.
        FrameSendMessage(FrameGetChild(header, UI_CTL_GROUP_HEADER_CHILD_BUTTON), CTLBTN_MSG_CLICK, nullptr, nullptr);
    }
    // The centre is returned in x0 and y0; the other two fields are unused.
    static float4 Center(const float4& r) { return {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, 0, 0}; }
    // The drop menu of a menu button and its button.
    static FrameId DropMenu(FrameId list, u32 child) {
        return FrameGetChild(FrameGetChild(list, child), SKILL_LIST_MENU_CHILD_DROP_MENU);
    }
    // Opens a menu with a click on its button; the values of its entries in order.
    std::vector<u32> OpenMenu(FrameId list, u32 child) {
        // Uses a real press and release, so the menu button has to be laid out and uncovered. The
        // menu stays open afterwards for Choose.
        const float4 c = Center(RectOf(FrameGetChild(DropMenu(list, child), UI_CTL_DROP_MENU_CHILD_BUTTON)));
        Press(c.x0, c.y0);
        Release(c.x0, c.y0);
        Pump();
        std::vector<u32> values;
        const FrameId entries = FrameGetChild(DropMenu(list, child), UI_CTL_DROP_MENU_CHILD_LIST);
        // If the click opened no menu, entries is 0 and the result is an empty vector, which then
        // fails the caller's comparison.
        for (FrameId e = entries ? FrameGetRelative(entries, FRAME_RELATION_FIRST_CHILD, 0) : 0; e;
             e = FrameGetRelative(entries, FRAME_RELATION_NEXT_CHILD, e))
            values.push_back(FrameGetUserData(e));
        return values;
    }
    // Clicks the open menu's entry of that value.
    void Choose(FrameId list, u32 child, u32 value) {
        const FrameId entries = FrameGetChild(DropMenu(list, child), UI_CTL_DROP_MENU_CHILD_LIST);
        // A failed assertion leaves this helper alone; the calling test carries on and fails at
        // its next expectations.
        ASSERT_TRUE(entries);
        for (FrameId e = FrameGetRelative(entries, FRAME_RELATION_FIRST_CHILD, 0); e;
             e = FrameGetRelative(entries, FRAME_RELATION_NEXT_CHILD, e)) {
            if (FrameGetUserData(e) != value)
                continue;
            const float4 c = Center(RectOf(e));
            Press(c.x0, c.y0);
            Release(c.x0, c.y0);
            Pump();
            // Returns at once because a choice closes the menu, so walking on from this entry
            // would use frames that may be gone.
            return;
        }
        FAIL() << "no entry of value " << value;
    }
    // Returns the id of the toggle box frame, not an icon; the caller adds its recorder to that
    // frame to learn the icon.
    static u32 ButtonIcon(FrameId list, u32 child) {
        // The toggle box asks for its icon element with its value: the menu's icon index.
        u32 button = 0;
        FrameSendMessage(DropMenu(list, child), UI_CTL_DROP_MENU_MSG_GET_BUTTON, nullptr, &button);
        return button;
    }

    std::vector<SkillData> rows;
    FrameId                owner = 0;
    // The skill id of each selection notice in order, from all lists of the owner.
    std::vector<u32>       selections;
    // Copied into the list's drag question when it is asked, so a test can change its mind between
    // two presses.
    int                    allowDrag = 0;
};

TEST_F(GmCtlSkListTest, AddingMakesAndSelectsGroupsCopiesCountAndRemovingEmptiesThem) {
    // Method 0 groups by attribute, so the keys below are the attributes 3 and 7 and the key for
    // none.
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 0);
    const FrameId list = List(1);
    int empty = 0;
    FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_IS_EMPTY, nullptr, &empty);
    EXPECT_EQ(1, empty);
    EXPECT_EQ(0u, Copies(list, 1)) << "no group yet";

    // The first add makes its group and selects it, with its first entry.
    Add(list, 2);
    EXPECT_EQ((std::vector<u32>{3}), Keys(list));
    EXPECT_EQ(2u, Selection(list).skillId);
    EXPECT_EQ((std::vector<u32>{2}), selections);
    // Copies: item codes skill, 0x10000 + skill, 0x20000 + skill.
    Add(list, 2, SKILL_LIST_ITEM_DESATURATED);
    Add(list, 2);
    const FrameId entries = FrameGetChild(Group(list, 3), SKILL_LIST_GROUP_CHILD_ENTRIES);
    for (u32 code : {2u, 0x10002u, 0x20002u})
        EXPECT_TRUE(CtlFrameListGetItemFrameId(entries, code)) << std::hex << code;
    EXPECT_EQ(3u, Copies(list, 2));
    // Other groups: attribute groups (code 0) before the group without one (code 2).
    Add(list, 8);
    Add(list, 5);
    Add(list, 1);
    // Four different skills but three groups: skill 1 joins skill 2 under attribute 3.
    EXPECT_EQ(3u, Keys(list).size());
    // Just the last place is checked, because groups 3 and 7 share sort code 0 and their order
    // then depends on their titles.
    EXPECT_EQ(SKILL_LIST_GROUP_NO_ATTRIBUTE, Keys(list).back());
    EXPECT_EQ(2u, SortCode(list, SKILL_LIST_GROUP_NO_ATTRIBUTE));
    EXPECT_EQ(2u, Selection(list).skillId) << "later groups leave the selection alone";

    // Selecting shows the skill on the card.
    FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_SELECT, CtlArg(5), nullptr);
    EXPECT_EQ(5u, Selection(list).skillId);
    EXPECT_EQ(5u, selections.back());

    // Removing the last copy of the last skill of a group removes the group.
    FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_REMOVE, CtlArg(2), nullptr);
    // One removal takes one copy: of the three made above, two remain and the group stays.
    EXPECT_EQ(2u, Copies(list, 2));
    FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_REMOVE, CtlArg(5), nullptr);
    EXPECT_FALSE(Group(list, 7));
    EXPECT_NE(5u, selections.back()) << "the owner hears the selection go";
    // Which entry takes over is left open; what matters is that the owner's last notice and the
    // list's own answer agree.
    EXPECT_EQ(Selection(list).skillId, selections.back());
    FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_REMOVE, CtlArg(8), nullptr);
    EXPECT_EQ((std::vector<u32>{3}), Keys(list));

    FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_CLEAR, nullptr, nullptr);
    FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_IS_EMPTY, nullptr, &empty);
    EXPECT_EQ(1, empty);
    // Clearing also drops the selection, reported as skill 0, the value that means none.
    EXPECT_EQ(0u, Selection(list).skillId);

    // The list is empty by now, so skill 4 has no group to be removed from. That is a caller's
    // error and asserts, unlike an id past the skill table, which is logged and ignored.
    EXPECT_DEATH(FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_REMOVE, CtlArg(4), nullptr), Asserts("groupFrameId"));
    // Skill 0 stands for "no selection" and therefore cannot be an entry.
    EXPECT_DEATH(Add(list, 0), Asserts("entry.skillId"));
    EXPECT_DEATH(FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_IS_EMPTY, nullptr, nullptr), Asserts("isEmpty"));
    EXPECT_DEATH(FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_GET_SELECTION, nullptr, nullptr), Asserts("selection"));
    EXPECT_DEATH(FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_GET_COPY_COUNT, CtlArg(1), nullptr), Asserts("copyCount"));
}

// Selecting an entry of one group first clears the selection of another: the owner hears that
// and may answer by removing the entry being selected or by selecting another. The list then
// holds the selection the answer left, and the owner heard it last.
TEST_F(GmCtlSkListTest, AnOwnerAnsweringTheClearedSelectionDecidesWhatEndsSelected) {
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 0);
    // Both answers lead to skill 3. Selecting it does so directly; removing skill 2 leaves 3 as
    // the one entry of group 3, which then takes the selection.
    const struct {
        u32 answerMsg;  // to the first selection of none: remove skill 2, or select skill 3
        u32 selected;
    } cases[] = {{GM_CTL_SKILL_LIST_MSG_SELECT, 3}, {GM_CTL_SKILL_LIST_MSG_REMOVE, 3}};
    u32 code = 1;
    for (const auto& c : cases) {
        // Each case gets its own child code and a fresh list, which is destroyed at the end of the
        // pass.
        const FrameId list = List(code++);
        Add(list, 5);  // group 7, selected
        Add(list, 2);  // group 3
        Add(list, 3);
        ASSERT_EQ(5u, Selection(list).skillId);
        const Script heard = Scripts()[owner];
        bool answered = false;
        Scripts()[owner] = [&](const FrameMsgHdr* hdr, void* p1, void* p2) -> u32 {
            // The recording script runs first, so selections holds the cleared notice before
            // whatever the answer causes.
            heard(hdr, p1, p2);
            const auto* n = (const FrameMsgNotify*)p1;
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId == GM_CTL_SKILL_LIST_NOTIFY_SELECTION &&
                !((const SkillListItem*)n->p1)->skillId && !answered) {
                // Set before the answer is sent, because the answer makes the list notify again
                // from inside this call and must not trigger a second answer.
                answered = true;
                FrameSendMessage(list, c.answerMsg, 
                                 CtlArg(c.answerMsg == GM_CTL_SKILL_LIST_MSG_REMOVE ? 2 : 3), nullptr);
            }
            return 0;
        };
        FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_SELECT, CtlArg(2), nullptr);
        // The wrapper refers to locals of this loop pass, so it has to be replaced before they go
        // out of scope.
        Scripts()[owner] = heard;
        EXPECT_TRUE(answered);
        EXPECT_EQ(c.selected, Selection(list).skillId) << c.answerMsg;
        // The list's state alone is not enough: a notice for skill 2 sent after the answer would
        // leave the owner with the wrong skill.
        EXPECT_EQ(c.selected, selections.back()) << c.answerMsg;
        FrameDestroy(list);
    }
}

TEST_F(GmCtlSkListTest, SkillsPastTheTableAreNeverListedSelectedOrRemoved) {
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 0);
    const FrameId list = List(1);
    Add(list, 2);
    // The first id past the end and the largest possible one, which also catches a check that
    // treats the id as signed.
    for (const u32 skill : {CONST_SKILLS, 0xFFFFFFFFu}) {
        // A new collector per id, so the count below starts from zero each time.
        vytest::ErrorLines errors;
        Add(list, skill);
        FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_SELECT, CtlArg(skill), nullptr);
        FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_REMOVE, CtlArg(skill), nullptr);
        EXPECT_EQ(0u, Copies(list, skill)) << skill;
        EXPECT_EQ((std::vector<u32>{3}), Keys(list)) << skill;
        EXPECT_EQ(2u, Selection(list).skillId) << skill;
        // Counted after the copy query as well, so of the four requests with this id just three
        // are logged; asking for copies answers 0 without a complaint.
        EXPECT_EQ(3u, errors.Count(u"past the skill table")) << skill;
    }
}

TEST_F(GmCtlSkListTest, ASortChosenInOneListRegroupsEveryListAndKeepsTheSelection) {
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 0);
    PrefSetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE, SKILL_LIST_VIEW_DETAILED);
    const FrameId first = List(1, {400, 500});
    // Placed beside the first list, not over it, since the menus of both are clicked with the
    // mouse.
    const FrameId second = Control(owner, 2, Controls::SkillList::FrameProc, {450, 0}, {400, 500});
    Pump();
    for (FrameId list : {first, second}) {
        for (u32 skill : {1u, 4u, 7u, 5u})
            Add(list, skill);
        // Skill 4 is deliberately not the first one added to its group, so a rebuild that simply
        // selects a group's first entry can be told from one that restores the selection.
        FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_SELECT, CtlArg(4), nullptr);
        ASSERT_EQ(4u, Selection(list).skillId);
    }
    ASSERT_EQ(3u, Keys(first).size());

    // The sort menu lists its methods in the menu's order; a choice sets the preference.
    EXPECT_EQ((std::vector<u32>{0, 4, 6, 2, 7, 5, 3, 1}), OpenMenu(first, GM_CTL_SKILL_LIST_CHILD_SORT_MENU));
    // Chosen in the first list, yet both lists are checked below: the second one has no other way
    // to learn of it than the preference.
    Choose(first, GM_CTL_SKILL_LIST_CHILD_SORT_MENU, 4);
    EXPECT_EQ(4, PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD));
    EXPECT_FALSE(FrameGetChild(DropMenu(first, GM_CTL_SKILL_LIST_CHILD_SORT_MENU), UI_CTL_DROP_MENU_CHILD_LIST));
    for (FrameId list : {first, second}) {
        // By profession: skill 7 has none (code 0), 1 and 4/5 others of an agentless list (code 4).
        std::vector<u32> keys = Keys(list);
        // Groups 1 and 2 share sort code 4, so their order is not fixed here and the keys are
        // sorted before comparing. Group 0 has the lower code and must come first, which is
        // checked separately.
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ((std::vector<u32>{0, 1, 2}), keys) << "list " << FrameGetChildCode(list);
        EXPECT_EQ(0u, Keys(list).front());
        EXPECT_EQ(4u, SortCode(list, 2));
        EXPECT_EQ(1u, Copies(list, 5));
        EXPECT_EQ(4u, Selection(list).skillId) << "the rebuild kept the selection, not its group's first";
    }

    // The view menu the same way; the groups follow.
    EXPECT_EQ((std::vector<u32>{2, 1, 0}), OpenMenu(second, GM_CTL_SKILL_LIST_CHILD_VIEW_MENU));
    // This time the choice is made in the second list and the effect is measured in the first.
    Choose(second, GM_CTL_SKILL_LIST_CHILD_VIEW_MENU, SKILL_LIST_VIEW_SMALL_ICONS);
    EXPECT_EQ((i32)SKILL_LIST_VIEW_SMALL_ICONS, PrefGetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE));
    Pump();
    // The lists are still grouped by profession, so skill 5 is looked up in group 2 and not under
    // its attribute 7.
    const FrameId entry = CtlFrameListGetItemFrameId(FrameGetChild(Group(first, 2), SKILL_LIST_GROUP_CHILD_ENTRIES), 5);
    const float4 icon = RectOf(entry);
    EXPECT_FLOAT_EQ(44, icon.x1 - icon.x0) << "a small icon in the other list too";
}

TEST_F(GmCtlSkListTest, GroupsOfOneSortCodeFollowTheirTitlesOnceTheyAreDecoded) {
    // Attributes 3, 7 and 9 (sort code 0) named "Cx", "Ay" and "Bz", added in the order of their
    // keys (their title order is neither that nor its reverse); the header shows "<title> (<count>)"
    // (text 59833). The names arrive after the groups are made.
    std::vector<ConstAttribRow> attribs(CONST_ATTRIBS);
    for (u32 a = 0; a < CONST_ATTRIBS; ++a)
        attribs[a] = {CONST_ATTRIB_PROFESSION_NONE, a, 20 + a, 20 + a, 0};
    // Each attribute's name is text 20 plus its number, so attribute 3 is named by string 23,
    // "Cx", 7 by string 27 and 9 by string 29.
    ConstAttribSetTableForTest(attribs.data());
    rows[9].attribute = 9;
    std::vector<std::u16string> strings(SKILL_LIST_GROUP_TITLE_TEXT + 1);
    strings[23] = u"Cx", strings[27] = u"Ay", strings[29] = u"Bz";
    // Placeholder 7 takes the title and placeholder 1 the count, so group 3 with its single skill
    // reads "Cx (1)".
    strings[SKILL_LIST_GROUP_TITLE_TEXT] = texttest::Placeholder(7) + u" (" + texttest::Placeholder(1) + u")";
    UseStrings({strings});
    // Holding the strings back makes the list create and place its groups while their titles are
    // still unknown.
    HoldStrings();
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 0);
    const FrameId list = List(1);
    // Creates the groups in the order 3, 7, 9 and none, whereas the titles sort as Ay, Bz, Cx,
    // that is 7, 9, 3.
    for (u32 skill : {1u, 5u, 9u, 7u})
        Add(list, skill);
    Pump();
    EXPECT_EQ(SKILL_LIST_GROUP_NO_ATTRIBUTE, Keys(list).back()) << "code 2 after the code-0 groups";
    // Once released and served, the titles reach the groups at the pump, and the list has to
    // reorder groups that already exist.
    ReleaseStrings();
    ServeText();
    Pump();
    TArray<char16_t> title(16);
    FrameSendMessage(Group(list, 3), SKILL_LIST_GROUP_MSG_GET_TITLE, nullptr, &title);
    EXPECT_EQ(u"Cx (1)", std::u16string(title.Ptr()));
    // The group without an attribute remains last: the sort code is compared before the title.
    EXPECT_EQ((std::vector<u32>{7, 9, 3, SKILL_LIST_GROUP_NO_ATTRIBUTE}), Keys(list));
}

TEST_F(GmCtlSkListTest, ProfessionGroupsFollowTheAgentsSecondaryProfession) {
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 4);
    // The agent is given its professions before the list learns of the agent, so the first groups
    // already get their codes from them.
    CharCliProfessionSet(kSkListAgent, 1, 3, 0);
    const FrameId list = List(1);
    FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_SET_AGENT, CtlArg(kSkListAgent), nullptr);
    for (u32 skill : {4u, 7u, 1u})
        Add(list, skill);
    // The keys happen to rise, but the order comes from the codes: 0 for none, 1 for the primary
    // profession 1 and 3 for profession 2.
    EXPECT_EQ((std::vector<u32>{0, 1, 2}), Keys(list)) << "none, primary, other";
    EXPECT_EQ(3u, SortCode(list, 2));
    // Profession 2 becomes the secondary one: its group's code goes from 3 (other) to 2.
    CharCliProfessionSet(kSkListAgent, 1, 2, 0);
    const CharCliUiProfession notice{kSkListAgent, 1, 2};
    // The character data is changed first and then announced, because the groups work out their
    // codes again when they hear the notice.
    FrameBroadcast(UI_MSG_CHAR_PROFESSION, (void*)&notice, nullptr);
    EXPECT_EQ(2u, SortCode(list, 2));
    // The order does not change here: the codes are now 0, 1 and 2 for the same three keys, so the
    // sort code above is what shows the update.
    EXPECT_EQ((std::vector<u32>{0, 1, 2}), Keys(list));
    // Back to primary 2: its group goes before profession 1's, now "other".
    CharCliProfessionSet(kSkListAgent, 2, 3, 0);
    const CharCliUiProfession swapped{kSkListAgent, 2, 3};
    FrameBroadcast(UI_MSG_CHAR_PROFESSION, (void*)&swapped, nullptr);
    // Now the order does move. Profession 2 has code 1 and profession 1 has code 3, so the
    // existing groups change places.
    EXPECT_EQ((std::vector<u32>{0, 2, 1}), Keys(list));
    EXPECT_EQ(3u, SortCode(list, 1));
}

TEST_F(GmCtlSkListTest, GroupStatesAreKeptPerWindowAndFollowTheHeader) {
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 0);
    // Two deck builders and a skill tome of the same character.
    const FrameId deck = List(1, {300, 600}, 0x1100);
    const FrameId deck2 = Control(owner, 2, Controls::SkillList::FrameProc, {320, 0}, {300, 600}, 0x1100);
    const FrameId tome = Control(owner, 3, Controls::SkillList::FrameProc, {640, 0}, {300, 600});
    Pump();
    // Both deck builders share a preference type and so their group states; the tome's type 2
    // keeps its states apart although the agent is the same.
    const u32 types[3] = {GM_CTL_SKILL_LIST_PREF_DECK_BUILDER, GM_CTL_SKILL_LIST_PREF_DECK_BUILDER, 2};
    const FrameId lists[3] = {deck, deck2, tome};
    for (u32 i = 0; i < 3; ++i) {
        // Type and agent are set before the skills are added, so each new group can look up its
        // remembered state as it is made.
        FrameSendMessage(lists[i], GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE, CtlArg(types[i]), nullptr);
        FrameSendMessage(lists[i], GM_CTL_SKILL_LIST_MSG_SET_AGENT, CtlArg(kSkListAgent), nullptr);
        for (u32 skill : {1u, 5u, 7u})
            Add(lists[i], skill);
    }
    // The deck builder's attribute groups start collapsed, the others expanded.
    EXPECT_FALSE(Expanded(deck, 3));
    EXPECT_FALSE(Expanded(deck, 7));
    EXPECT_TRUE(Expanded(deck, SKILL_LIST_GROUP_NO_ATTRIBUTE));
    EXPECT_TRUE(Expanded(tome, 3));
    // A click on a header toggles the state of every list of that window and character.
    ClickHeader(deck, 3);
    EXPECT_TRUE(Expanded(deck, 3));
    EXPECT_TRUE(Expanded(deck2, 3));
    EXPECT_TRUE(Expanded(tome, 3)) << "the tome keeps its own state";
    EXPECT_FALSE(Expanded(deck2, 7));
    ClickHeader(tome, 3);
    EXPECT_FALSE(Expanded(tome, 3));
    EXPECT_TRUE(Expanded(deck, 3));
    // A new list of the same window starts with the kept state; the compact style has no card.
    const FrameId deck3 = Control(owner, 4, Controls::SkillList::FrameProc, {0, 0}, {300, 600}, 0x1100);
    FrameSendMessage(deck3, GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE, CtlArg(GM_CTL_SKILL_LIST_PREF_DECK_BUILDER), nullptr);
    FrameSendMessage(deck3, GM_CTL_SKILL_LIST_MSG_SET_AGENT, CtlArg(kSkListAgent), nullptr);
    // Skills 2 and 6 were in none of the other lists but belong to attributes 3 and 7, which shows
    // that the state is kept by group and not by skill.
    Add(deck3, 2);
    Add(deck3, 6);
    EXPECT_TRUE(Expanded(deck3, 3));
    EXPECT_FALSE(Expanded(deck3, 7));
    EXPECT_FALSE(FrameGetChild(deck3, GM_CTL_SKILL_LIST_CHILD_CARD));
    // Without an agent every group reads as expanded.
    FrameSendMessage(deck3, GM_CTL_SKILL_LIST_MSG_SET_AGENT, CtlArg(0), nullptr);
    // Group 7 was collapsed a moment ago; with agent 0 there is no character whose state could
    // apply, and the existing group opens at once.
    EXPECT_TRUE(Expanded(deck3, 7));
}

TEST_F(GmCtlSkListTest, TheTopRowAndTheRoomOfTheSkillCard) {
    const FrameId list = List(1, {400, 600});
    EXPECT_FALSE(FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_SEALED_MENU)) << "not a special map";
    const float4 l = RectOf(list);
    const float4 view = RectOf(FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_VIEW_MENU));
    const float4 sort = RectOf(FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_SORT_MENU));
    EXPECT_EQ(l.x1, view.x1) << "the view button at the right end";
    // Y grows upward, so y1 is the top edge: the row of buttons lies along the top of the list.
    EXPECT_EQ(l.y1, view.y1);
    EXPECT_EQ(view.x0, sort.x1) << "the sort button left of it";
    EXPECT_EQ(23, view.y1 - view.y0);
    // Row 23 + 2, card 145 + 3, at least 60 for the groups.
    struct HeightRow {
        float height;
        bool  card;
    };
    // 25 for the row, 148 for the card and 60 for the groups make 233, the smallest height with a
    // card. At 232.5 the groups would get 59.5, so the card is hidden.
    for (const HeightRow row : {HeightRow{233, true}, HeightRow{232.5f, false}, HeightRow{600, true}}) {
        const float2 pos{0, 0}, size{400, row.height};
        FramePlace(list, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Pump();
        const FrameId card = FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_CARD);
        EXPECT_EQ(row.card, FrameIsShown(card) != 0) << row.height;
        const float4 groups = RectOf(FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_GROUPS));
        // The groups start 25 below the top with or without the card; the card takes its room from
        // their lower end.
        EXPECT_FLOAT_EQ(row.height - 25, groups.y1 - RectOf(list).y0) << row.height;
        if (row.card) {
            const float4 c = RectOf(card);
            EXPECT_FLOAT_EQ(145, c.y1 - c.y0);
            EXPECT_FLOAT_EQ(c.y1 + 3, groups.y0);
        } else {
            // Without the card the groups reach down to the list's bottom edge, leaving no gap
            // where it would be.
            EXPECT_FLOAT_EQ(RectOf(list).y0, groups.y0);
        }
    }

    // On a sealed-deck map its menu sits left of the sort button and asks for a deck.
    MissionCliSetMapForTest(MISSION_MAPS, 796);
    PrefSetValue(PREF_VALUE_SEALED_SEED, 1234);
    PrefSetValue(PREF_VALUE_SEALED_COUNT, 20);
    PrefSetFlag(PREF_FLAG_SEALED_C2, 1);
    const FrameId sealedList = Control(owner, 2, Controls::SkillList::FrameProc, {0, 0}, {400, 600});
    const FrameId listener = Plain(root, 9, {0, 0}, {1, 1});
    std::vector<SkillListSealedDeckRequest> requests;
    // The request is a registered message and not a notice to the owner, so a separate frame
    // listens for it.
    FrameRegisterMessage(listener, UI_MSG_SEALED_DECK_REQUEST);
    Scripts()[listener] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == UI_MSG_SEALED_DECK_REQUEST)
            requests.push_back(*(const SkillListSealedDeckRequest*)p1);
        return 0;
    };
    Pump();
    const FrameId sealed = FrameGetChild(sealedList, GM_CTL_SKILL_LIST_CHILD_SEALED_MENU);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(RectOf(sealed).x1, RectOf(FrameGetChild(sealedList, GM_CTL_SKILL_LIST_CHILD_SORT_MENU)).x0);
    EXPECT_EQ((std::vector<u32>{1, 0}), OpenMenu(sealedList, GM_CTL_SKILL_LIST_CHILD_SEALED_MENU));
    Choose(sealedList, GM_CTL_SKILL_LIST_CHILD_SEALED_MENU, 1);
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(1234u, requests[0].seed);
    EXPECT_EQ(20u, requests[0].count);
    // Of the five flags just the third is set, matching the one preference flag turned on above;
    // the other four must come through as 0.
    EXPECT_EQ((std::vector<u32>{0, 0, 1, 0, 0}), std::vector<u32>(requests[0].flags, requests[0].flags + 5));
    // The value of the chosen menu entry, 1, is passed along in the request.
    EXPECT_EQ(1u, requests[0].value);
}

TEST_F(GmCtlSkListTest, EntriesDragThroughTheListOnlyWhenTheOwnerAllows) {
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 0);
    PrefSetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE, SKILL_LIST_VIEW_LARGE_ICONS);
    const FrameId list = List(1, {400, 600});
    // The agent is set so that the drag data has one to carry; it is checked after the drop.
    FrameSendMessage(list, GM_CTL_SKILL_LIST_MSG_SET_AGENT, CtlArg(kSkListAgent), nullptr);
    Add(list, 6);
    Pump();
    const FrameId target = Plain(root, 5, {600, 10}, {100, 100});
    // Without the drop flag the target frame would not be offered the drag.
    FrameSetMouseFlags(target, FRAME_MOUSE_DROP, 0);
    std::vector<GmCtlSkillDragData> dropped;
    Scripts()[target] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        // The target has to accept the drag while it is over it for the release to arrive as a
        // drop.
        if (hdr->msgId == FRAME_MSG_DRAG_OVER)
            *((FrameMsgDrag*)p1)->accepted = 1;
        if (hdr->msgId == FRAME_MSG_DROP)
            dropped.push_back(*(const GmCtlSkillDragData*)((const FrameMsgDrag*)p1)->data);
        return 0;
    };
    const FrameId entry = CtlFrameListGetItemFrameId(FrameGetChild(Group(list, 7), SKILL_LIST_GROUP_CHILD_ENTRIES), 6);
    const float4 c = Center(RectOf(entry));
    Press(c.x0, c.y0);
    // A refused drag leaves a plain press, so it is released before the second try begins.
    EXPECT_FALSE(FrameIsDragging()) << "the owner left 0";
    Release(c.x0, c.y0);
    allowDrag = 1;
    Press(c.x0, c.y0);
    ASSERT_TRUE(FrameIsDragging());
    // The frame that follows the mouse is made with the size the owner wrote in its answer, 40 by
    // 30, and not with the entry's own size.
    const float4 icon = RectOf(FrameSys().dragFrame->id);
    EXPECT_FLOAT_EQ(40, icon.x1 - icon.x0) << "the owner's size";
    EXPECT_FLOAT_EQ(30, icon.y1 - icon.y0);
    // Both moves end inside the target, which covers 600 to 700 across and 10 to 110 up, so the
    // release happens over a frame that has already seen the drag.
    Drag(650, 50);
    Drag(651, 51);
    Release(651, 51);
    ASSERT_EQ(1u, dropped.size());
    EXPECT_EQ(6u, dropped[0].skillId);
    EXPECT_EQ(kSkListAgent, dropped[0].agentId);
    EXPECT_EQ(8u, dropped[0].hotKeyIndex);
}

TEST_F(GmCtlSkListTest, MenuIconsAndTheirDisabledImages) {
    struct IconRow {
        u32 icon, enabled, hot, disabled;
    };
    // Disabled: 11 for icons 0-2, 6 for 3 and 4.
    for (const IconRow row : {IconRow{0, 16, 17, 11}, IconRow{2, 12, 13, 11}, IconRow{3, 9, 10, 6}, IconRow{4, 7, 8, 6},
                              IconRow{5, 18, 19, 0}, IconRow{14, 0, 1, 0}, IconRow{16, 32, 33, 0}}) {
        EXPECT_EQ(row.enabled, SkillListMenuIconImage(row.icon, true, false)) << row.icon;
        EXPECT_EQ(row.hot, SkillListMenuIconImage(row.icon, true, true)) << row.icon;
        // Just icons 0 to 4 have a disabled image; the 0 in the other rows is a filler and is not
        // compared. Asking for icon 5 disabled asserts, as checked below.
        if (row.icon <= 4) {
            EXPECT_EQ(row.disabled, SkillListMenuIconImage(row.icon, false, false)) << row.icon;
        }
    }
    EXPECT_DEATH(SkillListMenuIconImage(5, false, false), Asserts("No valid case for switch variable 'skillMenuIconIndex'"));
    // Each value here is one past the last valid one: the sort menu offers 0 to 7 and the view
    // menu 0 to 2.
    EXPECT_DEATH(SkillListMenuGetEntry(SKILL_LIST_MENU_SORT, 8), Asserts("No valid case for switch variable 'sortMethod'"));
    EXPECT_DEATH(SkillListMenuGetEntry(SKILL_LIST_MENU_VIEW, 3), Asserts("No valid case for switch variable 'viewMode'"));
    EXPECT_DEATH(SkillListMenuGetEntry(SKILL_LIST_MENU_RARITY, 3), Asserts("No valid case for switch variable 'rarityFilter'"));
    EXPECT_DEATH(SkillListMenuGetEntry(6, 0), Asserts("No valid case for switch variable 'm_menuMode'"));

    // The sort button asks for the chosen method's icon (element 5 with the icon index); a new
    // choice redraws it.
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 3);
    const FrameId list = List(1);
    const FrameId button = ButtonIcon(list, GM_CTL_SKILL_LIST_CHILD_SORT_MENU);
    ASSERT_TRUE(button);
    EXPECT_TRUE(FrameHasTooltip(button));
    // The recorder is added to a button that already exists, so the button has to be invalidated
    // to ask for its elements again at the next pump.
    FrameAddClass(button, SkListElementRecorder, 0);
    FrameContentInvalidate(button);
    SkListElements().clear();
    Pump();
    // Sort method 3 has icon 2, so the value after element 5 is an icon index and not the method.
    EXPECT_EQ((std::vector<u32>{2, 5, 2}), SkListElements()) << "background, then the icon of sort method 3";
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 6);
    // No invalidation by the test this time: if the preference change did not redraw the button,
    // the record would stay empty. Method 6 has icon 10.
    SkListElements().clear();
    Pump();
    EXPECT_EQ((std::vector<u32>{2, 5, 10}), SkListElements());
}

}  // namespace
