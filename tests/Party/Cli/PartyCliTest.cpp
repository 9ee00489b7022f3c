// The party client over a game connection without socket: the server's messages are written from
// the wire layouts of the party table, what the client sends is decoded from them, broadcasts are
// recorded and chat lines arrive through the communication client.
#include "Party/Cli/PartyCli.h"
#include "Party/Cli/PartyCliProcs.h"

#include "Support/CodedText.h"
#include "Support/MissionTestKit.h"

#include "Char/Cli/ChCliProcs.h"
#include "Comm/Comm.h"
#include "Const/ConstTest.h"

#include <gtest/gtest.h>


namespace {

using missiontest::Wire;
using msgtest::Bytes;

// ---- The client's messages, decoded from the party table's send layouts ----------------------------
struct SentMsg {
    // The id alone decides how DecodeParty reads the bytes that follow.
    u32              id;
    // Integers in wire order, each widened to 32 bits whatever its size on the wire. Those after a
    // text follow those before it: for 0xaa the 1-byte field is values[0] and the 2-byte field
    // behind the text is values[1].
    std::vector<u32> values;
    std::u16string   text;
};

// Splits a decrypted byte run into messages. Nothing here marks where a message ends, so each case
// must consume exactly its own fields: one wrong size would make the next id start in the middle
// of a field and garble the rest of the run.
std::vector<SentMsg> DecodeParty(const Bytes& plain) {
    std::vector<SentMsg> out;
    msgtest::SentReader in(plain);
    const auto read = [&in](u32 n) { return in.Read(n); };
    const auto str = [&in](u32 limit) { return in.Str(limit); };
    while (in.More()) {
        SentMsg m{in.Id(), {}, {}};
        // Takes field sizes in bytes and appends to the current message. It holds m by reference,
        // so calls may be mixed with reads of the text, as long as they keep the wire order.
        const auto ints = [&](std::initializer_list<u32> sizes) {
            for (u32 size : sizes)
                m.values.push_back(read(size));
        };
        // Messages that break out at once carry nothing but their id. The tests check several of
        // these layouts with values that depend on the width, such as 70000 in the 4-byte field of
        // 0xa6.
        switch (m.id) {
            case 0x98: case 0x99: case 0x9a: case 0xa2: case 0xa3: case 0xa7: case 0xab: break;
            case 0x9b: case 0xa5: case 0xae: case 0xaf: case 0xb2: ints({1}); break;
            case 0x9c: case 0x9d: case 0x9e: case 0x9f: case 0xa0: case 0xa8: case 0xa9: case 0xac: case 0xad:
                ints({2});
                break;
            // The limit is one more than the longest text the client sends here:
            // SendersWriteTheirLayouts gets 19 units back for a limit of 20, and 31 for the 32 of
            // 0xaa.
            case 0xa1: m.text = str(20); break;
            case 0xa4: ints({1}); m.text = str(64); break;
            case 0xa6: ints({2, 4, 1}); break;
            case 0xaa: ints({1}); m.text = str(32); ints({2}); break;
            case 0xb0: ints({4, 4, 4, 4, 1}); break;
            case 0xb1: ints({2, 1, 2, 1, 1}); break;
            // Without a layout the length is unknown and the next id cannot be found, so decoding
            // stops with an exception instead of guessing. The id is printed in decimal.
            default: throw std::runtime_error("unknown party message " + std::to_string(m.id));
        }
        out.push_back(m);
    }
    return out;
}

// What the client asked of the agent view: the agents refreshed one by one, in call order, and the
// number of requests to refresh all of them.
struct AvCalls {
    std::vector<u32> refreshed;
    u32              all = 0;
};
// The agent view callbacks capture nothing, so they reach their record through this function
// instead of through the fixture. It outlives each test, which is why SetUp and OwnParty assign it
// anew.
AvCalls& Av() {
    static AvCalls s_calls;
    return s_calls;
}

// The ids every test listens to, with the 32-bit words copied from their payloads.
const std::initializer_list<std::pair<u32, u32>> s_ids = {
    {UI_MSG_PARTY_JOINED, 2}, {UI_MSG_PARTY_CALLED_TARGET, 3}, {UI_MSG_PARTY_BATTLES_CHANGED, 0},
    {UI_MSG_PARTY_MISSION_REQUEST_RESULT, 1}, {UI_MSG_PARTY_MISSION_REQUEST, 1}, {UI_MSG_PARTY_ERROR, 1},
    {UI_MSG_PARTY_MODE, 1}, {UI_MSG_PARTY_HENCHMAN_ADDED, 1}, {UI_MSG_PARTY_HENCHMAN_REMOVED, 2},
    {UI_MSG_PARTY_HENCHMEN_CLEARED, 1}, {UI_MSG_PARTY_HERO_ADDED, 1}, {UI_MSG_PARTY_HERO_REMOVED, 4},
    {UI_MSG_PARTY_INVITE_IN_ADDED, 1}, {UI_MSG_PARTY_INVITE_OUT_ADDED, 1}, {UI_MSG_PARTY_LEADER_CHANGED, 0},
    {UI_MSG_PARTY_PLAYER_ADDED, 1}, {UI_MSG_PARTY_PLAYER_ACTIVE, 1}, {UI_MSG_PARTY_PLAYER_UNMARKED, 1},
    {UI_MSG_PARTY_PLAYER_INACTIVE, 1}, {UI_MSG_PARTY_PLAYER_MARKED, 1}, {UI_MSG_PARTY_PLAYER_REMOVED, 2},
    {UI_MSG_PARTY_PLAYER_READY, 1}, {UI_MSG_PARTY_MEMBERSHIP_LOCK, 1}, {UI_MSG_PARTY_OBSERVER_PARTY, 0},
    {UI_MSG_PARTY_LEAVE_QUEUE_RESULT, 1}, {UI_MSG_PARTY_QUEUE_NOTICE, 0}, {UI_MSG_PARTY_CANDIDATES, 0},
    {UI_MSG_PARTY_REDIRECT, 0}, {UI_MSG_PARTY_QUEUED, 1}, {UI_MSG_PARTY_INVITE_REMOVED, 2},
    {UI_MSG_PARTY_EXTRA_COUNT, 2}, {UI_MSG_PARTY_SEARCH_ADDED, 0}, {UI_MSG_PARTY_SEARCH_ID, 1},
    {UI_MSG_PARTY_SEARCH_REMOVED, 1}, {UI_MSG_PARTY_SEARCH_CHANGED, 3}, {UI_MSG_PARTY_SEARCH_REQUEST_FROM, 2},
    {UI_MSG_PARTY_SEARCH_REQUEST_ENDED, 1}, {UI_MSG_PARTY_SEARCH_REQUEST_TO, 2}, {UI_MSG_PARTY_ENTER_RESULT, 2},
    {UI_MSG_PARTY_ALLY_ADDED, 1}, {UI_MSG_PARTY_ALLY_REMOVED, 2}, {UI_MSG_PARTY_NOTICE, 1},
    {UI_MSG_CHAT_POST, 1}, {UI_MSG_MISSION_SERVER_TEXT, 0},
};

// Drives the client from both ends: Recv plays a server message into it and answers 1 when it was
// accepted, Sent returns what the client wrote, and the recorder with its callback keeps what it
// broadcast. The client's state is global, so TearDown has to reset it for the next test.
class PartyTest : public missiontest::MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        // The connection is looked up on each call instead of being captured once. A test can
        // therefore set it to null halfway and put it back, as SendersWriteTheirLayouts does.
        PartyCliSetConnProcForTest([] { return missiontest::Rec().conn; });
        Av() = AvCalls();
        // Static because the client is handed its address, which must stay valid after SetUp
        // returns; TearDown takes it back.
        static const PartyCliAgentViewProcs s_av = {
            [](u32 agent) { Av().refreshed.push_back(agent); },
            [] { ++Av().all; },
        };
        PartyCliSetAgentViewProcs(&s_av);
        m_rec = std::make_unique<uimsg::UiMsgRecorder>(s_ids);
        // The recorder copies plain words, which is not enough for payloads that point to texts or
        // lists. This callback follows those pointers while the broadcast runs and stores the
        // texts as copies; for the candidates it keeps the pointer itself.
        m_rec->onBroadcast = [this](u32 msgId, void* p1) {
            if (msgId == UI_MSG_PARTY_CANDIDATES)
                m_candidates = *(const PartyCliCandidates* const*)p1;
            if (msgId == UI_MSG_PARTY_QUEUE_NOTICE)
                m_notices.push_back(((const PartyCliQueueNoticeMsg*)p1)->text);
            // The line's text pointer lies 8 bytes into the payload. Show turns a coded text into
            // a readable form such as "#2610", or "#2601(1:3,2:9)" when it has arguments.
            if (msgId == UI_MSG_CHAT_POST)
                m_chat.push_back(codedtext::Show(*(const char16_t* const*)((const u8*)p1 + 8)));
            if (msgId == UI_MSG_PARTY_ENTER_RESULT || msgId == UI_MSG_PARTY_ERROR ||
                msgId == UI_MSG_PARTY_MISSION_REQUEST_RESULT) {
                // The enter result has a payload struct of its own, while the other two share
                // PartyCliCodeMsg, so the text must be read through the type that matches the id.
                const char16_t* text = msgId == UI_MSG_PARTY_ENTER_RESULT ? ((const PartyCliEnterMsg*)p1)->text
                                                                           : ((const PartyCliCodeMsg*)p1)->text;
                // A result text may be coded, like the client's own refusals, or plain, like the
                // "Server says" of message 0x1e4. The plain branch narrows each UTF-16 unit to one
                // char, which suits ASCII test texts but would garble others.
                m_texts.push_back(TextValidateCoded(text) ? codedtext::Show(text)
                                                          : std::string(text, text + std::u16string(text).size()));
            }
        };
    }
    // The client is reset first, while the recorder and the agent view callbacks still exist, so
    // that whatever the reset may call finds a live target. The base class comes last, mirroring
    // SetUp.
    void TearDown() override {
        PartyCliReset();
        m_rec.reset();
        PartyCliSetAgentViewProcs(nullptr);
        PartyCliSetConnProcForTest(nullptr);
        MissionTest::TearDown();
    }

    // Returns the messages sent since the previous call. An empty result therefore shows that
    // nothing went out in between, and a test that calls it twice gets each message once.
    std::vector<SentMsg> Sent() {
        // Messages may still wait in the connection's buffer; without the flush they would be
        // missing here and turn up in a later call.
        MsgConnFlush(m_conn);
        const Bytes plain = m_server.Decrypt(m_sent->all);
        m_sent->all.clear();
        m_sent->chunks.clear();
        return DecodeParty(plain);
    }
    static std::vector<u32> Ids(const std::vector<SentMsg>& sent) {
        std::vector<u32> ids;
        for (const SentMsg& m : sent)
            ids.push_back(m.id);
        return ids;
    }
    // Ids in the order they were broadcast, across all kinds, for tests where the sequence matters
    // and not just the count.
    std::vector<u32> Order() const {
        std::vector<u32> ids;
        for (const auto& b : m_rec->all)
            ids.push_back(b.msgId);
        return ids;
    }

    // Party 5 built with players 11 and 12, own, the player leading.
    void OwnParty(u32 leader = 1) {
        // A failed ASSERT in this helper leaves only the helper, not the test that called it, so
        // the test would go on with a half-built party.
        ASSERT_EQ(1u, Recv(Wire(0x1d2).U16(5)));
        ASSERT_EQ(1u, Recv(Wire(0x1cb).U16(5).U16(11).U8(3)));
        ASSERT_EQ(1u, Recv(Wire(0x1cb).U16(5).U16(12).U8(1)));
        ASSERT_EQ(1u, Recv(Wire(0x1d3).U16(5)));
        // Has to follow the end of the build, since 0x1b2 for a party the client does not hold
        // breaks the connection. From here on id 0 means party 5.
        ASSERT_EQ(1u, Recv(Wire(0x1b2).U16(5).U8(leader)));
        // Drops what the build itself caused, so that the tests count and index only their own
        // broadcasts, chat lines and refreshes. Notices and candidates are left alone.
        m_rec->Clear();
        m_chat.clear();
        m_texts.clear();
        Av() = AvCalls();
    }
    // One battle entry for 0x1b3, which announces the change itself for most types, or for 0x1b5,
    // which stays silent until 0x1b6. Tournament 0 ties the battle to none, so the filter shows it
    // regardless of registrations.
    static Wire Battle(u32 msgId, u32 index, u32 type, u32 tournament = 0) {
        return Wire(msgId).U8(index).U8(type).Str(u"Arena").U32(100).U8(2).U32(tournament);
    }

    std::unique_ptr<uimsg::UiMsgRecorder> m_rec;
    // Chat lines posted by the client, in the form Show gives them, the newest last.
    std::vector<std::string>              m_chat;
    // Texts of enter results, party errors and mission request results together, in broadcast
    // order.
    std::vector<std::string>              m_texts;
    // Queue notices. OwnParty does not clear them, so a test sees every notice since SetUp.
    std::vector<std::u16string>           m_notices;
    // The pointer from the latest candidates broadcast, not a copy. It is to be read before the
    // client is reset.
    const PartyCliCandidates*             m_candidates = nullptr;
};

