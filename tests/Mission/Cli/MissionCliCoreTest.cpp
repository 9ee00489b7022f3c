// The mission context over the game connection: the instance's identity with the observer rule,
// the named values and client features, the chapter access sets, the player's rights and the
// district number, each driven by server messages written from their wire layouts.
#include "Support/MissionTestKit.h"

#include "Mission/Msn.h"
#include "Mission/MsnTeam.h"
#include "Engine/Text/Text.h"

using namespace missiontest;
using uimsg::UiMsgRecorder;

TEST_F(MissionTest, StartsWithoutAnInstance) {
    EXPECT_EQ(MissionCliGetMap(), MISSION_MAPS);
    EXPECT_EQ(MissionCliGetMapId(), 880u);
    EXPECT_EQ(MissionCliGetPlayerMapId(), 880u);
    EXPECT_EQ(MissionCliGetDistrictNumber(), -1);
    EXPECT_EQ(MissionCliGetDistrictLanguage(), MISSION_LANGUAGES);
    EXPECT_EQ(MissionCliIsConnected(), 0u);
    EXPECT_EQ(MissionCliIsTravelling(), 0u);
}

TEST_F(MissionTest, NamedValuesReadTheTunablesOnly) {
    EXPECT_EQ(MissionCliGetConfigValue("MsgQueueFlushMs", 16), 16u);
    ASSERT_EQ(1u, Recv(Wire(0x185).Str(u"MsgQueueFlushMs").U32(33)));
    EXPECT_EQ(MissionCliGetConfigValue("MsgQueueFlushMs", 16), 33u);
    ASSERT_EQ(1u, Recv(Wire(0x183).Str(u"MsgQueueFlushMs").U32(50)));   // the integer table
    ASSERT_EQ(1u, Recv(Wire(0x184).Str(u"MsgQueueFlushMs").Str(u"70")));  // the text table
    EXPECT_EQ(MissionCliGetConfigValue("MsgQueueFlushMs", 16), 33u);
    ASSERT_EQ(1u, Recv(Wire(0x185).Str(u"MsgQueueFlushMs").U32(40)));  // replaced in place
    EXPECT_EQ(MissionCliGetConfigValue("MsgQueueFlushMs", 16), 40u);

    // The client features: defaults until the server names them.
    const u32 defaults[MISSION_CLIENT_FEATURES] = {0, 1, 0, 0, 1, 1, 1, 1, 1, 1};
    for (u32 f = 0; f < MISSION_CLIENT_FEATURES; ++f)
        EXPECT_EQ(ClientFeatureIsEnabled(f), defaults[f]) << f;
    ASSERT_EQ(1u, Recv(Wire(0x185).Str(u"HdUi").U32(0)));
    ASSERT_EQ(1u, Recv(Wire(0x185).Str(u"Gamepad Auto-Target Switching").U32(5)));
    EXPECT_EQ(ClientFeatureIsEnabled(7), 0u);
    EXPECT_EQ(ClientFeatureIsEnabled(2), 1u);
    EXPECT_EQ(MissionCliGetConfigFlag("Unsent", 9), 1u);
    EXPECT_EQ(MissionCliGetConfigFlag("Unsent", 0), 0u);

    // A name at the string's limit is kept whole (127 characters); a longer one fails the
    // connection in the message layer.
    const std::u16string longest(127, u'x');
    ASSERT_EQ(1u, Recv(Wire(0x185).Str(longest).U32(4)));
    EXPECT_EQ(MissionCliGetConfigValue(std::string(127, 'x').c_str(), 0), 4u);
    EXPECT_EQ(0u, Recv(Wire(0x185).Str(std::u16string(128, u'y')).U32(4)));
}

