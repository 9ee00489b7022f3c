// The mission status, the feat board and the observable games, from the server's messages
// written from their wire layouts: the clock, progress bars, score counters, assembled texts,
// event announcements, the pass-through messages, and what the client asks the server.
#include "Support/CodedText.h"
#include "Support/MissionTestKit.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstTest.h"
#include "Const/Programmer/ConstColor.h"
#include "Mission/MsnScore.h"
#include "Mission/MsnTeam.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace {

using missiontest::MissionTest;
using missiontest::Wire;
using msgtest::Bytes;

// Map ids index the table the fixture installs, so they must stay below the 20 entries that SetUp
// allocates.
constexpr u32 MAP_PLAIN = 10;  // map type 5
constexpr u32 MAP_TYPE3 = 11;  // events 16 and 17 carry no subtext here

// Calls the client makes below and beside it.
struct StatusCalls {
    // The u32 arguments are converted to f32 so that a whole call fits in one vector and is
    // compared with a single expectation.
    std::vector<std::vector<f32>> fades;  // tag, value, seconds
    std::vector<u32>              fireworks;  // mode; 2 stop
    std::vector<std::pair<f32, u32>> stats;
    std::vector<u32>              music;
    // This one is an input, not a record: a test sets it and the partyGetPartyId proc hands it
    // back to the client as the player's party.
    u32                           ownParty = 0;
};
// The installed procs are lambdas without captures, so they cannot reach the fixture and share
// this static object instead. It outlives a test, which is why SetUp assigns a fresh StatusCalls
// before anything else is prepared.
StatusCalls& Calls() {
    static StatusCalls s_calls;
    return s_calls;
}

// Floats travel as the u32 with the same bit pattern, not as a converted number: 12.5f goes out as
// 0x41480000, not as 12.
u32 Bits(f32 v) {
    return std::bit_cast<u32>(v);
}

// Builds the add message 0x1a0 or the update 0x1a2, whose layouts differ only by the two texts an
// add carries. The default value 0xfe is read back as -2, which shows that the byte is signed. The
// trailing 7 and 8 come back as word1 and word2.
Wire Bar(u32 msgId, u32 id, f32 rate, f32 fill, u32 value = 0xfe) {
    Wire w(msgId);
    w.U8(id);
    if (msgId == 0x1a0)
        w.Str(u"Title").Str(u"");
    return w.U8(value).U32(Bits(rate)).U32(Bits(fill)).U32(7).U32(8);
}

// The three bytes after the token are the party's flags, its team number and its extra byte. Only
// the team number varies here, because the announcement test picks texts and colours by it.
Wire TeamParty(u32 partyId, u32 token, u32 team) {
    return Wire(0x1ad).U16(partyId).U32(token).U8(0).U8(team).U8(0).Str(u"Team");
}

// Puts the client into a known game map, replaces its outgoing calls with recorders and collects
// its broadcasts. A test feeds wire messages through Recv, then compares the getters, Calls(),
// TakeIds() and the copies made in onBroadcast with what the messages should have caused.
class StatusTest : public MissionTest {
protected:
    void SetUp() override {
        MissionTest::SetUp();
        Calls() = StatusCalls();
        // Entries other than the two below stay value-initialised. The table is handed over as a
        // pointer into this vector, so the vector is a member that lasts for the whole test and is
        // not resized after the call.
        m_maps.resize(20);
        m_maps[MAP_PLAIN].mapType = 5;
        m_maps[MAP_TYPE3].mapType = 3;
        ConstMissionSetTableForTest(m_maps.data(), (u32)m_maps.size());
        MissionCliSetMapForTest(MISSION_MAP_GAME, MAP_PLAIN);
        // Starts from the kit's recording procs and overrides just the entries whose arguments
        // these tests check. The others must stay in place, since the tests also read the sent
        // messages through TakeSent.
        m_net = missiontest::RecordingProcs();
        m_net.envFade = [](u32 tag, u32 value, f32 seconds) { Calls().fades.push_back({(f32)tag, (f32)value, seconds}); };
        m_net.fireworksStart = [](u32 mode) { Calls().fireworks.push_back(mode); };
        m_net.fireworksStop = [] { Calls().fireworks.push_back(2); };
        m_net.setServerStats = [](f32 a, u32 b) { Calls().stats.push_back({a, b}); };
        MissionCliSetNetProcsForTest(&m_net);
        // Zeroed first, so that procs not assigned below are null rather than indeterminate.
        MissionCliUpProcs up = {};
        up.partyGetPartyId = [] { return Calls().ownParty; };
        up.avSetMapMusic = [](u32 music) { Calls().music.push_back(music); };
        MissionCliSetUpProcs(&up);
        // The number beside an id is how many 32-bit words of the payload the recorder keeps for
        // comparison. UI_MSG_MISSION_TEAM_RECORD keeps 4, for example, so its words can be
        // compared with {1, 2, 3, 4}. Payloads listed with 0 are either not compared or read
        // through their pointers in onBroadcast. A new message needs an entry here before a test
        // can expect it.
        m_rec = std::make_unique<uimsg::UiMsgRecorder>(std::initializer_list<std::pair<u32, u32>>{
            {UI_MSG_ANNOUNCEMENT, 0},          {UI_MSG_FEAT_PAGE, 2},           {UI_MSG_MISSION_CLOCK_REMOVED, 0},
            {UI_MSG_MISSION_CLOCK_CHANGED, 2}, {UI_MSG_MISSION_TEAM_RECORD, 4}, {UI_MSG_MISSION_VALUE, 1},
            {UI_MSG_MISSION_BYTE_VALUE, 1},    {UI_MSG_MISSION_FLAG, 2},        {UI_MSG_CHAR_SUMMARY_SAVE, 3},
            {UI_MSG_MISSION_WINDOW_TEXT, 0},   {UI_MSG_PROGRESS_BAR_ADDED, 1},  {UI_MSG_PROGRESS_BAR_REMOVED, 1},
            {UI_MSG_PROGRESS_BAR_CHANGED, 1},  {UI_MSG_SCORE_SET, 1},           {UI_MSG_SCORE_REMOVED, 1},
            {UI_MSG_OBSERVABLE_GAMES, 0},      {UI_MSG_MISSION_SERVER_TEXT, 0}, {UI_MSG_DISTRICT_NUMBER, 1}});
        // Runs during the broadcast, while the payload and the texts it points to can be read.
        // Texts are copied into strings owned by the fixture, so tests can look at them after
        // later messages have changed the client's state.
        m_rec->onBroadcast = [this](u32 msgId, void* p1) {
            if (msgId == UI_MSG_ANNOUNCEMENT) {
                const MissionCliAnnouncement* a = (const MissionCliAnnouncement*)p1;
                // Show turns a coded text into a readable form: text 2700 with parameter 1 set to
                // 12 becomes "#2700(1:12)". A null subtext is stored as "", so the tables can
                // write "no subtext" as an empty string.
                m_announced.push_back({codedtext::Show(a->text), a->subtext ? codedtext::Show(a->subtext) : "",
                                       a->colour, a->seconds});
            }
            // The payload here is the address of a text pointer, hence the double indirection in
            // the copy.
            if (msgId == UI_MSG_MISSION_WINDOW_TEXT)
                m_windowTexts.push_back(*(const char16_t* const*)p1);
            if (msgId == UI_MSG_MISSION_CLOCK_CHANGED)
                m_captions.push_back(((const MissionCliClockMsg*)p1)->caption);
            if (msgId == UI_MSG_PROGRESS_BAR_REMOVED) {  // the bar can still be read
                MissionCliProgressBar bar;
                // Asks the getter from inside the removal broadcast. The result is 1 only if the
                // client announces the removal before it drops the bar, an order that listeners
                // need if they still want to read it.
                m_removedBarPresent = MissionCliGetProgressBar(*(const u32*)p1, &bar);
            }
            if (msgId == UI_MSG_MISSION_TEAM_RECORD) {
                const MissionCliTeamRecordMsg* t = (const MissionCliTeamRecordMsg*)p1;
                // Keeps the last data byte as a sign that the whole block arrived. With no bytes
                // it stores 0, because data[bytes - 1] would then index far outside the block.
                m_teamRecord = {t->name, t->value, t->bytes, t->bytes ? t->data[t->bytes - 1] : 0u};
            }
        };
    }
    // The recorder goes first, while the fixture its callback captured still exists. The map table
    // pointer is cleared before the m_maps member is destroyed, so the client is not left pointing
    // into a dead vector.
    void TearDown() override {
        m_rec.reset();
        MissionCliSetUpProcs(nullptr);
        MissionCliResetContextForTest();
        ConstMissionSetTableForTest(nullptr, 0);
        MissionTest::TearDown();
    }

