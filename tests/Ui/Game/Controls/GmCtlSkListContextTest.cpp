// Remembered group states of the skill lists: defaults by window and sort method, toggles kept
// apart by window, character and hero, the deck builder's attribute groups following the points,
// the broadcasts of changes and the broken invariants.
#include "Ui/Game/Controls/GmCtlSkListContext.h"

#include "Char/Cli/ChCliAttrib.h"
#include "Char/Cli/ChCliHero.h"
#include "Const/ConstUiMsgIds.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// The agent numbers are arbitrary but distinct, so a mix-up of agent, hero id and user index
// shows. Users are numbered 0 for the character and hero id + 1 for a hero, which is why the tests
// look for hero 3 at user 4.
constexpr u32 PLAYER_AGENT = 100;
constexpr u32 HERO_AGENT = 200;       // hero id 3
constexpr u32 LAST_HERO_AGENT = 201;  // hero id 37
constexpr u32 NO_USER_HERO_AGENT = 300;  // hero id 38
constexpr u32 STRANGER_AGENT = 400;
constexpr u32 LOCAL_PLAYER = 7;
constexpr u32 DECK = 1, TOME = 2, TRAINER = 3;

// The game state the procs below answer from, plus a record of what the code under test did: the
// broadcasts in order, and one entry for each attribute lookup.
struct World {
    u32                                             controlled = PLAYER_AGENT;
    std::vector<CharCliActiveHero>                  heroes;
    std::map<std::pair<u32, u32>, CharCliAttribEntry> attribs;  // {agent, attribute}
    std::vector<SkillListGroupStateMsg>             sent;
    std::vector<u32>                                attribQueries;  // agents asked
};
// The procs are plain functions and captureless lambdas, which cannot hold a fixture pointer, so
// they reach the current test's world through this static. It is valid from SetUp until the end of
// TearDown.
World* s_world;

// The cursor is the index of the next hero: it is moved on with each hero returned and stays put
// at the end, where null stops the walk.
const CharCliActiveHero* HeroEnumFrom(u32* cursor) {
    if (*cursor >= s_world->heroes.size())
        return nullptr;
    return &s_world->heroes[(*cursor)++];
}

// The initialisers are matched to the fields of Procs by position, so their order here must follow
// that struct.
const SkillListContext::Procs TEST_PROCS = {
    [] { return s_world->controlled; },
    [](u32 agent) -> const CharCliActiveHero* {
        for (const CharCliActiveHero& hero : s_world->heroes)
            if (hero.agent == agent)
                return &hero;
        return nullptr;
    },
    [](u32* cursor) {
        *cursor = 0;
        return HeroEnumFrom(cursor);
    },
    HeroEnumFrom,
    [](u32 agent, u32 attrib) -> const CharCliAttribEntry* {
        // Recorded before the lookup, so attributes without an entry count too. The refresh tests
        // rely on this to prove that the whole attribute range was walked.
        s_world->attribQueries.push_back(agent);
        auto it = s_world->attribs.find({agent, attrib});
        return it == s_world->attribs.end() ? nullptr : &it->second;
    },
    [] { return LOCAL_PLAYER; },
    [](u32 msgId, void* p1, void*) {
        ASSERT_EQ(msgId, UI_MSG_SKILL_LIST_GROUP_STATE_CHANGED);
        // Copied by value, so that the tests can compare the messages after the broadcast has
        // returned.
        s_world->sent.push_back(*(const SkillListGroupStateMsg*)p1);
    },
};

