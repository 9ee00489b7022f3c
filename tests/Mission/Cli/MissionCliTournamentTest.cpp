// Automated tournaments: batches, registrations, standings, stage requests and the notice, from
// the server's messages written from their wire layouts.
#include "Support/CodedText.h"
#include "Support/MissionTestKit.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstTest.h"

#include <gtest/gtest.h>

namespace {

using missiontest::MissionTest;
using missiontest::Wire;

constexpr u32 MAP_TYPE4 = 10;   // notices of tournaments of type 1 (and other types)
constexpr u32 MAP_TYPE15 = 11;  // notices of type 0
constexpr u32 TOURNAMENT_MAP_PLAIN = 12;

// The defaults make a tournament that starts 600 seconds after the server's time (1600 - 1000), so
// a test names just the fields it is about. The id has no default and is given by each caller.
struct Tourn {
    u32 id, type = 2, name = 5000, serverTime = 1000, start = 1600, f10 = 3, formatKind = 1, f12 = 4, period = 1;
};

// The same layout serves 0x171, which adds a tournament, and 0x174, which replaces one. The fields
// no test varies hold different numbers (14 to 22), so a reader that skips or swaps one gives a
// wrong value, as the checks of f20 and f21 would show.
Wire TournamentMsg(u32 msgId, const Tourn& t) {
    Wire w(msgId);
    w.U32(t.id).U8(t.type).U32(t.name).U32(0).U32(t.serverTime).U32(0).U32(t.start).U32(0);
    w.U8(0).U8(t.f10).U8(t.formatKind).U8(t.f12).U8(0);
    w.U16(14).U16(15).U16(16).U16(17).U16(18).U32(19).U8(20).U8(21).U32(22).U8(t.period);
    return w;
}

// 0x175 adds a registration and 0x177 changes one, both in this layout. The value is what 0x176
// later names to remove it, and the status decides whether a notice may come of it.
Wire Registration(u32 msgId, u32 id, u32 value, u32 status, const std::u16string& name = u"Team") {
    return Wire(msgId).U32(id).U16(value).U8(status).Str(name);
}

// A standing carries no tournament and no stage: it stays pending until a 0x179 names both. The
// constants equal the field numbers, so g9 must read 9 and g20 must read 20; name and tag stand in
// for the second and third fields.
Wire Standing(u32 g1, const std::u16string& name, const std::u16string& tag, u32 g4) {
    Wire w(0x178);
    w.U16(g1).Str(name).Str(tag).U16(g4).U8(5).U8(6).U8(7).U8(8).U16(9).U16(10).U8(11).U8(12).U8(13).U8(14);
    w.U16(15).U16(16).U32(17).U32(18).U32(19).U8(20);
    return w;
}

class TournamentTest : public MissionTest {
protected:
    // The map table must be in place before the current map is set, because notices depend on the
    // type of the map the player is in. Each test therefore starts in a map of type 4, where
    // tournaments of type 1 do show.
    void SetUp() override {
        MissionTest::SetUp();
        m_maps.resize(20);
        m_maps[MAP_TYPE4].mapType = 4;
        m_maps[MAP_TYPE15].mapType = 15;
        m_maps[TOURNAMENT_MAP_PLAIN].mapType = 5;
        ConstMissionSetTableForTest(m_maps.data(), (u32)m_maps.size());
        MissionCliSetMapForTest(MISSION_MAP_OUTPOST, MAP_TYPE4);
        // Each pair gives a message and how many words of its data to keep. The standings message
        // keeps two, the tournament and the stage; the others are counted, or read in the callback
        // below.
        m_rec = std::make_unique<uimsg::UiMsgRecorder>(std::initializer_list<std::pair<u32, u32>>{
            {UI_MSG_PARTY_BATTLES_CHANGED, 0},
            {UI_MSG_TOURNAMENTS_CHANGED, 0},
            {UI_MSG_TOURNAMENT_STANDINGS, 2},
            {UI_MSG_TOURNAMENT_NOTICE, 0},
            {UI_MSG_MISSION_SERVER_TEXT, 0}});
        // The notice is turned into a string while the broadcast runs, so no test holds on to the
        // client's text pointer. A null text becomes an empty string, which is how the tests
        // recognise the notice that clears an earlier one.
        m_rec->onBroadcast = [this](u32 msgId, void* p1) {
            if (msgId != UI_MSG_TOURNAMENT_NOTICE)
                return;
            const MissionCliTournamentNotice* n = (const MissionCliTournamentNotice*)p1;
            m_notices.push_back({n->text ? codedtext::Show(n->text) : "", n->icon, n->tournamentId, n->remainingSeconds});
        };
    }
    // This undoes SetUp in reverse: the recorder, whose callback holds this fixture, goes first,
    // and the table lets go of m_maps before the fixture and its vector are destroyed.
    void TearDown() override {
        m_rec.reset();
        ConstMissionSetTableForTest(nullptr, 0);
        MissionTest::TearDown();
    }

