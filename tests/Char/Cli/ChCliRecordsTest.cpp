#include "ChCliTestKit.h"

#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"

#include <cmath>

using namespace chtest;

namespace {

class ChCliRecords : public ChCliTestBase {};

CharCliCharInfo MonsterInfo(u32 modelFile, u32 flags, u32 level) {
    CharCliCharInfo info{};
    info.modelFile = modelFile;
    info.flags = flags;
    info.level = level;
    return info;
}

}  // namespace

TEST_F(ChCliRecords, PlayersGrowOnReadAndKeepTheirNamesWhenRemoved) {
    EXPECT_EQ(CharCliPlayerGetAgent(40), 0u);  // never sent: grows, zeroed
    EXPECT_EQ(Context()->players.Count(), 41u);
    EXPECT_EQ(CharCliPlayerGetFlags(500), 0u);  // the non-growing reads do not grow
    EXPECT_EQ(CharCliPlayerGetCharName(500), nullptr);
    EXPECT_EQ(Context()->players.Count(), 41u);

    CharCliCharInfo info{};
    info.appearance = CharCliAppearancePack(3, 4);
    info.primary = 4;
    info.secondary = 2;
    CharCliPlayerSet(7, 33, &info, u"Orla");
    EXPECT_EQ(m_rec.calls, (std::vector<std::string>{"professions 33 4 2"}));
    CharCliPlayerSetFlags(7, 0x5, 0);
    CharCliPlayerSetFlags(7, 0x2, 0x1);
    EXPECT_EQ(CharCliPlayerGetFlags(7), 0x6u);
    ASSERT_EQ(Notices(CHAR_UI_PLAYER_FLAGS).size(), 2u);
    EXPECT_EQ(Notices(CHAR_UI_PLAYER_FLAGS)[1].words, (std::vector<u32>{7, 1, 6}));
    EXPECT_EQ(CharCliPlayerGetCharInfo(7)->flags, CHAR_INFO_FLAG_PLAYER);
    EXPECT_EQ(CharCliPlayerFindByName(u"Orla"), 7u);
    EXPECT_EQ(CharCliPlayerFindByName(nullptr), 0u);
    const std::u16string display = TextOrNull(CharCliPlayerGetName(7));
    EXPECT_EQ(display, TextOrNull(TextEncodeIdParams(2729, {TextParam(7, u"Orla")})));

    CharCliTrackedAgentAdd(33);
    CharCliPlayerRemove(7);
    EXPECT_EQ(TextOrNull(CharCliPlayerGetCharName(7)), u"Orla");
    EXPECT_EQ(TextOrNull(CharCliPlayerGetName(7)), display);
    EXPECT_EQ(CharCliPlayerGetAgent(7), 0u);
    EXPECT_EQ(CharCliPlayerGetFlags(7), 0u);
    EXPECT_EQ(CharCliPlayerGetCharInfo(7)->flags, 0u);
    EXPECT_EQ(Notices(CHAR_UI_TRACKED_REMOVE).size(), 1u);  // the agent went with the player

    // The controlled player's name is the server's override.
    m_rec.playerId = 7;
    CharCliSetPlayerNameOverride(u"\x0150");
    EXPECT_EQ(TextOrNull(CharCliPlayerGetName(7)), u"\x0150");
    EXPECT_EQ(TextOrNull(CharCliPlayerGetCharName(7)), u"Orla");
}

