// Skill list groups and entries: copies and their item codes, the header's title and count, a
// group without a title, collapsing, the small-icon grid, the detailed rows with their stats or
// tag, the order by decoded name, selection and the drag of an entry.
#include "Support/CodedText.h"
#include "Support/UiCtlTestUtil.h"

#include "Const/ConstSkill.h"
#include "Const/ConstTest.h"
#include "Engine/Controls/Controls.h"
#include "Ui/Controls/UiCtlGroupHeader.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmCtlSkListEntry.h"
#include "Ui/Game/Controls/GmCtlSkListGroup.h"

#include <algorithm>
#include <random>
#include <vector>

using uitest::UiTest;

namespace {

using namespace ctltest;

class GmCtlSkListGroupTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        skills.resize(12);
        for (u32 id = 0; id < skills.size(); ++id) {
            skills[id].skillId = id;
            skills[id].attribute = 51;
            skills[id].title = 48;
            skills[id].nameId = id;  // the string files below name them
            skills[id].iconFileId = 9000 + id;
        }
        skills[5].energy = 11, skills[5].activation = 1, skills[5].recharge = 8;
        ConstSkillSetTableForTest(skills.data(), (u32)skills.size());
        parent = Plain(root, 0, {0, 0}, {800, 900});
        Scripts()[parent] = [this](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId != FRAME_MSG_NOTIFY)
                return 0;
            const auto* n = (const FrameMsgNotify*)p1;
            if (n->notifyId < FRAME_NOTIFY_EX)
                return 0;
            std::string line = std::to_string(n->notifyId);
            if (n->notifyId == SKILL_LIST_GROUP_NOTIFY_ENTRY_SELECTED)
                line += " " + std::to_string(((const SkillListItem*)n->p1)->skillId);
            if (n->notifyId == SKILL_LIST_GROUP_NOTIFY_DRAG_ALLOWED)
                *(u32*)n->p2 = allowDrag;
            if (n->notifyId == SKILL_LIST_GROUP_NOTIFY_DRAG_SIZE)
                *(float2*)n->p2 = {30, 20};
            heard.push_back(line);
            return 0;
        };
    }
    void TearDown() override {
        UiTest::TearDown();
        ConstSkillSetTableForTest(nullptr, 0);
    }
    FrameId Group(const char16_t* title, float2 size = {200, 400}, u32 sortCode = 3,
                  CtlFrameListSortHandler compare = Controls::SkillList::CompareEntriesByName) {
        create = {sortCode, title, compare};
        return Control(parent, 1, Controls::SkillListGroup::FrameProc, {10, 10}, size, 0, &create);
    }
    static void Add(FrameId group, u32 skill, u32 flags = 0) {
        const SkillListItem item{skill, flags};
        FrameSendMessage(group, SKILL_LIST_GROUP_MSG_ADD, (void*)&item, nullptr);
    }
    static FrameId List(FrameId group) { return FrameGetChild(group, SKILL_LIST_GROUP_CHILD_ENTRIES); }
    static std::vector<u32> Codes(FrameId group) {
        std::vector<u32> out;
        for (FrameId c = FrameGetRelative(List(group), FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(List(group), FRAME_RELATION_NEXT_CHILD, c))
            out.push_back(FrameGetChildCode(c));
        return out;
    }
    static std::string Coded(FrameId text) {
        TArray<char16_t> coded(16);
        FrameSendMessage(text, CTLTEXT_MSG_GET_CODED, nullptr, &coded);
        return codedtext::Show(coded.Ptr());
    }

    std::vector<SkillData>   skills;
    FrameId                  parent = 0;
    SkillListGroupCreate     create{};
    std::vector<std::string> heard;
    u32                      allowDrag = 0;

    // 40 skills named from few letters (many equal names) added in reverse, copies and removals
    // before and after the names arrive: the entries end in the compare's order (ascending names,
    // or descending for a compare of another kind).
    // Names of 1-3 letters of three: many ties.
    static std::u16string ShortName(std::mt19937& rng) {
        std::u16string name;
        for (u32 letters = 1 + rng() % 3; letters--;)
            name += (char16_t)(u'a' + rng() % 3);
        return name;
    }
    // The entries get names, then rounds of new names, each round in another order; newName makes
    // the new ones.
    void NamesArriveAndTheEntriesSort(CtlFrameListSortHandler compare, bool descending,
                                      std::u16string (*newName)(std::mt19937&) = ShortName, u32 rounds = 1);
};