// ---- Parties, members and lookups -----------------------------------------------------------------------
TEST_F(PartyTest, BuildingFillsAPartyQuietlyAndTheMemberListIndexesIt) {
    ASSERT_EQ(1u, Recv(Wire(0x1d2).U16(5)));
    // Player 30 comes before player 20 on purpose: the member list must keep the order of arrival,
    // not sort by id.
    ASSERT_EQ(1u, Recv(Wire(0x1cb).U16(5).U16(30).U8(7)));
    ASSERT_EQ(1u, Recv(Wire(0x1cb).U16(5).U16(20).U8(0)));
    ASSERT_EQ(1u, Recv(Wire(0x1c2).U16(5).U16(20).U16(900).U8(3).U8(9)));  // hero of player 20
    ASSERT_EQ(1u, Recv(Wire(0x1c2).U16(5).U16(99).U16(901).U8(4).U8(0)));  // owner not listed
    ASSERT_EQ(1u, Recv(Wire(0x1bf).U16(5).U16(800).Str(u"Guard").U8(1).U8(2)));
    ASSERT_EQ(1u, Recv(Wire(0x1bf).U16(5).U16(800).Str(u"Again").U8(1).U8(2)));  // ignored
    EXPECT_TRUE(m_rec->all.empty());
    EXPECT_TRUE(Av().refreshed.empty());
    EXPECT_EQ(PartyCliGetPlayerCount(5), 0u);  // not stored before the end
    ASSERT_EQ(1u, Recv(Wire(0x1d3).U16(5)));
    // The end of a build asks for one refresh of all agents instead of one for each member, which
    // is why no single refresh was recorded above.
    EXPECT_EQ(Av().all, 1u);
    PartyCliAddAlly(5, 700);

    EXPECT_EQ(PartyCliGetPlayerCount(5), 2u);
    // Player 30 was sent with flags 7; with the mark bit 4 left out, 7 & ~4 = 3 is stored.
    EXPECT_EQ(PartyCliGetPlayer(5, 0)->flags, 3u);  // the mark bit is not taken from the message
    // Both heroes count here, even the one whose owner 99 is not in the party. The member list
    // below leaves that one out, so the counts of the separate lists need not add up to the member
    // count.
    EXPECT_EQ(PartyCliGetHeroCount(5), 2u);
    EXPECT_EQ(PartyCliGetHenchmanCount(5), 1u);
    EXPECT_EQ(std::u16string(PartyCliGetHenchman(5, 0)->name), u"Guard");
    // Members: player 30, player 20 with its hero, the henchman, the ally; hero 901 is absent.
    const u32 expected[][2] = {{0, 30}, {0, 20}, {1, 900}, {1, 800}, {1, 700}};
    ASSERT_EQ(PartyCliGetMemberCount(5), 5u);
    for (u32 n = 0; n < 5; ++n) {
        const PartyCliMemberEntry* m = PartyCliGetMember(5, n);
        // The position counts through the combined list, heroes included, so it differs from the
        // index within the players, henchmen or allies alone.
        EXPECT_EQ(m->position, n);
        EXPECT_EQ(m->kind, expected[n][0]);
        EXPECT_EQ(m->id, expected[n][1]);
    }
    EXPECT_EQ(PartyCliFindMemberByAgent(5, 800)->position, 3u);
    EXPECT_EQ(PartyCliFindMemberByAgent(5, 700)->position, 4u);
    EXPECT_EQ(PartyCliFindMemberByAgent(5, 901), nullptr);
    EXPECT_EQ(PartyCliFindMemberByPlayer(5, 20)->position, 1u);
    EXPECT_EQ(PartyCliFindMemberByPlayer(5, 21), nullptr);
    // Starts at a value that is neither answer, to show that FindHero writes the owner in both
    // cases: 99 when the agent is found and 0 when it is not.
    u32 owner = 7;
    EXPECT_EQ(PartyCliFindHero(5, 901, &owner), 1u);
    EXPECT_EQ(owner, 99u);
    EXPECT_EQ(PartyCliFindHero(5, 902, &owner), 0u);
    EXPECT_EQ(owner, 0u);

    // A second build of the same party replaces its members but keeps its allies.
    ASSERT_EQ(1u, Recv(Wire(0x1d2).U16(5)));
    ASSERT_EQ(1u, Recv(Wire(0x1cb).U16(5).U16(40).U8(1)));
    ASSERT_EQ(1u, Recv(Wire(0x1d3).U16(5)));
    EXPECT_EQ(PartyCliGetPlayerCount(5), 1u);
    EXPECT_EQ(PartyCliGetHeroCount(5), 0u);
    EXPECT_EQ(PartyCliGetAllyCount(5), 1u);
    // One new player and the kept ally. The positions are worked out anew with the list, so player
    // 40 is now at 0.
    EXPECT_EQ(PartyCliGetMemberCount(5), 2u);
    EXPECT_EQ(PartyCliFindMemberByPlayer(5, 40)->position, 0u);

    // Id 0 is the own party; without one every query answers empty.
    EXPECT_EQ(PartyCliGetPlayerCount(0), 0u);
    EXPECT_EQ(PartyCliGetPartyId(), 0u);
    ASSERT_EQ(1u, Recv(Wire(0x1b2).U16(5).U8(0)));
    EXPECT_EQ(PartyCliGetPartyId(), 5u);
    EXPECT_EQ(PartyCliGetPlayerCount(0), 1u);
    // The join broadcast carries the real party id, 5, unlike the member broadcasts, which give
    // the own party as 0.
    EXPECT_EQ(m_rec->Of(UI_MSG_PARTY_JOINED)[0].words, (std::vector<u32>{5, 0}));
    // Being told the leader state along with the own party is no change of leader and is not
    // announced as one.
    EXPECT_EQ(m_rec->Count(UI_MSG_PARTY_LEADER_CHANGED), 0u);
}