TEST_F(ChCliRecords, ModelFileOverrideNeedsItsTopByte) {
    const CharCliCharInfo info = MonsterInfo(77, 0, 9);
    CharCliMonsterClassSet(1, &info, u"\x0151");
    AddChar(20);
    struct Row {
        u32 value, expect;
    } rows[] = {{0, 77}, {0x00FFFFFF, 77}, {0x01000005, 0x01000005}};
    for (const Row& r : rows) {
        CharCliAgentSetModelFile(20, r.value);
        EXPECT_EQ(CharCliAgentGetModelFile(20), r.expect) << r.value;
    }
    EXPECT_EQ(CharCliAgentGetLevel(20), 9u);
    CharCliAgentSetLevel(20, 3);
    EXPECT_EQ(CharCliAgentGetLevel(20), 3u);

    // The class override switches the view and the effective class.
    const CharCliCharInfo other = MonsterInfo(88, 0, 40);
    CharCliMonsterClassSet(6, &other, u"\x0152");
    CharCliAgentSetLevel(20, 0);
    CharCliAgentSetClassOverride(20, 6);
    EXPECT_EQ(CharCliAgentGetLevel(20), 40u);
    EXPECT_EQ(CharCliAgentGetBaseCharInfo(20)->level, 9u);
    CharCliAgentSetClassOverride(20, 0);
    EXPECT_EQ(CharCliAgentGetLevel(20), 9u);
    EXPECT_EQ(m_rec.calls, (std::vector<std::string>{"createChar 20 536870913", "setClass 20 536870918", "restoreClass 20"}));
}

TEST_F(ChCliRecords, RelationsFromTeamTokensAndClassFlags) {
    const u32 own = 0x61626364;
    CharCliSetTeamToken(own);
    const CharCliCharInfo pinfo{};
    CharCliPlayerSet(3, 0, &pinfo, u"Ally");
    struct Row {
        u32 classId, flags, token, expect;
    } rows[] = {
        {CHAR_CLASS_PLAYER_BASE + 3, 0, own, 1},
        {CHAR_CLASS_MONSTER_BASE + 2, 0x10, own, 1},
        {CHAR_CLASS_MONSTER_BASE + 2, 0x300, own, 6},
        {CHAR_CLASS_MONSTER_BASE + 2, 0x100, own, 5},
        {CHAR_CLASS_MONSTER_BASE + 2, 0, own, 4},
        {CHAR_CLASS_MONSTER_BASE + 2, 0x10, CHAR_TEAM_ANIMAL, 2},
        {CHAR_CLASS_PLAYER_BASE + 3, 0, CHAR_TEAM_ANIMAL, 2},
        {CHAR_CLASS_MONSTER_BASE + 2, 0, CHAR_TEAM_NONCOMBAT_C, 6},
        {CHAR_CLASS_MONSTER_BASE + 2, 0, CHAR_TEAM_NONCOMBAT_N, 6},
        {CHAR_CLASS_MONSTER_BASE + 2, 0x30, 0x71727374, 3},
    };
    AgentId id = 100;
    for (const Row& r : rows) {
        const CharCliCharInfo info = MonsterInfo(0, r.flags, 1);
        CharCliMonsterClassSet(2, &info, u"\x0153");
        CharDesc d;
        d.classId = r.classId;
        d.teamToken = r.token;
        AddChar(++id, d);
        EXPECT_EQ(CharCliAgentGetRelation(id), r.expect) << std::hex << r.classId << " " << r.flags << " " << r.token;
    }
}

TEST_F(ChCliRecords, TrackedAgentsAndDisplays) {
    CharCliTrackedAgentAdd(9);
    CharCliTrackedAgentAdd(4);
    CharCliTrackedAgentAdd(9);
    EXPECT_EQ(Notices(CHAR_UI_TRACKED_ADD).size(), 2u);
    u32 cursor = 0;
    EXPECT_EQ(CharCliTrackedAgentEnum(&cursor), 4u);
    EXPECT_EQ(CharCliTrackedAgentEnum(&cursor), 9u);
    EXPECT_EQ(CharCliTrackedAgentEnum(&cursor), 0u);
    CharCliAgentRemove(5);  // not tracked: no notice
    EXPECT_TRUE(Notices(CHAR_UI_TRACKED_REMOVE).empty());

    // A minion shown on its owner's parties while on a game map.
    m_rec.map = 1;
    m_rec.teams = {{50, (void*)11}, {50, (void*)12}, {51, (void*)13}};
    CharCliDisplayAdd(60, 50, CHAR_CLASS_MONSTER_BASE + 4);
    CharCliDisplayAdd(60, 51, CHAR_CLASS_MONSTER_BASE + 4);  // already shown: nothing
    EXPECT_EQ(CharCliAgentHasDisplay(60), 1u);
    CharCliAgentSetName(60, u"\x0154");
    CharCliAgentSetName(60, u"\x0154");  // unchanged: no notice
    CharCliAgentSetName(61, u"\x0155");  // no display: no notice
    EXPECT_EQ(Notices(CHAR_UI_AGENT_NAME).size(), 1u);
    EXPECT_EQ(TextOrNull(CharCliAgentGetName(60)), u"\x0154");
    CharCliAgentRemove(60);
    EXPECT_EQ(CharCliAgentHasDisplay(60), 0u);
    EXPECT_EQ(TextOrNull(CharCliAgentGetName(60)), TextOrNull(TextEncodeId(3)));  // the name went with the record
    EXPECT_EQ(m_rec.calls, (std::vector<std::string>{"dataReset 5", "teamAdd 11 60", "teamAdd 12 60", "teamRemove 11 60",
                                                     "teamRemove 12 60", "dataReset 60"}));
}