TEST_F(GmCtlSkListGroupTest, CopiesGetTheirItemCodesAndTheHeaderCountsThem) {
    const char16_t* title = TextEncodeId(40);
    const FrameId group = Group(title);
    const FrameId header = FrameGetChild(group, SKILL_LIST_GROUP_CHILD_HEADER);
    ASSERT_TRUE(header);
    Add(group, 7);
    Add(group, 7);
    Add(group, 7);
    Add(group, 3);
    // (Names not decoded here: the order among equal names is the list's.)
    auto sorted = [&] {
        std::vector<u32> codes = Codes(group);
        std::sort(codes.begin(), codes.end());
        return codes;
    };
    EXPECT_EQ((std::vector<u32>{3, 7, 0x10007, 0x20007}), sorted());
    u32 copies = 0;
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_GET_COPY_COUNT, CtlArg(7), &copies);
    EXPECT_EQ(3u, copies);
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_GET_COPY_COUNT, CtlArg(9), &copies);
    EXPECT_EQ(0u, copies);
    // Removing takes the last copy.
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_REMOVE, CtlArg(7), nullptr);
    EXPECT_EQ((std::vector<u32>{3, 7, 0x10007}), sorted());
    TArray<SkillListItem> entries(8);
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_GET_ENTRIES, nullptr, &entries);
    ASSERT_EQ(3u, entries.Count());
    u32 sevens = 0;
    for (const SkillListItem& item : entries)
        sevens += item.skillId == 7;
    EXPECT_EQ(2u, sevens);
    int empty = 7;
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_IS_EMPTY, nullptr, &empty);
    EXPECT_EQ(0, empty);
    for (u32 skill : {7u, 7u, 3u})
        FrameSendMessage(group, SKILL_LIST_GROUP_MSG_REMOVE, CtlArg(skill), nullptr);
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_IS_EMPTY, nullptr, &empty);
    EXPECT_EQ(1, empty);
    u32 sortCode = 0;
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_GET_SORT_CODE, nullptr, &sortCode);
    EXPECT_EQ(3u, sortCode);
    EXPECT_DEATH(FrameSendMessage(group, SKILL_LIST_GROUP_MSG_REMOVE, CtlArg(7), nullptr), Asserts("skillCopyCount"));
    EXPECT_DEATH(Add(group, 0x10000), Asserts("skillId < (1 << 16)"));
    EXPECT_DEATH(Add(group, 0), Asserts("m_skillId"));
    (void)header;
}

