// The skill card (texts through the description queries, stat rows per skill, the tag, the
// broadcasts that redraw it, the drag of its skill onto a drop target), the stat row's value
// texts and icons, and the skill progress (layout wide and stacked, stop and finish, the fading
// art).
#include "Support/CodedText.h"
#include "Support/LogErrorLines.h"
#include "Support/UiCtlTestUtil.h"

#include "Char/Cli/ChCliAttrib.h"
#include "Const/ConstSkill.h"
#include "Const/ConstTest.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Controls/Controls.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Game/Controls/GmCtlSkCard.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmCtlSkProgress.h"
#include "Ui/Game/Controls/GmCtlSkStat.h"

#include <cmath>
#include <limits>
#include <vector>

using uitest::UiTest;

namespace {

using namespace ctltest;

// Call log shared by the description stubs and the tests. The stubs capture nothing, so they reach
// it through this function-local static rather than through the fixture. SetUp clears it and
// TakeCalls empties it, so a check sees just the queries made since the last take.
std::vector<std::string>& SkCardCalls() {
    static std::vector<std::string> s_calls;
    return s_calls;
}

// Fixture that puts a small skill table and stubbed skill procs under the real card, stat and
// progress controls. The stubs return text ids from separate ranges (500 and up for the plain
// description, 600 and up for the one with a value) while names use 700 and up, so a coded text
// tells which source it came from. A test that changes a skill row after SetUp installs the table
// again.
class GmCtlSkCardTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        SkCardCalls().clear();
        // Ids 0 to 7 are also the indices into the table. Skills 6 and 7 start plain and get
        // contradictory costs at the end of the stat row test.
        skills.resize(8);
        for (u32 id = 0; id < skills.size(); ++id) {
            skills[id].skillId = id;
            // Defaults that skill 1 (attribute 7) and skill 2 (title 12) replace, so a broadcast
            // for 7 or 12 can be told from one for a neighbouring id.
            skills[id].attribute = 51;
            skills[id].title = 48;
            skills[id].nameId = 700 + id;
            skills[id].iconFileId = 9000 + id;
        }
        // 1: energy 15, activation, recharge 20, upkeep; 2: adrenaline 30, sacrifice 10, no
        // recharge shown; 3: an extra cost shown; 4: an extra cost without its flag.
        skills[1].energy = 11, skills[1].recharge = 20, skills[1].duration0 = 0x20000, skills[1].attribute = 7;
        // The 30 adrenaline shows as 2 strikes in the value text, which proves the rounding up.
        // The huge recharge must give an empty recharge row instead of a number.
        skills[2].adrenaline = 30, skills[2].healthSacrifice = 10, skills[2].recharge = 0x7FFFFFFF, skills[2].title = 12;
        // Skills 3 and 4 hold the same extra cost and differ in the flag alone, so a row for 3 and
        // none for 4 shows that the flag decides.
        skills[3].extraCost = 15, skills[3].flags = 0x1;
        skills[4].extraCost = 15;
        ConstSkillSetTableForTest(skills.data(), (u32)skills.size());
        Controls::SkillImage::Procs procs{};
        // Asked when the card has no agent. It logs the query and returns 500 plus the skill.
        procs.getDescription = [](u32 skill) {
            SkCardCalls().push_back("desc " + std::to_string(skill));
            return TextEncodeId(500 + skill);
        };
        // Folds both arguments into one number, so the logged value proves which pair was asked:
        // skill 1 with agent 33 gives 1 * 100 + 33 = 133.
        procs.getDescriptionValue = [](u32 skill, u32 agent) { return skill * 100 + agent; };
        // Asked when the card has an agent; the value logged here is the one the stub above made.
        procs.getDescriptionAt = [](u32 skill, u32 value) {
            SkCardCalls().push_back("descAt " + std::to_string(skill) + " " + std::to_string(value));
            return TextEncodeId(600 + skill);
        };
        // 2.25 seconds are 9 quarters, so the activation text of skill 1 comes out as #77(1:9)
        // through the format stub below.
        procs.getSkillTime = [](u32 skill) { return skill == 1 ? 2.25f : 0.0f; };
        procs.formatQuarters = [](float value) { return TextEncodeIdParams(77, {{TEXT_PARAM_VALUE_1, (u32)(value * 4)}}); };
        // Skill 2 is the one unusable skill; the card test relies on it for the disabled overlay.
        procs.isSkillUsable = [](u32 skill) { return skill == 2 ? 0u : 1u; };
        Controls::SkillImage::SetProcs(&procs);
        parent = Plain(root, 0, {0, 0}, {800, 600});
    }
    // The procs go first and the table last, so the skill rows are still installed while the base
    // class tears its frames down.
    void TearDown() override {
        Controls::SkillImage::SetProcs(nullptr);
        UiTest::TearDown();
        ConstSkillSetTableForTest(nullptr, 0);
    }
    // Reads a text frame's coded form, which needs no string table or decoding. In the shown
    // notation #4(1:15) is text 4 with 15 as its parameter 1.
    static std::string Coded(FrameId text) {
        TArray<char16_t> coded(16);
        FrameSendMessage(text, CTLTEXT_MSG_GET_CODED, nullptr, &coded);
        return codedtext::Show(coded.Ptr());
    }
    // The index starts at 99, which no expected image equals, so a message that goes unanswered
    // fails the comparison.
    static u32 IconImage(FrameId stat) {
        u32 index = 99;
        FrameSendMessage(FrameGetChild(stat, GM_CTL_SK_STAT_CHILD_ICON), CTLIMAGELIST_MSG_GET_INDEX, nullptr, &index);
        return index;
    }
    // Hands over the logged calls and leaves the log empty by swapping, so consecutive checks do
    // not see each other's calls.
    std::vector<std::string> TakeCalls() {
        std::vector<std::string> out;
        out.swap(SkCardCalls());
        return out;
    }

    // Backs the installed skill table by pointer. Resizing it during a test could move the rows,
    // so the tests change fields in place.
    std::vector<SkillData> skills;
    FrameId                parent = 0;
};