TEST_F(ChCliRecords, CompositeIdsSkipHiddenOnes) {
    const CharCliCharInfo info = MonsterInfo(1, 0, 1);
    CharCliMonsterClassSet(1, &info, u"\x0156");
    const u32 ids[] = {100, 101, 102, 103};
    CharCliMonsterClassSetCompositeIds(1, 4, ids);
    CChCliBase* base = AddChar(20);
    base->SetValue(13, 0, 0x5);  // hides ids 0 and 2
    u32 cursor = 0, file = 0;
    EXPECT_EQ(CharCliCharacterEnumCompositeData(20, &cursor, &file), 1u);
    EXPECT_EQ(file, 101u);
    EXPECT_EQ(cursor, 2u);
    EXPECT_EQ(CharCliCharacterEnumCompositeData(20, &cursor, &file), 1u);
    EXPECT_EQ(file, 103u);
    EXPECT_EQ(cursor, 4u);
    EXPECT_EQ(CharCliCharacterEnumCompositeData(20, &cursor, &file), 0u);

    CharDesc player;
    player.classId = CHAR_CLASS_PLAYER_BASE + 2;
    AddChar(21, player);
    cursor = 0;
    EXPECT_EQ(CharCliCharacterEnumCompositeData(21, &cursor, &file), 0u);
    EXPECT_EQ(cursor, 0u);
}

TEST_F(ChCliRecords, AgentNamesInOrderOfPrecedence) {
    const CharCliCharInfo info = MonsterInfo(1, 0, 1);
    CharCliMonsterClassSet(1, &info, u"\x0151");
    AddChar(20);
    EXPECT_EQ(TextOrNull(CharCliAgentGetName(20)), u"\x0151");
    CharCliAgentSetName(20, u"\x0157");
    EXPECT_EQ(TextOrNull(CharCliAgentGetName(20)), u"\x0157");
    EXPECT_EQ(TextOrNull(CharCliAgentGetName(999)), TextOrNull(TextEncodeId(3)));

    CharCliCharInfo pinfo{};
    CharCliPlayerSet(5, 20, &pinfo, u"Orla");
    m_rec.playerId = 5;
    EXPECT_EQ(CharCliAgentGetControlled(), 20u);
    CharCliSetPlayerNameOverride(u"\x0150");
    EXPECT_EQ(TextOrNull(CharCliAgentGetName(20)), u"\x0150");  // before the per-agent name
}