    // The ids broadcast since the last call.
    std::vector<u32> TakeIds() {
        std::vector<u32> ids;
        for (const auto& b : m_rec->all)
            ids.push_back(b.msgId);
        m_rec->Clear();
        return ids;
    }
    // Gives direct access to the millisecond count, for tests that must start at a chosen value
    // such as 0 or just before the wrap. Elsewhere TimeContextAdvance is enough.
    static TimeContext* Clock() {
        return (TimeContext*)PropGetSlot(PROP_SLOT_TIME);
    }

    struct Announced {
        std::string text, subtext;
        u32         colour;
        f32         seconds;
    };
    // Holds the latest record only. A later UI_MSG_MISSION_TEAM_RECORD overwrites it, so a test
    // reads the values of the last one it sent.
    struct TeamRecord {
        std::u16string name;
        u32            value, bytes, lastByte;
    };
    std::vector<MissionClientData>        m_maps;
    MissionCliNetProcs                    m_net = {};
    std::unique_ptr<uimsg::UiMsgRecorder> m_rec;
    std::vector<Announced>                m_announced;
    std::vector<std::u16string>           m_windowTexts;
    std::vector<std::u16string>           m_captions;
    u32                                   m_removedBarPresent = 0;
    TeamRecord                            m_teamRecord = {};
};

// ---- The channel's messages -------------------------------------------------------------------------------
TEST_F(StatusTest, PassThroughMessagesReachTheWindowsAndTheModulesBeside) {
    // 300 bytes do not fit a one-byte count, which would come out as 44. The last byte differs
    // from the filler, so a block that was cut short or shifted shows up in lastByte.
    Bytes data(300, 0x5a);
    data.back() = 0x77;
    // An empty id list means that the message must be accepted without a broadcast. What some of
    // those messages do instead is checked after the loop, through Calls().
    const struct Case {
        Wire             message;
        std::vector<u32> ids;  // broadcast
    } cases[] = {
        {Wire(0x186), {}},
        {Wire(0x18d).U16(9), {}},
        {Wire(0x188).U32(1).U32(2).U32(3).U32(4).Str(u"Name").U16(66).Counted({}), {UI_MSG_MISSION_TEAM_RECORD}},
        {Wire(0x188).U32(1).U32(2).U32(3).U32(4).Str(u"Long").U16(67).Counted(data), {UI_MSG_MISSION_TEAM_RECORD}},
        {Wire(0x18b).U32(0xdeadbeef), {UI_MSG_MISSION_VALUE}},
        {Wire(0x18c).U8(200), {UI_MSG_MISSION_BYTE_VALUE}},
        {Wire(0x194).U8(2), {UI_MSG_MISSION_FLAG}},
        {Wire(0x194).U8(1), {UI_MSG_MISSION_FLAG}},
        {Wire(0x1b1).U16(513).U8(7).U32(70000), {UI_MSG_CHAR_SUMMARY_SAVE}},
        {Wire(0x18f).U16(3).U16(4).U32(2500), {}},
        {Wire(0x1aa).U8(1), {}},
        {Wire(0x1aa).U8(2), {}},
        {Wire(0x1aa).U8(3), {}},
        {Wire(0x19a).U32(Bits(12.5f)).U32(40), {}},
        {Wire(0x19b).U16(22), {}},
        {Wire(0x19b).U16(23), {}},
        {Wire(0x19c).Str(TextEncodeId(2701)), {UI_MSG_MISSION_SERVER_TEXT}},
        {Wire(0x1b0).U32(12), {UI_MSG_DISTRICT_NUMBER}},
    };
    // Only cases that broadcast add an entry, so the index counts those and not the rows of the
    // table: words[2] belongs to 0x18b, the third broadcasting case. Inserting such a case shifts
    // the indexes used below.
    std::vector<std::vector<u32>> words;
    for (const Case& c : cases) {
        ASSERT_EQ(1u, Recv(c.message)) << std::hex << c.message.bytes[0];
        // Copied before TakeIds, which empties the recorder.
        const auto all = m_rec->all;
        // The message id is the first two bytes, low byte first: 0x88 and 0x01 print as 188.
        EXPECT_EQ(TakeIds(), c.ids) << std::hex << (c.message.bytes[0] | c.message.bytes[1] << 8);
        if (!all.empty())
            words.push_back(all[0].words);
    }
    ASSERT_EQ(words.size(), 9u);
    EXPECT_EQ(words[0], (std::vector<u32>{1, 2, 3, 4}));  // 0x188 with no bytes still broadcasts
    EXPECT_EQ(m_teamRecord.name, u"Long");
    EXPECT_EQ(m_teamRecord.value, 67u);
    EXPECT_EQ(m_teamRecord.bytes, 300u);
    EXPECT_EQ(m_teamRecord.lastByte, 0x77u);
    EXPECT_EQ(words[2], (std::vector<u32>{0xdeadbeef}));
    EXPECT_EQ(words[3], (std::vector<u32>{200}));
    // The wire values 2 and 1 reach the windows as a second word of 1 and 0, with the first word 0
    // in both cases.
    EXPECT_EQ(words[4], (std::vector<u32>{0, 1}));
    EXPECT_EQ(words[5], (std::vector<u32>{0, 0}));
    // 513 does not fit one byte and 70000 does not fit two, so a field read too narrowly would
    // give a different number.
    EXPECT_EQ(words[6], (std::vector<u32>{513, 7, 70000}));
    ASSERT_EQ(Calls().fades.size(), 1u);
    // The duration is sent in milliseconds and passed on in seconds: 2500 becomes 2.5.
    EXPECT_EQ(Calls().fades[0], (std::vector<f32>{3, 4, 2.5f}));
    EXPECT_EQ(Calls().fireworks, (std::vector<u32>{1, 2}));  // mode 3 does nothing
    ASSERT_EQ(Calls().stats.size(), 1u);
    EXPECT_EQ(Calls().stats[0], (std::pair<f32, u32>{12.5f, 40}));
    EXPECT_EQ(Calls().music, (std::vector<u32>{22}));  // 23 and above select nothing
    EXPECT_TRUE(TakeErrors("Mission").empty());
}