using Strings = std::vector<std::string>;

// Checks the stat rows from the inside out: which kinds a skill gets, the text and icon of a kind,
// the measured size of a stat frame, and last the skill data that the code refuses.
TEST_F(GmCtlSkCardTest, StatRowsOfEachSkillAndTheirValueTexts) {
    // The list position is the text id, so text 3 decodes to "three". That matters for the
    // measured row further down; the checks before it compare coded texts.
    UseStrings({{u"0", u"1", u"2", u"three"}});
    const struct {
        u32 skill;
        u32 kinds[4];
    } rows[] = {
        {0, {10, 10, 10, 10}},
        {1, {SKILL_STAT_KIND_ENERGY, SKILL_STAT_KIND_ACTIVATION, SKILL_STAT_KIND_RECHARGE, SKILL_STAT_KIND_UPKEEP}},
        {2, {SKILL_STAT_KIND_ADRENALINE, 10, 10, SKILL_STAT_KIND_SACRIFICE}},
        {3, {10, 10, 10, SKILL_STAT_KIND_EXTRA_COST}},
        {4, {10, 10, 10, 10}},
    };
    // The four places are cost, activation, recharge and a last one shared by upkeep, sacrifice
    // and extra cost. A 10 stands for an empty place: skill 2 has 10 for activation and recharge,
    // and the card then makes no frame there.
    for (const auto& row : rows) {
        u32 kinds[4];
        GmCtlSkCardStatKinds(row.skill, kinds);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(row.kinds[i], kinds[i]) << "skill " << row.skill << " row " << i;
    }
    // Value texts: adrenaline in strikes rounded up, the fixed five and the sacrifice combined
    // with text 858, the activation through the quarter-second format.
    const struct {
        u32         skill, kind;
        std::string text;
        u32         image;
    } texts[] = {
        {1, 0, "#3", 8},  {2, 1, "#4(1:2)", 4},         {1, 2, "#858(10:#4(1:5))", 5},   {1, 3, "#4(1:15)", 1},
        {2, 4, "#858(10:#4(1:10))", 7},                  {1, 5, "#77(1:9)", 2},           {1, 6, "#4(1:20)", 3},
        {1, 7, "#5(1:1)", 0}, {1, 8, "#3", 6},           {3, 9, "#4(1:15)", 10},
    };
    // The text is checked twice, from the function and from the frame that shows it. Skill 1 holds
    // 11 in its energy field but shows 15, so the expected cost is not the raw field. Kind 2 shows
    // a fixed 5 whatever the skill, while kind 4 takes the 10 from skill 2's sacrifice.
    for (const auto& row : texts) {
        EXPECT_EQ(row.text, codedtext::Show(GmCtlSkStatValueText(row.skill, row.kind))) << row.kind;
        const GmCtlSkStatCreateParam param{row.skill, row.kind};
        const FrameId stat = Control(parent, 1, GmCtlSkStatProc, {10, 10}, {80, 20}, 0, (void*)&param);
        EXPECT_EQ(row.image, IconImage(stat)) << row.kind;
        EXPECT_EQ(row.text, Coded(FrameGetChild(stat, GM_CTL_SK_STAT_CHILD_TEXT)));
        EXPECT_TRUE(FrameHasTooltip(stat));
        // Frees child id 1 for the stat of the next row.
        FrameDestroy(stat);
    }
    // Icon and text side by side, as high as the taller.
    const GmCtlSkStatCreateParam three{1, SKILL_STAT_KIND_NONE_SHOWN};
    // This kind shows text 3, so its text has a known string and a width to measure.
    const FrameId row = Control(parent, 2, GmCtlSkStatProc, {10, 10}, {200, 20}, 0, (void*)&three);
    // The width comes from the decoded string, so the text has to be served and pumped before the
    // frame is measured.
    ServeText();
    Pump();
    float2 size, icon, text;
    FrameMeasure(&size, row);
    FrameMeasure(&icon, FrameGetChild(row, GM_CTL_SK_STAT_CHILD_ICON));
    FrameMeasure(&text, FrameGetChild(row, GM_CTL_SK_STAT_CHILD_TEXT));
    TArray<char16_t> shown(16);
    FrameSendMessage(FrameGetChild(row, GM_CTL_SK_STAT_CHILD_TEXT), CTLTEXT_MSG_GET_SHOWN, nullptr, &shown);
    EXPECT_EQ(u"three", std::u16string(shown.Ptr()));
    EXPECT_GT(text.x, 0) << "decoded";
    // The widths add up exactly, so there is no gap between icon and text.
    EXPECT_FLOAT_EQ(icon.x + text.x, size.x);
    EXPECT_FLOAT_EQ(std::max(icon.y, text.y), size.y);
    // Skill 7 now costs both energy and adrenaline, which compete for the cost row. Skill 6 has
    // upkeep, through the same duration0 that gives skill 1 its upkeep row, together with a
    // sacrifice, and these compete for the last row.
    skills[7].energy = 11, skills[7].adrenaline = 25;
    skills[6].duration0 = 0x20000, skills[6].healthSacrifice = 5;
    ConstSkillSetTableForTest(skills.data(), (u32)skills.size());
    u32 kinds[4];
    // A death test runs its statement in a child process, so the failed assertion leaves this test
    // and its frames alive.
    EXPECT_DEATH(GmCtlSkCardStatKinds(7, kinds), Asserts("!(energyCost && skillData.adrenaline)"));
    EXPECT_DEATH(GmCtlSkCardStatKinds(6, kinds), Asserts("!(hasEnergyUpkeep && skillData.healthSacrifice)"));
    // No create parameter is passed here. The stat needs one, as it holds the skill and the kind.
    EXPECT_DEATH(Control(parent, 4, GmCtlSkStatProc, {0, 0}, {10, 10}), Asserts("msg.createParam"));
}