TEST_F(GmCtlSkListGroupTest, TheSmallIconGridAndAGroupWithoutTitleOrCollapsed) {
    // No title: no header, the entries at the top left without the indent.
    const FrameId group = Group(nullptr, {200, 400});
    EXPECT_FALSE(FrameGetChild(group, SKILL_LIST_GROUP_CHILD_HEADER));
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_VIEW_MODE, CtlArg(SKILL_LIST_VIEW_SMALL_ICONS), nullptr);
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_EXPANDED, CtlArg(1), nullptr);
    for (u32 skill = 1; skill <= 10; ++skill)
        Add(group, skill);
    Pump();
    const float4 g = RectOf(group);
    const float4 list = RectOf(List(group));
    EXPECT_FLOAT_EQ(g.x0, list.x0);
    float2 measured;
    const float2 available{200, 0};
    FrameMeasureIn(&measured, List(group), &available);
    EXPECT_FLOAT_EQ(176, measured.x) << "4 of 44 a row";
    EXPECT_FLOAT_EQ(132, measured.y) << "3 rows";
    // 4 a row, 12 from the left, rows from the top.
    std::vector<float4> rects;
    for (FrameId c = FrameGetRelative(List(group), FRAME_RELATION_FIRST_CHILD, 0); c;
         c = FrameGetRelative(List(group), FRAME_RELATION_NEXT_CHILD, c))
        rects.push_back(RectOf(c));
    ASSERT_EQ(10u, rects.size());
    EXPECT_FLOAT_EQ(list.x0 + 12, rects[0].x0);
    EXPECT_FLOAT_EQ(list.x0 + 12 + 3 * 44, rects[3].x0);
    EXPECT_FLOAT_EQ(list.x0 + 12, rects[4].x0) << "the fifth starts the second row";
    EXPECT_FLOAT_EQ(rects[0].y0 - 44, rects[4].y0);
    EXPECT_FLOAT_EQ(list.y1, rects[0].y1) << "the first row at the top";
    EXPECT_FLOAT_EQ(44, rects[9].x1 - rects[9].x0);

    // A collapsed group with a title measures only its header.
    const FrameId titled = Group(TextEncodeId(40), {200, 400});
    for (u32 skill = 1; skill <= 3; ++skill)
        Add(titled, skill);
    Pump();
    float2 collapsed, header, expanded;
    FrameMeasureIn(&collapsed, titled, &available);
    FrameMeasureIn(&header, FrameGetChild(titled, SKILL_LIST_GROUP_CHILD_HEADER), &available);
    EXPECT_FLOAT_EQ(header.y, collapsed.y);
    EXPECT_FALSE(FrameIsShown(List(titled)));
    FrameSendMessage(titled, SKILL_LIST_GROUP_MSG_SET_VIEW_MODE, CtlArg(SKILL_LIST_VIEW_DETAILED), nullptr);
    FrameSendMessage(titled, SKILL_LIST_GROUP_MSG_SET_EXPANDED, CtlArg(1), nullptr);
    Pump();
    FrameMeasureIn(&expanded, titled, &available);
    EXPECT_FLOAT_EQ(header.y + 3 * 26, expanded.y) << "three rows of 26 under the header";
    const float4 rows = RectOf(List(titled));
    EXPECT_FLOAT_EQ(RectOf(titled).x0 + SKILL_LIST_GROUP_INDENT, rows.x0) << "indented under a header";
    u32 open = 0;
    FrameSendMessage(FrameGetChild(titled, SKILL_LIST_GROUP_CHILD_HEADER), UI_CTL_GROUP_HEADER_MSG_IS_OPEN, nullptr, &open);
    EXPECT_EQ(1u, open);
}

TEST_F(GmCtlSkListGroupTest, DetailedRowsShowStatsOrTheTagAndTheNameWithTheTag) {
    const FrameId group = Group(nullptr, {400, 400});
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_EXPANDED, CtlArg(1), nullptr);
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_VIEW_MODE, CtlArg(SKILL_LIST_VIEW_DETAILED), nullptr);
    Add(group, 5, SKILL_LIST_ITEM_DESATURATED | SKILL_LIST_ITEM_TAG_A);
    Add(group, 5, SKILL_LIST_ITEM_TAG_A);
    Add(group, 5, 0);
    const FrameId tagged = CtlFrameListGetItemFrameId(List(group), 5);
    const FrameId named = CtlFrameListGetItemFrameId(List(group), 0x10005);
    const FrameId plain = CtlFrameListGetItemFrameId(List(group), 0x20005);
    // 0x1 | 0x2: the tag 903 and no stats.
    ASSERT_TRUE(FrameGetChild(tagged, SKILL_LIST_ENTRY_CHILD_TAG));
    EXPECT_EQ("#903", Coded(FrameGetChild(tagged, SKILL_LIST_ENTRY_CHILD_TAG)));
    for (u32 child = 2; child <= 5; ++child)
        EXPECT_FALSE(FrameGetChild(tagged, child));
    // 0x2 alone: the stats the skill has and the name combined with 903.
    EXPECT_FALSE(FrameGetChild(named, SKILL_LIST_ENTRY_CHILD_TAG));
    EXPECT_TRUE(FrameGetChild(named, SKILL_LIST_ENTRY_CHILD_STAT_COST));
    EXPECT_TRUE(FrameGetChild(named, SKILL_LIST_ENTRY_CHILD_STAT_COST + 1));
    EXPECT_TRUE(FrameGetChild(named, SKILL_LIST_ENTRY_CHILD_STAT_COST + 2));
    EXPECT_FALSE(FrameGetChild(named, SKILL_LIST_ENTRY_CHILD_STAT_COST + 3));
    EXPECT_EQ("#31485(7:'',11:#903)", Coded(FrameGetChild(named, SKILL_LIST_ENTRY_CHILD_NAME)));
    EXPECT_TRUE(FrameGetChild(plain, SKILL_LIST_ENTRY_CHILD_STAT_COST));
    // Back to icons: only the image.
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_VIEW_MODE, CtlArg(SKILL_LIST_VIEW_LARGE_ICONS), nullptr);
    EXPECT_TRUE(FrameGetChild(named, SKILL_LIST_ENTRY_CHILD_IMAGE));
    EXPECT_FALSE(FrameGetChild(named, SKILL_LIST_ENTRY_CHILD_NAME));
    EXPECT_FALSE(FrameGetChild(named, SKILL_LIST_ENTRY_CHILD_STAT_COST));
}