// Id 0 names the own party: with none, a party built under id 0 is stored under it, where no
// lookup finds it, until the reset. A second such build replaces the first record whole, instead
// of leaving its members' lists behind (the sanitizer build's leak check finds them).
TEST_F(PartyTest, ABuildOfIdZeroWithoutAnOwnPartyReplacesTheLastOne) {
    // The second pass does the replacing. Each pass gives the party a player, a henchman and a
    // hero, so that all three lists of the first record have memory to release.
    for (u32 player : {11u, 12u}) {
        ASSERT_EQ(1u, Recv(Wire(0x1d2).U16(0)));
        ASSERT_EQ(1u, Recv(Wire(0x1cb).U16(0).U16(player).U8(1)));
        ASSERT_EQ(1u, Recv(Wire(0x1bf).U16(0).U16(800 + player).Str(u"Guard").U8(1).U8(2)));
        ASSERT_EQ(1u, Recv(Wire(0x1c2).U16(0).U16(player).U16(900 + player).U8(3).U8(9)));
        ASSERT_EQ(1u, Recv(Wire(0x1d3).U16(0)));
        EXPECT_EQ(PartyCliGetPartyId(), 0u);
        EXPECT_EQ(PartyCliGetPlayerCount(0), 0u);
    }
    PartyCliReset();
    OwnParty();
    // Two players, those of OwnParty: nothing of the builds under id 0 has survived the reset.
    EXPECT_EQ(PartyCliGetPlayerCount(0), 2u);
}

// The server chooses how many players and heroes a party lists: the member list of a large one is
// built with about n log n reads of the heroes' owners (a pass over every hero for each player
// takes their product), each player followed by its heroes in the order they came.
TEST_F(PartyTest, TheMemberListOfALargePartyIsBuiltInAMoment) {
    // Ids travel in 16 bits: the highest hero agent is 30000 + 29999 = 59999, which still fits.
    constexpr u32 PLAYERS = 30000, HERO = 30000;  // player ids 1..PLAYERS, hero agents from HERO on
    ASSERT_EQ(1u, Recv(Wire(0x1d2).U16(5)));
    for (u32 n = 0; n < PLAYERS; ++n)
        ASSERT_EQ(1u, Recv(Wire(0x1cb).U16(5).U16(1 + n).U8(1)));
    for (u32 n = 0; n < PLAYERS; ++n) {  // the first and the last hero of player 1, the others of PLAYERS..3
        // Owners arrive in falling order, against the order of the players: n = 1 belongs to
        // player 30000 and n = 29998 to player 3. Player 1 gets n = 0 and n = 29999, so its two
        // heroes lie at opposite ends of the list, and player 2 gets none.
        const u32 owner = n == 0 || n == PLAYERS - 1 ? 1 : PLAYERS + 1 - n;
        ASSERT_EQ(1u, Recv(Wire(0x1c2).U16(5).U16(owner).U16(HERO + n).U8(1).U8(0)));
    }
    ASSERT_EQ(1u, Recv(Wire(0x1d3).U16(5)));
    // Work is measured by the client's own step counter and not by time, so the result does not
    // depend on the machine.
    const u64 before = PartyCliStepsForTest();
    ASSERT_EQ(PartyCliGetMemberCount(5), 2 * PLAYERS);
    // The bound is 8 * 30000 * 16 = 3,840,000 steps, whereas a pass over every hero for each
    // player would take 900,000,000.
    EXPECT_LT(PartyCliStepsForTest() - before, 8u * PLAYERS * 16);  // log2 of 30,000 is 14.9
    const u32 expected[][2] = {{0, 1}, {1, HERO}, {1, HERO + PLAYERS - 1}, {0, 2}, {0, 3}, {1, HERO + PLAYERS - 2}};
    for (u32 n = 0; n < 6; ++n) {
        const PartyCliMemberEntry* m = PartyCliGetMember(5, n);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->kind, expected[n][0]) << n;
        EXPECT_EQ(m->id, expected[n][1]) << n;
    }
    // Hero HERO + 1 belongs to the last player, 30000. The list has 60000 entries, so that player
    // stands at 59998 and its hero closes the list at 59999.
    EXPECT_EQ(PartyCliFindMemberByAgent(5, HERO + 1)->position, 2 * PLAYERS - 1);
    EXPECT_EQ(PartyCliFindMemberByPlayer(5, PLAYERS)->position, 2 * PLAYERS - 2);
}

// The server chooses how many henchmen and heroes a party lists: a henchman listed again and the
// removal of an agent the party does not list are told apart without a walk of the lists, listed
// ones leave as before, and a rebuilt party's lists bring their own agents.
TEST_F(PartyTest, HenchmenAndHeroesOfALargePartyAreKnownByAgent) {
    // Henchmen take agents 1 to 20000 and heroes 20001 to 40000. The unlisted agent 3 * AGENTS + 1
    // = 60001 still fits the 16-bit field.
    constexpr u32 AGENTS = 20000;
    const auto henchman = [](u32 agent) { return Wire(0x1bf).U16(5).U16(agent).Str(u"G").U8(1).U8(2); };
    const auto hero = [](u32 agent) { return Wire(0x1c2).U16(5).U16(1).U16(agent).U8(3).U8(0); };
    const auto heroGoes = [](u32 agent) { return Wire(0x1c3).U16(5).U16(1).U16(agent); };
    ASSERT_EQ(1u, Recv(Wire(0x1d2).U16(5)));
    for (u32 n = 1; n <= AGENTS; ++n) {
        ASSERT_EQ(1u, Recv(henchman(n)));
        ASSERT_EQ(1u, Recv(hero(AGENTS + n)));
    }
    ASSERT_EQ(1u, Recv(Wire(0x1d3).U16(5)));
    m_rec->Clear();
    // With a walk of the list for each message, every one of the three kinds would cost 20000 *
    // 20000 = 400 million visits. Agents near or past the end of the lists are used because a walk
    // would be longest for them.
    for (u32 n = 0; n < 20000; ++n) {
        ASSERT_EQ(1u, Recv(henchman(AGENTS)));                       // listed: ignored
        ASSERT_EQ(1u, Recv(Wire(0x1c0).U16(5).U16(3 * AGENTS + 1)));  // not listed
        ASSERT_EQ(1u, Recv(heroGoes(3 * AGENTS + 1)));                // not listed
    }
    // None of these messages is an error: Recv accepted each one, and the lists and the listeners
    // are left untouched.
    EXPECT_EQ(m_rec->Count(UI_MSG_PARTY_HENCHMAN_ADDED) + m_rec->Count(UI_MSG_PARTY_HENCHMAN_REMOVED) +
                  m_rec->Count(UI_MSG_PARTY_HERO_REMOVED),
              0u);
    EXPECT_EQ(PartyCliGetHenchmanCount(5), AGENTS);
    EXPECT_EQ(PartyCliGetHeroCount(5), AGENTS);
    // The second removal must not find the agent any more, so the index has to drop it together
    // with the list entry. Otherwise the henchman could not be added again below either.
    ASSERT_EQ(1u, Recv(Wire(0x1c0).U16(5).U16(AGENTS)));
    ASSERT_EQ(1u, Recv(Wire(0x1c0).U16(5).U16(AGENTS)));  // gone already
    EXPECT_EQ(m_rec->Count(UI_MSG_PARTY_HENCHMAN_REMOVED), 1u);
    EXPECT_EQ(PartyCliGetHenchmanCount(5), AGENTS - 1);
    ASSERT_EQ(1u, Recv(henchman(AGENTS)));  // may come again
    EXPECT_EQ(PartyCliGetHenchmanCount(5), AGENTS);
    // A hero listed twice leaves twice, the first entry first.
    ASSERT_EQ(1u, Recv(hero(AGENTS + 1)));
    for (u32 n = 0; n < 3; ++n)
        ASSERT_EQ(1u, Recv(heroGoes(AGENTS + 1)));
    EXPECT_EQ(m_rec->Count(UI_MSG_PARTY_HERO_REMOVED), 2u);
    EXPECT_EQ(PartyCliGetHeroCount(5), AGENTS - 1);
    // Removal keeps the order of the rest: with the first entry gone, the second hero moves to the
    // front.
    EXPECT_EQ(PartyCliGetHero(5, 0)->agentId, AGENTS + 2);
    // A rebuild replaces the lists with their agents.
    ASSERT_EQ(1u, Recv(Wire(0x1d2).U16(5)));
    ASSERT_EQ(1u, Recv(henchman(7)));
    ASSERT_EQ(1u, Recv(Wire(0x1d3).U16(5)));
    ASSERT_EQ(1u, Recv(henchman(7)));  // listed: ignored
    ASSERT_EQ(1u, Recv(henchman(1)));  // gone with the rebuild: listed anew
    EXPECT_EQ(PartyCliGetHenchmanCount(5), 2u);
    m_rec->Clear();
    ASSERT_EQ(1u, Recv(heroGoes(AGENTS + 2)));  // gone with the rebuild
    EXPECT_EQ(m_rec->Count(UI_MSG_PARTY_HERO_REMOVED), 0u);
}