TEST_F(StatusTest, TeamTableMessagesAndAPartyAddedTwice) {
    // The party has to be added first, since the account and guild messages that follow refer to
    // it by id 4. Both flags are set, so the party can show which of the two records a getter
    // reads.
    ASSERT_EQ(1u, Recv(Wire(0x1ad).U16(4).U32(0x100).U8(TEAM_PARTY_FLAG_GUILD | TEAM_PARTY_FLAG_ACCOUNT).U8(2).U8(5)
                           .Str(u"Four")));
    ASSERT_EQ(1u, Recv(Wire(0x1ac).U16(4).U32(11).U32(12).Str(u"Leader")));
    ASSERT_EQ(1u, Recv(Wire(0x1ae).U16(4).U8(1).U8(2).U8(3).U8(4).U8(5).U16(600).U8(7).U32(21).U32(22)
                           .Str(u"Guild").Str(u"TAG")));
    EXPECT_EQ(MissionCliGetPartyTeam(4), 2u);
    EXPECT_EQ(MissionCliGetPartyExtra(4), 5u);
    // The five bytes, the 16-bit value and the last byte of the guild message are widened to seven
    // u32 words, 28 bytes in all. The getter returns a byte pointer, so the words are copied out
    // with memcpy instead of being read through a cast.
    const u8* tabard = MissionCliGetPartyTabard(4);
    ASSERT_NE(tabard, nullptr);
    u32 words[7];
    memcpy(words, tabard, sizeof(words));
    EXPECT_EQ(std::vector<u32>(words, words + 7), (std::vector<u32>{1, 2, 3, 4, 5, 600, 7}));
    // 11 is the first word of 0x1ac. The guild message offered 21 in the same place, so this also
    // shows which record wins when both flags are set.
    EXPECT_EQ(MissionCliGetPartyIdValue(4), 11u);  // the account record's

    // A second party under id 4: one Error line, the first entry stays, the connection fails.
    NewConnection();
    // The message differs from the first in token, team and name, so an entry that had been
    // overwritten would report team 3 instead of 2.
    EXPECT_EQ(0u, Recv(Wire(0x1ad).U16(4).U32(0x200).U8(0).U8(3).U8(0).Str(u"Other")));
    EXPECT_EQ(TakeErrors("Mission").size(), 1u);
    EXPECT_EQ(MissionCliGetPartyTeam(4), 2u);
    EXPECT_EQ(MissionCliGetTeamCount(), 1u);

    // Names go into the party names' coded text as literals: a control unit is refused.
    const std::u16string control = std::u16string(u"Ab") + (char16_t)1;
    // In the third message the guild name is valid and the tag alone carries the control unit, so
    // the check has to cover the second text as well as the first.
    const Wire broken[] = {
        Wire(0x1ad).U16(5).U32(0x300).U8(0).U8(1).U8(0).Str(control),
        Wire(0x1ac).U16(4).U32(1).U32(2).Str(control),
        Wire(0x1ae).U16(4).U8(1).U8(2).U8(3).U8(4).U8(5).U16(6).U8(7).U32(1).U32(2).Str(u"Guild").Str(control),
    };
    // A refused message fails its connection, so each case gets a new one. The team table is not
    // tied to the connection: party 4 is still there after the loop.
    for (const Wire& message : broken) {
        NewConnection();
        EXPECT_EQ(0u, Recv(message));
        EXPECT_EQ(TakeErrors("Mission").size(), 1u);
    }
    EXPECT_EQ(MissionCliGetTeamCount(), 1u);
    EXPECT_EQ(MissionCliGetPartyIdValue(4), 11u);
    // Text 8 with the literal "Leader" as parameter 7, as the valid 0x1ac set it. The broken
    // messages changed neither the name nor the id.
    EXPECT_EQ(codedtext::Show(MissionCliGetPartyName(4)), "#8(7:'Leader')");
}

// ---- Mission clock --------------------------------------------------------------------------------------------
TEST_F(StatusTest, ClockCountsDownFromItsLimitAndStops) {
    // The starting 7 is there to be overwritten: without a clock the getter returns 0 and also
    // writes 0 to its output.
    u32 out = 7;
    EXPECT_EQ(MissionCliGetClockTime(&out), 0u);
    EXPECT_EQ(out, 0u);
    ASSERT_EQ(1u, Recv(Wire(0x181).U32(5)));  // no clock: ignored
    // The fields are caption, flags, elapsed time and limit. With a limit the getter gives the
    // time left, here 60000 - 10000 = 50000.
    ASSERT_EQ(1u, Recv(Wire(0x180).Str(u"Left").U8(2).U32(10000).U32(60000)));
    EXPECT_EQ(TakeIds(), (std::vector<u32>{UI_MSG_MISSION_CLOCK_CHANGED}));
    ASSERT_EQ(MissionCliGetClockTime(&out), 1u);
    EXPECT_EQ(out, 50000u);
    TimeContextAdvance(49999);
    MissionCliGetClockTime(&out);
    EXPECT_EQ(out, 1u);
    // The clock is now 4999 ms past its limit. The unsigned subtraction would give a huge number
    // if the result were not held at 0.
    TimeContextAdvance(5000);
    MissionCliGetClockTime(&out);
    EXPECT_EQ(out, 0u);  // past the limit

    // A new start announces the old clock's removal first; the flags reach the windows.
    ASSERT_EQ(1u, Recv(Wire(0x180).Str(u"Up").U8(1).U32(0).U32(0)));
    // The payload words are checked after the ids, so the records are copied before TakeIds clears
    // them. The start used limit 0, which makes the clock count up.
    const auto all = m_rec->all;
    EXPECT_EQ(TakeIds(), (std::vector<u32>{UI_MSG_MISSION_CLOCK_REMOVED, UI_MSG_MISSION_CLOCK_CHANGED}));
    EXPECT_EQ(all[1].words, (std::vector<u32>{1, 0}));
    // Stopped at 4000 without a broadcast; a correction to the same value is not taken.
    ASSERT_EQ(1u, Recv(Wire(0x181).U32(4000)));
    ASSERT_EQ(1u, Recv(Wire(0x17f).U32(4000)));
    EXPECT_TRUE(TakeIds().empty());
    // The stopped clock must ignore local time: 3 seconds later it still reads 4000.
    TimeContextAdvance(3000);
    MissionCliGetClockTime(&out);
    EXPECT_EQ(out, 4000u);
    // A larger value is accepted here because the clock is stopped. The next test shows that a
    // running clock ignores a correction in that direction.
    ASSERT_EQ(1u, Recv(Wire(0x17f).U32(4200)));
    EXPECT_EQ(TakeIds(), (std::vector<u32>{UI_MSG_MISSION_CLOCK_CHANGED}));
    MissionCliGetClockTime(&out);
    EXPECT_EQ(out, 4200u);
    // Replaces the caption and the flags while the clock stays in place; the broadcast's words
    // drop from {1, 0} to {0, 0}.
    ASSERT_EQ(1u, Recv(Wire(0x182).Str(u"Renamed").U8(0)));
    EXPECT_EQ(m_captions.back(), u"Renamed");
    EXPECT_EQ(m_rec->all.back().words, (std::vector<u32>{0, 0}));
    ASSERT_EQ(1u, Recv(Wire(0x17e)));
    ASSERT_EQ(1u, Recv(Wire(0x17e)));  // no clock left: nothing
    // The first id comes from the renaming and the second from the first removal. The repeated
    // 0x17e is accepted but adds nothing.
    EXPECT_EQ(TakeIds(), (std::vector<u32>{UI_MSG_MISSION_CLOCK_CHANGED, UI_MSG_MISSION_CLOCK_REMOVED}));
    EXPECT_EQ(MissionCliGetClockTime(&out), 0u);
}