TEST_F(GmCtlSkListGroupTest, EntriesSortByNameSelectAndDragWhenAllowed) {
    UseStrings({{u"", u"delta", u"alpha", u"charlie", u"bravo"}});
    const FrameId group = Group(nullptr, {400, 400});
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_EXPANDED, CtlArg(1), nullptr);
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_VIEW_MODE, CtlArg(SKILL_LIST_VIEW_DETAILED), nullptr);
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_AGENT, CtlArg(33), nullptr);
    for (u32 skill = 1; skill <= 4; ++skill)
        Add(group, skill);
    Pump();
    ServeText();
    Pump();
    EXPECT_EQ((std::vector<u32>{2, 4, 3, 1}), Codes(group)) << "alpha, bravo, charlie, delta";
    TArray<char16_t> name(16);
    FrameSendMessage(CtlFrameListGetItemFrameId(List(group), 3), SKILL_LIST_ENTRY_MSG_GET_NAME, nullptr, &name);
    EXPECT_EQ(u"charlie", std::u16string(name.Ptr()));

    // The groups column selects the group: the first entry is selected and reported.
    heard.clear();
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SELECTED, nullptr, nullptr);
    EXPECT_EQ((std::vector<std::string>{"8", "14 2"}), heard);
    SkillListItem selection{9, 9};
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_GET_SELECTION, nullptr, &selection);
    EXPECT_EQ(2u, selection.skillId);
    heard.clear();
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SELECT, CtlArg(3), nullptr);
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_GET_SELECTION, nullptr, &selection);
    EXPECT_EQ(3u, selection.skillId);
    heard.clear();
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_CLEAR_SELECTION, nullptr, nullptr);
    EXPECT_EQ((std::vector<std::string>{"9"}), heard);

    // A press on an entry selects it; the drag waits for the owner's answer.
    const FrameId target = Plain(parent, 2, {600, 10}, {100, 100});
    FrameSetMouseFlags(target, FRAME_MOUSE_DROP, 0);
    std::vector<GmCtlSkillDragData> dropped;
    Scripts()[target] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_DRAG_OVER)
            *((FrameMsgDrag*)p1)->accepted = 1;
        if (hdr->msgId == FRAME_MSG_DROP)
            dropped.push_back(*(const GmCtlSkillDragData*)((const FrameMsgDrag*)p1)->data);
        return 0;
    };
    const float4 bravo = RectOf(CtlFrameListGetItemFrameId(List(group), 4));
    const float x = (bravo.x0 + bravo.x1) / 2, y = (bravo.y0 + bravo.y1) / 2;
    heard.clear();
    Press(x, y);
    EXPECT_FALSE(FrameIsDragging());
    Release(x, y);
    EXPECT_EQ((std::vector<std::string>{"8", "14 4", "11"}), heard) << "selected, then asked";
    allowDrag = 1;
    Press(x, y);
    ASSERT_TRUE(FrameIsDragging());
    ASSERT_TRUE(FrameSys().dragFrame);
    const float4 icon = RectOf(FrameSys().dragFrame->id);
    EXPECT_FLOAT_EQ(30, icon.x1 - icon.x0) << "the size the owner gave";
    EXPECT_FLOAT_EQ(20, icon.y1 - icon.y0);
    Drag(650, 50);
    Drag(651, 51);
    Release(651, 51);
    ASSERT_EQ(1u, dropped.size());
    EXPECT_EQ(4u, dropped[0].skillId);
    EXPECT_EQ(33u, dropped[0].agentId);
    EXPECT_EQ(8u, dropped[0].hotKeyIndex);
}


