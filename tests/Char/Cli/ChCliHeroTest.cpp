// Heroes and pets: the hero pool, active heroes and their commands, pets, the messages for
// agents that are both, the player's look on a hero, and the inconsistent messages.
#include "ChCliTestKit.h"

#include "Char/Cli/ChCliEntry.h"
#include "Const/Programmer/ConstProgrammerTest.h"
#include "Engine/Text/Text.h"

#include <bit>
#include <limits>

using namespace chtest;

namespace {

// The table of rejected messages at the end spells these numbers out in its expected text (hero 5,
// agent 77, and 6 and 78 for the next ones up), so a change here must be carried over there.
constexpr u32 HERO = 5, HERO_AGENT = 77;
// These go out unchanged as the last four words of the UI_MSG_HERO_DATA notice. They sit at
// namespace scope so that the captureless lambdas in the message table can use them too.
const u32 s_values[CHAR_HERO_VALUES] = {1, 2, 3, 4};

class ChCliHero : public ChCliTestBase {
protected:
    // Adds a level 3 hero with two skills. By default the name flag is 0, so a caller that wants
    // the name kept must pass both a name and a nonzero flag.
    void AddHero(u32 hero, const char16_t* name = nullptr, u32 nameFlag = 0) {
        const u32 skills[2] = {11, 12};
        // Both looks are filled with nonzero numbers, so a 0 expected later in either array has to
        // have been written by the code under test.
        const u32 a[CHAR_HERO_APPEARANCE] = {9, 9, 9, 9, 9}, b[CHAR_HERO_APPEARANCE] = {8, 8, 8, 8, 8};
        CharCliHeroDataAdd(hero, 3, s_values, 2, skills, 6, 0, nameFlag, a, b, name);
    }
    // The copy into a string makes EXPECT_EQ compare characters. The record is read without a null
    // check, so the hero must already be in the pool.
    std::u16string Name(u32 hero) { return CharCliHeroGetData(hero)->name; }
};

}  // namespace

TEST_F(ChCliHero, PoolActivationAndCommands) {
    AddHero(HERO);
    AddHero(2);
    // This pointer is read again after each later call to see the pool record change. Both heroes
    // are added before it is taken, so the pool does not grow while it is in use.
    const CharCliHeroData* data = CharCliHeroGetData(HERO);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->skillCount, 2u);
    EXPECT_EQ(data->name[0], u'\0');  // no name flag: the name is not copied
    EXPECT_EQ(Notices(UI_MSG_HERO_DATA)[0].words, (std::vector<u32>{HERO, 0, 3, 1, 2, 3, 4}));
    u32 cursor = 0;
    // With the cursor at 0, hero 2 comes out first although hero 5 was added before it, so the
    // enumeration does not follow the order of adding.
    EXPECT_EQ(CharCliHeroEnumData(&cursor)->hero, 2u);

    CharCliHeroActivate(HERO, HERO_AGENT, 9, 1);
    EXPECT_EQ(data->agent, HERO_AGENT);
    // Notice words are u32, so floats are compared by their bit patterns.
    const u32 inf = std::bit_cast<u32>(std::numeric_limits<float>::infinity());
    // The words start with hero, agent, inventory id and AI mode, in the order of the call's
    // arguments. Word 8 is the target, still 0 here.
    EXPECT_EQ(Notices(UI_MSG_HERO_ACTIVATE)[0].words, (std::vector<u32>{HERO, HERO_AGENT, 9, 1, inf, inf, 0, 0, 0}));
    // A hero agent without a name of its own is named by its hero's name text.
    EXPECT_EQ(std::u16string(CharCliAgentGetName(HERO_AGENT)),
              std::u16string(TextEncodeId(ConstHeroGetClientData(HERO)->nameId)));

    // The notice carries the agent and the first two members of the point only; the trailing 1 and
    // 0 are not sent.
    CharCliHeroCommandMoveToPoint(HERO_AGENT, CharCliPoint{1.5f, 2.0f, 1, 0});
    EXPECT_EQ(Notices(UI_MSG_HERO_COMMAND_POINT)[0].words,
              (std::vector<u32>{HERO_AGENT, std::bit_cast<u32>(1.5f), std::bit_cast<u32>(2.0f)}));
    // The level is addressed by agent and reaches the pool record through the active hero, while
    // the value and the disable calls below take the hero id.
    CharCliHeroSetLevel(HERO_AGENT, 20);
    EXPECT_EQ(data->level, 20u);
    // Only the last of the four values is replaced: index 3 goes from 4 to 44.
    CharCliHeroSetValue(HERO, 44);
    EXPECT_EQ(data->values[3], 44u);
    CharCliHeroDisable(HERO);
    EXPECT_EQ(CharCliHeroIsDisabled(HERO), 1u);
    CharCliHeroEnable(HERO);
    EXPECT_EQ(CharCliHeroIsDisabled(HERO), 0u);
    // Asking about a hero that is not in the pool answers 0 and logs nothing, as the error check
    // at the end confirms.
    EXPECT_EQ(CharCliHeroIsDisabled(30), 0u);

    // Deactivation drops the active entry and zeroes the agent in the pool record, but the record
    // itself stays.
    CharCliHeroDeactivate(HERO_AGENT);
    EXPECT_EQ(data->agent, 0u);
    EXPECT_EQ(CharCliHeroGetActive(HERO_AGENT), nullptr);
    EXPECT_EQ(Notices(UI_MSG_HERO_DEACTIVATE)[0].words[8], 0u);
    // The notice still names the old agent, although the pool record no longer does.
    EXPECT_EQ(Notices(UI_MSG_HERO_DEACTIVATE)[0].words[1], HERO_AGENT);
    EXPECT_TRUE(m_rec.errors.empty());
}