TEST_F(StatusTest, CountUpClockReadsOnThroughTheMillisecondWrapAndTakesOnlyLaterStarts) {
    TimeContext* clock = Clock();
    ASSERT_NE(clock, nullptr);
    // The checks fall at 0, 7, 14, 21, 28 and 35 seconds. At 21 seconds the count has wrapped to
    // 1000 and the clock must read 5000 + 21000 = 26000, which unsigned subtraction from the start
    // time gives across the wrap.
    clock->ms = 0xFFFFFFFFu - 19999;  // 20 s before the count wraps
    ASSERT_EQ(1u, Recv(Wire(0x180).Str(u"Up").U8(0).U32(5000).U32(0)));
    u32 out = 0;
    for (u32 step = 0; step < 6; ++step) {
        MissionCliGetClockTime(&out);
        EXPECT_EQ(out, 5000 + step * 7000) << step;
        TimeContextAdvance(7000);
    }
    // Now 47000 ms elapsed by the local clock. A larger elapsed (the server's clock ahead) would
    // start it earlier: ignored while running; a smaller one starts it later: taken.
    m_rec->Clear();
    ASSERT_EQ(1u, Recv(Wire(0x17f).U32(48000)));
    EXPECT_TRUE(TakeIds().empty());
    MissionCliGetClockTime(&out);
    EXPECT_EQ(out, 47000u);
    // Taking 46000 at a local reading of 47000 moves the start 1000 ms later, so the displayed
    // time steps back by one second and the windows are told.
    ASSERT_EQ(1u, Recv(Wire(0x17f).U32(46000)));
    EXPECT_EQ(TakeIds(), (std::vector<u32>{UI_MSG_MISSION_CLOCK_CHANGED}));
    MissionCliGetClockTime(&out);
    EXPECT_EQ(out, 46000u);
}

// ---- Progress bars ----------------------------------------------------------------------------------------------
TEST_F(StatusTest, ProgressBarsFillAtTheirRatesWithinZeroAndOne) {
    // The rate is in fill per second. Bar 3 would reach 0.9 + 0.5 = 1.4 after the first one-second
    // update and is held at 1. Bar 31 uses the highest id accepted; the next test shows 32 being
    // refused.
    ASSERT_EQ(1u, Recv(Bar(0x1a0, 3, 0.5f, 0.9f)));
    ASSERT_EQ(1u, Recv(Bar(0x1a0, 31, -0.25f, 0.2f, 5)));
    MissionCliProgressBar bar;
    ASSERT_EQ(MissionCliGetProgressBar(3, &bar), 1u);
    EXPECT_EQ(bar.value, -2);  // the server's signed byte
    EXPECT_EQ(std::u16string(bar.title), u"Title");
    EXPECT_EQ(bar.text, nullptr);  // an empty text is none
    EXPECT_EQ(bar.word1, 7u);
    EXPECT_EQ(bar.word2, 8u);
    MissionCliUpdate(1.0f);
    MissionCliGetProgressBar(3, &bar);
    EXPECT_EQ(bar.fill, 1.0f);
    MissionCliGetProgressBar(31, &bar);
    EXPECT_FLOAT_EQ(bar.fill, 0.0f);  // 0.2 - 0.25 held at 0
    MissionCliUpdate(0.5f);
    MissionCliGetProgressBar(31, &bar);
    EXPECT_EQ(bar.fill, 0.0f);

    // An update replaces value, rate and fill together, so the bar goes on from the new numbers:
    // 0.5 + 2 * 0.1 = 0.7.
    ASSERT_EQ(1u, Recv(Bar(0x1a2, 31, 0.1f, 0.5f, 1)));
    MissionCliUpdate(2.0f);
    MissionCliGetProgressBar(31, &bar);
    EXPECT_FLOAT_EQ(bar.fill, 0.7f);
    EXPECT_EQ(bar.value, 1);
    ASSERT_EQ(1u, Recv(Wire(0x1a3).U8(31).Str(u"").Str(u"Now")));
    MissionCliGetProgressBar(31, &bar);
    EXPECT_EQ(bar.title, nullptr);
    EXPECT_EQ(std::u16string(bar.text), u"Now");
    // A fill that is no number counts as 0.
    ASSERT_EQ(1u, Recv(Wire(0x1a2).U8(31).U8(0).U32(0x7fc00000).U32(0x7f800000).U32(0).U32(0)));
    // The rate just received is a NaN and the fill is infinity, so adding the progress gives a
    // NaN. Comparisons with a NaN are false, so a plain clamp between 0 and 1 could let it
    // through; the bar must read 0.
    MissionCliUpdate(1.0f);
    MissionCliGetProgressBar(31, &bar);
    EXPECT_EQ(bar.fill, 0.0f);

    ASSERT_EQ(1u, Recv(Wire(0x1a1).U8(3)));
    EXPECT_EQ(m_removedBarPresent, 1u);  // announced before it was freed
    EXPECT_EQ(MissionCliGetProgressBar(3, &bar), 0u);
    EXPECT_EQ(bar.title, nullptr);
    EXPECT_EQ(bar.fill, 0.0f);
    // Two additions, then the update, the new texts and the update with the NaN, then the removal.
    // MissionCliUpdate moves the fills without any broadcast, so windows have to read the fill
    // themselves.
    EXPECT_EQ(TakeIds(), (std::vector<u32>{UI_MSG_PROGRESS_BAR_ADDED, UI_MSG_PROGRESS_BAR_ADDED,
                                           UI_MSG_PROGRESS_BAR_CHANGED, UI_MSG_PROGRESS_BAR_CHANGED,
                                           UI_MSG_PROGRESS_BAR_CHANGED, UI_MSG_PROGRESS_BAR_REMOVED}));
    EXPECT_TRUE(TakeErrors("Mission").empty());
}