// The agent view asks, for each of its characters, whether it is a player, henchman or hero of the
// own party after every change of the party (0x1b2, 0x1c1, 0x1d3 ask it for all of them): those
// questions are answered by the indexes, without a walk of lists whose length the server chose.
TEST_F(PartyTest, TheAgentViewsMembershipQuestionsWalkNoList) {
    // Players and henchmen share the numbers 1 to N, and players are named by player id, the
    // others by agent. A number found in one index must therefore say nothing about the other
    // kinds.
    constexpr u32 N = 20000, ASKED = 2000;  // players 1..N, henchmen 1..N, heroes N+1..2N
    ASSERT_EQ(1u, Recv(Wire(0x1d2).U16(5)));
    for (u32 n = 1; n <= N; ++n) {
        ASSERT_EQ(1u, Recv(Wire(0x1cb).U16(5).U16(n).U8(1)));
        ASSERT_EQ(1u, Recv(Wire(0x1bf).U16(5).U16(n).Str(u"G").U8(1).U8(2)));
        ASSERT_EQ(1u, Recv(Wire(0x1c2).U16(5).U16(1).U16(N + n).U8(3).U8(0)));
    }
    ASSERT_EQ(1u, Recv(Wire(0x1d3).U16(5)));
    ASSERT_EQ(1u, Recv(Wire(0x1b2).U16(5).U8(1)));
    // Six questions in each of 2000 rounds. The hits are taken from the ends of the lists and the
    // misses are numbers listed under another kind, so a walk would visit up to 20000 entries per
    // question, far above the limit of 40 * 20000 = 800,000 steps in all.
    const u64 before = PartyCliStepsForTest();
    for (u32 k = 0; k < ASKED; ++k) {
        EXPECT_EQ(PartyCliFindPlayer(0, N - k, nullptr), 1u);
        EXPECT_EQ(PartyCliFindHenchman(0, N - k, nullptr), 1u);
        EXPECT_EQ(PartyCliFindHero(0, 2 * N - k, nullptr), 1u);
        EXPECT_EQ(PartyCliFindPlayer(0, N + 1 + k, nullptr), 0u);
        EXPECT_EQ(PartyCliFindHenchman(0, N + 1 + k, nullptr), 0u);
        EXPECT_EQ(PartyCliFindHero(0, 1 + k, nullptr), 0u);
    }
    EXPECT_LT(PartyCliStepsForTest() - before, 40u * N);  // one member list build, about n log n
    // Asked with a position, the answer is as before.
    u32 index = 0, owner = 0;
    // Passing null above meant that only the yes or no was wanted. With a pointer, FindPlayer and
    // FindHenchman give the index within their own list, so player N is at N - 1, while FindHero
    // gives the owner.
    EXPECT_EQ(PartyCliFindPlayer(0, N, &index), 1u);
    EXPECT_EQ(index, N - 1);
    EXPECT_EQ(PartyCliFindHenchman(0, 3, &index), 1u);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(PartyCliFindHero(0, N + 2, &owner), 1u);
    EXPECT_EQ(owner, 1u);
}

TEST_F(PartyTest, MemberChangesBroadcastWithTheOwnPartyAsZero) {
    OwnParty();
    ASSERT_EQ(1u, Recv(Wire(0x1cb).U16(5).U16(13).U8(0)));
    ASSERT_EQ(1u, Recv(Wire(0x1cd).U16(5).U16(13)));
    // Player 13 was added with flags 0, so the mark set by 0x1cd is the only bit.
    EXPECT_EQ(PartyCliGetPlayer(0, 2)->flags, PARTY_PLAYER_FLAG_MARK);
    ASSERT_EQ(1u, Recv(Wire(0x1d1).U16(5).U16(13).U8(1)));
    EXPECT_EQ(PartyCliIsPlayerReady(0, 13), 1u);
    // Readiness is answered with 1 for a party the client does not hold, although other queries
    // answer empty. A caller cannot use it to tell whether the party exists.
    EXPECT_EQ(PartyCliIsPlayerReady(77, 13), 1u);  // an absent party
    // A hero id of 0 does not keep the addition from being broadcast; the removal that follows is
    // the silent one.
    ASSERT_EQ(1u, Recv(Wire(0x1c2).U16(5).U16(13).U16(600).U8(0).U8(0)));
    ASSERT_EQ(1u, Recv(Wire(0x1c3).U16(5).U16(13).U16(600)));  // hero id 0: no broadcast
    ASSERT_EQ(1u, Recv(Wire(0x1c3).U16(5).U16(13).U16(601)));  // not listed: refreshed only
    ASSERT_EQ(1u, Recv(Wire(0x1d0).U16(5).U16(13)));
    EXPECT_EQ(Order(), (std::vector<u32>{UI_MSG_PARTY_PLAYER_ADDED, UI_MSG_PARTY_PLAYER_MARKED,
                                         UI_MSG_PARTY_PLAYER_READY, UI_MSG_PARTY_HERO_ADDED,
                                         UI_MSG_PARTY_PLAYER_REMOVED}));
    // The server named party 5 in every message, but the listeners are given 0 for the own party.
    for (const auto& b : m_rec->all)
        EXPECT_EQ(b.words[0], 0u) << std::hex << b.msgId;
    // 600 is refreshed when the hero comes and again when it goes. 601 is refreshed although no
    // list held it.
    EXPECT_EQ(Av().refreshed, (std::vector<u32>{600, 600, 601}));
    EXPECT_EQ(PartyCliGetPlayerCount(0), 2u);

    // Extra counts of an unknown party change nothing.
    ASSERT_EQ(1u, Recv(Wire(0x1db).U16(44).U8(3)));
    ASSERT_EQ(1u, Recv(Wire(0x1db).U16(5).U8(3)));
    EXPECT_EQ(PartyCliGetExtraCount(0), 3u);
    EXPECT_EQ(m_rec->Count(UI_MSG_PARTY_EXTRA_COUNT), 1u);
}

TEST_F(PartyTest, InvitationsLiveOnTheirListsUntilRemoved) {
    OwnParty();
    // An invitation refers to a party by id, so both parties have to be built before the
    // invitations arrive; one for an unknown party breaks the connection.
    for (u32 id : {7u, 8u}) {
        ASSERT_EQ(1u, Recv(Wire(0x1d2).U16(id)));
        ASSERT_EQ(1u, Recv(Wire(0x1cb).U16(id).U16(100 + id).U8(1)));
        ASSERT_EQ(1u, Recv(Wire(0x1d3).U16(id)));
    }
    ASSERT_EQ(1u, Recv(Wire(0x1c4).U16(7)));  // outgoing
    ASSERT_EQ(1u, Recv(Wire(0x1c5).U16(8)));  // incoming
    // The question covers members of parties on the outgoing list. Player 108 belongs to a party
    // that invited this one and does not count.
    EXPECT_EQ(PartyCliIsPlayerInvited(107), 1u);
    EXPECT_EQ(PartyCliIsPlayerInvited(108), 0u);
    // Starts with an entry to show that the getters append to the caller's list and do not clear
    // it.
    std::vector<u32> in = {1}, out;
    PartyCliGetInvitesIn(&in);
    PartyCliGetInvitesOut(&out);
    EXPECT_EQ(in, (std::vector<u32>{1, 8}));
    EXPECT_EQ(out, (std::vector<u32>{7}));

    // Accepting and cancelling merely send a request. The entries stay until the server removes
    // them; if they were already gone, 0x1c8 and 0x1c9 below would be removals of unlisted
    // invitations, which fail the connection.
    EXPECT_EQ(PartyCliAcceptInvite(8), 1u);
    EXPECT_EQ(PartyCliCancelInvite(7), 1u);
    const auto sent = Sent();
    ASSERT_EQ(Ids(sent), (std::vector<u32>{0x9c, 0x9d}));
    EXPECT_EQ(sent[0].values[0], 8u);

    ASSERT_EQ(1u, Recv(Wire(0x1c8).U16(8)));
    ASSERT_EQ(1u, Recv(Wire(0x1c9).U16(7)));
    // The second word tells the removals apart: 2 for 0x1c8, which takes from the incoming list,
    // and 3 for 0x1c9, which takes from the outgoing one.
    EXPECT_EQ(m_rec->Of(UI_MSG_PARTY_INVITE_REMOVED)[0].words, (std::vector<u32>{8, 2}));
    EXPECT_EQ(m_rec->Of(UI_MSG_PARTY_INVITE_REMOVED)[1].words, (std::vector<u32>{7, 3}));
    EXPECT_EQ(PartyCliIsPlayerInvited(107), 0u);
}