TEST_F(ChCliRecords, LinkedSetsFollowTheLinks) {
    CharCliPlayerGetAgent(4);
    CharCliPlayerSetLink(2, 4);
    CharCliPlayerSetLink(3, 4);
    EXPECT_EQ(Context()->players[4].linkedSet.members.Count(), 2u);
    m_rec.notices.clear();
    CharCliPlayerLinkSetValue(4, 77);
    ASSERT_EQ(Notices(CHAR_UI_LINKED_SET).size(), 2u);
    EXPECT_EQ(Notices(CHAR_UI_LINKED_SET)[0].words, std::vector<u32>{2});
    EXPECT_EQ(Notices(CHAR_UI_LINKED_SET)[1].words, std::vector<u32>{3});
    EXPECT_EQ(CharCliPlayerGetLinkSet(2)->second, 77u);
    CharCliPlayerSetLink(2, 1);  // moves: the last member fills the hole
    EXPECT_EQ(Context()->players[4].linkedSet.members.Count(), 1u);
    EXPECT_EQ(Context()->players[4].linkedSet.members[0], 3u);
    EXPECT_EQ(Context()->players[1].linkedSet.members[0], 2u);
    // A player linked back and forth through 0 is a member of one set at a time.
    for (int round = 0; round < 3; ++round) {
        CharCliPlayerSetLink(3, 0);
        CharCliPlayerSetLink(3, 4);
    }
    CharCliPlayerSetLink(3, 0);
    EXPECT_EQ(Context()->players[0].linkedSet.members.Count(), 1u);
    EXPECT_EQ(Context()->players[4].linkedSet.members.Count(), 0u);

    // A player agent's class may name a player the table never holds: no set.
    EXPECT_EQ(CharCliPlayerGetLinkSet(CHAR_CLI_PLAYER_LIMIT), nullptr);
    CharCliContextReset();
    EXPECT_EQ(CharCliPlayerGetLinkSet(2), nullptr);
}

TEST_F(ChCliRecords, ARemovedPlayerLeavesTheSetItLinkedTo) {
    // Each round of a removal and a new link to the same player would add the player to that
    // set once more, and each value change of the set posted one notice per copy.
    CharCliPlayerGetAgent(4);
    for (int round = 0; round < 3; ++round) {
        CharCliPlayerSetLink(2, 4);
        CharCliPlayerRemove(2);
    }
    EXPECT_EQ(Context()->players[4].linkedSet.members.Count(), 0u);
    CharCliPlayerSetLink(2, 4);
    m_rec.notices.clear();
    CharCliPlayerLinkSetValue(4, 1);
    EXPECT_EQ(Notices(CHAR_UI_LINKED_SET).size(), 1u);
}

// A window that answers a link notice by reading a player the table does not hold yet grows the
// table, which moves the player records: the walk over the set's members goes on whole.
TEST_F(ChCliRecords, AWindowGrowingThePlayersDuringALinkNoticeLeavesTheWalkWhole) {
    CharCliPlayerGetAgent(4);
    CharCliPlayerSetLink(2, 4);
    CharCliPlayerSetLink(3, 4);
    m_rec.notices.clear();
    ChCliSetBroadcastProcForTest([](u32 msg, const void* p1, const void* p2) {
        OnBroadcast(msg, p1, p2);
        if (msg == CHAR_UI_LINKED_SET)
            CharCliPlayerGetAgent(ChCliGetContext()->players.Count() + 100);
    });
    CharCliPlayerLinkSetValue(4, 9);
    ASSERT_EQ(Notices(CHAR_UI_LINKED_SET).size(), 2u);
    EXPECT_EQ(Notices(CHAR_UI_LINKED_SET)[1].words, std::vector<u32>{3});
    EXPECT_EQ(CharCliPlayerGetLinkSet(2)->second, 9u);
}

TEST_F(ChCliRecords, ResetKeepsWhatDescribesTheCharacter) {
    CharCliPlayerGetAgent(12);
    const u32 words[6] = {1, 2, 3, 4, 5, 6};
    CharCliAcctNameCreate(u"Account", words);
    CharCliAcctNameRename(u"Renamed");
    EXPECT_EQ(TextOrNull(CharCliGetAccountInfo()->name), u"Renamed");
    CharCliTrackedAgentAdd(3);
    CharCliSetTeamToken(0x11);
    CharCliSetClientFlags(CHAR_CLIENT_FLAG_SYNTH);
    Context()->mapBits.SetCount(3);
    Context()->mapBits[2] = 0x40;
    Context()->missionBits[2].SetBits(5, 1, 1);
    Context()->unlockBits.SetBits(1, 1, 1);
    Context()->lastSentPosition = {1, 2, 3, 4};
    CharCliContextReset();
    EXPECT_EQ(Context()->players.Count(), 0u);
    EXPECT_EQ(Context()->trackedAgents.Count(), 0u);
    EXPECT_EQ(CharCliGetAccountInfo(), nullptr);
    EXPECT_EQ(CharCliGetTeamToken(), 0u);
    EXPECT_EQ(CharCliGetClientFlags(), 0u);
    EXPECT_TRUE(std::isinf(Context()->lastSentPosition.x));
    EXPECT_EQ(Context()->mapBits.Count(), 3u);
    EXPECT_EQ(Context()->mapBits[2], 0x40u);
    EXPECT_EQ(Context()->missionBits[2].TestBit(5), 1u);
    EXPECT_EQ(Context()->unlockBits.TestBit(1), 1u);
    CharCliAcctNameCreate(u"Again", words);  // a new instance may send it again
    EXPECT_EQ(m_rec.errors.size(), 0u);
}