TEST_F(StatusTest, ProgressBarMessagesThatBreakTheRulesFailTheConnection) {
    const struct Case {
        const char* what;
        Wire        message;
    } cases[] = {
        {"id 32", Bar(0x1a0, 32, 0, 0)},
        {"a second bar under id 3", Bar(0x1a0, 3, 0, 0)},
        {"update of an absent bar", Bar(0x1a2, 4, 0, 0)},
        {"texts of an absent bar", Wire(0x1a3).U8(5).Str(u"a").Str(u"b")},
        {"removal of an absent bar", Wire(0x1a1).U8(6)},
        {"removal beyond the ids", Wire(0x1a1).U8(200)},
    };
    for (const Case& c : cases) {
        NewConnection();
        // Each case starts with bar 3 in place, to serve as the duplicate and as the bar that must
        // survive. Its fill of 0.25 differs from the 0 in the refused duplicate, and no update
        // runs, so it must read back exactly.
        ASSERT_EQ(1u, Recv(Bar(0x1a0, 3, 0.5f, 0.25f)));
        m_rec->Clear();
        EXPECT_EQ(0u, Recv(c.message)) << c.what;
        EXPECT_EQ(TakeErrors("Mission").size(), 1u) << c.what;
        EXPECT_TRUE(TakeIds().empty()) << c.what;
        MissionCliProgressBar bar;
        ASSERT_EQ(MissionCliGetProgressBar(3, &bar), 1u) << c.what;
        EXPECT_EQ(bar.fill, 0.25f) << c.what;
        // Frees id 3 again. Without the reset the next round's valid addition would itself be
        // refused as a duplicate.
        MissionCliResetContextForTest();
    }
}

// ---- Score counters -----------------------------------------------------------------------------------------------
TEST_F(StatusTest, ScoreCountersAreSetStoppedResumedAndRemoved) {
    // Only the index, flags and limit vary; the texts and remaining numbers are filler that the
    // layout requires.
    const auto score = [](u32 index, u32 flags, u32 limit) {
        return Wire(0x1a6).U8(index).U8(flags).U32(limit).Str(u"Kills").U32(9).Str(u"Total").U32(1).U8(2).U8(3);
    };
    ASSERT_EQ(1u, Recv(score(70, MSN_SCORE_FLAG_TIMER, 30000)));
    const auto all = m_rec->all;
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].words, (std::vector<u32>{70}));
    TimeContextAdvance(1000);
    EXPECT_EQ(MissionCliGetScoreTime(70), 29000u);
    // The server's 5000 replaces the 1000 ms that have passed locally, so the remaining time is
    // 30000 - 5000 = 25000, and the 10 seconds that follow do not change it.
    ASSERT_EQ(1u, Recv(Wire(0x1a9).U8(70).U32(5000)));  // stopped at 5 s
    TimeContextAdvance(10000);
    EXPECT_EQ(MissionCliGetScoreTime(70), 25000u);
    ASSERT_EQ(1u, Recv(Wire(0x1a8).U8(70).U32(123)));  // resumes from 5 s
    TimeContextAdvance(2000);
    // The stopped seconds do not count: 5000 + 2000 = 7000 elapsed leaves 23000. The 123 sent with
    // the resume does not affect this reading.
    EXPECT_EQ(MissionCliGetScoreTime(70), 23000u);
    // Messages for counters that do not exist change nothing.
    ASSERT_EQ(1u, Recv(Wire(0x1a9).U8(71).U32(1)));
    ASSERT_EQ(1u, Recv(Wire(0x1a8).U8(250).U32(1)));
    ASSERT_EQ(1u, Recv(Wire(0x1a7).U8(71)));
    // The messages for absent counters were accepted, unlike those for absent progress bars, which
    // fail the connection. Clearing here leaves only the removal of counter 70 to be checked.
    m_rec->Clear();
    ASSERT_EQ(1u, Recv(Wire(0x1a7).U8(70)));
    EXPECT_EQ(TakeIds(), (std::vector<u32>{UI_MSG_SCORE_REMOVED}));
    EXPECT_EQ(MissionCliGetScoreTime(70), 0u);
}

// ---- Assembled texts and announcements ---------------------------------------------------------------------------
TEST_F(StatusTest, TextPiecesBecomeAnAnnouncementOrAWindowText) {
    ASSERT_EQ(1u, Recv(Wire(0x1af).Str(u"Hel")));
    ASSERT_EQ(1u, Recv(Wire(0x1af).Str(u"lo")));
    ASSERT_EQ(1u, Recv(Wire(0x17b)));
    ASSERT_EQ(m_windowTexts.size(), 1u);
    EXPECT_EQ(m_windowTexts[0], u"Hello");
    // A coded text in two pieces.
    const std::u16string coded = TextEncodeIdParams(2700, {{TEXT_PARAM_VALUE_1, 12}});
    // The split after two units needs something left for the second piece, otherwise the test
    // would not exercise joining.
    ASSERT_GT(coded.size(), 2u);
    ASSERT_EQ(1u, Recv(Wire(0x1af).Str(coded.substr(0, 2))));
    ASSERT_EQ(1u, Recv(Wire(0x1af).Str(coded.substr(2))));
    ASSERT_EQ(1u, Recv(Wire(0x17a).U8(0)));
    ASSERT_EQ(1u, Recv(Wire(0x1af).Str(TextEncodeId(2701))));
    ASSERT_EQ(1u, Recv(Wire(0x17a).U8(1)));  // the buffer was emptied
    // One window text and two announcements. Pieces broadcast nothing themselves; 0x17b or 0x17a
    // delivers what has gathered and empties the buffer.
    ASSERT_EQ(m_rec->all.size(), 3u);
    ASSERT_EQ(m_announced.size(), 2u);
    EXPECT_EQ(m_announced[0].text, "#2700(1:12)");
    EXPECT_EQ(m_announced[0].colour, MISSION_COLOR_RED);
    EXPECT_EQ(m_announced[0].seconds, -1.0f);
    EXPECT_EQ(m_announced[0].subtext, "");
    EXPECT_EQ(m_announced[1].text, "#2701");
    EXPECT_EQ(m_announced[1].colour, MISSION_COLOR_GREEN);
}

