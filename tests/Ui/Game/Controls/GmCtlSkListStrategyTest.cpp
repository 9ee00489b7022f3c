// The skill lists' grouping strategies over a synthetic skill table: each sort method's group
// key, sort code and title for chosen skills, and the broken invariants.
#include "Ui/Game/Controls/GmCtlSkListStrategy.h"

#include "Base/Rtl/Prop.h"
#include "Char/Cli/ChCliAttrib.h"
#include "Const/ConstAttrib.h"
#include "Const/ConstChapter.h"
#include "Const/ConstHero.h"
#include "Const/ConstSkill.h"
#include "Const/ConstTest.h"
#include "Const/Programmer/ConstChar.h"
#include "Engine/Text/Text.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Game/Controls/GmCtlSkListContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The fixture's row array and the installed table share this size, so a test may name skills 0 to
// 15; the highest one used here is 6.
constexpr u32 SKILLS = 16;

std::u16string Coded(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}
// Expected titles are compared as coded strings, id and parameters included, so no text has to be
// decoded. A null result turns into an empty string.
std::u16string Text(u32 id, TextParams params = {}) {
    return Coded(TextEncodeIdParams(id, params));
}

class SkillListStrategyTest : public testing::Test {
protected:
    void SetUp() override {
        // Every row starts out neutral, with no attribute and no title, so a test sets just the
        // fields its sort method reads. An untouched row such as skill 5 serves as the "neither"
        // or "no cost" case.
        for (u32 i = 0; i < SKILLS; ++i) {
            SkillData& row = m_rows[i];
            row = {};
            row.skillId = i;
            row.attribute = CONST_SKILL_NO_ATTRIBUTE;
            row.title = CONST_SKILL_NO_TITLE;
            row.linkedSkillId = CONST_SKILLS;
            row.type = 3;
        }
        // Finds the first energy row with a nonzero cost. Index 0 doubles as "not found", which is
        // why the cost test asserts a nonzero index before using it.
        for (u32 i = 0; i < CONST_SKILL_ENERGY_ROWS && !m_energyIndex; ++i)
            if (*ConstSkillGetEnergy(i))
                m_energyIndex = i;
        Controls::SkillImage::Procs procs{};
        // The replaced texts carry their argument as a parameter, so a title shows which skill or
        // how many quarters were passed. 1/3 gives 1.33 quarters, which the cast cuts to 1.
        procs.getTypeText = [](u32 skillId) { return TextEncodeIdParams(7000, {TextParam(TEXT_PARAM_VALUE_1, skillId)}); };
        procs.formatQuarters = [](float value) {
            return TextEncodeIdParams(7001, {TextParam(TEXT_PARAM_VALUE_1, (u32)(value * 4))});
        };
        Controls::SkillImage::SetProcs(&procs);
    }
    void TearDown() override {
        ConstSkillSetTableForTest(nullptr, 0);
        Controls::SkillImage::SetProcs(nullptr);
    }
    // Called by a test once its rows are filled in and before it asks a strategy for anything;
    // TearDown takes the table out again.
    void Install() { ConstSkillSetTableForTest(m_rows, SKILLS); }

    struct Row {
        u32 skill;
        u32 key;
        u32 sortCode;
        std::u16string title;
    };
    // Runs the three steps in the order they depend on each other: the key comes from the skill,
    // the sort code from skill, key and agent, the title from skill, key and code. The computed
    // values are passed on rather than the expected ones.
    void Check(u32 method, u32 agent, const std::vector<Row>& rows) {
        const SkillListGroupingStrategy* strategy = SkillListGetGroupingStrategy(method);
        ASSERT_EQ(strategy->m_sortMethod, method);
        for (const Row& row : rows) {
            const u32 key = strategy->GetGroupKey(row.skill);
            EXPECT_EQ(key, row.key) << "method " << method << " skill " << row.skill;
            const u32 code = strategy->GetSortCode(row.skill, key, agent);
            EXPECT_EQ(code, row.sortCode) << "method " << method << " skill " << row.skill;
            TArray<char16_t> title;
            EXPECT_EQ(Coded(strategy->GetTitle(row.skill, key, code, &title)), row.title)
                << "method " << method << " skill " << row.skill;
        }
    }