    // The order of the fields matters: the callback fills this by position, with the icon ahead of
    // the tournament id.
    struct Notice {
        std::string text;
        u32         icon, id, remaining;
    };
    std::vector<MissionClientData>        m_maps;
    std::unique_ptr<uimsg::UiMsgRecorder> m_rec;
    std::vector<Notice>                   m_notices;
};

TEST_F(TournamentTest, BatchReplacesTheCurrentSetAtItsEnd) {
    // Outside a batch an added tournament is visible at once and broadcast by itself.
    ASSERT_EQ(1u, Recv(TournamentMsg(0x171, {.id = 5})));
    EXPECT_EQ(m_rec->Count(UI_MSG_TOURNAMENTS_CHANGED), 1u);
    ASSERT_NE(MissionCliGetTournament(5), nullptr);
    EXPECT_EQ(MissionCliGetTournament(5)->f20, 20u);
    EXPECT_EQ(MissionCliGetTournament(5)->f21, 21u);
    EXPECT_EQ(MissionCliGetTournament(5)->period, 1u);
    m_rec->Clear();

    ASSERT_EQ(1u, Recv(Wire(0x16f)));
    ASSERT_EQ(1u, Recv(TournamentMsg(0x171, {.id = 7})));
    ASSERT_EQ(1u, Recv(TournamentMsg(0x171, {.id = 9})));
    // Tournament 9 exists just in the set being built. The replacement is accepted, so during a
    // batch 0x174 looks there and not in the current set, where an absent id would fail the
    // connection.
    ASSERT_EQ(1u, Recv(TournamentMsg(0x174, {.id = 9, .name = 6000})));
    // During the batch the windows still see the old list, and hear nothing.
    EXPECT_NE(MissionCliGetTournament(5), nullptr);
    EXPECT_EQ(MissionCliGetTournament(7), nullptr);
    EXPECT_EQ(MissionCliGetTournamentCount(), 1u);
    EXPECT_EQ(m_rec->Count(UI_MSG_TOURNAMENTS_CHANGED), 0u);

    // The end swaps the sets: 5 is gone because the batch did not repeat it, and two additions and
    // a replacement are told to the windows as one change.
    ASSERT_EQ(1u, Recv(Wire(0x170)));
    EXPECT_EQ(MissionCliGetTournament(5), nullptr);
    ASSERT_NE(MissionCliGetTournament(9), nullptr);
    EXPECT_EQ(MissionCliGetTournament(9)->nameTextId, 6000u);
    EXPECT_EQ(MissionCliGetTournamentCount(), 2u);
    EXPECT_EQ(m_rec->Count(UI_MSG_TOURNAMENTS_CHANGED), 1u);
    EXPECT_EQ(m_rec->Count(UI_MSG_PARTY_BATTLES_CHANGED), 1u);
    // The cursor starts at 0 and is moved on by each call until null ends the walk.
    u32 cursor = 0;
    std::vector<u32> ids;
    while (const MissionCliTournament* t = MissionCliNextTournament(&cursor))
        ids.push_back(t->id);
    EXPECT_EQ(ids, (std::vector<u32>{7, 9}));

    // A second batch starts from an empty building set.
    ASSERT_EQ(1u, Recv(Wire(0x16f)));
    ASSERT_EQ(1u, Recv(TournamentMsg(0x171, {.id = 2})));
    ASSERT_EQ(1u, Recv(Wire(0x170)));
    EXPECT_EQ(MissionCliGetTournamentCount(), 1u);
    EXPECT_EQ(MissionCliGetTournament(7), nullptr);
}

TEST_F(TournamentTest, StandingsCommitToAStageInOrder) {
    ASSERT_EQ(1u, Recv(TournamentMsg(0x171, {.id = 4})));
    // This entry tests the cuts and the sign: the name keeps 31 units, the five-unit tag keeps 4,
    // and 0xffff in the fourth field reads back as -1.
    ASSERT_EQ(1u, Recv(Standing(1, u"A very long team name of forty characters!", u"TAGS5", 0xffff)));
    ASSERT_EQ(1u, Recv(Standing(2, u"B", u"T", 7)));
    // The commit moves both pending standings to stage 3 of tournament 4. Positions are given by
    // order of arrival and count from 1, while the entry index counts from 0.
    ASSERT_EQ(1u, Recv(Wire(0x179).U32(4).U16(3).U8(9)));
    ASSERT_EQ(m_rec->Count(UI_MSG_TOURNAMENT_STANDINGS), 1u);
    EXPECT_EQ(m_rec->Of(UI_MSG_TOURNAMENT_STANDINGS)[0].words, (std::vector<u32>{4, 3}));
    EXPECT_EQ(MissionCliGetStandingCount(4, 3), 2u);
    EXPECT_EQ(MissionCliGetStandingCount(4, 2), 0u);
    const MissionCliStanding* first = MissionCliGetStandingEntry(4, 3, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::u16string(first->name), u"A very long team name of forty ");  // 31 kept
    EXPECT_EQ(std::u16string(first->tag), u"TAGS");
    EXPECT_EQ(first->g4, -1);
    EXPECT_EQ(first->position, 1u);
    EXPECT_EQ(first->g9, 9u);
    EXPECT_EQ(first->g16, 16u);
    EXPECT_EQ(first->g20, 20u);
    EXPECT_EQ(MissionCliGetStandingEntry(4, 3, 1)->position, 2u);
    EXPECT_EQ(MissionCliGetStandingEntry(4, 3, 1)->g4, 7);
    // Two entries have the indexes 0 and 1, so index 2 gives null.
    EXPECT_EQ(MissionCliGetStandingEntry(4, 3, 2), nullptr);

    // Standings of an absent tournament are dropped; a later commit starts empty.
    ASSERT_EQ(1u, Recv(Standing(3, u"C", u"", 1)));
    // Tournament 8 does not exist, yet the message is accepted and uses up the pending entry. If
    // the entry stayed, the next commit would put it in stage 1 of tournament 4 and the count
    // there would be 1.
    ASSERT_EQ(1u, Recv(Wire(0x179).U32(8).U16(0).U8(0)));
    ASSERT_EQ(1u, Recv(Wire(0x179).U32(4).U16(1).U8(0)));
    EXPECT_EQ(MissionCliGetStandingCount(4, 1), 0u);
    // 0x173 drops the stages.
    ASSERT_EQ(1u, Recv(Wire(0x173).U32(4)));
    EXPECT_EQ(MissionCliGetStandingCount(4, 3), 0u);
}

TEST_F(TournamentTest, StageRequestsAreThrottledAcrossTheMillisecondWrap) {
    TimeContext* clock = (TimeContext*)PropGetSlot(PROP_SLOT_TIME);
    ASSERT_NE(clock, nullptr);
    // The value is 2^32 - 1000. Advancing by 2000 leaves the clock at 1000, below the stamp, so
    // the elapsed time comes out right just as an unsigned difference: 1000 - (2^32 - 1000) =
    // 2000.
    clock->ms = 0xFFFFFFFFu - 999;  // one second before the count wraps
    ASSERT_EQ(1u, Recv(TournamentMsg(0x171, {.id = 3})));
    ASSERT_EQ(1u, Recv(Wire(0x179).U32(3).U16(1).U8(9)));  // stage 1 with value 9, stamped now

    TimeContextAdvance(2000);  // past the wrap
    EXPECT_EQ(MissionCliRequestTournamentStage(3, 1), 0u);
    TimeContextAdvance(1500);
    // A refused request returns the milliseconds since the last one sent, here 1500, where a
    // request that goes out returns 0.
    EXPECT_EQ(MissionCliRequestTournamentStage(3, 1), 1500u);  // too soon: nothing sent
    std::vector<missiontest::Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 0x96u);
    // The request holds the tournament in four bytes, the stage in two and the stage's value in
    // one. The 9 is the value the commit gave.
    EXPECT_EQ(sent[0].Word(0, 4), 3u);
    EXPECT_EQ(sent[0].Word(4, 2), 1u);
    EXPECT_EQ(sent[0].Word(6, 1), 9u);