// Only a text message empties the pieces: they gather up to their bound, and the piece past it
// fails the connection while the text so far stays whole.
TEST_F(StatusTest, TextPiecesStopAtTheirBound) {
    const std::u16string piece(121, u'a');
    // Fills the buffer to exactly MISSION_TEXT_UNITS: whole pieces of 'a', then the remainder as
    // 'b'. The check of the last unit below needs that remainder to be non-zero, so changing the
    // bound or the piece length can break it.
    for (u32 n = 0; n < MISSION_TEXT_UNITS / 121; ++n)
        ASSERT_EQ(1u, Recv(Wire(0x1af).Str(piece))) << n;
    ASSERT_EQ(1u, Recv(Wire(0x1af).Str(std::u16string(MISSION_TEXT_UNITS % 121, u'b'))));
    TakeErrors("");
    EXPECT_EQ(0u, Recv(Wire(0x1af).Str(u"c")));
    EXPECT_EQ(TakeErrors("Mission: message 0x1af").size(), 1u);
    // The gathered text outlives the failed connection, so the new one can deliver it. Its size
    // must be the full bound, with no trace of the refused 'c'.
    NewConnection();
    ASSERT_EQ(1u, Recv(Wire(0x17b)));
    ASSERT_EQ(m_windowTexts.size(), 1u);
    EXPECT_EQ(m_windowTexts[0].size(), MISSION_TEXT_UNITS);
    EXPECT_EQ(m_windowTexts[0].back(), u'b');
}

TEST_F(StatusTest, EventAnnouncementsByViewTextAndColour) {
    // Parties: 7 is the player's (key 0x70, team 2); 8 another team's (key 0x80, team 3); 9 has
    // no team number (key 0x90).
    ASSERT_EQ(1u, Recv(TeamParty(7, 0x70, 2)));
    ASSERT_EQ(1u, Recv(TeamParty(8, 0x80, 3)));
    ASSERT_EQ(1u, Recv(TeamParty(9, 0x90, 0)));
    Calls().ownParty = 7;
    // Filled from the colour table rather than written as a number, so the expectations follow the
    // same constants that the client uses for team 3.
    u32 bright3 = 0;
    ConstColorGetGuildColorBright(&bright3, 3);
    const std::string name3 = "#" + std::to_string(ConstColorGetGuildColorName(3));
    const std::string name0 = "#3";
    constexpr u32 G = MISSION_COLOR_GREEN, R = MISSION_COLOR_RED, W = MISSION_COLOR_WHITE;
    // Sets the number that event 16 later shows as parameter 1 of its subtext, the 44 in
    // "#2652(1:44)".
    ASSERT_EQ(1u, Recv(Wire(0x187).U32(44)));

    // The order matters: the loop treats OBSERVE_OWN and whatever follows it as observing, so a
    // new view has to go on the proper side.
    enum View { OWN, OTHER, OBSERVE_OWN, OBSERVE_OTHER, OBSERVE_NO_TEAM };
    // In the colour column 0 stands for the bright colour of team 3 and 1 for that of team 2;
    // other values are compared as they are. Rows with an empty text expect no announcement, so
    // their colour is not looked at.
    const struct Case {
        u32         event;
        View        view;
        std::string text;  // "" nothing announced
        std::string subtext;
        u32         colour;
    } cases[] = {
        {0, OWN, "#2628", "", R},
        {0, OTHER, "", "", 0},
        {0, OBSERVE_OTHER, "", "", 0},
        {1, OWN, "#2629", "", R},
        {2, OWN, "#2630", "", G},
        {2, OTHER, "#2631", "", R},
        {2, OBSERVE_OTHER, "#2632(10:" + name3 + ")", "", 0},  // the bright team colour
        {2, OBSERVE_NO_TEAM, "#2632(10:" + name0 + ")", "", G},
        {3, OBSERVE_OWN, "#54520(10:#" + std::to_string(ConstColorGetGuildColorName(2)) + ")", "", 1},
        {4, OWN, "#2636", "", G},
        {4, OTHER, "#2638(10:" + name3 + ")", "", R},
        {4, OBSERVE_OTHER, "#2638(10:" + name3 + ")", "", 0},
        {5, OTHER, "#2634", "", R},
        {6, OWN, "#2639", "", R},
        {6, OTHER, "", "", 0},
        {6, OBSERVE_OTHER, "#2640(10:" + name3 + ")", "", 0},
        {7, OTHER, "#2641", "", W},
        {8, OBSERVE_OWN, "#2642", "", W},
        {9, OWN, "#2643", "", G},
        {10, OTHER, "#28139", "", R},
        {11, OWN, "#54746", "", R},
        {11, OTHER, "#54745", "", G},
        {11, OBSERVE_OWN, "#54747(10:#" + std::to_string(ConstColorGetGuildColorName(2)) + ")", "", R},
        {11, OBSERVE_OTHER, "#54747(10:" + name3 + ")", "", W},
        {12, OWN, "#58608", "", R},
        {12, OTHER, "#58608", "", G},
        {12, OBSERVE_OTHER, "#58608", "", W},
        {13, OWN, "", "", 0},
        {14, OTHER, "#2646", "#2653", W},
        {15, OWN, "#2647", "", W},
        {16, OWN, "#2648", "#2652(1:44)", G},
        {16, OTHER, "", "", 0},
        {17, OBSERVE_OTHER, "#2651(10:" + name3 + ")", "", 0},
        {18, OWN, "", "", 0},
    };
    for (const Case& c : cases) {
        const bool observing = c.view >= OBSERVE_OWN;
        // The last argument switches the observer state, which is sent again for every case
        // because the previous one may have left the other state behind.
        ASSERT_EQ(1u, Recv(InstanceInfo(1, MAP_PLAIN, MISSION_MAP_GAME, 1, 0, observing ? 1 : 0)));
        ASSERT_EQ(MissionCliIsObserver(), observing ? 1u : 0u);
        // The token selects the party the event is about: 0x70 is the player's own, 0x90 the one
        // without a team number, and the remaining views use 0x80 of team 3.
        const u32 token = c.view == OWN || c.view == OBSERVE_OWN ? 0x70 : c.view == OBSERVE_NO_TEAM ? 0x90 : 0x80;
        m_announced.clear();
        ASSERT_EQ(1u, Recv(Wire(0x190).U8(c.event).U32(token)));
        const std::string where = std::to_string(c.event) + " view " + std::to_string(c.view);
        if (c.text.empty()) {
            EXPECT_TRUE(m_announced.empty()) << where;
            continue;
        }
        ASSERT_EQ(m_announced.size(), 1u) << where;
        EXPECT_EQ(m_announced[0].text, c.text) << where;
        EXPECT_EQ(m_announced[0].subtext, c.subtext) << where;
        u32 colour = c.colour;
        if (colour == 0)
            colour = bright3;
        else if (colour == 1)
            ConstColorGetGuildColorBright(&colour, 2);
        EXPECT_EQ(m_announced[0].colour, colour) << where;
    }

    // An unknown token announces nothing; token 0 names no team (the default colour of a player
    // not observing is red); event 16 in a map of type 3 has no subtext.
    ASSERT_EQ(1u, Recv(InstanceInfo(1, MAP_TYPE3, MISSION_MAP_GAME, 1, 0, 0)));
    m_announced.clear();
    ASSERT_EQ(1u, Recv(Wire(0x190).U8(2).U32(0x55)));
    EXPECT_TRUE(m_announced.empty());
    // With token 0 the event has its own text, 2644, where the player's own party gave 2643 in the
    // table.
    ASSERT_EQ(1u, Recv(Wire(0x190).U8(9).U32(0)));
    ASSERT_EQ(m_announced.size(), 1u);
    EXPECT_EQ(m_announced[0].text, "#2644");
    EXPECT_EQ(m_announced[0].colour, R);
    ASSERT_EQ(1u, Recv(Wire(0x190).U8(16).U32(0x70)));
    ASSERT_EQ(m_announced.size(), 2u);
    EXPECT_EQ(m_announced[1].text, "#2648");
    EXPECT_EQ(m_announced[1].subtext, "");
}