// ---- Battles ----------------------------------------------------------------------------------------------
TEST_F(PartyTest, BattleTableSpanAndAnnouncements) {
    ASSERT_EQ(1u, Recv(Battle(0x1b3, 30, 1)));
    // The count is the highest index plus one, empty slots included, so a single battle at index
    // 30 gives 31. GetBattle must be checked for null on the slots between.
    EXPECT_EQ(PartyCliGetBattleCount(), 31u);
    ASSERT_EQ(1u, Recv(Battle(0x1b3, 2, 1)));  // the table spans 20 or more: ignored
    EXPECT_EQ(PartyCliGetBattle(2), nullptr);
    // Empties the table and with it the span, so index 2 is accepted afterwards.
    ASSERT_EQ(1u, Recv(Wire(0x1b4)));
    ASSERT_EQ(1u, Recv(Battle(0x1b3, 2, 1)));
    ASSERT_NE(PartyCliGetBattle(2), nullptr);
    EXPECT_EQ(std::u16string(PartyCliGetBattle(2)->name), u"Arena");
    EXPECT_EQ(PartyCliGetBattle(2)->valueA, 100u);
    // Battle 30, the ignored battle 2, the clearing and battle 2 again.
    EXPECT_EQ(m_rec->Count(UI_MSG_PARTY_BATTLES_CHANGED), 4u);  // the ignored one announces too

    m_rec->Clear();
    ASSERT_EQ(1u, Recv(Battle(0x1b3, 3, 6)));  // type 6 announces nothing
    EXPECT_EQ(m_rec->Count(UI_MSG_PARTY_BATTLES_CHANGED), 0u);
    // 0x1b5 adds entries without a word, so a batch of them ends in one announcement, made by
    // 0x1b6.
    ASSERT_EQ(1u, Recv(Battle(0x1b5, 4, 1)));
    ASSERT_EQ(1u, Recv(Battle(0x1b5, 5, 1)));
    ASSERT_EQ(1u, Recv(Battle(0x1b5, 6, 1)));
    EXPECT_EQ(m_rec->Count(UI_MSG_PARTY_BATTLES_CHANGED), 0u);
    ASSERT_EQ(1u, Recv(Wire(0x1b6)));
    EXPECT_EQ(m_rec->Count(UI_MSG_PARTY_BATTLES_CHANGED), 1u);
    ASSERT_EQ(1u, Recv(Wire(0x1b7).U8(4)));
    // The slot is emptied and the others keep their indexes.
    EXPECT_EQ(PartyCliGetBattle(4), nullptr);
    EXPECT_EQ(m_rec->Count(UI_MSG_PARTY_BATTLES_CHANGED), 2u);
}

TEST_F(PartyTest, BattleFilterFollowsTheTournamentsRegistrations) {
    // Gives the client tournament 2, not registered yet. The battles below refer to it by this id.
    ASSERT_EQ(1u, Recv(Wire(0x171).U32(2).U8(0).U32(5000).U32(0).U32(0).U32(0).U32(0).U32(0).U8(0).U8(0).U8(0)
                           .U8(0).U8(0).U16(0).U16(0).U16(0).U16(0).U16(0).U32(0).U8(0).U8(0).U32(0).U8(0)));
    ASSERT_EQ(1u, Recv(Battle(0x1b5, 1, 1)));
    ASSERT_EQ(1u, Recv(Battle(0x1b5, 2, 6, 2)));  // register: while not registered
    ASSERT_EQ(1u, Recv(Battle(0x1b5, 3, 7, 2)));  // enter: once registered
    ASSERT_EQ(1u, Recv(Battle(0x1b5, 4, 1, 9)));  // a tournament the client does not hold
    const auto shown = [] {
        std::vector<u32> out;
        // The caller owns the cursor: it starts at 0, each call moves it past the battle returned,
        // and a null result ends the list. Battles the filter hides are skipped.
        u32 cursor = 0;
        while (const PartyCliBattle* b = PartyCliNextBattle(&cursor))
            out.push_back(b->index);
        return out;
    };
    EXPECT_EQ(shown(), (std::vector<u32>{1, 2}));
    ASSERT_EQ(1u, Recv(Wire(0x175).U32(2).U16(4).U8(1).Str(u"Team")));
    // Type 6 and type 7 change places with the registration, while battle 1, which has no
    // tournament, stays. Battle 4 stays hidden because its tournament 9 is unknown.
    EXPECT_EQ(shown(), (std::vector<u32>{1, 3}));
    // The four 0x1b5 messages were silent, so this one announcement comes from the registration.
    EXPECT_EQ(m_rec->Count(UI_MSG_PARTY_BATTLES_CHANGED), 1u);  // the registration re-filters
}

// ---- Locks, queue and mission request ------------------------------------------------------------------
TEST_F(PartyTest, QueueStateAndMissionRequestHoldTheMembershipLock) {
    OwnParty();
    // Going from state 0 to another one takes the membership lock and marks the party as queued,
    // with the lock broadcast first.
    ASSERT_EQ(1u, Recv(Wire(0x1d9).U8(2).U8(0).Str(u"")));
    EXPECT_EQ(PartyCliIsMembershipLocked(), 1u);
    EXPECT_EQ(PartyCliIsQueued(), 1u);
    EXPECT_EQ(Order(), (std::vector<u32>{UI_MSG_PARTY_MEMBERSHIP_LOCK, UI_MSG_PARTY_QUEUED}));
    EXPECT_EQ(m_rec->Of(UI_MSG_PARTY_QUEUED)[0].words[0], 1u);
    m_rec->Clear();
    ASSERT_EQ(1u, Recv(Wire(0x1d9).U8(3).U8(1).Str(u"Queued")));  // another state: stored only
    EXPECT_TRUE(m_rec->all.empty());
    EXPECT_EQ(PartyCliGetQueueMark(), 1u);
    EXPECT_EQ(PartyCliGetFlags() & PARTY_FLAG_QUEUE_NOTICE, PARTY_FLAG_QUEUE_NOTICE);
    // The mission request is a second holder of the lock. Since the queue already holds it, the
    // lock state does not change and nothing is said about it.
    ASSERT_EQ(1u, Recv(Wire(0x1b9)));  // a second lock: no broadcast of the lock
    EXPECT_EQ(Order(), (std::vector<u32>{UI_MSG_PARTY_MISSION_REQUEST}));
    EXPECT_EQ(PartyCliIsMissionRequestActive(), 1u);
    // The queue ends, yet the request still holds the lock. Members become free to change when the
    // last holder lets go, which is 0x1ba below.
    ASSERT_EQ(1u, Recv(Wire(0x1d9).U8(0).U8(0).Str(u"")));
    EXPECT_EQ(PartyCliIsMembershipLocked(), 1u);
    m_rec->Clear();
    ASSERT_EQ(1u, Recv(Battle(0x1b5, 1, 1)));
    ASSERT_EQ(1u, Recv(Wire(0x1ba)));
    EXPECT_EQ(PartyCliIsMembershipLocked(), 0u);
    EXPECT_EQ(PartyCliGetBattle(1), nullptr);
    // The end of the request empties the battle table first, then reports the request and finally
    // the lock, released by its last holder.
    EXPECT_EQ(Order(), (std::vector<u32>{UI_MSG_PARTY_BATTLES_CHANGED, UI_MSG_PARTY_MISSION_REQUEST,
                                         UI_MSG_PARTY_MEMBERSHIP_LOCK}));
    EXPECT_EQ(m_rec->Of(UI_MSG_PARTY_MEMBERSHIP_LOCK)[0].words[0], 0u);

    // A queue with a text shows its notice.
    m_rec->Clear();
    ASSERT_EQ(1u, Recv(Wire(0x1d9).U8(1).U8(1).Str(u"Wait")));
    // The earlier text "Queued" is not here: it came with a change between two non-zero states,
    // which stored it without showing it. The notice is broadcast on entering the queue from state
    // 0.
    EXPECT_EQ(m_notices, (std::vector<std::u16string>{u"Wait"}));
}