    SkillData m_rows[SKILLS];
    u32       m_energyIndex = 0;
};

// Attributes and titles share one key space: an attribute is its own key, 51 stands for neither,
// and titles start at 52, so title 47 gets key 99. The sort codes put attributes first, then
// titles, then the rest.
TEST_F(SkillListStrategyTest, AttributeTitleOrNeither) {
    m_rows[1].attribute = 0;
    m_rows[2].attribute = 50;
    m_rows[3].title = 0;
    m_rows[4].title = 47;
    Install();
    Check(0, 0, {
        {1, 0, 0, Text(ConstAttribGetNameTextId(0))},
        {2, 50, 0, Text(ConstAttribGetNameTextId(50))},
        {3, 52, 1, Text(ConstTitleGetClientData(0)->nameId)},
        {4, 52 + 47, 1, Text(ConstTitleGetClientData(47)->nameId)},
        {5, 51, 2, Text(886)},
    });
}

TEST_F(SkillListStrategyTest, ChapterEliteAndRechargeGroups) {
    m_rows[1].chapter = 0;
    m_rows[2].chapter = 5;
    // The extra bit 0x1 checks that the elite flag is found among other flags.
    m_rows[3].flags = SKILLFLAG_ELITE | 0x1;
    m_rows[3].recharge = 0x7FFFFFFF;
    m_rows[4].recharge = 20;
    Install();
    Check(1, 0, {{1, 0, 0, Text(888)}, {2, 5, 5, Text(ConstChapterGetGroupTextId(5))}});
    Check(3, 0, {{3, 0, 0, Text(59869)}, {4, 1, 1, Text(59870)}});
    Check(5, 0, {
        {1, 0, 0, Text(58917)},
        {3, 0x7FFFFFFF, 0x7FFFFFFF, Text(58918)},
        {4, 20, 20, Text(58919, {TextParam(TEXT_PARAM_VALUE_1, 20)})},
    });
}

TEST_F(SkillListStrategyTest, CostGroupsEnergyThenAdrenalineInStrikesRoundedUp) {
    ASSERT_NE(m_energyIndex, 0u);
    const u32 energy = *ConstSkillGetEnergy(m_energyIndex);
    // The row holds an index into the energy table, not the cost itself; the expected key uses the
    // cost looked up at that index.
    m_rows[1].energy = (u8)m_energyIndex;
    m_rows[2].adrenaline = 25;   // one strike
    m_rows[3].adrenaline = 26;   // rounds up to two
    m_rows[4].adrenaline = 200;  // eight
    Install();
    Check(2, 0, {
        {1, 0x20000 + energy, 0x20000 + energy, Text(58916, {TextParam(TEXT_PARAM_VALUE_1, energy)})},
        {2, 0x10001, 0x10001, Text(58915, {TextParam(TEXT_PARAM_VALUE_1, 1)})},
        {3, 0x10002, 0x10002, Text(58915, {TextParam(TEXT_PARAM_VALUE_1, 2)})},
        {4, 0x10008, 0x10008, Text(58915, {TextParam(TEXT_PARAM_VALUE_1, 8)})},
        {5, 0, 0, Text(892)},
    });
}