// ---- Feat board ---------------------------------------------------------------------------------------------------
TEST_F(StatusTest, FeatPagesAreServedFromMemoryForAMinute) {
    // The wire order is board, value byte, page, row number, value, text, name count and names.
    // The value is 1000 plus the row number, so a row stored in the wrong place would be noticed.
    const auto row = [](u32 board, u32 page, u32 rowNumber, std::initializer_list<std::u16string> names) {
        Wire w(0x192);
        w.U16(board).U8(6).U8(page).U8(rowNumber).U32(1000 + rowNumber).Str(u"Feat");
        w.U8((u32)names.size());
        for (const auto& n : names)
            w.Str(n);
        return w;
    };
    MissionCliRequestFeatPage(2, 1);  // never completed: asked for
    ASSERT_EQ(1u, Recv(row(2, 1, 3, {u"Ann", u"Bo"})));
    ASSERT_EQ(1u, Recv(row(2, 1, 0, {})));  // out of order
    // Rows gather silently; this completion triggers the broadcast and starts the time during
    // which the page is served from memory.
    ASSERT_EQ(1u, Recv(Wire(0x193).U16(2).U8(1)));
    EXPECT_EQ(TakeIds(), (std::vector<u32>{UI_MSG_FEAT_PAGE}));
    const MissionCliFeatRow* r = MissionCliGetFeatRow(2, 1, 3);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->board, 2u);
    EXPECT_EQ(r->valueByte, 6u);
    EXPECT_EQ(r->value, 1003u);
    EXPECT_EQ(std::u16string(r->text), u"Feat");
    EXPECT_EQ(r->nameCount, 2u);
    EXPECT_EQ(std::u16string(r->names[1]), u"Bo");
    EXPECT_EQ(r->names[2], nullptr);
    // Row 1 was never sent, and the gap between rows 0 and 3 must read as null rather than as an
    // empty row. Rows past those sent and unknown boards read as null too.
    EXPECT_EQ(MissionCliGetFeatRow(2, 1, 1), nullptr);
    EXPECT_EQ(MissionCliGetFeatRow(2, 1, 9), nullptr);
    EXPECT_EQ(MissionCliGetFeatRow(3, 1, 0), nullptr);

    // No time passes between the first request and the completion, so the page is 59999 ms old
    // here and still answered with a broadcast. One more millisecond makes it 60000, and the
    // request goes to the server instead.
    TimeContextAdvance(59999);
    MissionCliRequestFeatPage(2, 1);  // from memory
    EXPECT_EQ(TakeIds(), (std::vector<u32>{UI_MSG_FEAT_PAGE}));
    TimeContextAdvance(1);
    MissionCliRequestFeatPage(2, 1);  // 60 s: asked again
    EXPECT_TRUE(TakeIds().empty());
    const std::vector<missiontest::Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, 0x8du);
    // The request holds the board in two bytes at offset 0 and the page in one byte at offset 2.
    EXPECT_EQ(sent[0].Word(0, 2), 2u);
    EXPECT_EQ(sent[0].Word(2, 1), 1u);

    // A new edition replaces the rows; completing again without rows leaves the page empty.
    ASSERT_EQ(1u, Recv(row(2, 1, 1, {u"Cy"})));
    // The first row after a completion drops the old rows at once, so row 3 is gone before the new
    // edition is complete.
    EXPECT_EQ(MissionCliGetFeatRow(2, 1, 3), nullptr);
    EXPECT_NE(MissionCliGetFeatRow(2, 1, 1), nullptr);
    ASSERT_EQ(1u, Recv(Wire(0x193).U16(2).U8(1)));
    ASSERT_EQ(1u, Recv(Wire(0x193).U16(2).U8(1)));
    EXPECT_EQ(MissionCliGetFeatRow(2, 1, 1), nullptr);
    ASSERT_EQ(1u, Recv(Wire(0x193).U16(5).U8(5)));  // an unknown page: nothing
    EXPECT_EQ(TakeIds(), (std::vector<u32>{UI_MSG_FEAT_PAGE, UI_MSG_FEAT_PAGE}));
}

// Pages stay until the reset: the board takes new pages up to its bound, and a row of a new page
// past it fails the connection, while the pages held still take rows.
TEST_F(StatusTest, TheFeatBoardStopsAtItsBoundOfPages) {
    const auto row = [](u32 board, u32 page, u32 rowNumber) {
        return Wire(0x192).U16(board).U8(0).U8(page).U8(rowNumber).U32(0).Str(u"Feat").U8(0);
    };
    // The page number is one byte on the wire, so the counter is split over boards: n = 775
    // becomes board 3, page 7.
    for (u32 n = 0; n < MISSION_FEAT_PAGES; ++n)
        ASSERT_EQ(1u, Recv(row(n / 256, n % 256, 0))) << n;
    TakeErrors("");
    // This is a new page only if MISSION_FEAT_PAGES is a multiple of 256. With 1000, for example,
    // it would be board 3, page 0, which the loop has already added, and the row would be
    // accepted.
    EXPECT_EQ(0u, Recv(row(MISSION_FEAT_PAGES / 256, 0, 0)));
    EXPECT_EQ(TakeErrors("Mission: message 0x192").size(), 1u);
    EXPECT_EQ(MissionCliGetFeatRow(MISSION_FEAT_PAGES / 256, 0, 0), nullptr);
    NewConnection();
    // Board 3, page 7 is the 776th page added, so the bound must be at least that for the page to
    // be held already.
    ASSERT_EQ(1u, Recv(row(3, 7, 1)));
    EXPECT_NE(MissionCliGetFeatRow(3, 7, 1), nullptr);
}