// The server activates a hero on a new agent before the old agent's deactivation comes: the hero
// data keeps the new agent, which is still active.
TEST_F(ChCliHero, AHeroActivatedAgainKeepsItsNewAgentWhenTheOldOneGoes) {
    AddHero(HERO);
    CharCliHeroActivate(HERO, HERO_AGENT, 9, 1);
    CharCliHeroActivate(HERO, HERO_AGENT + 1, 9, 1);
    CharCliHeroDeactivate(HERO_AGENT);
    // Deactivating agent 77 may clear the record's agent only if it is still 77. Here it is
    // already 78, and clearing it regardless would detach the hero from its live agent.
    EXPECT_EQ(CharCliHeroGetData(HERO)->agent, HERO_AGENT + 1);
    // Leaving the modules also deactivates the hero, and this time the agents match, so the record
    // goes back to 0.
    ChCliRemoveAgentFromModules(HERO_AGENT + 1);
    EXPECT_EQ(CharCliHeroGetData(HERO)->agent, 0u);
}

TEST_F(ChCliHero, AnAgentThatIsHeroAndPetGetsBoth) {
    AddHero(HERO);
    CharCliHeroActivate(HERO, HERO_AGENT, 9, 1);
    CharCliPetAdd(HERO_AGENT, 3, u"Rex", 7, 8, 2);
    EXPECT_EQ(Notices(UI_MSG_PET_ADD)[0].words, (std::vector<u32>{HERO_AGENT, 3}));
    // One call updates the active hero and the pet of the same agent, and each side posts its own
    // notice.
    CharCliHeroPetSetAiMode(HERO_AGENT, 4);
    CharCliHeroPetSetTarget(HERO_AGENT, 66);
    CharCliPet pet;
    // CharCliPetGet fills the caller's struct and returns 1 if the pet exists, so the struct has
    // to be fetched again after each change.
    ASSERT_EQ(CharCliPetGet(HERO_AGENT, &pet), 1u);
    EXPECT_EQ(pet.aiMode, 4u);
    EXPECT_EQ(pet.target, 66u);
    EXPECT_EQ(CharCliHeroGetActive(HERO_AGENT)->aiMode, 4u);
    EXPECT_EQ(CharCliHeroGetActive(HERO_AGENT)->target, 66u);
    ASSERT_NE(CharCliHeroGetStateByAgent(HERO_AGENT), nullptr);  // the pool record of the active hero
    EXPECT_EQ(CharCliHeroGetStateByAgent(HERO_AGENT)->hero, HERO);
    EXPECT_EQ(CharCliHeroGetStateByAgent(HERO_AGENT + 1), nullptr);
    EXPECT_EQ(Notices(UI_MSG_HERO_AI_MODE).size(), 1u);
    EXPECT_EQ(Notices(UI_MSG_PET_AI_MODE)[0].words, (std::vector<u32>{HERO_AGENT, 4}));
    EXPECT_EQ(Notices(UI_MSG_HERO_TARGET)[0].words[8], 66u);
    EXPECT_EQ(Notices(UI_MSG_PET_TARGET)[0].words, (std::vector<u32>{HERO_AGENT, 66}));

    // Neither: nothing changes, nothing is told.
    const size_t notices = m_rec.notices.size();
    CharCliHeroPetSetAiMode(HERO_AGENT + 1, 4);
    CharCliHeroPetSetTarget(HERO_AGENT + 1, 4);
    EXPECT_EQ(m_rec.notices.size(), notices);

    CharCliPetRename(HERO_AGENT, u"Max");
    ASSERT_EQ(CharCliPetGet(HERO_AGENT, &pet), 1u);
    EXPECT_EQ(std::u16string(pet.name), u"Max");
    EXPECT_EQ(Notices(UI_MSG_PET_RENAME)[0].words, std::vector<u32>{HERO_AGENT});

    // Leaving the modules deactivates the hero and removes the pet, without a line.
    ChCliRemoveAgentFromModules(HERO_AGENT);
    EXPECT_EQ(CharCliHeroGetActive(HERO_AGENT), nullptr);
    EXPECT_EQ(CharCliPetGet(HERO_AGENT, &pet), 0u);
    EXPECT_EQ(Notices(UI_MSG_HERO_DEACTIVATE).size(), 1u);
    EXPECT_EQ(Notices(UI_MSG_PET_REMOVE)[0].words, std::vector<u32>{HERO_AGENT});
    // Removing an agent that has already gone is silent, unlike CharCliHeroDeactivate and
    // CharCliPetRemove, which log a line for an unknown agent.
    ChCliRemoveAgentFromModules(HERO_AGENT);
    EXPECT_TRUE(m_rec.errors.empty());
}