TEST_F(SkillListStrategyTest, ProfessionGroupsFollowTheAgentsProfessions) {
    m_rows[1].profession = 0;
    m_rows[2].profession = 3;
    Install();
    // Without an agent every profession is "other by name".
    Check(4, 0, {
        {1, 0, 0, Text(57818)},
        {2, 3, 4, Text(57821, {TextParam(TEXT_PARAM_CODED_1, TextEncodeId(ConstCharGetProfessionTextId(3)))})},
    });
    // An agent the character client does not hold has neither profession.
    Check(4, 12345, {{2, 3, 3, Text(57819)}});

    // The agent's primary, then its secondary profession; a new secondary moves the group.
    PropContext* prop = PropContextCreate(0);
    // The context is made current before the professions are set, and it is detached before it is
    // destroyed at the end.
    PropContextSet(prop);
    constexpr u32 AGENT = 77;
    CharCliProfessionSet(AGENT, 3, 5, 0);
    // The key remains the profession, 3, while the sort code tells its relation to the agent: 1
    // primary, 2 secondary, 3 other. No profession has code 0.
    Check(4, AGENT, {{1, 0, 0, Text(57818)}, {2, 3, 1, Text(57820)}});
    CharCliProfessionSet(AGENT, 5, 1, 0);
    Check(4, AGENT, {{2, 3, 3, Text(57819)}});
    CharCliProfessionSet(AGENT, 5, 3, 0);
    Check(4, AGENT, {{2, 3, 2, Text(57822)}});
    CharCliProfessionRemove(AGENT);
    PropContextSet(nullptr);
    PropContextDestroy(prop);
}

TEST_F(SkillListStrategyTest, TypeKeysAndActivationGroups) {
    m_rows[1].type = 6;
    m_rows[2].type = 6;
    m_rows[2].flags = 0x800000;
    m_rows[3].type = 14;
    m_rows[3].comboState = 2;
    m_rows[3].attackCompat = 0x81;
    m_rows[4].type = 16;
    m_rows[5].type = 22;
    m_rows[5].profession = 7;
    m_rows[6].type = 9;
    m_rows[1].activation = 0.25f;
    m_rows[2].activation = 1.0f / 3.0f;
    m_rows[3].activation = -1.0f;
    Install();
    auto type = [](u32 skill) { return Text(7000, {TextParam(TEXT_PARAM_VALUE_1, skill)}); };
    // The key packs its parts by bit position with the profession in the low byte, where 0 is
    // written as 11. Skill 2 gives 0x4001060B, its flag 0x800000 showing up as bit 16; skill 3
    // gives 0x20810E0B. Type 16 is keyed as 10.
    Check(6, 0, {
        {1, (4u << 28) + (0u << 16) + (6u << 8) + 11, 0, type(1)},
        {2, (4u << 28) + (1u << 16) + (6u << 8) + 11, 0, type(2)},
        {3, (2u << 28) + (0x81u << 16) + (14u << 8) + 11, 0, type(3)},
        {4, (4u << 28) + (10u << 8) + 11, 0, type(4)},
        {5, (4u << 28) + (22u << 8) + 7, 0, type(5)},
        {6, (4u << 28) + (9u << 8) + 11, 0, type(6)},
    });
    auto quarters = [](u32 q) { return TextEncodeIdParams(7001, {TextParam(TEXT_PARAM_VALUE_1, q)}); };
    // Keys are thousandths of a second, so 0.25 and 1/3 form groups 250 and 333 although both
    // titles read one quarter. A negative time falls into group 0 together with no time.
    Check(7, 0, {
        {1, 250, 250, Text(58921, {TextParam(TEXT_PARAM_CODED_1, quarters(1))})},
        {2, 333, 333, Text(58921, {TextParam(TEXT_PARAM_CODED_1, quarters(1))})},
        {3, 0, 0, Text(58920)},
        {4, 0, 0, Text(58920)},
    });
}

// Each death check runs its statement in a child process, so the four do not disturb one another.
// Chapter 5 and title 47 are accepted in the tests above; 6 and 49 are refused here.
TEST_F(SkillListStrategyTest, BrokenInvariantsAssert) {
    m_rows[1].attribute = 2;
    m_rows[1].title = 3;
    m_rows[2].chapter = 6;
    m_rows[3].title = 49;
    Install();
    EXPECT_DEATH(SkillListGetGroupingStrategy(8), "sortMethod < SKILL_LIST_SORT_METHODS");
    EXPECT_DEATH(SkillListGetGroupingStrategy(0)->GetGroupKey(1), "hasAttribute && hasTitle");
    EXPECT_DEATH(SkillListGetGroupingStrategy(1)->GetGroupKey(2), "CHAPTER_GROUPING_CHAPTER_TERM");
    EXPECT_DEATH(SkillListGetGroupingStrategy(0)->GetGroupKey(3), "CONST_TITLES");
}

}  // namespace