// Walks one card through its states in sequence: no skill, skill 1, an agent, skill 2, the flags
// and no skill again. The steps build on each other, since the agent set early is still used for
// skill 2, and the call log is emptied between steps to isolate each redraw.
TEST_F(GmCtlSkCardTest, TheCardShowsItsSkillsTextsRowsAndTagAndFollowsTheBroadcasts) {
    const FrameId card = Control(parent, 1, GmCtlSkCardProc, {10, 10}, {300, 145});
    const FrameId name = FrameGetChild(card, GM_CTL_SK_CARD_CHILD_NAME);
    const FrameId tag = FrameGetChild(card, GM_CTL_SK_CARD_CHILD_TAG);
    const FrameId icon = FrameGetChild(card, GM_CTL_SK_CARD_CHILD_ICON);
    // Without a skill: text 1, no rows, no tag, no query.
    EXPECT_EQ("#1", Coded(name));
    // The tag frame exists from the start and is shown or hidden, whereas the stat rows in
    // children 1 to 4 do not exist until a skill needs them.
    EXPECT_FALSE(FrameIsShown(tag));
    for (u32 child = 1; child <= 4; ++child)
        EXPECT_FALSE(FrameGetChild(card, child));
    EXPECT_TRUE(TakeCalls().empty());

    FrameSendMessage(card, GM_CTL_SK_CARD_MSG_SET_SKILL, CtlArg(1), nullptr);
    EXPECT_EQ("#701", Coded(name));
    // With no agent set, the plain description is asked once and no value is involved.
    EXPECT_EQ((Strings{"desc 1"}), TakeCalls());
    const u32 images[4] = {1, 2, 3, 0};  // energy, activation, recharge, upkeep
    FrameId rows[4];
    for (u32 i = 0; i < 4; ++i) {
        // The four row ids are consecutive from the cost row, which is what makes the addition
        // valid.
        rows[i] = FrameGetChild(card, GM_CTL_SK_CARD_CHILD_STAT_COST + i);
        ASSERT_TRUE(rows[i]) << i;
        EXPECT_EQ(images[i], IconImage(rows[i])) << i;
    }
    // The same skill again keeps its rows.
    FrameSendMessage(card, GM_CTL_SK_CARD_MSG_SET_SKILL, CtlArg(1), nullptr);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(rows[i], FrameGetChild(card, GM_CTL_SK_CARD_CHILD_STAT_COST + i));
    // Setting the same skill does not ask for its description again either.
    EXPECT_TRUE(TakeCalls().empty());

    // With an agent the description reads the agent's value.
    FrameSendMessage(card, GM_CTL_SK_CARD_MSG_SET_AGENT, CtlArg(33), nullptr);
    // The stub gives 1 * 100 + 33 = 133, so the card passed both its skill and its agent.
    EXPECT_EQ((Strings{"descAt 1 133"}), TakeCalls());
    // Attribute changes of that agent in the skill's attribute redraw; others do not.
    const CharCliAttribEntry seven{7, 1, 1, 0, 0}, eight{8, 1, 1, 0, 0};
    // Skill 1 uses attribute 7 and the card's agent is 33. Each of the two other records differs
    // in one field, so an empty log after them shows that both fields are compared.
    const CharCliUiAttrib own{33, &seven}, otherAttribute{33, &eight}, otherAgent{34, &seven};
    FrameBroadcast(UI_MSG_CHAR_ATTRIB, (void*)&otherAttribute, nullptr);
    FrameBroadcast(UI_MSG_CHAR_ATTRIB, (void*)&otherAgent, nullptr);
    EXPECT_TRUE(TakeCalls().empty());
    FrameBroadcast(UI_MSG_CHAR_ATTRIB, (void*)&own, nullptr);
    EXPECT_EQ((Strings{"descAt 1 133"}), TakeCalls());
    // Of these two preference flags, 50 makes the card ask for its description again and 51 does
    // not.
    const PrefChange flag50{50, 1}, flag51{51, 1};
    FrameBroadcast(UI_MSG_PREF_FLAG_CHANGED, (void*)&flag51, nullptr);
    EXPECT_TRUE(TakeCalls().empty());
    FrameBroadcast(UI_MSG_PREF_FLAG_CHANGED, (void*)&flag50, nullptr);
    EXPECT_EQ((Strings{"descAt 1 133"}), TakeCalls());

    // Skill 2: its own rows, its title's value changes redraw, disabled where it cannot be used.
    FrameSendMessage(card, GM_CTL_SK_CARD_MSG_SET_SKILL, CtlArg(2), nullptr);
    // The rows are reused by position: the cost row now shows adrenaline (image 4), and the row
    // named for upkeep holds the sacrifice (image 7).
    EXPECT_EQ(4u, IconImage(FrameGetChild(card, GM_CTL_SK_CARD_CHILD_STAT_COST)));
    EXPECT_FALSE(FrameGetChild(card, GM_CTL_SK_CARD_CHILD_STAT_ACTIVATION));
    EXPECT_FALSE(FrameGetChild(card, GM_CTL_SK_CARD_CHILD_STAT_RECHARGE));
    EXPECT_EQ(7u, IconImage(FrameGetChild(card, GM_CTL_SK_CARD_CHILD_STAT_UPKEEP)));
    // The overlay is child 4 of the icon. It appears because the usable stub returns 0 for skill
    // 2.
    EXPECT_TRUE(FrameGetChild(icon, 4)) << "the disabled overlay";
    // Drops the query made by setting the skill, so the next check sees the broadcasts alone.
    TakeCalls();
    // Skill 2 has title 12, so a change of value 11 must not redraw the card.
    FrameBroadcast(UI_MSG_CHAR_VALUE_CHANGED, CtlArg(11), nullptr);
    EXPECT_TRUE(TakeCalls().empty());
    FrameBroadcast(UI_MSG_CHAR_VALUE_CHANGED, CtlArg(12), nullptr);
    // 2 * 100 + 33 = 233: the agent outlived the change of skill.
    EXPECT_EQ((Strings{"descAt 2 233"}), TakeCalls());
    FrameSendMessage(card, GM_CTL_SK_CARD_MSG_SET_SKILL, CtlArg(1), nullptr);
    EXPECT_FALSE(FrameGetChild(icon, 4)) << "usable again";

    // Tags: bit 1 text 903 before bit 2's 904; bit 0 desaturates the icon.
    const struct {
        u32         flags;
        std::string tag;
    } tags[] = {{0x2, "#903"}, {0x4, "#904"}, {0x6, "#903"}, {0x1, ""}, {0, ""}};
    // With 0x6 both tag bits are set and 903 wins. The two rows after it must hide a tag that was
    // just shown.
    for (const auto& row : tags) {
        FrameSendMessage(card, GM_CTL_SK_CARD_MSG_SET_FLAGS, CtlArg(row.flags), nullptr);
        EXPECT_EQ(!row.tag.empty(), FrameIsShown(tag) != 0) << row.flags;
        // The text is compared only while the tag is shown; what a hidden tag still holds is left
        // open.
        if (!row.tag.empty()) {
            EXPECT_EQ(row.tag, Coded(tag));
        }
        // The image is the icon frame's first class, so slot 0 holds its record. The cast is
        // unchecked and relies on that.
        EXPECT_EQ(row.flags & 1, ((Controls::SkillImage::Record*)FrameClassAt(FrameGet(icon), 0).param)->desaturated)
            << row.flags;
    }
    // Back to no skill: text 1 again and no rows.
    TakeCalls();
    // Skill 0 means none even though the table has a row 0: its name would show as #700, not #1.
    FrameSendMessage(card, GM_CTL_SK_CARD_MSG_SET_SKILL, CtlArg(0), nullptr);
    EXPECT_EQ("#1", Coded(name));
    EXPECT_TRUE(TakeCalls().empty());
    for (u32 child = 1; child <= 4; ++child)
        EXPECT_FALSE(FrameGetChild(card, child));
}