// No reset empties the named values: each table takes new names up to its bound, and a new name
// past it fails the connection, while a held name's value is still replaced.
TEST_F(MissionTest, NamedValueTablesStopAtTheirBound) {
    const auto named = [](u32 id, u32 n, u32 value) {
        const std::string digits = std::to_string(n);
        Wire w(id);
        w.Str(u"v" + std::u16string(digits.begin(), digits.end()));
        return id == 0x184 ? w.Str(u"t") : w.U32(value);
    };
    for (const u32 id : {0x183u, 0x184u, 0x185u}) {
        for (u32 n = 0; n < MISSION_CONFIG_NAMES; ++n)
            ASSERT_EQ(1u, Recv(named(id, n, n))) << id << " " << n;
        TakeErrors("");
        EXPECT_EQ(0u, Recv(named(id, MISSION_CONFIG_NAMES, 1))) << id;
        EXPECT_EQ(TakeErrors("Mission: message").size(), 1u) << id;
        NewConnection();
        ASSERT_EQ(1u, Recv(named(id, 7, 70))) << id;  // a held name
    }
    EXPECT_EQ(MissionCliGetConfigValue("v7", 0), 70u);
    EXPECT_EQ(MissionCliGetConfigValue("v4095", 0), 4095u);
    EXPECT_EQ(MissionCliGetConfigValue("v4096", 9), 9u);
}

TEST_F(MissionTest, ObservingKeepsThePlayersOwnMap) {
    ASSERT_EQ(1u, Recv(InstanceInfo(11, 100, MISSION_MAP_OUTPOST, 3, 2, 0)));
    EXPECT_EQ(MissionCliGetMapId(), 100u);
    EXPECT_EQ(MissionCliGetPlayerMapId(), 100u);
    EXPECT_EQ(MissionCliGetPlayerId(), 11u);
    EXPECT_EQ(MissionCliGetDistrictNumber(), 3);
    EXPECT_EQ(MissionCliGetDistrictLanguage(), 2u);
    EXPECT_EQ(MissionCliIsObserver(), 0u);
    ASSERT_EQ(1u, Recv(InstanceInfo(12, 200, MISSION_MAP_GAME, 1, 0, 1)));
    EXPECT_EQ(MissionCliGetMapId(), 200u);
    EXPECT_EQ(MissionCliGetMap(), MISSION_MAP_GAME);
    EXPECT_EQ(MissionCliGetPlayerMapId(), 100u);
    EXPECT_EQ(MissionCliIsObserver(), 1u);
}

TEST_F(MissionTest, ChapterAccessComputesOnceAndFollowsTheServer) {
    Rec().major = 0x8;  // rights low 0x8: the second set only
    EXPECT_EQ(MissionCliGetPvpChapterAccess(), 0x3u);
    EXPECT_EQ(MissionCliGetOwnChapterAccess(), 0u);
    Rec().major = 0x1;  // not read again until a reset
    EXPECT_EQ(MissionCliGetOwnChapterAccess(), 0u);
    MissionCliResetChapterAccess();
    EXPECT_EQ(MissionCliGetOwnChapterAccess(), 0x3u);
    EXPECT_EQ(MissionCliGetChapterAccess(), 0x3u);

    UiMsgRecorder recorder({{UI_MSG_CHAPTER_ACCESS_CHANGED, 0}});
    ASSERT_EQ(1u, Recv(Wire(0x17c).U8(0x11).U8(0x22).U8(0x44).U8(0x88)));
    EXPECT_EQ(recorder.Count(UI_MSG_CHAPTER_ACCESS_CHANGED), 1u);
    EXPECT_EQ(MissionCliGetOwnChapterAccess(), 0x11u);
    EXPECT_EQ(MissionCliGetPvpChapterAccess(), 0x22u);
    EXPECT_EQ(MissionCliGetChapterAccess(), 0x11u | 0x44u);
}

TEST_F(MissionTest, RightsDistrictNameAndSummary) {
    UiMsgRecorder recorder({{UI_MSG_PLAYER_RIGHTS_CHANGED, 0}, {UI_MSG_DISTRICT_NUMBER, 1}});
    Rec().pathMatches = 0;
    ASSERT_EQ(1u, Recv(Wire(0x16e).U8(6)));
    EXPECT_EQ(MissionCliIsDeveloper(), 1u);
    EXPECT_EQ(MissionCliIsGameMaster(), 1u);
    EXPECT_EQ(recorder.Count(UI_MSG_PLAYER_RIGHTS_CHANGED), 1u);
    ASSERT_EQ(ErrorLines().size(), 1u);
    EXPECT_NE(ErrorLines()[0].find("pathing data out of sync"), std::string::npos);
    Rec().pathMatches = 1;
    ASSERT_EQ(1u, Recv(Wire(0x16e).U8(1)));
    EXPECT_EQ(MissionCliIsDeveloper(), 0u);
    EXPECT_EQ(ErrorLines().size(), 1u);

    ASSERT_EQ(1u, Recv(Wire(0x1b0).U32(42)));
    EXPECT_EQ(MissionCliGetDistrictNumber(), 42);
    ASSERT_EQ(recorder.Count(UI_MSG_DISTRICT_NUMBER), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_DISTRICT_NUMBER)[0].words[0], 42u);

    ASSERT_EQ(1u, Recv(Wire(0x17d).Str(u"Quill Maren")));
    EXPECT_EQ(std::u16string(MissionCliGetCharName()), u"Quill Maren");
    ASSERT_EQ(1u, Recv(Wire(0x1ab).U32(77)));
    EXPECT_EQ(MissionCliGetSummaryValue(), 77u);
}