void GmCtlSkListGroupTest::NamesArriveAndTheEntriesSort(CtlFrameListSortHandler compare, bool descending,
                                                        std::u16string (*newName)(std::mt19937&), u32 rounds) {
    constexpr u32 kSkGroupSkills = 41;
    skills.resize(kSkGroupSkills, skills[1]);
    std::vector<std::u16string> names(kSkGroupSkills);
    std::mt19937                rng(41);
    for (u32 id = 1; id < kSkGroupSkills; ++id) {
        skills[id].skillId = id, skills[id].nameId = id, skills[id].iconFileId = 9000 + id;
        names[id] = ShortName(rng);
    }
    ConstSkillSetTableForTest(skills.data(), kSkGroupSkills);
    UseStrings({names});
    const FrameId group = Group(nullptr, {400, 2000}, 3, compare);
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_EXPANDED, CtlArg(1), nullptr);
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_VIEW_MODE, CtlArg(SKILL_LIST_VIEW_DETAILED), nullptr);
    for (u32 skill = kSkGroupSkills - 1; skill >= 1; --skill)
        Add(group, skill);
    Add(group, 7);
    Add(group, 7);
    Add(group, 13);
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_REMOVE, CtlArg(13), nullptr);  // before the names
    Pump();
    ServeText();
    Pump();
    for (u32 skill : {7u, 20u})  // after them
        FrameSendMessage(group, SKILL_LIST_GROUP_MSG_REMOVE, CtlArg(skill), nullptr);
    Add(group, 3);  // a name the cache knows now

    std::vector<FrameId> entries;
    auto shown = [&] {
        entries.clear();
        std::vector<std::u16string> out;
        for (FrameId c = FrameGetRelative(List(group), FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(List(group), FRAME_RELATION_NEXT_CHILD, c)) {
            TArray<char16_t> name(16);
            FrameSendMessage(c, SKILL_LIST_ENTRY_MSG_GET_NAME, nullptr, &name);
            out.push_back(name.Ptr());
            entries.push_back(c);
        }
        return out;
    };
    auto inOrder = [&](std::vector<std::u16string> all) {
        std::sort(all.begin(), all.end());
        if (descending)
            std::reverse(all.begin(), all.end());
        return all;
    };
    std::vector<std::u16string> expected(names.begin() + 1, names.end());
    expected.erase(expected.begin() + 19);  // skill 20
    expected.push_back(names[7]);           // one more copy of 7
    expected.push_back(names[3]);
    EXPECT_EQ(inOrder(expected), shown());

    // New names arriving one by one, in no order, for entries the group holds: each moves its
    // entry among the others (some to where it is already).
    for (u32 round = 0; round < rounds; ++round) {
        std::shuffle(entries.begin(), entries.end(), rng);
        std::vector<std::u16string> renamed;
        for (FrameId entry : entries) {
            const std::u16string name = newName(rng);
            renamed.push_back(name);
            const FrameMsgTextReady ready{0, name.c_str()};
            FrameDispatch(FrameGet(entry), FRAME_MSG_TEXT_READY, (void*)&ready, nullptr);
            ASSERT_TRUE(FrameIsValid(entry));
        }
        ASSERT_EQ(inOrder(renamed), shown()) << "round " << round;
    }
}