// ---- Observable games -------------------------------------------------------------------------------------------
TEST_F(StatusTest, ObservableGamesArriveAsAWholeListAndAreAskedForAtMostEvery15Seconds) {
    // The first byte of a team carries its two flags: 3 for the first team sets both, 2 for the
    // second sets flagB alone. The other values differ between teams through n, so mixed-up
    // entries would show.
    const auto game = [](u32 key, u32 teams) {
        Wire w(0x19d);
        w.U32(key).U16(300).U16(301).U8(1).U8(2).U8(3).U8(teams);
        for (u32 n = 0; n < teams; ++n)
            w.U8(n ? 2 : 3).U8(40 + n).U8(1).U8(2).U8(3).U8(4).U8(5).U16(9000 + n).U8(50 + n).Str(n ? u"Blue" : u"Red");
        return w;
    };
    TimeContext* clock = Clock();
    clock->ms = 0;  // a request at millisecond 0 still counts as made
    // The first request is sent. The second, 10 seconds later, is answered by a broadcast of the
    // list held. The third comes at millisecond 15001, which is 15000 after the stored 1, and is
    // sent again.
    MissionCliRequestObservableGames();
    TimeContextAdvance(10000);
    MissionCliRequestObservableGames();  // 10 s later: the list is current
    EXPECT_EQ(TakeIds(), (std::vector<u32>{UI_MSG_OBSERVABLE_GAMES}));
    TimeContextAdvance(5001);  // 15 s after the request (stored as millisecond 1)
    MissionCliRequestObservableGames();
    std::vector<missiontest::Sent> sent = TakeSent();
    EXPECT_EQ(Ids(sent), (std::vector<u32>{0x8f, 0x8f}));

    ASSERT_EQ(1u, Recv(game(77, 2)));
    ASSERT_EQ(1u, Recv(game(78, 0)));
    EXPECT_EQ(MissionCliGetObservableGameCount(), 0u);  // not before the list completes
    ASSERT_EQ(1u, Recv(Wire(0x19e)));
    EXPECT_EQ(TakeIds(), (std::vector<u32>{UI_MSG_OBSERVABLE_GAMES}));
    ASSERT_EQ(MissionCliGetObservableGameCount(), 2u);
    const MissionCliObservableGame* g = MissionCliFindObservableGame(77);
    // Finding by key gives the same entry as reading by position, and positions follow the order
    // of arrival.
    ASSERT_EQ(g, MissionCliGetObservableGame(0));
    EXPECT_EQ(g->a, 300u);
    EXPECT_EQ(g->e, 3u);
    EXPECT_EQ(g->teamCount, 2u);
    EXPECT_EQ(g->teams[0].value, 40u);
    EXPECT_EQ(g->teams[0].flagA, 1u);
    EXPECT_EQ(g->teams[0].flagB, 1u);
    EXPECT_EQ(g->teams[1].flagA, 0u);
    EXPECT_EQ(g->teams[1].flagB, 1u);
    EXPECT_EQ(g->teams[1].bytes[4], 5u);
    EXPECT_EQ(g->teams[1].word, 9001u);
    EXPECT_EQ(g->teams[1].last, 51u);
    EXPECT_EQ(std::u16string(g->teams[0].name), u"Red");
    EXPECT_EQ(std::u16string(g->teams[1].name), u"Blue");
    const MissionCliObservableGame* empty = MissionCliGetObservableGame(1);
    EXPECT_EQ(empty->teamCount, 0u);
    EXPECT_EQ(empty->teams[0].name, nullptr);
    EXPECT_EQ(MissionCliGetObservableGame(2), nullptr);
    EXPECT_EQ(MissionCliFindObservableGame(99), nullptr);

    // The request carries the game's key, not its position in the list.
    MissionCliObserveGame(78);
    sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 0x8eu);
    EXPECT_EQ(sent[0].Word(0, 4), 78u);

    // A completion replaces the list with whatever is pending. The earlier one took the pending
    // games, so nothing is left and the old entries disappear.
    ASSERT_EQ(1u, Recv(Wire(0x19e)));  // completed without records: the list is empty
    EXPECT_EQ(MissionCliGetObservableGameCount(), 0u);
    EXPECT_EQ(MissionCliFindObservableGame(77), nullptr);
}

// Only the list's completion takes the pending games: a list gathers up to its bound, and the game
// past it fails the connection; the games before it complete the list.
TEST_F(StatusTest, AnObservableGameListStopsAtItsBound) {
    // The keys run from 0 to MISSION_OBSERVABLE_GAMES - 1, so the key equal to the bound belongs
    // to the refused game and must not be found afterwards.
    const auto game = [](u32 key) { return Wire(0x19d).U32(key).U16(0).U16(0).U8(0).U8(0).U8(0).U8(0); };
    for (u32 n = 0; n < MISSION_OBSERVABLE_GAMES; ++n)
        ASSERT_EQ(1u, Recv(game(n))) << n;
    TakeErrors("");
    EXPECT_EQ(0u, Recv(game(MISSION_OBSERVABLE_GAMES)));
    EXPECT_EQ(TakeErrors("Mission: message 0x19d").size(), 1u);
    // The pending games survive the failed connection; the completion on the new one still
    // publishes the full bound of them.
    NewConnection();
    ASSERT_EQ(1u, Recv(Wire(0x19e)));
    EXPECT_EQ(MissionCliGetObservableGameCount(), MISSION_OBSERVABLE_GAMES);
    EXPECT_EQ(MissionCliFindObservableGame(MISSION_OBSERVABLE_GAMES), nullptr);
}

// Sets one piece of each kind of status, resets, and reads everything back. Status kept in a new
// place needs a line on both sides of the reset.
TEST_F(StatusTest, TheResetForgetsTheMissionStatus) {
    ASSERT_EQ(1u, Recv(Wire(0x180).Str(u"Up").U8(0).U32(0).U32(0)));
    ASSERT_EQ(1u, Recv(Bar(0x1a0, 1, 0, 0)));
    ASSERT_EQ(1u, Recv(Wire(0x1a6).U8(1).U8(MSN_SCORE_FLAG_TIMER).U32(0).Str(u"").U32(0).Str(u"").U32(0).U8(0).U8(0)));
    ASSERT_EQ(1u, Recv(Wire(0x1af).Str(u"Half")));
    ASSERT_EQ(1u, Recv(Wire(0x192).U16(1).U8(0).U8(1).U8(0).U32(0).Str(u"F").U8(0)));
    // The page is completed before the reset, so the check covers a finished page and not just
    // rows still gathering.
    ASSERT_EQ(1u, Recv(Wire(0x193).U16(1).U8(1)));
    MissionCliRequestObservableGames();
    MissionCliResetContextForTest();
    u32 out;
    EXPECT_EQ(MissionCliGetClockTime(&out), 0u);
    MissionCliProgressBar bar;
    EXPECT_EQ(MissionCliGetProgressBar(1, &bar), 0u);
    // A counter that has just started could read 0 whether or not it was removed, so some time
    // passes before the check.
    TimeContextAdvance(100);
    EXPECT_EQ(MissionCliGetScoreTime(1), 0u);
    EXPECT_EQ(MissionCliGetFeatRow(1, 1, 0), nullptr);
    ASSERT_EQ(1u, Recv(Wire(0x17b)));
    // With nothing gathered, the message still broadcasts, with an empty text.
    ASSERT_EQ(m_windowTexts.size(), 1u);
    EXPECT_EQ(m_windowTexts[0], u"");  // the half text went with the reset
    // Discards the request made before the reset. Only 100 ms have passed since then, so a
    // throttle that was still active would send nothing and leave the next list empty.
    TakeSent();
    MissionCliRequestObservableGames();  // the throttle went too
    EXPECT_EQ(Ids(TakeSent()), (std::vector<u32>{0x8f}));
    // The slot id 1 is free again.
    ASSERT_EQ(1u, Recv(Bar(0x1a0, 1, 0, 0)));
}

}  // namespace