// Plays the parent's part in a drag. The card asks its parent by notification whether the drag is
// allowed and how big the dragged icon should be, and the parent script writes its answers through
// the notification's p2. The drop target then records what it receives.
TEST_F(GmCtlSkCardTest, TheCardDragsItsSkillOnlyWhenTheParentAllowsIt) {
    // Captured by reference, so changing it later changes the parent's next answer without a new
    // script.
    u32 allow = 0;
    std::vector<GmCtlSkillDragData> dropped;
    Scripts()[parent] = [&](const FrameMsgHdr* hdr, void* p1, void* p2) -> u32 {
        if (hdr->msgId == FRAME_MSG_NOTIFY) {
            const auto* n = (const FrameMsgNotify*)p1;
            if (n->notifyId == GM_CTL_SK_CARD_NOTIFY_DRAG_ALLOWED)
                *(u32*)n->p2 = allow;
            else if (n->notifyId == GM_CTL_SK_CARD_NOTIFY_DRAG_SIZE)
                *(float2*)n->p2 = {40, 30};
        }
        (void)p2;
        return 0;
    };
    const FrameId card = Control(parent, 1, GmCtlSkCardProc, {10, 10}, {300, 145});
    const FrameId target = Plain(parent, 2, {500, 10}, {100, 100});
    FrameSetMouseFlags(target, FRAME_MOUSE_DROP, 0);
    Scripts()[target] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        // The target agrees to the drag by setting accepted in the drag-over message.
        if (hdr->msgId == FRAME_MSG_DRAG_OVER)
            *((FrameMsgDrag*)p1)->accepted = 1;
        if (hdr->msgId == FRAME_MSG_DROP) {
            const auto* drag = (const FrameMsgDrag*)p1;
            EXPECT_EQ(MOUSE_OP_DRAG_SKILL, drag->dragType);
            // Copied by value, so the checks after the release do not depend on the drag's own
            // data.
            dropped.push_back(*(const GmCtlSkillDragData*)drag->data);
        }
        return 0;
    };
    FrameSendMessage(card, GM_CTL_SK_CARD_MSG_SET_AGENT, CtlArg(33), nullptr);
    Pump();
    // No skill: nothing to drag; a skill the parent refuses: no drag either.
    Press(100, 100);
    EXPECT_FALSE(FrameIsDragging());
    Release(100, 100);
    FrameSendMessage(card, GM_CTL_SK_CARD_MSG_SET_SKILL, CtlArg(3), nullptr);
    Press(100, 100);
    EXPECT_FALSE(FrameIsDragging());
    Release(100, 100);
    // The parent's answer is all that changes here, so the card must ask again at the press and
    // not keep the earlier refusal.
    allow = 1;
    Press(100, 100);
    // The drag starts with the press itself, before any mouse movement.
    ASSERT_TRUE(FrameIsDragging());
    ASSERT_TRUE(FrameSys().dragFrame);
    const float4 icon = RectOf(FrameSys().dragFrame->id);
    EXPECT_FLOAT_EQ(40, icon.x1 - icon.x0) << "the size the parent gave";
    EXPECT_FLOAT_EQ(30, icon.y1 - icon.y0);
    // Both points lie inside the target, which spans 500 to 600 across and 10 to 110 up.
    Drag(550, 50);
    Drag(551, 51);
    Release(551, 51);
    ASSERT_EQ(1u, dropped.size());
    EXPECT_EQ(3u, dropped[0].skillId);
    EXPECT_EQ(33u, dropped[0].agentId);
    EXPECT_EQ(8u, dropped[0].hotKeyIndex);
    EXPECT_FALSE(FrameIsDragging());
}