class SkillListContextTest : public testing::Test {
protected:
    void SetUp() override {
        s_world = &m_world;
        CharCliActiveHero hero{};
        hero.hero = 3, hero.agent = HERO_AGENT;
        m_world.heroes.push_back(hero);
        hero.hero = 37, hero.agent = LAST_HERO_AGENT;
        m_world.heroes.push_back(hero);
        hero.hero = 38, hero.agent = NO_USER_HERO_AGENT;
        m_world.heroes.push_back(hero);
        // Installed after s_world is set, as the procs dereference it without a check.
        SkillListContext::SetProcsForTest(&TEST_PROCS);
    }
    void TearDown() override {
        // The remembered states are static and would leak into the next test. The procs are taken
        // out before s_world is cleared, so that none is left installed over a null world.
        SkillListContext::Reset();
        SkillListContext::SetProcsForTest(nullptr);
        s_world = nullptr;
    }
    void SetPoints(u32 agent, u32 attribute, u32 points) {
        CharCliAttribEntry entry{};
        entry.attrib = attribute;
        entry.baseValue = points;
        // Even with 0 points the effective value is 1, so code that read value instead of
        // baseValue would expand groups that ought to stay collapsed.
        entry.value = points + 1;  // a bonus alone is not points in the attribute
        m_world.attribs[{agent, attribute}] = entry;
    }
    static u32 Expanded(u32 agent, u32 pref, u32 sort, u32 key) {
        return SkillListContext::IsGroupExpanded(agent, pref, sort, key);
    }

    World m_world;
};