TEST_F(MissionTest, TeamsOfAGameMapWithoutEntries) {
    ASSERT_EQ(1u, Recv(InstanceInfo(1, 30, MISSION_MAP_GAME, 0, 0, 0)));
    EXPECT_EQ(MissionCliGetTeamCount(), 0u);
    EXPECT_EQ(MissionCliGetPartyExtra(4), 7u);
    EXPECT_EQ(MissionCliGetPartyIdValue(4), 0u);
    EXPECT_EQ(MissionCliGetPartyTabard(4), nullptr);
    EXPECT_EQ(MissionCliGetAgentTeam(0x616E696D, 0), 0u);
    EXPECT_EQ(MissionCliValidateTeam(0x616E696D), 0u);
    EXPECT_EQ(std::u16string(MissionCliGetPartyName(4)), std::u16string(TextEncodeId(3)));
    ASSERT_EQ(1u, Recv(InstanceInfo(1, 30, MISSION_MAP_OUTPOST, 0, 0, 0)));
    EXPECT_DEATH(MissionCliGetTeamCount(), "context->map == MISSION_MAP_GAME");
}

TEST(MissionTeams, FlaggedPartiesAnswerZeroUntilTheirRecordArrives) {
    MsnTeam teams;
    teams.AddParty(2, 0x1234, TEAM_PARTY_FLAG_ACCOUNT, 1, 3, u"alpha");
    teams.AddParty(5, 0x1234, TEAM_PARTY_FLAG_GUILD, 2, 4, u"beta");
    EXPECT_EQ(teams.Count(), 2u);
    EXPECT_EQ(teams.Find(0x1234, 1)->partyId, 5u);
    EXPECT_EQ(teams.Find(0x1234, 2), nullptr);
    EXPECT_EQ(teams.GetParty(2)->account, nullptr);
    teams.SetAccount(2, 10, 20, u"player");
    EXPECT_EQ(teams.GetParty(2)->account->value2, 20u);
    // Details without the party's flag and a second party at one id are dropped (MsnTeamTest).
    EXPECT_FALSE(teams.SetGuild(2, 1, 2, std::vector<u8>(28).data(), u"g", u"t"));
    EXPECT_FALSE(teams.AddParty(5, 1, 0, 0, 0, u"again"));
    EXPECT_EQ(teams.GetParty(5)->key, 0x1234u);
}

TEST(MissionRules, GameTypesAndChapterSets) {
    EXPECT_EQ(MsnLookupKind(0, 13), 0u);
    EXPECT_EQ(MsnLookupKind(5, 13), 17u);
    EXPECT_EQ(MsnLookupKind(5, 12), 8u);
    EXPECT_EQ(MsnGetGameType(1, 2), 1u);  // a player-versus-player map of type 2
    u32 s1, s2, s3, s4;
    MsnBuildChapterAccess(0, 0, 0x8, 0, &s1, &s2, &s3, &s4);
    EXPECT_EQ(s1, 0u);
    EXPECT_EQ(s2, 0x3u);
    EXPECT_EQ(s3 | s4, 0u);
    MsnBuildChapterAccess(0, 0, 0x1, 0, &s1, &s2, &s3, &s4);
    EXPECT_EQ(s1, 0x3u);
    EXPECT_EQ(s2, 0x3u);
    MsnBuildChapterAccess(0x20000, 0x2, 0, 0x100, &s1, &s2, &s3, &s4);
    EXPECT_EQ(s1, 0x31u);  // bits 4 and 5 and bit 0
    EXPECT_EQ(s4, 0x3u);
}