    // The 1500 ms already passed are taken off, which puts the clock exactly 61000 ms after the
    // request that went out. This request carries 0 in place of the 9.
    TimeContextAdvance(61000 - 1500);  // 61 s after the last request sent
    EXPECT_EQ(MissionCliRequestTournamentStage(3, 1), 0u);
    sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Word(6, 1), 0u);
    // An absent stage asks with value 0; an absent tournament sends nothing.
    EXPECT_EQ(MissionCliRequestTournamentStage(3, 7), 0u);
    // The result is 0 here too, so 0 alone does not prove that something was sent. The one message
    // counted below, for stage 7, settles it.
    EXPECT_EQ(MissionCliRequestTournamentStage(99, 0), 0u);
    sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Word(4, 2), 7u);
    EXPECT_EQ(sent[0].Word(6, 1), 0u);
}

// Remaining time is the start less the server's time: 900 s for tournament 1, 600 s for 2 and 100
// s for 3. Tournament 3 would win by time alone, so its period has to rule it out.
TEST_F(TournamentTest, NoticeNamesTheNearestRegisteredTournament) {
    ASSERT_EQ(1u, Recv(TournamentMsg(0x171, {.id = 1, .start = 1900})));
    ASSERT_EQ(1u, Recv(TournamentMsg(0x171, {.id = 2, .name = 5002, .start = 1600})));
    ASSERT_EQ(1u, Recv(TournamentMsg(0x171, {.id = 3, .start = 1100, .period = 4})));  // period 4: none
    EXPECT_TRUE(m_notices.empty());
    ASSERT_EQ(1u, Recv(Registration(0x175, 3, 1, 1)));
    ASSERT_EQ(1u, Recv(Registration(0x175, 1, 1, 1)));
    ASSERT_EQ(1u, Recv(Registration(0x175, 2, 1, 2)));  // status 2: never a notice
    // Three registrations give two notices, and the last still names tournament 1: neither the
    // period of 3 nor the status of 2 lets those nearer ones through.
    ASSERT_EQ(m_notices.size(), 2u);
    EXPECT_EQ(m_notices.back().text, "#59884(10:#5000)");
    EXPECT_EQ(m_notices.back().id, 1u);
    EXPECT_EQ(m_notices.back().remaining, 900u);
    EXPECT_EQ(m_notices.back().icon, 4u);

    // Tournament 2 becomes the nearest once its registration's status counts.
    ASSERT_EQ(1u, Recv(Registration(0x177, 2, 1, 7)));
    EXPECT_EQ(m_notices.back().id, 2u);
    EXPECT_EQ(m_notices.back().remaining, 600u);
    EXPECT_EQ(MissionCliGetRegistrationValue(2), 1u);

    // Removing the registrations that produce notices broadcasts the empty notice once.
    m_notices.clear();
    // A value of 0 removes the tournament's registration whatever its value is; any other value
    // has to match, so 5 leaves the registration of value 1 in place without failing the
    // connection.
    ASSERT_EQ(1u, Recv(Wire(0x176).U32(2).U16(0)));
    ASSERT_EQ(1u, Recv(Wire(0x176).U32(1).U16(5)));  // value 5: not this registration
    EXPECT_EQ(MissionCliGetRegistrationValue(1), 1u);
    ASSERT_EQ(1u, Recv(Wire(0x176).U32(1).U16(1)));
    // Removing tournament 2 may first bring back the notice of tournament 1, so the number is left
    // open and just the last notice has to be the empty one.
    ASSERT_GE(m_notices.size(), 1u);
    EXPECT_EQ(m_notices.back().text, "");
    EXPECT_EQ(m_notices.back().id, 0u);
    const size_t count = m_notices.size();
    // Tournament 3 never had a notice, so there is nothing to clear and nothing more is broadcast.
    ASSERT_EQ(1u, Recv(Wire(0x176).U32(3).U16(0)));
    EXPECT_EQ(m_notices.size(), count);
}