TEST_F(ChCliHero, PlayerAppearanceComesFromTheEquipment) {
    static ConstCostumeBody bodies[COSTUME_BODY_COUNT] = {};
    static ConstCostumeHat hats[COSTUME_HAT_COUNT] = {};
    // Item 102 below has 0x700 as its file, which selects this set. The models that end up in the
    // look come from row 1.
    bodies[2].models[0][0] = 0x700;  // set 3: found by the costume's file id
    bodies[2].models[1][0] = 0x1000;
    bodies[2].models[1][1] = 0x1001;
    bodies[2].models[1][2] = 0x1002;
    bodies[2].models[1][3] = 0x1003;
    hats[0].models[0] = 0x800;
    hats[0].models[1] = 0x2000;
    ConstCostumeSetForTest(bodies, hats);

    m_rec.playerId = 4;
    const CharCliCharInfo info{};
    // Player 4 is the local player set above and its agent is 50, the agent that gets the
    // profession on the next line.
    CharCliPlayerSet(4, 50, &info, u"Averyveryverylongname");
    CharCliProfessionSet(50, 2, 0, 0);
    AddHero(HERO, u"Orla", 1);
    EXPECT_EQ(Name(HERO), u"Orla");
    m_rec.inventory = 3;
    // Pairs of equipment slot and item id; the looks on the next line are keyed by the same item
    // ids.
    m_rec.equipped = {{2, 100}, {4, 101}, {7, 102}, {8, 103}};
    m_rec.looks = {{100, {0x30001, 0xAB, 0x12345}}, {101, {0x40, 0x01, 0x5}}, {102, {0x700, 0x77, 0x9}}, {103, {0x800, 0x66, 0xA}}};

    CharCliHeroSetPlayerAppearance(HERO, 1);
    const CharCliHeroData* data = CharCliHeroGetData(HERO);
    // Each A word is the look's second word shifted up 16 bits over the low 16 bits of its first:
    // item 100 gives 0xAB << 16 | 0x0001 = 0xAB0001. Slot 2 lands at index 0 and slot 4 at index
    // 2. The costumes in slots 7 and 8 add nothing until their display flags are set.
    EXPECT_EQ(std::vector<u32>(data->appearanceA, data->appearanceA + 5), (std::vector<u32>{0xAB0001, 0, 0x10040, 0, 0}));
    // Each B word is the low 16 bits of the look's third word, so 0x12345 becomes 0x2345.
    EXPECT_EQ(std::vector<u32>(data->appearanceB, data->appearanceB + 5), (std::vector<u32>{0x2345, 0, 5, 0, 0}));
    EXPECT_EQ(Name(HERO), u"Averyveryverylongna");  // 19 characters

    // The costumes show with their display flags: slots 3, 1, 0 and 2 of the body set, the hat.
    Context()->equipDisplayFlags = 0x10 | 0x40;
    CharCliHeroSetPlayerAppearance(HERO, 1);
    // The body costume fills four places and the hat index 2, replacing the normal items at 0 and
    // 2. The set's models are used, not the costume's file id: 0x77 << 16 | 0x1003 = 0x771003.
    EXPECT_EQ(std::vector<u32>(data->appearanceA, data->appearanceA + 5),
              (std::vector<u32>{0x771003, 0x771001, 0x662000, 0x771000, 0x771002}));
    EXPECT_EQ(std::vector<u32>(data->appearanceB, data->appearanceB + 5), (std::vector<u32>{9, 9, 0xA, 9, 9}));

    // Off: the look goes, the name stays.
    CharCliHeroSetPlayerAppearance(HERO, 0);
    EXPECT_EQ(data->nameFlag, 0u);
    EXPECT_EQ(std::vector<u32>(data->appearanceA, data->appearanceA + 5), (std::vector<u32>(5, 0)));
    EXPECT_EQ(std::vector<u32>(data->appearanceB, data->appearanceB + 5), (std::vector<u32>(5, 0)));
    EXPECT_EQ(Name(HERO), u"Averyveryverylongna");
    CharCliHeroSetPlayerAppearance(HERO + 1, 1);  // unknown: nothing
    // Takes the test tables out again, so they do not stay installed for later tests in the same
    // process.
    ConstCostumeSetForTest(nullptr, nullptr);
}