// Covers the progress control from its layout through its timer to its art frames. Coordinates
// grow upwards, so y1 is a top edge and y0 a bottom edge.
TEST_F(GmCtlSkCardTest, SkillProgressPlacesItsBarBesideOrBelowTheIconAndFadesItsArt) {
    // Wide above 1.2: the bar beside the icon; at exactly 1.2 below it, or above the frame when
    // the frame lies in the lower half of the screen.
    const struct {
        float2 pos, size;
        bool   wide, lowerHalf;
    } rows[] = {{{10, 10}, {121, 100}, true, true},   {{10, 800}, {121, 100}, true, false},
                {{10, 800}, {120, 100}, false, false}, {{10, 10}, {120, 100}, false, true},
                {{10, 800}, {100, 100}, false, false}};
    // 121 by 100 is a ratio of 1.21 and goes wide, while 120 by 100 is exactly 1.2 and stacks. The
    // position decides the side of a stacked bar but makes no difference to a wide one.
    for (const auto& row : rows) {
        const FrameId progress = Control(parent, 1, GmCtlSkProgressProc, row.pos, row.size);
        Pump();
        Pump();
        const float4 frame = RectOf(progress);
        const float4 icon = RectOf(FrameGetChild(progress, GM_CTL_SK_PROGRESS_CHILD_ICON));
        const float4 bar = RectOf(FrameGetChild(progress, GM_CTL_SK_PROGRESS_CHILD_BAR));
        // The icon is a square with the frame's shorter side: 100 for 121 by 100, which leaves 21
        // units beside it for the bar.
        const float s = std::min(row.size.x, row.size.y);
        EXPECT_FLOAT_EQ(s, icon.x1 - icon.x0);
        EXPECT_FLOAT_EQ(frame.y1, icon.y1) << "the icon at the top";
        EXPECT_GT(bar.y1, bar.y0);
        if (row.wide) {
            EXPECT_FLOAT_EQ(icon.x1, bar.x0);
            EXPECT_FLOAT_EQ(frame.x1, bar.x1);
            EXPECT_NEAR((frame.y0 + frame.y1) / 2, (bar.y0 + bar.y1) / 2, 0.5f) << "centred";
        } else {
            EXPECT_FLOAT_EQ(icon.x0, bar.x0);
            EXPECT_FLOAT_EQ(s, bar.x1 - bar.x0);
            // Above means outside the frame, since the bar starts at the frame's top edge, where
            // the icon also ends.
            if (row.lowerHalf) {
                EXPECT_FLOAT_EQ(frame.y1, bar.y0) << "above the frame";
            } else {
                EXPECT_FLOAT_EQ(icon.y0, bar.y1) << "below the icon";
            }
        }
        FrameDestroy(progress);
    }

    const FrameId progress = Control(parent, 1, GmCtlSkProgressProc, {10, 10}, {56, 80});
    const FrameId bar = FrameGetChild(progress, GM_CTL_SK_PROGRESS_CHILD_BAR);
    FrameSendMessage(progress, GM_CTL_SK_PROGRESS_MSG_SET_SKILL, CtlArg(2), nullptr);
    u32 skill = 0;
    FrameSendMessage(progress, GM_CTL_SK_PROGRESS_MSG_GET_SKILL, nullptr, &skill);
    EXPECT_EQ(2u, skill);
    const float seconds = 1.2345f;
    FrameSendMessage(progress, GM_CTL_SK_PROGRESS_MSG_START, (void*)&seconds, nullptr);
    // The bar counts milliseconds: 1.2345 s is 1234.5 ms and rounds up to 1235.
    EXPECT_EQ(1235u, CtlProgressGetMax(bar));
    auto value = [&] {
        u32 v = 0;
        FrameSendMessage(bar, CTL_PROGRESS_MSG_GET_VALUE, nullptr, &v);
        return v;
    };
    // The server's time: none below 0, and no more milliseconds than the bar can count.
    const struct {
        float seconds;
        u32   max;
    } times[] = {{-2, 0}, {NAN, 0}, {4294967.5f, 0xFFFFFFFF}, {1e30f, 0xFFFFFFFF}, {INFINITY, 0xFFFFFFFF}};
    // 4294967.5 s would be 4294967500 ms, just past the 32-bit limit of 4294967295, so it is
    // capped. NaN counts as no time.
    for (const auto& row : times) {
        FrameSendMessage(progress, GM_CTL_SK_PROGRESS_MSG_START, (void*)&row.seconds, nullptr);
        EXPECT_EQ(row.max, CtlProgressGetMax(bar)) << row.seconds;
    }
    // The last row left the bar at its largest maximum, so a normal time is started again before
    // the stop.
    FrameSendMessage(progress, GM_CTL_SK_PROGRESS_MSG_START, (void*)&seconds, nullptr);
    // 85 stops with the stop art; 86 also fills the bar.
    FrameSendMessage(progress, GM_CTL_SK_PROGRESS_MSG_STOP, nullptr, nullptr);
    EXPECT_EQ(1235u, CtlProgressGetMax(bar));
    // A plain stop keeps the maximum and leaves the value where it was, short of full.
    EXPECT_LT(value(), 1235u);
    const FrameId art = FrameGetChild(progress, GM_CTL_SK_PROGRESS_CHILD_ART_STOP);
    ASSERT_TRUE(art);
    FrameSendMessage(progress, GM_CTL_SK_PROGRESS_MSG_STOP_FILLED, nullptr, nullptr);
    // A maximum of 1 with a value of 1 is a full bar whatever the time was.
    EXPECT_EQ(1u, CtlProgressGetMax(bar));
    EXPECT_EQ(1u, value());
    // The stop art fades in to 0.8 and out after 0.2 s over 1.1 s, then is gone.
    const FrameId stopArt = FrameGetChild(progress, GM_CTL_SK_PROGRESS_CHILD_ART_STOP);
    // The art frame is fetched again after the second stop, so the fade is followed on the frame
    // that is current. Five steps of 50 ms are 250 ms.
    for (int i = 0; i < 5; ++i)
        Pump(50);
    EXPECT_GT(FrameGetOpacity(stopArt), 0.2f);
    // Up to 2 more seconds, longer than the 1.3 s of waiting and fading. The loop ends as soon as
    // the frame is gone, because its id is then no longer valid.
    for (int i = 0; i < 40 && FrameIsValid(stopArt); ++i)
        Pump(50);
    EXPECT_FALSE(FrameIsValid(stopArt));
    // Finishing makes two art frames; the finish art's fade-out removes them too.
    FrameSendMessage(progress, GM_CTL_SK_PROGRESS_MSG_FINISH, nullptr, nullptr);
    EXPECT_TRUE(FrameGetChild(progress, GM_CTL_SK_PROGRESS_CHILD_ART_FINISH));
    EXPECT_TRUE(FrameGetChild(progress, GM_CTL_SK_PROGRESS_CHILD_ART_FINISH_GLOW));
    for (int i = 0; i < 100; ++i)
        Pump(50);
    EXPECT_FALSE(FrameGetChild(progress, GM_CTL_SK_PROGRESS_CHILD_ART_FINISH_GLOW));

    // An art frame with an endless fade-out stays at its opacity.
    GmCtlSkProgressArtParam forever{155927, 16, 16, 8, 4, 8, 4, 0.2f, 0.6f, std::numeric_limits<float>::infinity()};
    const FrameId stays = Control(parent, 5, GmCtlSkProgressArtProc, {10, 10}, {56, 56}, 0, &forever);
    // 3 seconds, far longer than the fades of the other art, and the opacity must still be the 0.6
    // from the parameter.
    for (int i = 0; i < 60; ++i)
        Pump(50);
    ASSERT_TRUE(FrameIsValid(stays));
    EXPECT_NEAR(0.6f, FrameGetOpacity(stays), 1e-4f);
    // The bar alone: no icon and no art.
    const FrameId barOnly = Control(parent, 6, GmCtlSkProgressProc, {10, 10}, {100, 20}, GM_CTL_SK_PROGRESS_STYLE_BAR_ONLY);
    EXPECT_FALSE(FrameGetChild(barOnly, GM_CTL_SK_PROGRESS_CHILD_ICON));
    // Finishing is still accepted in this style but makes no art frame.
    FrameSendMessage(barOnly, GM_CTL_SK_PROGRESS_MSG_FINISH, nullptr, nullptr);
    EXPECT_FALSE(FrameGetChild(barOnly, GM_CTL_SK_PROGRESS_CHILD_ART_FINISH));
    forever.artworkStaticFilename = 0;
    EXPECT_DEATH(Control(parent, 7, GmCtlSkProgressArtProc, {10, 10}, {56, 56}, 0, &forever),
                 Asserts("createParam.artworkStaticFilename"));
}