// ---- Gates and senders ------------------------------------------------------------------------------------
TEST_F(PartyTest, EnterGatesAnswerLocallyWithTheirCodes) {
    OwnParty(0);
    EXPECT_EQ(PartyCliEnterMission(3), 0u);  // not the leader
    ASSERT_EQ(m_rec->Count(UI_MSG_PARTY_ENTER_RESULT), 1u);
    // The second word is 8, as it is for the text answer in
    // RedirectNeedsTheOfferAndNoPendingRequest. 8 is also the value that 0x1e5 refuses as an index
    // from the server.
    EXPECT_EQ(m_rec->Of(UI_MSG_PARTY_ENTER_RESULT)[0].words, (std::vector<u32>{PARTY_RESULT_NOT_LEADER, 8}));
    EXPECT_EQ(m_texts[0], "#2610");
    // A refused enter is broadcast but writes no chat line, unlike the mission request refusals.
    EXPECT_TRUE(m_chat.empty());
    EXPECT_TRUE(Sent().empty());

    ASSERT_EQ(1u, Recv(Wire(0x1ca).U8(1)));
    // For map 880 just the last argument goes out, in 0xa5. For map 20 below all three are sent,
    // in 0xa6.
    EXPECT_EQ(PartyCliEnterMap(880, 4, 6), 1u);
    auto sent = Sent();
    ASSERT_EQ(Ids(sent), (std::vector<u32>{0xa5}));
    EXPECT_EQ(sent[0].values[0], 6u);
    EXPECT_EQ(PartyCliGetFlags() & PARTY_FLAG_ENTER_PENDING, PARTY_FLAG_ENTER_PENDING);
    m_rec->Clear();
    EXPECT_EQ(PartyCliEnterMap(20, 70000, 2), 0u);  // pending: busy
    EXPECT_EQ(m_rec->Of(UI_MSG_PARTY_ENTER_RESULT)[0].words, (std::vector<u32>{PARTY_RESULT_BUSY, 8}));
    // The refused call dropped the pending state of the first one, so the same call passes on the
    // next line without any answer from the server.
    EXPECT_EQ(PartyCliGetFlags() & PARTY_FLAG_ENTER_PENDING, 0u);  // a refusal clears it
    EXPECT_EQ(PartyCliEnterMap(20, 70000, 2), 1u);
    sent = Sent();
    ASSERT_EQ(Ids(sent), (std::vector<u32>{0xa6}));
    EXPECT_EQ(sent[0].values, (std::vector<u32>{20, 70000, 2}));
    // The server's answer also ends the pending state, here by way of an indexed result.
    ASSERT_EQ(1u, Recv(Wire(0x1e5).U8(0)));
    EXPECT_EQ(PartyCliGetFlags() & PARTY_FLAG_ENTER_PENDING, 0u);

    // Battles need an active mission request and an existing battle other than 0.
    m_rec->Clear();
    ASSERT_EQ(1u, Recv(Battle(0x1b5, 3, 1)));
    EXPECT_EQ(PartyCliEnterBattle(3, u"go"), 0u);
    // Beginning a request leaves the battle table as it is, so battle 3, sent before it, can still
    // be entered. The end of a request does empty the table.
    ASSERT_EQ(1u, Recv(Wire(0x1b9)));
    EXPECT_EQ(PartyCliEnterBattle(0, u"go"), 0u);
    EXPECT_EQ(PartyCliEnterBattle(3, u"go"), 1u);
    // The two refusals; the call that passed broadcasts no result of its own.
    EXPECT_EQ(m_rec->Count(UI_MSG_PARTY_ENTER_RESULT), 2u);
    sent = Sent();
    ASSERT_EQ(Ids(sent), (std::vector<u32>{0xa4}));
    EXPECT_EQ(sent[0].values[0], 3u);
    EXPECT_EQ(sent[0].text, u"go");
}

TEST_F(PartyTest, MissionRequestGateAndItsChatLine) {
    OwnParty(0);
    // The player is not the leader either, but the answer names the state. Cancelling below
    // answers with the missing leadership instead, and it does not need an active request: it
    // passes as soon as the player leads.
    EXPECT_EQ(PartyCliMissionRequestStart(), 0u);  // not active: wrong state
    EXPECT_EQ(PartyCliMissionRequestCancel(), 0u);  // not the leader
    EXPECT_EQ(m_rec->Of(UI_MSG_PARTY_ERROR)[0].words[0], PARTY_RESULT_WRONG_STATE);
    EXPECT_EQ(m_rec->Of(UI_MSG_PARTY_ERROR)[1].words[0], PARTY_RESULT_NOT_LEADER);
    // Each refusal is reported twice, as an error broadcast and as a chat line with the text of
    // its code.
    EXPECT_EQ(m_chat, (std::vector<std::string>{"#2599", "#2610"}));
    ASSERT_EQ(1u, Recv(Wire(0x1ca).U8(1)));
    EXPECT_EQ(PartyCliMissionRequestCancel(), 1u);
    EXPECT_EQ(PartyCliMissionRequestCancel(), 0u);  // pending: busy, nothing sent
    EXPECT_EQ(m_rec->Of(UI_MSG_PARTY_ERROR)[2].words[0], PARTY_RESULT_BUSY);
    EXPECT_EQ(Ids(Sent()), (std::vector<u32>{0x99}));
    // A result from the server ends the pending state and writes its text to the chat; code 81
    // gives the same #33746 that PartyCliResultText returns for it.
    ASSERT_EQ(1u, Recv(Wire(0x1b8).U8(81)));
    EXPECT_EQ(PartyCliGetFlags() & PARTY_FLAG_MISSION_REQUEST_PENDING, 0u);
    EXPECT_EQ(m_chat.back(), "#33746");
}