// A batch of every tournament id with many registrations, most for no tournament of the set, ends
// with one walk of the registrations (a search of them for each tournament takes the product of
// the counts); the notice still reads each tournament's first registration.
TEST_F(TournamentTest, NoticeOfABatchWithManyRegistrationsIsFoundInAMoment) {
    constexpr u32 REGISTRATIONS = 20000;
    ASSERT_EQ(1u, Recv(Wire(0x16f)));
    // Every tournament but 7 starts in 100 s and 7 starts in 700 s, so a wrongly chosen one would
    // be nearer and would show.
    for (u32 id = 0; id < MISSION_TOURNAMENT_IDS; ++id)
        ASSERT_EQ(1u, Recv(TournamentMsg(0x171, {.id = id, .start = id == 7 ? 1700u : 1100u})));
    ASSERT_EQ(1u, Recv(Registration(0x175, 5, 1, 2)));  // the first of tournament 5: never a notice
    // If this second registration counted, tournament 5 would give a notice at 100 s and beat
    // tournament 7.
    ASSERT_EQ(1u, Recv(Registration(0x175, 5, 2, 1)));
    // These ids begin just past the last tournament's, so none matches. They stand ahead of the
    // registration of 7, which makes the search pass all of them.
    for (u32 n = 0; n < REGISTRATIONS; ++n)
        ASSERT_EQ(1u, Recv(Registration(0x175, MISSION_TOURNAMENT_IDS + n, 1, 1)));
    ASSERT_EQ(1u, Recv(Registration(0x175, 7, 1, 1)));
    EXPECT_TRUE(m_notices.empty());
    // The difference covers the end of the batch alone. The limit of 40000 steps leaves room for
    // one walk of the 20003 registrations, but not for a second full one.
    const u64 before = MissionCliStepsForTest();
    ASSERT_EQ(1u, Recv(Wire(0x170)));
    EXPECT_LT(MissionCliStepsForTest() - before, 2u * REGISTRATIONS);
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_EQ(m_notices.back().id, 7u);
    EXPECT_EQ(m_notices.back().remaining, 700u);
}