// Sends both controls skill ids that the table cannot hold. They must fall back to showing no
// skill and log an error instead of reading past the table.
TEST_F(GmCtlSkCardTest, ASkillPastTheTableIsNoSkillOnTheCardAndTheProgress) {
    const FrameId card = Control(parent, 1, GmCtlSkCardProc, {10, 10}, {300, 145});
    const FrameId progress = Control(parent, 2, GmCtlSkProgressProc, {10, 200}, {56, 80});
    // Real skills first, so the first bad id has rows and a name to clear away.
    FrameSendMessage(card, GM_CTL_SK_CARD_MSG_SET_SKILL, CtlArg(1), nullptr);
    FrameSendMessage(progress, GM_CTL_SK_PROGRESS_MSG_SET_SKILL, CtlArg(2), nullptr);
    TakeCalls();
    // The first id past the end and the largest possible one.
    for (const u32 skill : {CONST_SKILLS, 0xFFFFFFFFu}) {
        // Declared inside the loop so that the count starts afresh for each id: two messages, two
        // error lines.
        vytest::ErrorLines errors;
        FrameSendMessage(card, GM_CTL_SK_CARD_MSG_SET_SKILL, CtlArg(skill), nullptr);
        FrameSendMessage(progress, GM_CTL_SK_PROGRESS_MSG_SET_SKILL, CtlArg(skill), nullptr);
        EXPECT_EQ("#1", Coded(FrameGetChild(card, GM_CTL_SK_CARD_CHILD_NAME))) << skill;
        for (u32 child = 1; child <= 4; ++child)
            EXPECT_FALSE(FrameGetChild(card, child)) << skill;
        // Preset to 99, so the 0 has to come from the control's answer.
        u32 shown = 99;
        FrameSendMessage(progress, GM_CTL_SK_PROGRESS_MSG_GET_SKILL, nullptr, &shown);
        EXPECT_EQ(0u, shown) << skill;
        EXPECT_EQ(2u, errors.Count(u"past the skill table")) << skill;
        EXPECT_TRUE(TakeCalls().empty()) << "no description asked of a skill past the table";
    }
}

}  // namespace