TEST_F(PartyTest, SendersWriteTheirLayouts) {
    OwnParty();
    // Four little-endian 32-bit words, 1 to 4. They come back as the first four values of 0xb0.
    const u8 location[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
    EXPECT_EQ(PartyCliInviteByName(u"A name of more than nineteen"), 1u);
    EXPECT_EQ(PartyCliSetMode(1), 1u);
    EXPECT_EQ(PartyCliInvitePlayer(70), 1u);
    EXPECT_EQ(PartyCliKickHenchman(71), 1u);
    EXPECT_EQ(PartyCliSetReady(1), 1u);
    EXPECT_EQ(PartyCliLeave(), 1u);
    EXPECT_EQ(PartyCliLeaveQueue(), 1u);
    EXPECT_EQ(PartyCliLeaveQueue(), 0u);  // pending: refused with code 43
    EXPECT_EQ(PartyCliTravelToLocation(location, 9), 1u);
    EXPECT_EQ(PartyCliTravelToMap(300, 1, 2, 3, 4), 1u);
    EXPECT_EQ(PartyCliTravel(5), 1u);
    const auto sent = Sent();
    // Ten messages for eleven calls: the refused second PartyCliLeaveQueue sent nothing.
    ASSERT_EQ(Ids(sent), (std::vector<u32>{0xa1, 0x9b, 0xa0, 0xa8, 0xaf, 0xa2, 0xa3, 0xb0, 0xb1, 0xb2}));
    EXPECT_EQ(sent[0].text, u"A name of more than");
    EXPECT_EQ(sent[7].values, (std::vector<u32>{1, 2, 3, 4, 9}));
    EXPECT_EQ(sent[8].values, (std::vector<u32>{300, 1, 2, 3, 4}));
    // No answer has arrived from the server, so SetMode has set the flag on its own while sending.
    EXPECT_EQ(PartyCliGetModeFlag(), 1u);
    EXPECT_EQ(m_rec->Of(UI_MSG_PARTY_ERROR).back().words[0], PARTY_RESULT_WRONG_STATE);

    // A non-leader's leader-only requests send nothing.
    ASSERT_EQ(1u, Recv(Wire(0x1ca).U8(0)));
    EXPECT_EQ(PartyCliInvitePlayer(70), 0u);
    EXPECT_EQ(PartyCliKickPlayer(12), 0u);
    EXPECT_EQ(PartyCliSearchSet(1, u"d", 0), 0u);
    EXPECT_TRUE(Sent().empty());

    // A party of one leaves nothing; without the connection nothing is sent and 0 is answered.
    ASSERT_EQ(1u, Recv(Wire(0x1d0).U16(5).U16(12)));
    EXPECT_EQ(PartyCliLeave(), 0u);
    missiontest::Rec().conn = nullptr;
    EXPECT_EQ(PartyCliSetReady(1), 0u);
    missiontest::Rec().conn = m_conn;
    EXPECT_TRUE(Sent().empty());
}

TEST_F(PartyTest, RedirectNeedsTheOfferAndNoPendingRequest) {
    OwnParty();
    // Without the offer from 0x1d8 the call is refused. Neither this refusal nor the one for the
    // pending request is broadcast: the first enter result recorded is the server's.
    EXPECT_EQ(PartyCliRedirect(), 0u);
    ASSERT_EQ(1u, Recv(Wire(0x1d8)));
    EXPECT_EQ(PartyCliRedirect(), 1u);
    EXPECT_EQ(PartyCliRedirect(), 0u);  // enter pending
    EXPECT_EQ(Ids(Sent()), (std::vector<u32>{0xa7}));
    // A plain text from the server ends the pending state and is passed on with code
    // PARTY_RESULT_OK. It is not a coded text, so the callback stores it as it is.
    ASSERT_EQ(1u, Recv(Wire(0x1e4).Str(u"Server says")));
    EXPECT_EQ(PartyCliGetFlags() & PARTY_FLAG_ENTER_PENDING, 0u);
    EXPECT_EQ(m_rec->Of(UI_MSG_PARTY_ENTER_RESULT)[0].words, (std::vector<u32>{PARTY_RESULT_OK, 8}));
    EXPECT_EQ(m_texts, (std::vector<std::string>{"Server says"}));
}

// ---- Called targets and search ------------------------------------------------------------------------------
TEST_F(PartyTest, CalledTargetsKeepTheNewestCaller) {
    OwnParty();
    PartyCliSetCalledTarget(11, 500);
    PartyCliSetCalledTarget(12, 501);
    PartyCliSetCalledTarget(11, 500);  // the same again: newest again, broadcast again
    // Caller 0 is the newest. Calling the same target again moved player 11 back in front of 12
    // without adding a second entry.
    EXPECT_EQ(PartyCliGetCaller(0)->playerId, 11u);
    EXPECT_EQ(PartyCliGetCaller(1)->playerId, 12u);
    EXPECT_EQ(PartyCliGetCaller(2), nullptr);
    PartyCliSetCalledTarget(11, 0);  // the newest clears: the next newest is reported
    PartyCliSetCalledTarget(99, 7);  // not a member: nothing
    const auto calls = m_rec->Of(UI_MSG_PARTY_CALLED_TARGET);
    ASSERT_EQ(calls.size(), 4u);
    // The third word is 0 for an ordinary call. When a caller clears its target, the first two
    // words describe the caller now in front and the third names the one who cleared.
    EXPECT_EQ(calls[2].words, (std::vector<u32>{11, 500, 0}));
    EXPECT_EQ(calls[3].words, (std::vector<u32>{12, 501, 11}));
    EXPECT_EQ(PartyCliGetCaller(0)->playerId, 12u);
    // A removed player leaves the caller order; the others keep their entries.
    ASSERT_EQ(1u, Recv(Wire(0x1cb).U16(5).U16(13).U8(1)));
    PartyCliSetCalledTarget(13, 502);
    ASSERT_EQ(1u, Recv(Wire(0x1d0).U16(5).U16(12)));
    // Player 11 cleared its target earlier and 12 has left, so 13 is the only caller remaining.
    EXPECT_EQ(PartyCliGetCaller(0)->playerId, 13u);
    EXPECT_EQ(PartyCliGetCaller(1), nullptr);
    // The character client's message 0x34 reaches the same operation through its party table.
    ChCliParty().setMemberAgent(11, 503);
    // The new call puts player 11 back in the order, ahead of 13.
    EXPECT_EQ(PartyCliGetCaller(0)->playerId, 11u);
    EXPECT_EQ(PartyCliGetCaller(0)->calledTarget, 503u);
    // Both ways lead to the same entry, not to two equal copies.
    EXPECT_EQ(ChCliParty().getPlayerEntry(0, 11), PartyCliFindMemberByPlayer(0, 11));
}

// The defaults matter to SearchEntriesAndRequests: it sends category 1 and value 2 again to show
// that stored values cause no broadcast. The sort key follows the id, so entry 4 has 1004.
Wire SearchEntry(u32 id, u32 category = 1, u32 valueB = 2) {
    return Wire(0x1de).U16(id).U16(3).U8(1).U8(4).U8(5).U8(category).U8(valueB).Str(u"Looking").Str(u"Lead")
        .U8(1).U8(2).U8(20).U32(1000 + id);
}

TEST_F(PartyTest, SearchEntriesAndRequests) {
    OwnParty();
    ASSERT_EQ(1u, Recv(SearchEntry(4)));
    // Kept to show that a repeated 0x1de updates the entry in place: the same address must come
    // back, now holding the new data.
    const PartyCliSearchEntry* four = PartyCliGetSearchEntry(4);
    ASSERT_NE(four, nullptr);
    ASSERT_EQ(1u, Recv(SearchEntry(4)));  // again: the same entry, changed with mask 0
    EXPECT_EQ(PartyCliGetSearchEntry(4), four);
    EXPECT_EQ(std::u16string(four->leaderName), u"Lead");
    EXPECT_EQ(four->sortKey, 1004u);
    ASSERT_EQ(1u, Recv(SearchEntry(6)));
    ASSERT_EQ(1u, Recv(SearchEntry(8)));
    // Makes 6 the own search entry. The requests below are sorted by it: from 6 is an outgoing
    // request, to 6 an incoming one, and others are ignored.
    ASSERT_EQ(1u, Recv(Wire(0x1df).U16(6)));
    ASSERT_EQ(1u, Recv(Wire(0x1e2).U16(4).U8(1).U8(2)));  // the stored values: nothing
    ASSERT_EQ(1u, Recv(Wire(0x1e2).U16(4).U8(9).U8(2)));
    ASSERT_EQ(1u, Recv(Wire(0x1dc).U16(4).U16(8)));  // between two other entries: nothing
    ASSERT_EQ(1u, Recv(Wire(0x1dc).U16(6).U16(4)));
    ASSERT_EQ(1u, Recv(Wire(0x1dc).U16(8).U16(6)));
    EXPECT_EQ(PartyCliSearchHasRequestTo(4), 1u);
    EXPECT_EQ(PartyCliSearchHasRequestFrom(8), 1u);
    EXPECT_EQ(PartyCliSearchHasRequestFrom(4), 0u);
    const auto changed = m_rec->Of(UI_MSG_PARTY_SEARCH_CHANGED);
    // The repeated entry and the new category. The 0x1e2 with unchanged values adds none.
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[0].words[2], 0u);  // the whole entry
    EXPECT_EQ(changed[1].words[2], 4u);  // the category
    // The outgoing broadcast gives the other entry, 4, in both words and leaves out the own id 6;
    // the incoming one gives the sender 8 and the own id 6.
    EXPECT_EQ(m_rec->Of(UI_MSG_PARTY_SEARCH_REQUEST_TO)[0].words, (std::vector<u32>{4, 4}));
    EXPECT_EQ(m_rec->Of(UI_MSG_PARTY_SEARCH_REQUEST_FROM)[0].words, (std::vector<u32>{8, 6}));

    m_rec->Clear();
    ASSERT_EQ(1u, Recv(Wire(0x1e0).U16(4)));
    // The open request to the entry is ended before the entry itself is reported as removed, so no
    // request is left pointing at an empty slot.
    EXPECT_EQ(Order(), (std::vector<u32>{UI_MSG_PARTY_SEARCH_REQUEST_ENDED, UI_MSG_PARTY_SEARCH_REMOVED}));
    EXPECT_EQ(PartyCliSearchHasRequestTo(4), 0u);
    EXPECT_EQ(PartyCliGetSearchEntry(4), nullptr);
    // The cursor starts at 0 and passes over empty slots such as the one entry 4 left.
    u32 cursor = 0;
    std::vector<u32> listed;
    while (const PartyCliSearchEntry* e = PartyCliSearchNext(&cursor))
        listed.push_back(e->searchId);
    EXPECT_EQ(listed, (std::vector<u32>{6, 8}));

    EXPECT_EQ(PartyCliSearchRequest(4), 0u);  // no entry: not sent
    EXPECT_EQ(PartyCliSearchRequest(8), 1u);
    EXPECT_EQ(PartyCliSearchSet(3, u"Description longer than thirty-one chars", 8), 1u);
    EXPECT_EQ(PartyCliSearchSetCategory(2), 1u);
    const auto sent = Sent();
    ASSERT_EQ(Ids(sent), (std::vector<u32>{0xac, 0xaa, 0xae}));
    // The 1-byte field and the 2-byte field from either side of the text.
    EXPECT_EQ(sent[1].values, (std::vector<u32>{3, 8}));
    EXPECT_EQ(sent[1].text.size(), 31u);
}

TEST_F(PartyTest, ACutNeverSplitsASurrogatePair) {
    OwnParty();
    const std::u16string pair = u"\xD83D\xDE00";  // U+1F600, its high half where each field ends
    // The name has 18 + 2 = 20 units and the field takes 19. A plain cut would keep the high half
    // alone, so the whole pair goes and 18 units remain. In the description, 30 + 2 units meet a
    // limit of 31 and 30 remain.
    EXPECT_EQ(PartyCliInviteByName((std::u16string(18, u'n') + pair).c_str()), 1u);
    EXPECT_EQ(PartyCliSearchSet(3, (std::u16string(30, u'd') + pair).c_str(), 0), 1u);
    const auto sent = Sent();
    ASSERT_EQ(Ids(sent), (std::vector<u32>{0xa1, 0xaa}));
    EXPECT_EQ(sent[0].text, std::u16string(18, u'n'));
    EXPECT_EQ(sent[1].text, std::u16string(30, u'd'));
}