// The last copy of a skill is removed while selected; the parent, hearing the selection cleared,
// removes another copy of that skill: the nested removal takes the copy before the one going, and
// both removals count, instead of the nested one taking the same copy from under the first.
TEST_F(GmCtlSkListGroupTest, ACopyRemovedWhileTheSelectedLastCopyGoesIsTheOneBeforeIt) {
    const FrameId group = Group(TextEncodeId(40));
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_EXPANDED, CtlArg(1), nullptr);
    for (int i = 0; i < 3; ++i)
        Add(group, 7);
    Add(group, 3);
    CtlFrameListSelect(List(group), SkillListEntryCode(7, 2));
    Scripts()[parent] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_NOTIFY &&
            ((const FrameMsgNotify*)p1)->notifyId == SKILL_LIST_GROUP_NOTIFY_SELECTION_CLEARED) {
            Scripts().erase(parent);
            FrameSendMessage(group, SKILL_LIST_GROUP_MSG_REMOVE, CtlArg(7), nullptr);
        }
        return 0;
    };
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_REMOVE, CtlArg(7), nullptr);
    std::vector<u32> codes = Codes(group);
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ((std::vector<u32>{3, 7}), codes);
    u32 copies = 0;
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_GET_COPY_COUNT, CtlArg(7), &copies);
    EXPECT_EQ(1u, copies);
    // Each removal counted once: the two entries left go with two more (a third count down would
    // fail the header count's assertion).
    for (u32 skill : {7u, 3u})
        FrameSendMessage(group, SKILL_LIST_GROUP_MSG_REMOVE, CtlArg(skill), nullptr);
    int empty = 0;
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_IS_EMPTY, nullptr, &empty);
    EXPECT_EQ(1, empty);
}

// The selected entry keeps showing its selection when the view mode changes (its children are
// made anew): the selection frame of a row, the skill image's selection overlay of an icon.
TEST_F(GmCtlSkListGroupTest, TheSelectedEntryStaysMarkedThroughEveryViewMode) {
    const FrameId group = Group(nullptr, {400, 400});
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_EXPANDED, CtlArg(1), nullptr);
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_VIEW_MODE, CtlArg(SKILL_LIST_VIEW_DETAILED), nullptr);
    Add(group, 1);
    Add(group, 2);
    FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SELECT, CtlArg(2), nullptr);
    constexpr u32 SELECTED_OVERLAY = 14;  // the skill image's child
    for (u32 mode : {SKILL_LIST_VIEW_SMALL_ICONS, SKILL_LIST_VIEW_LARGE_ICONS, SKILL_LIST_VIEW_DETAILED}) {
        FrameSendMessage(group, SKILL_LIST_GROUP_MSG_SET_VIEW_MODE, CtlArg(mode), nullptr);
        Pump();
        for (u32 skill : {1u, 2u}) {
            const FrameId entry = CtlFrameListGetItemFrameId(List(group), skill);
            const bool marked = mode == SKILL_LIST_VIEW_DETAILED
                                    ? LayerCount(FrameGetChild(entry, SKILL_LIST_ENTRY_CHILD_SELECTION), 0) != 0
                                    : FrameGetChild(FrameGetChild(entry, SKILL_LIST_ENTRY_CHILD_IMAGE), SELECTED_OVERLAY) != 0;
            EXPECT_EQ(skill == 2, marked) << "view " << mode << ", skill " << skill;
        }
    }
}

TEST_F(GmCtlSkListGroupTest, NamesArrivingInAnyOrderKeepTheEntriesSortedThroughCopiesAndRemovals) {
    NamesArriveAndTheEntriesSort(Controls::SkillList::CompareEntriesByName, false);
}

// Names alike in their first four units (or shorter), differing after them, with units above
// 0x7FFF, over rounds enough for the group to drop the copies of replaced names several times.
TEST_F(GmCtlSkListGroupTest, NamesAlikeInTheirFirstUnitsSortByTheRestOverManyArrivals) {
    NamesArriveAndTheEntriesSort(
        Controls::SkillList::CompareEntriesByName, false,
        [](std::mt19937& rng) {
            static const std::u16string prefixes[] = {u"", u"Ab", u"Abcd", u"Abcde", u"\uFF21bc\u00E9"};
            static const char16_t       units[] = {u'a', u'b', u'\u00E9', u'\uFF21'};
            std::u16string              name = prefixes[rng() % 5];
            for (u32 n = rng() % 7; n--;)
                name += units[rng() % 4];
            return name;
        },
        40);
}

TEST_F(GmCtlSkListGroupTest, AnotherCompareOrdersTheEntriesAsItSays) {
    NamesArriveAndTheEntriesSort([](FrameId a, FrameId b) { return Controls::SkillList::CompareEntriesByName(b, a); },
                                 true);
}

}  // namespace