TEST_F(TournamentTest, NoticeTextsByPeriodAndMapType) {
    // In the texts 1:3 and 2:4 are f10 and f12 of the default tournament, and 10:#5000 is its name
    // nested as a text of its own. With period 2 and status 4 the queue mark alone decides between
    // #61782 with icon 5 and #59885 with icon 4.
    struct Case {
        u32         mapId;
        u32         type, period, status;
        u32         queueMark;
        const char* text;  // "" no notice
        u32         icon;
    } cases[] = {
        {MAP_TYPE4, 1, 1, 1, 0, "#59884(10:#5000)", 4},
        {MAP_TYPE15, 1, 1, 1, 0, "", 0},  // type 1 shows in maps of type 4 only
        {MAP_TYPE15, 0, 1, 1, 0, "#59884(10:#5000)", 4},
        {TOURNAMENT_MAP_PLAIN, 2, 1, 1, 0, "", 0},
        {MAP_TYPE4, 2, 2, 1, 0, "#63053(1:3,2:4,10:#5000,7:'Team',11:#73499(1:3,2:4))", 4},
        {MAP_TYPE4, 2, 2, 4, 0, "#61782(1:3,2:4,10:#5000,7:'Team',11:#73499(1:3,2:4))", 5},
        {MAP_TYPE4, 2, 2, 4, 1, "#59885(1:3,2:4,10:#5000,7:'Team',11:#73499(1:3,2:4))", 4},
        {MAP_TYPE4, 2, 3, 4, 0, "#59901(10:#5000,11:#73499(1:3,2:4),1:3,2:4)", 4},
    };
    for (const Case& c : cases) {
        MissionCliSetMapForTest(MISSION_MAP_OUTPOST, c.mapId);
        // The procedure is a plain function pointer, so its lambda cannot capture and reads a
        // static. A static is initialised once, hence the separate assignment for each case.
        static u32 s_mark;
        s_mark = c.queueMark;
        MissionCliUpProcs procs = {};
        procs.partyGetQueueMark = [] { return s_mark; };
        MissionCliSetUpProcs(&procs);
        // Removing the previous case's tournament can itself broadcast a notice, which must not
        // count for this case.
        m_notices.clear();
        ASSERT_EQ(1u, Recv(TournamentMsg(0x171, {.id = 1, .type = c.type, .period = c.period})));
        ASSERT_EQ(1u, Recv(Registration(0x175, 1, 1, c.status)));
        if (!*c.text) {
            EXPECT_TRUE(m_notices.empty()) << c.mapId << " " << c.type;
        } else {
            ASSERT_FALSE(m_notices.empty()) << c.text;
            EXPECT_EQ(m_notices.back().text, c.text);
            EXPECT_EQ(m_notices.back().icon, c.icon) << c.text;
        }
        ASSERT_EQ(1u, Recv(Wire(0x172).U32(1)));  // removes the registration and the tournament
        EXPECT_EQ(MissionCliGetRegistrationValue(1), 0u);
    }
    // The procedures are taken out again so that later tests do not run with this test's queue
    // mark.
    MissionCliSetUpProcs(nullptr);
}