TEST_F(PartyTest, CandidateListsShrinkAndAreServedFromMemory) {
    // With no lists in memory the client has to ask the server.
    EXPECT_EQ(PartyCliShowCandidates(), 1u);
    EXPECT_EQ(Ids(Sent()), (std::vector<u32>{0x9a}));
    Bytes ids;
    for (u32 id : {10u, 20u, 30u})
        msgtest::PutLe(ids, id, 2);
    // Empty lists are valid and must not upset the longer message that follows.
    ASSERT_EQ(1u, Recv(Wire(0x1d7).Counted({}).Raw({}).U8(0)));
    Wire three(0x1d7);
    // Three 2-byte map ids, then a count of 2 groups with three 32-bit words each, hence six
    // triple values.
    three.U16(3).Raw(ids).U8(2).U32(1).U32(2).U32(3).U32(4).U32(5).U32(6);
    ASSERT_EQ(1u, Recv(three));
    ASSERT_NE(m_candidates, nullptr);
    EXPECT_EQ(m_candidates->mapIds, (std::vector<u32>{10, 20, 30}));
    EXPECT_EQ(m_candidates->triples, (std::vector<u32>{1, 2, 3, 4, 5, 6}));
    // Shorter than the message before it. Both lists have to shrink to the new lengths, or 20, 30
    // and the second triple would be left behind.
    Wire one(0x1d7);
    one.U16(1).Raw({40, 0}).U8(1).U32(7).U32(8).U32(9);
    ASSERT_EQ(1u, Recv(one));
    m_rec->Clear();
    // Now the lists are known, so the client broadcasts them at once and sends nothing.
    EXPECT_EQ(PartyCliShowCandidates(), 1u);
    EXPECT_TRUE(Sent().empty());
    ASSERT_EQ(m_rec->Count(UI_MSG_PARTY_CANDIDATES), 1u);
    const PartyCliCandidates* c = m_candidates;
    EXPECT_EQ(c->mapIds, (std::vector<u32>{40}));
    EXPECT_EQ(c->triples, (std::vector<u32>{7, 8, 9}));
    // The reset forgets the lists, so the next call asks the server again.
    PartyCliReset();
    EXPECT_EQ(PartyCliShowCandidates(), 1u);
    EXPECT_EQ(Ids(Sent()), (std::vector<u32>{0x9a}));
}

// ---- Result texts and broken messages --------------------------------------------------------------------------
TEST_F(PartyTest, ResultTextsCarryTheMapNumbers) {
    // Index 20 lies within the table of 30 and has numbers; map 880 lies beyond it, and its texts
    // show zeros instead.
    std::vector<MissionClientData> maps(30);
    maps[20].minLevel = 3;
    maps[20].maxLevel = 9;
    maps[20].maxPartySize = 8;
    maps[20].minPlayers = 2;
    ConstMissionSetTableForTest(maps.data(), (u32)maps.size());
    // Codes 47 and 48 insert the map's minimum and maximum level, 3 and 9. Code 69 inserts the
    // difference between the largest party and the fewest players, 8 - 2 = 6. Codes without a text
    // of their own, such as 89, give #2599.
    const struct {
        u32         mapId, code;
        const char* text;
    } cases[] = {
        {20, 47, "#2601(1:3,2:9)"}, {20, 48, "#2602(1:3,2:9)"}, {20, 69, "#57809(1:6)"}, {880, 47, "#2601(1:0,2:0)"},
        {880, 69, "#57809(1:0)"},   {880, 71, "#82876(10:#82779)"}, {880, 2, "#2599"}, {880, 34, "#2599"},
        {880, 89, "#2599"},         {880, 81, "#33746"},
    };
    for (const auto& c : cases) {
        // The text is made for the current map, which is why the map is set before each code is
        // asked for.
        MissionCliSetMapForTest(MISSION_MAP_OUTPOST, c.mapId);
        EXPECT_EQ(codedtext::Show(PartyCliResultText(c.code)), c.text) << c.code;
    }
    // The table belongs to the local vector, so it is taken back before the vector goes away. The
    // loop uses EXPECT, which does not return early, so this line is reached even when a case
    // fails.
    ConstMissionSetTableForTest(nullptr, 0);
}

TEST_F(PartyTest, BrokenMessagesFailTheConnectionWithOneErrorLine) {
    struct Case {
        const char*       what;
        // Messages that prepare the state and must be accepted. For example, search entry 5 makes
        // the table reach past slot 4, so that the removal of 4 meets an empty slot and not the
        // end of the table.
        std::vector<Wire> before;
        Wire              message;
        bool              acts;  // the message still acts (a result code beyond the table)
    } cases[] = {
        {"own party unknown", {}, Wire(0x1b2).U16(9).U8(1), false},
        {"player of unknown party", {}, Wire(0x1cb).U16(9).U16(1).U8(0), false},
        {"flag of a non-member", {}, Wire(0x1cd).U16(5).U16(77), false},
        {"flag of unknown party", {}, Wire(0x1ce).U16(9).U16(11), false},
        {"removal of a non-member", {}, Wire(0x1d0).U16(5).U16(77), false},
        {"hero removal unknown party", {}, Wire(0x1c3).U16(9).U16(1).U16(2), false},
        {"invitation of unknown party", {}, Wire(0x1c5).U16(9), false},
        {"invitation twice", {Wire(0x1c5).U16(5)}, Wire(0x1c4).U16(5), false},
        {"removal of an unlisted invitation", {}, Wire(0x1c7).U16(5), false},
        {"removal from the other list", {Wire(0x1c5).U16(5)}, Wire(0x1c6).U16(5), false},
        {"begin while building", {Wire(0x1d2).U16(6)}, Wire(0x1d2).U16(7), false},
        {"end without begin", {}, Wire(0x1d3).U16(6), false},
        {"end of another id", {Wire(0x1d2).U16(6)}, Wire(0x1d3).U16(7), false},
        {"battle beyond the table", {}, Wire(0x1b7).U8(3), false},
        {"search value beyond the table", {}, Wire(0x1e1).U16(3).U8(0).U8(0), false},
        {"search category beyond the table", {}, Wire(0x1e2).U16(3).U8(0).U8(0), false},
        {"search removal of an empty slot", {SearchEntry(5)}, Wire(0x1e0).U16(4), false},
        {"enter index 8", {}, Wire(0x1e5).U8(8), false},
        {"notice index 8", {}, Wire(0x1e6).U8(8), false},
        {"mission result 89", {}, Wire(0x1b8).U8(89), true},
        {"error 200", {}, Wire(0x1bc).U8(200), true},
        {"leave queue result 89", {}, Wire(0x1d6).U8(89), true},
        {"enter result 89", {}, Wire(0x1e3).U8(89), true},
    };
    for (const Case& c : cases) {
        // Each case needs a clean start: a broken message has failed the old connection, and a
        // case such as "begin while building" leaves a build open that would make the next 0x1d2
        // fail.
        PartyCliReset();
        NewConnection();
        ASSERT_EQ(1u, Recv(Wire(0x1d2).U16(5)));
        ASSERT_EQ(1u, Recv(Wire(0x1cb).U16(5).U16(11).U8(1)));
        // Party 5 exists with player 11, but it is not made the own party.
        ASSERT_EQ(1u, Recv(Wire(0x1d3).U16(5)));
        for (const Wire& w : c.before)
            ASSERT_EQ(1u, Recv(w)) << c.what;
        // Takes the error lines collected so far, so that the count below covers the broken
        // message alone.
        TakeErrors("");
        m_rec->Clear();
        m_texts.clear();
        m_chat.clear();
        EXPECT_EQ(0u, Recv(c.message)) << c.what;
        // Exactly one line: a fault must not be reported again by an outer step while the
        // connection fails.
        EXPECT_EQ(TakeErrors("Party:").size(), 1u) << c.what;
        // A result code beyond the table fails the connection and is still delivered, so whoever
        // waits for the result gets an answer. The structural faults must be found before anything
        // is broadcast.
        if (c.acts) {  // with the fallback text
            EXPECT_FALSE(m_rec->all.empty()) << c.what;
            for (const std::string& text : m_texts)
                EXPECT_EQ(text, "#2599") << c.what;
            for (const std::string& line : m_chat)
                EXPECT_EQ(line, "#2599") << c.what;
        } else {
            EXPECT_TRUE(m_rec->all.empty()) << c.what;
        }
    }
}

TEST_F(PartyTest, ResetForgetsEveryPartyButTheSearchRequests) {
    OwnParty();
    ASSERT_EQ(1u, Recv(SearchEntry(6)));
    ASSERT_EQ(1u, Recv(SearchEntry(7)));
    // Own entry 6 with a request to 7: these two facts outlive the reset, although the entries
    // themselves do not.
    ASSERT_EQ(1u, Recv(Wire(0x1df).U16(6)));
    ASSERT_EQ(1u, Recv(Wire(0x1dc).U16(6).U16(7)));
    ASSERT_EQ(1u, Recv(Wire(0x1d9).U8(2).U8(0).Str(u"")));
    ASSERT_EQ(1u, Recv(Battle(0x1b5, 1, 1)));
    PartyCliReset();
    EXPECT_EQ(PartyCliGetPartyId(), 0u);
    EXPECT_EQ(PartyCliGetPlayerCount(5), 0u);
    EXPECT_EQ(PartyCliIsMembershipLocked(), 0u);
    EXPECT_EQ(PartyCliIsQueued(), 0u);
    EXPECT_EQ(PartyCliGetBattleCount(), 0u);
    EXPECT_EQ(PartyCliGetSearchEntry(6), nullptr);
    // The own search id still names entry 6, which no longer exists. After a reset, a known id
    // does not mean that GetSearchEntry finds something.
    EXPECT_EQ(PartyCliGetSearchId(), 6u);
    EXPECT_EQ(PartyCliSearchHasRequestTo(7), 1u);
    // The next map's parties arrive afresh.
    OwnParty();
    EXPECT_EQ(PartyCliGetPlayerCount(0), 2u);
}

}  // namespace