// Received data that breaks a rule is dropped with one Error line and changes nothing.
TEST_F(ChCliRecords, HostileDataIsDroppedWithOneLine) {
    const u32 words[6] = {};
    CharCliAcctNameCreate(u"First", words);
    CharCliPlayerGetAgent(3);
    struct Row {
        const char* what;
        void (*apply)();
    } rows[] = {
        {"0x3c", [] { CharCliPlayerSetFlags(0x10000000, 1, 0); }},
        {"0x59", [] {
             CharCliCharInfo info{};
             CharCliPlayerSet(0x0FFFFFFF, 1, &info, u"Huge");
         }},
        {"0x30", [] {
             const u32 w[6] = {};
             CharCliAcctNameCreate(u"Second", w);
         }},
        {"0xb1", [] { CharCliPlayerSetLink(2, 900); }},
        {"0x9a", [] { CharCliAgentSetModelFile(0x0FFFFFFF, 5); }},
        {"0x9b", [] { CharCliAgentSetName(0x0FFFFFFF, u"\x0158"); }},
        {"0x56", [] {
             CharCliCharInfo info{};
             CharCliMonsterClassSet(0x0FFFFFFF, &info, u"\x0158");
         }},
        {"0xae", [] { CharCliAgentSetClassOverride(77, 3); }},
        // A name is literal text of the display name's coded string: no unit below 10 (found by
        // the message fuzz target: the encoder asserted).
        {"0x59", [] {
             CharCliCharInfo info{};
             CharCliPlayerSet(7, 1, &info, u"A\u0001B");
         }},
        {"0x58", [] { CharCliPlayerSetName(7, u"\u0009Tab"); }},
        // The names of agents, monster classes and the override are coded strings that the views
        // nest in theirs (the encoder asserted on the dead's name tag): plain text, a lone control
        // unit, a cut word and an empty name are refused.
        {"0x9b", [] { CharCliAgentSetName(60, u"Rex"); }},
        {"0x9b", [] { CharCliAgentSetName(60, u""); }},
        {"0x56", [] {
             CharCliCharInfo info{};
             CharCliMonsterClassSet(1, &info, u"\x0108\x0009");
         }},
        {"0xaf", [] { CharCliSetPlayerNameOverride(u"\x8108"); }},
    };
    for (const Row& r : rows) {
        m_rec.errors.clear();
        const u32 players = Context()->players.Count(), agents = Context()->agents.Count();
        const u32 monsters = Context()->monsters.Count();
        r.apply();
        EXPECT_EQ(m_rec.errors.size(), 1u) << r.what;
        EXPECT_EQ(Errors(std::string("message ") + r.what + " dropped"), 1u) << r.what;
        EXPECT_EQ(Context()->players.Count(), players) << r.what;
        EXPECT_EQ(Context()->agents.Count(), agents) << r.what;
        EXPECT_EQ(Context()->monsters.Count(), monsters) << r.what;
    }
    EXPECT_EQ(TextOrNull(CharCliGetAccountInfo()->name), u"First");
    EXPECT_EQ(CharCliGetPlayerNameOverride(), nullptr);
    EXPECT_EQ(Context()->players[2].link, 0u);
}