TEST_F(TournamentTest, BrokenMessagesFailTheConnectionWithOneErrorLine) {
    // The messages in before must be accepted; they build the state that the last message breaks.
    // The name with the control character is written as two literals because in one the b would be
    // read as part of the hexadecimal escape.
    struct Case {
        const char*        what;
        std::vector<Wire>  before;
        Wire               message;
    } cases[] = {
        {"nested batch", {Wire(0x16f)}, Wire(0x16f)},
        {"end without begin", {}, Wire(0x170)},
        {"replace absent", {}, TournamentMsg(0x174, {.id = 4})},
        {"remove absent", {}, Wire(0x172).U32(4)},
        {"clear absent", {}, Wire(0x173).U32(4)},
        {"id beyond", {}, TournamentMsg(0x171, {.id = 65536})},
        {"stage beyond", {TournamentMsg(0x171, {.id = 4})}, Wire(0x179).U32(4).U16(1024).U8(0)},
        {"control character in a name", {}, Registration(0x175, 1, 1, 1, std::u16string(u"a\x01" "b"))},
    };
    for (const Case& c : cases) {
        // The previous case ended with a failed connection and perhaps an open batch, so each case
        // gets a new context and a new connection. Old error lines are taken out so that the count
        // is of this message alone.
        MissionCliResetContextForTest();
        NewConnection();
        TakeErrors("");
        for (const Wire& w : c.before)
            ASSERT_EQ(1u, Recv(w)) << c.what;
        // The count is read after the preparation: a refused message has to leave the set as it
        // was, with the tournament of the stage case still in it.
        const u32 count = MissionCliGetTournamentCount();
        EXPECT_EQ(0u, Recv(c.message)) << c.what;
        EXPECT_EQ(TakeErrors("Mission: tournament").size(), 1u) << c.what;
        EXPECT_EQ(MissionCliGetTournamentCount(), count) << c.what;
    }
}