TEST_F(SkillListContextTest, DefaultsCollapseOnlyTheDeckBuildersAttributeGroups) {
    const struct {
        // Keys 0 to 50 are attributes, and they start collapsed just for the deck builder at sort
        // method 0, for the character and for heroes alike. Key 51 and the title key 99 start
        // expanded. Agent 0 and the NONE preference read as expanded, even for an agent that is no
        // user.
        u32 agent, pref, sort, key, expanded;
    } rows[] = {
        {PLAYER_AGENT, DECK, 0, 0, 0},        // attribute groups of the deck builder
        {PLAYER_AGENT, DECK, 0, 50, 0},
        {PLAYER_AGENT, DECK, 0, 51, 1},       // no attribute
        {PLAYER_AGENT, DECK, 0, 52 + 47, 1},  // a title
        {PLAYER_AGENT, DECK, 1, 3, 1},        // another sort method
        {PLAYER_AGENT, TOME, 0, 3, 1},        // another window
        {PLAYER_AGENT, 0, 0, 3, 1},
        {HERO_AGENT, DECK, 0, 3, 0},
        {LAST_HERO_AGENT, DECK, 0, 3, 0},
        {0, DECK, 0, 3, 1},                   // no agent
        {PLAYER_AGENT, GM_CTL_SKILL_LIST_PREF_NONE, 0, 3, 1},
        {STRANGER_AGENT, GM_CTL_SKILL_LIST_PREF_NONE, 0, 3, 1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Expanded(row.agent, row.pref, row.sort, row.key), row.expanded)
            << "agent " << row.agent << " pref " << row.pref << " sort " << row.sort << " key " << row.key;
    EXPECT_EQ(SkillListContext::GetRecordCountForTest(0), 0u);  // reading creates nothing
}

TEST_F(SkillListContextTest, TogglesAreKeptPerWindowSortMethodUserAndBroadcast) {
    // A toggle flips what is currently shown, default included: this one collapses a group that
    // starts expanded, while the same key in the deck builder goes from collapsed to expanded.
    SkillListContext::ToggleGroup(PLAYER_AGENT, TOME, 0, 9);
    EXPECT_EQ(Expanded(PLAYER_AGENT, TOME, 0, 9), 0u);
    EXPECT_EQ(Expanded(PLAYER_AGENT, DECK, 0, 9), 0u);  // its own default, untouched
    SkillListContext::ToggleGroup(PLAYER_AGENT, DECK, 0, 9);
    EXPECT_EQ(Expanded(PLAYER_AGENT, DECK, 0, 9), 1u);
    EXPECT_EQ(Expanded(PLAYER_AGENT, TOME, 0, 9), 0u);
    EXPECT_EQ(Expanded(PLAYER_AGENT, TOME, 1, 9), 1u);
    EXPECT_EQ(Expanded(PLAYER_AGENT, TOME, 0, 10), 1u);
    EXPECT_EQ(Expanded(HERO_AGENT, TOME, 0, 9), 1u);   // a hero keeps its own states
    EXPECT_EQ(Expanded(LAST_HERO_AGENT, DECK, 0, 9), 0u);

    SkillListContext::ToggleGroup(HERO_AGENT, TRAINER, 7, 1500);
    SkillListContext::ToggleGroup(HERO_AGENT, TRAINER, 7, 1500);
    // Two toggles bring the group back to expanded, yet the record stays: user 4 is expected to
    // have one record further down.
    EXPECT_EQ(Expanded(HERO_AGENT, TRAINER, 7, 1500), 1u);
    EXPECT_EQ(Expanded(PLAYER_AGENT, TRAINER, 7, 1500), 1u);

    const std::vector<SkillListGroupStateMsg> expected = {
        {PLAYER_AGENT, TOME, 0, 9, 0},
        {PLAYER_AGENT, DECK, 0, 9, 1},
        {HERO_AGENT, TRAINER, 7, 1500, 0},
        {HERO_AGENT, TRAINER, 7, 1500, 1},
    };
    EXPECT_EQ(m_world.sent, expected);
    // One record for each of the two groups toggled. The many reads in between, of other windows,
    // sort methods and keys, added none.
    EXPECT_EQ(SkillListContext::GetRecordCountForTest(0), 2u);
    EXPECT_EQ(SkillListContext::GetRecordCountForTest(4), 1u);  // hero id 3

    // Groups that always read as expanded are not toggled.
    SkillListContext::ToggleGroup(0, TOME, 0, 9);
    SkillListContext::ToggleGroup(PLAYER_AGENT, GM_CTL_SKILL_LIST_PREF_NONE, 0, 9);
    EXPECT_EQ(m_world.sent.size(), 4u);
    EXPECT_EQ(Expanded(0, TOME, 0, 9), 1u);

    // Many groups of one user stay apart as the table grows.
    for (u32 key = 0; key < 200; ++key)
        SkillListContext::ToggleGroup(PLAYER_AGENT, 4, key % 8, key);
    for (u32 key = 0; key < 200; ++key)
        ASSERT_EQ(Expanded(PLAYER_AGENT, 4, key % 8, key), 0u) << key;
    // Key 0 was toggled under sort method 0 % 8 = 0, so the same key under sort method 1 still has
    // its default.
    EXPECT_EQ(Expanded(PLAYER_AGENT, 4, 1, 0), 1u);

    SkillListContext::Reset();
    EXPECT_EQ(Expanded(PLAYER_AGENT, TOME, 0, 9), 1u);
    EXPECT_EQ(Expanded(PLAYER_AGENT, DECK, 0, 9), 0u);
    EXPECT_EQ(SkillListContext::GetRecordCountForTest(0), 0u);
}

TEST_F(SkillListContextTest, AttributeGroupsFollowThePointsButAManualCollapseSticks) {
    // Points appearing only as a bonus do not count; no record is made for a group at its default.
    SetPoints(PLAYER_AGENT, 12, 0);
    // The base value is 0 and the group is collapsed already, so the update finds nothing to
    // change and neither sends nor stores anything.
    SkillListContext::OnAttributeSet(PLAYER_AGENT, 12);
    EXPECT_TRUE(m_world.sent.empty());
    EXPECT_EQ(SkillListContext::GetRecordCountForTest(0), 0u);

    // The first point expands the group once.
    SetPoints(PLAYER_AGENT, 12, 1);
    SkillListContext::OnAttributeSet(PLAYER_AGENT, 12);
    EXPECT_EQ(Expanded(PLAYER_AGENT, DECK, 0, 12), 1u);
    SetPoints(PLAYER_AGENT, 12, 2);
    SkillListContext::OnAttributeSet(PLAYER_AGENT, 12);
    // Going from 1 point to 2 sends nothing. What counts is the change between none and some, not
    // the number of points.
    ASSERT_EQ(m_world.sent.size(), 1u);
    EXPECT_EQ(m_world.sent[0], (SkillListGroupStateMsg{PLAYER_AGENT, DECK, 0, 12, 1}));
    EXPECT_EQ(Expanded(PLAYER_AGENT, TOME, 0, 12), 1u);

    // A manual collapse sticks while points stay, and while they go.
    SkillListContext::ToggleGroup(PLAYER_AGENT, DECK, 0, 12);
    SetPoints(PLAYER_AGENT, 12, 5);
    // The attribute already counted as having points, so going from 1 or 2 up to 5 is no new first
    // point and the manual collapse is left alone.
    SkillListContext::OnAttributeSet(PLAYER_AGENT, 12);
    EXPECT_EQ(Expanded(PLAYER_AGENT, DECK, 0, 12), 0u);
    SetPoints(PLAYER_AGENT, 12, 0);
    // Losing the points would collapse the group, but the player has done so already, so there is
    // no message. The loss is still noted, which lets the next first point expand the group again.
    SkillListContext::OnAttributeSet(PLAYER_AGENT, 12);
    EXPECT_EQ(Expanded(PLAYER_AGENT, DECK, 0, 12), 0u);
    EXPECT_EQ(m_world.sent.size(), 2u);  // the toggle only
    // Points again expand it again; losing them collapses it.
    SetPoints(PLAYER_AGENT, 12, 1);
    SkillListContext::OnAttributeSet(PLAYER_AGENT, 12);
    EXPECT_EQ(Expanded(PLAYER_AGENT, DECK, 0, 12), 1u);
    SetPoints(PLAYER_AGENT, 12, 0);
    SkillListContext::OnAttributeSet(PLAYER_AGENT, 12);
    EXPECT_EQ(Expanded(PLAYER_AGENT, DECK, 0, 12), 0u);
    // One message for the first expansion, one for the manual toggle, then one each for the second
    // expansion and the collapse.
    EXPECT_EQ(m_world.sent.size(), 4u);
    EXPECT_EQ(m_world.sent[3], (SkillListGroupStateMsg{PLAYER_AGENT, DECK, 0, 12, 0}));

    // The hero's attribute is its own; the character's group stays.
    SetPoints(HERO_AGENT, 12, 3);
    SkillListContext::OnAttributeSet(HERO_AGENT, 12);
    EXPECT_EQ(Expanded(HERO_AGENT, DECK, 0, 12), 1u);
    EXPECT_EQ(Expanded(PLAYER_AGENT, DECK, 0, 12), 0u);
    EXPECT_EQ(m_world.sent.back(), (SkillListGroupStateMsg{HERO_AGENT, DECK, 0, 12, 1}));
}

TEST_F(SkillListContextTest, AttributeBitsGrowAndShrinkWithTheHighestAttributeHeld) {
    SetPoints(PLAYER_AGENT, 3, 1);
    SetPoints(PLAYER_AGENT, 50, 1);
    SkillListContext::OnAttributeSet(PLAYER_AGENT, 50);
    // Attribute 50 lies past the first 32 bits, so two words are needed. Attribute 3 then fits
    // into the first one without growing the array.
    EXPECT_EQ(SkillListContext::GetAttributeWordsForTest(0), 2u);
    SkillListContext::OnAttributeSet(PLAYER_AGENT, 3);
    EXPECT_TRUE(SkillListContext::GetAttributeBitForTest(0, 3));
    EXPECT_TRUE(SkillListContext::GetAttributeBitForTest(0, 50));
    SetPoints(PLAYER_AGENT, 50, 0);
    SkillListContext::OnAttributeSet(PLAYER_AGENT, 50);
    // With 50 gone the highest attribute held is 3, so one word is enough. Reading bit 50
    // afterwards must give false although its word no longer exists; with 3 gone as well no words
    // remain.
    EXPECT_EQ(SkillListContext::GetAttributeWordsForTest(0), 1u);
    EXPECT_FALSE(SkillListContext::GetAttributeBitForTest(0, 50));
    SetPoints(PLAYER_AGENT, 3, 0);
    SkillListContext::OnAttributeSet(PLAYER_AGENT, 3);
    EXPECT_EQ(SkillListContext::GetAttributeWordsForTest(0), 0u);
}

TEST_F(SkillListContextTest, AgentsWithoutAUserAndOutsideAttributesAreIgnored) {
    // No agent, an agent that is not a hero of the party, and a hero whose id is past the last
    // user. These update paths return quietly for them, whereas reading a group for the last two
    // asserts.
    for (u32 agent : {0u, STRANGER_AGENT, NO_USER_HERO_AGENT}) {
        SetPoints(agent, 5, 1);
        SkillListContext::OnAttributeSet(agent, 5);
        SkillListContext::RefreshUser(agent);
    }
    SetPoints(PLAYER_AGENT, 5, 1);
    // 51 is the first number past the attributes, and the all-ones value checks the far end of the
    // unsigned range.
    SkillListContext::OnAttributeSet(PLAYER_AGENT, 51);
    SkillListContext::OnAttributeSet(PLAYER_AGENT, 0xFFFFFFFF);
    EXPECT_TRUE(m_world.sent.empty());
    // Nothing was looked up at all, so agents and attributes are turned away before their points
    // are asked for.
    EXPECT_TRUE(m_world.attribQueries.empty());
    for (u32 user = 0; user < SkillListContext::SKILL_LIST_USERS; ++user)
        EXPECT_EQ(SkillListContext::GetAttributeWordsForTest(user), 0u) << user;
}

TEST_F(SkillListContextTest, RefreshesWalkEveryAttributeOfTheCharacterAndItsHeroes) {
    // Attributes 0 and 50 are the two ends of the walk, so a loop that stops one short at either
    // end loses an expected message.
    SetPoints(PLAYER_AGENT, 0, 1);
    SetPoints(PLAYER_AGENT, 44, 2);
    SetPoints(HERO_AGENT, 7, 1);
    SetPoints(LAST_HERO_AGENT, 50, 4);
    SetPoints(NO_USER_HERO_AGENT, 9, 1);
    SkillListContext::RefreshAll();
    const std::vector<SkillListGroupStateMsg> expected = {
        {PLAYER_AGENT, DECK, 0, 44, 1},  // 50 down to 0
        {PLAYER_AGENT, DECK, 0, 0, 1},
        {HERO_AGENT, DECK, 0, 7, 1},
        {LAST_HERO_AGENT, DECK, 0, 50, 1},
    };
    EXPECT_EQ(m_world.sent, expected);
    // Three users with 51 attributes each make 153 lookups. Hero 38 has no user and is not asked,
    // so its points in attribute 9 give no message.
    EXPECT_EQ(m_world.attribQueries.size(), 3u * 51);

    // A player agent change refreshes only the local player's agent.
    m_world.sent.clear();
    SetPoints(PLAYER_AGENT, 44, 0);
    SkillListContext::OnPlayerAgent(PLAYER_AGENT, LOCAL_PLAYER + 1);
    EXPECT_TRUE(m_world.sent.empty());
    SkillListContext::OnPlayerAgent(PLAYER_AGENT, LOCAL_PLAYER);
    // Just attribute 44 lost its points since the last refresh. Attribute 0 still has its point
    // and its group is expanded already, so it stays silent.
    EXPECT_EQ(m_world.sent, (std::vector<SkillListGroupStateMsg>{{PLAYER_AGENT, DECK, 0, 44, 0}}));

    // Without a controlled character only the heroes are refreshed.
    m_world.controlled = 0;
    m_world.attribQueries.clear();
    SkillListContext::RefreshAll();
    // Two heroes with 51 attributes each: 102 lookups, with none for an agent 0.
    EXPECT_EQ(m_world.attribQueries.size(), 2u * 51);
}

TEST_F(SkillListContextTest, BrokenInvariantsAssert) {
    EXPECT_DEATH(Expanded(PLAYER_AGENT, 6, 0, 1), "m_prefType < GM_CTL_SKILL_LIST_PREF_TYPES");
    EXPECT_DEATH(Expanded(PLAYER_AGENT, TOME, SKILL_LIST_SORT_METHODS, 1), "m_sortMethod < SKILL_LIST_SORT_METHODS");
    EXPECT_DEATH(SkillListContext::ToggleGroup(PLAYER_AGENT, 6, 0, 1), "m_prefType < GM_CTL_SKILL_LIST_PREF_TYPES");
    // The defaults test reads this same agent without an assertion, but with the NONE preference,
    // which is answered before the agent is turned into a user.
    EXPECT_DEATH(Expanded(STRANGER_AGENT, TOME, 0, 1), "skillListUser < SkillListContext::SKILL_LIST_USERS");
    EXPECT_DEATH(Expanded(NO_USER_HERO_AGENT, TOME, 0, 1), "skillListUser < SkillListContext::SKILL_LIST_USERS");
    // OnAttributeSet returns quietly for agent 0; the inner update takes a valid agent as its
    // precondition and asserts instead.
    EXPECT_DEATH(SkillListContext::UpdateAttributeGroup(0, 3, 0), "currentAgentId");
}

}  // namespace