// Inconsistent messages: each logs one Error line and changes nothing.
TEST_F(ChCliHero, InconsistentMessagesAreLoggedAndIgnored) {
    AddHero(HERO);
    CharCliHeroActivate(HERO, HERO_AGENT, 9, 1);
    // Agent 77 is now a hero without a pet and agent 78 a pet without a hero. The rows below
    // depend on this split to reach each "not activated" and "not added" case.
    CharCliPetAdd(HERO_AGENT + 1, 3, u"Rex", 7, 8, 2);
    struct Row {
        const char* line;
        // A plain function pointer, so the lambdas cannot capture and use only constants and
        // namespace-scope data.
        void (*send)();
    } rows[] = {
        {"HeroActivate (hero 5, agent 77, inventoryId 1, aiMode 2): Hero already activated",
         [] { CharCliHeroActivate(HERO, HERO_AGENT, 1, 2); }},
        {"HeroDataAdd (hero 5, level 3): Hero already added", [] { CharCliHeroDataAdd(HERO, 3, s_values, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr); }},
        {"HeroDeactivate (agent 78): Hero not activated", [] { CharCliHeroDeactivate(HERO_AGENT + 1); }},
        {"HeroDisable (hero 6): Hero not in hero pool", [] { CharCliHeroDisable(HERO + 1); }},
        {"HeroEnable (hero 6): Hero not in hero pool", [] { CharCliHeroEnable(HERO + 1); }},
        {"CommandMoveToPoint (agent 78, point 1.500000, -2.000000): Hero not activated",
         [] { CharCliHeroCommandMoveToPoint(HERO_AGENT + 1, CharCliPoint{1.5f, -2, 0, 0}); }},
        {"PetAdd (agent 78, aiMode 4): Pet already added", [] { CharCliPetAdd(HERO_AGENT + 1, 1, u"X", 0, 0, 4); }},
        {"PetRemove (agent 77): Pet not added", [] { CharCliPetRemove(HERO_AGENT); }},
        {"PetRename (agent 77): Pet data not reported", [] { CharCliPetRename(HERO_AGENT, u"X"); }},
        // Mended: a hero outside the pool or beyond the hero table.
        {"CharCli: message 0x72 dropped: charHeroData", [] { CharCliHeroActivate(HERO + 1, HERO_AGENT + 5, 0, 0); }},
        {"CharCli: message 0x72 dropped: hero < arrsize", [] { CharCliHeroActivate(38, HERO_AGENT + 5, 0, 0); }},
        {"CharCli: message 0x73 dropped: hero < arrsize", [] { CharCliHeroDataAdd(0xFFFF, 1, s_values, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr); }},
        // The empty hero (row 0) is no hero of the pool, so no agent is ever named by it.
        {"CharCli: message 0x73 dropped: hero->hero", [] { CharCliHeroDataAdd(0, 1, s_values, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr); }},
        {"CharCli: message 0x72 dropped: charHeroData", [] { CharCliHeroActivate(0, HERO_AGENT + 5, 0, 0); }},
        {"CharCli: message 0x73 dropped: skill count", [] { CharCliHeroDataAdd(7, 1, s_values, 9, s_values, 0, 0, 0, nullptr, nullptr, nullptr); }},
        {"CharCli: message 0x76 dropped: hero < arrsize", [] { CharCliHeroDisable(40); }},
        {"CharCli: message 0x77 dropped: hero < arrsize", [] { CharCliHeroEnable(40); }},
        {"CharCli: message 0x79 dropped: hero < arrsize", [] { CharCliHeroSetValue(40, 1); }},
    };
    // Counted after the setup, whose own notices are legitimate; no row may add to it.
    const size_t notices = m_rec.notices.size();
    for (const Row& r : rows) {
        m_rec.errors.clear();
        r.send();
        ASSERT_EQ(m_rec.errors.size(), 1u) << r.line;
        // A prefix match: the logged line may go on after the expected text.
        EXPECT_EQ(m_rec.errors[0].rfind(r.line, 0), 0u) << m_rec.errors[0];
    }
    EXPECT_EQ(m_rec.notices.size(), notices);
    EXPECT_EQ(Context()->hero.pool.Count(), 1u);
    EXPECT_EQ(Context()->hero.active.Count(), 1u);
    // Still 9 from the setup; the rejected second activation carried 1.
    EXPECT_EQ(CharCliHeroGetActive(HERO_AGENT)->inventoryId, 9u);
    // No hero names that agent: it has the name of an unknown agent (text 3).
    EXPECT_EQ(std::u16string(CharCliAgentGetName(HERO_AGENT + 5)), std::u16string(TextEncodeId(3)));
    CharCliPet pet;
    ASSERT_EQ(CharCliPetGet(HERO_AGENT + 1, &pet), 1u);
    // Likewise, the duplicate PetAdd carried AI mode 4 and left the 2 in place.
    EXPECT_EQ(pet.aiMode, 2u);
    m_rec.errors.clear();
    // Hero 6 fits the hero table but is not in the pool, which is silent here; hero 40, beyond the
    // table, logged a line above.
    CharCliHeroSetValue(HERO + 1, 3);  // unknown hero: ignored without a line
    EXPECT_TRUE(m_rec.errors.empty());

    CharCliContextReset();
    EXPECT_EQ(Context()->hero.pool.Count(), 0u);
    EXPECT_EQ(CharCliPetGet(HERO_AGENT + 1, &pet), 0u);
}