// Registrations and pending standings leave only by the server's removals, batches and commits:
// the client holds each up to its bound, and the message past it fails the connection.
TEST_F(TournamentTest, RegistrationsAndPendingStandingsStopAtTheirBounds) {
    // Each case repeats one identical message, so equal registrations and equal standings are
    // counted one by one and not merged. The bound itself is still accepted; the message after it
    // is refused.
    const struct Case {
        const char* what;
        u32         bound;
        Wire        message;
    } cases[] = {
        {"registrations", MISSION_TOURNAMENT_REGISTRATIONS, Registration(0x175, 3, 1, 2)},
        {"standings", MISSION_TOURNAMENT_STANDINGS, Standing(1, u"Team", u"T", 2)},
    };
    for (const Case& c : cases) {
        MissionCliResetContextForTest();
        NewConnection();
        TakeErrors("");
        for (u32 n = 0; n < c.bound; ++n)
            ASSERT_EQ(1u, Recv(c.message)) << c.what << " " << n;
        EXPECT_EQ(0u, Recv(c.message)) << c.what;
        EXPECT_EQ(TakeErrors("Mission: tournament").size(), 1u) << c.what;
    }
    // The standings held stay, and a commit takes them all.
    NewConnection();
    // The context was not reset after the last case, so its pending standings outlive the
    // connection that failed. The tournament has to exist before the commit, which would otherwise
    // drop them.
    ASSERT_EQ(1u, Recv(TournamentMsg(0x171, {.id = 4})));
    ASSERT_EQ(1u, Recv(Wire(0x179).U32(4).U16(0).U8(0)));
    EXPECT_EQ(MissionCliGetStandingCount(4, 0), MISSION_TOURNAMENT_STANDINGS);
}

TEST_F(TournamentTest, ServerTextReachesTheWindowsOnlyAsCodedText) {
    const std::u16string coded = TextEncodeIdParams(2700, {{TEXT_PARAM_VALUE_1, 12}});
    // This replaces the fixture's callback. The broadcast's data is a pointer to the text pointer,
    // hence the double indirection.
    m_rec->onBroadcast = [&coded](u32 msgId, void* p1) {
        if (msgId == UI_MSG_MISSION_SERVER_TEXT) {
            EXPECT_EQ(std::u16string(*(const char16_t* const*)p1), coded);
        }
    };
    ASSERT_EQ(1u, Recv(Wire(0x19c).Str(coded)));
    EXPECT_EQ(m_rec->Count(UI_MSG_MISSION_SERVER_TEXT), 1u);

    // The window decodes the text: one that is no coded text fails the connection instead.
    const struct Case {
        const char*    what;
        std::u16string text;
    } cases[] = {
        {"plain text", u"Hello"},
        {"empty", u""},
        {"a unit below 10 after a word", std::u16string(TextEncodeId(5)) + u"\x0003"},
        {"a value parameter without its value", u"\x0108\x0101"},
    };
    for (const Case& c : cases) {
        // A refused text ends its connection, so each case needs a new one.
        NewConnection();
        EXPECT_EQ(0u, Recv(Wire(0x19c).Str(c.text))) << c.what;
        EXPECT_EQ(TakeErrors("Mission: message 0x19c").size(), 1u) << c.what;
    }
    // The count is still 1: none of the refused texts was broadcast before the check failed.
    EXPECT_EQ(m_rec->Count(UI_MSG_MISSION_SERVER_TEXT), 1u);
}

}  // namespace
