// The guild client over a game connection without socket: the server's messages are written from
// the wire layouts of the guild table, what the client sends is decoded from them, broadcasts are
// recorded and chat lines arrive through the communication client.
#include "Guild/Cli/GuildCli.h"

#include "Support/CodedText.h"
#include "Support/MissionTestKit.h"
#include "Support/PythonOracle.h"

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Time.h"
#include "Comm/Comm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using missiontest::Wire;
using msgtest::Bytes;

// ---- The client's messages, decoded from the guild table's send layouts ---------------------------
struct SentMsg {
    // DecodeGuild picks the rest of the layout by this number, so a new client message needs its
    // own case there before a test can read it.
    u32              id;
    // values[0] is the transaction id, since it is pushed before the layout is chosen, and the
    // layout's own integers start at 1. For 0xb6 and 0xb7 the identifier bytes therefore sit at 1
    // to 16 and the invitation kind at 17.
    std::vector<u32> values;  // integers, and the 16 bytes of a block as one value each
    std::u16string   text;
};

// The messages lie back to back in the decrypted bytes and are told apart only by reading each one
// to its exact end. A field read with the wrong size would shift everything after it, which is why
// an unknown id throws instead of being skipped.
std::vector<SentMsg> DecodeGuild(const Bytes& plain) {
    std::vector<SentMsg> out;
    msgtest::SentReader in(plain);
    const auto read = [&in](u32 n) { return in.Read(n); };
    const auto str = [&in](u32 limit) { return in.Str(limit); };
    while (in.More()) {
        SentMsg m{in.Id(), {}, {}};
        // Read before the switch because each layout below begins with it, even 0xbb and 0xbc,
        // which carry nothing else.
        m.values.push_back(read(4));  // the transaction id
        switch (m.id) {
            case 0xb3: case 0xb4: case 0xb8: case 0xba: case 0xbd: m.text = str(20); break;
            // The order of the two reads is the order on the wire: text, then kind. The 0xbf
            // layout below has its byte first, so the two cases cannot share their code.
            case 0xb5: m.text = str(32); m.values.push_back(read(1)); break;
            case 0xb6: case 0xb7:
                // The identifier goes into sixteen separate values so that a test can check its
                // first and last byte on their own. The byte read after the loop is the
                // invitation's kind.
                for (u32 i = 0; i < 16; ++i)
                    m.values.push_back(read(1));
                m.values.push_back(read(1));
                break;
            // Two bytes on the wire, so the client's argument is cut to its low half: 0x12345
            // arrives as 0x2345.
            case 0xb9: m.values.push_back(read(2)); break;
            case 0xbb: case 0xbc: break;
            case 0xbe: m.text = str(256); break;
            case 0xbf: m.values.push_back(read(1)); m.text = str(32); break;
            default: throw std::runtime_error("unknown guild message " + std::to_string(m.id));
        }
        out.push_back(m);
    }
    // Messages stay in the order they were sent, which the tests rely on when they index the
    // result.
    return out;
}

// Counts the calls of the second client proc. It lives outside the fixture because the lambda that
// raises it captures nothing, and SetUp sets it back to 0 for each test.
u32 s_queries = 0;

// Each pair is a broadcast and the number of 32-bit words of its payload to keep in the recorder's
// words. UI_MSG_GUILD_STATUS with 2 is later compared with {4, 41}, for example. Payloads that
// hold pointers or texts have 0 here, and the fixture's onBroadcast copies what the tests need
// from them.
const std::initializer_list<std::pair<u32, u32>> s_ids = {
    {UI_MSG_GUILD_ALLIANCE_ADDED, 0}, {UI_MSG_GUILD_ALLIANCE_REMOVED, 1}, {UI_MSG_GUILD_ALLIANCE_CLEARED, 0},
    {UI_MSG_GUILD_INFO, 0}, {UI_MSG_GUILD_RESET, 0}, {UI_MSG_GUILD_MAP_HOLDERS, 0}, {UI_MSG_GUILD_SERVICE, 0},
    {UI_MSG_GUILD_RANK, 1}, {UI_MSG_GUILD_RECORD_FULL, 1}, {UI_MSG_GUILD_RECORD, 1}, {UI_MSG_GUILD_VALUE_B, 1},
    {UI_MSG_GUILD_HISTORY_ADDED, 0}, {UI_MSG_GUILD_FACTION, 2}, {UI_MSG_GUILD_INVITATION_ADDED, 0},
    {UI_MSG_GUILD_INVITATION_REMOVED, 1}, {UI_MSG_GUILD_STATUS, 2}, {UI_MSG_GUILD_MEMBER_ADDED, 0},
    {UI_MSG_GUILD_MEMBER_REMOVED, 1}, {UI_MSG_GUILD_MEMBER_UPDATED, 0}, {UI_MSG_GUILD_HALL_MAP, 1},
    {UI_MSG_GUILD_ANNOUNCEMENT, 0}, {UI_MSG_GUILD_VALUE_C, 1}, {UI_MSG_GUILD_VALUE_A, 1}, {UI_MSG_GUILD_RESULT, 2},
    {UI_MSG_GUILD_NOTICE, 0}, {UI_MSG_CHAT_POST, 1},
};

// The first byte tells identifiers apart, and the fixed 0xEE at the end shows that a block came
// through at its full sixteen bytes: the invitation test finds it again at values[16].
Bytes Guid(u8 first) {
    Bytes id(16, 0);
    id[0] = first;
    id[15] = 0xEE;
    return id;
}

class GuildTest : public missiontest::MissionTest {
protected:
    // The base class comes first because the connection the client will ask for belongs to it. The
    // recorder is in place before a test sends its first message, so no broadcast is missed.
    void SetUp() override {
        MissionTest::SetUp();
        s_queries = 0;
        // The first lambda looks the connection up at each call, so a test can take it away by
        // setting Rec().conn to null. The struct is static because its address is handed over and
        // has to stay valid after SetUp returns.
        static const GuildCliProcs s_procs = {[] { return missiontest::Rec().conn; }, [] { ++s_queries; }};
        GuildCliSetProcsForTest(&s_procs);
        m_rec = std::make_unique<uimsg::UiMsgRecorder>(s_ids);
        // The handler copies what it needs while the broadcast runs, since the payload's pointers
        // need not stay valid once it is over.
        m_rec->onBroadcast = [this](u32 msgId, void* p1) {
            // The text pointer is read at byte 8 of the payload, so this line depends on that
            // layout. Show turns the coded text into a readable form such as
            // "#532(7:'Leader',8:'Meet at noon')".
            if (msgId == UI_MSG_CHAT_POST)
                m_chat.push_back(codedtext::Show(*(const char16_t* const*)((const u8*)p1 + 8)));
            // Name, tag and the last digit of the emblem id are joined into one string to compare.
            // Guild 3 made by Record has emblem 303 and gives "Own/TAG/3".
            if (msgId == UI_MSG_GUILD_INFO) {
                const GuildCliInfoMsg* info = (const GuildCliInfoMsg*)p1;
                m_info.push_back(std::u16string(info->name) + u"/" + info->tag + u"/" +
                                 (char16_t)(u'0' + info->tabard.emblemId % 10));
            }
            if (msgId == UI_MSG_GUILD_MEMBER_ADDED)
                m_members.push_back(((const GuildCliMemberAddedMsg*)p1)->name);
            // These two fields hold the member's values from before the update: the update test
            // finds the old arrival time and status here while GetMember already answers the new
            // ones.
            if (msgId == UI_MSG_GUILD_MEMBER_UPDATED) {
                const GuildCliMemberUpdatedMsg* u = (const GuildCliMemberUpdatedMsg*)p1;
                m_updates.push_back({u->arrivalTime, u->status});
            }
            if (msgId == UI_MSG_GUILD_ANNOUNCEMENT) {
                const GuildCliAnnouncementMsg* a = (const GuildCliAnnouncementMsg*)p1;
                m_announcements.push_back(std::u16string(a->text) + u"|" + a->author);
            }
            // The payload is a pointer to the record's pointer, hence the double step. Just the
            // index is kept, because the record itself can change or go with a later message.
            if (msgId == UI_MSG_GUILD_ALLIANCE_ADDED)
                m_allianceAdded.push_back((*(const GuildCliAllianceRecord* const*)p1)->guildIndex);
        };
    }
    // The client's functions take no instance, so their state outlives the fixture and has to be
    // emptied here for the next test. The reset runs while the procs and the recorder still stand,
    // and the procs are taken out before the base class tears down.
    void TearDown() override {
        GuildCliPrepareReconnect();
        m_rec.reset();
        GuildCliSetProcsForTest(nullptr);
        MissionTest::TearDown();
    }

    // Flushes first so that messages still waiting in the connection are included. The captured
    // bytes are cleared after decrypting, so each call answers just what was sent since the call
    // before.
    std::vector<SentMsg> Sent() {
        MsgConnFlush(m_conn);
        const Bytes plain = m_server.Decrypt(m_sent->all);
        m_sent->all.clear();
        m_sent->chunks.clear();
        return DecodeGuild(plain);
    }
    // The broadcast ids in the order they came, for tests where the sequence matters and not just
    // the count.
    std::vector<u32> Order() const {
        std::vector<u32> ids;
        for (const auto& b : m_rec->all)
            ids.push_back(b.msgId);
        return ids;
    }
    // Empties what the test recorded and leaves the client's state alone. An index such as
    // Of(id)[0] therefore counts from the last Forget. Calling m_rec->Clear() by itself would
    // leave the copied lists filled.
    void Forget() {
        m_rec->Clear();
        m_chat.clear();
        m_info.clear();
        m_members.clear();
        m_updates.clear();
        m_announcements.clear();
        m_allianceAdded.clear();
    }

    // Eight bytes: five single ones, the emblem id as two, and a last one that the client answers
    // as the pattern. It returns the same Wire so that the fields after the tabard can be chained
    // on.
    static Wire& Tabard(Wire& w, u32 emblem) { return w.U8(1).U8(2).U8(3).U8(4).U8(5).U16(emblem).U8(6); }
    // The short layout. The emblem is 300 plus the index, so a tabard read back tells which guild
    // it came from: index 3 gives 303.
    static Wire Record(u32 index, u8 guid, const std::u16string& name, u32 status, u32 flags = 0, u32 faction = 1,
                       u32 points = 100) {
        Wire w(0x120);
        w.U16(index).Raw(Guid(guid)).Str(name).Str(u"TAG").U8(status);
        return Tabard(w, 300 + index).U8(faction).U32(points).U8(flags);
    }
    // The full layout has the region after the status and three more values before the flags. They
    // arrive in the order B, A, C, so 11, 22 and 33 read back as value B 11, value A 22 and value
    // C 33.
    static Wire FullRecord(u32 index, u8 guid, const std::u16string& name, u32 status, u32 flags = 0) {
        Wire w(0x121);
        w.U16(index).Raw(Guid(guid)).Str(name).Str(u"FULL").U8(status).U8(3);
        return Tabard(w, 400 + index).U8(2).U32(50).U32(11).U32(22).U32(33).U8(flags);
    }
    // The identifier 0x70 is the guild hall's, not the guild's own, which came with its record.
    // The guild is named by index alone, so its record has to be in the table already.
    static Wire OwnGuild(u32 index, u32 rank) { return Wire(0x118).U16(index).Raw(Guid(0x70)).U8(rank); }
    // The rank goes in twice, mixed into the third integer and as the last byte. With the default
    // empty character name the client answers the member's name in its place.
    static Wire Member(const std::u16string& name, u32 rank, u32 status = 1, const std::u16string& characterName = u"") {
        return Wire(0x127).Str(name).Str(characterName).Str(u"Inviter").Str(u"note").U32(9).U32(0).U32(0x02A0A000 | rank)
            .U32(status).U8(rank);
    }
    // The two integers read back as valueA 7 and valueB 8. The third text is the inviter, and the
    // last byte is the kind, under which the client counts and removes invitations.
    static Wire Invitation(u8 guid, u32 kind) {
        return Wire(0x123).Raw(Guid(guid)).Str(u"Inviting Guild").Str(u"INV").Str(u"Someone").U32(7).U32(8).U8(kind);
    }
    // Guild 3 ("Own") of status 40 as the own guild with the given rank.
    void Own(u32 rank) {
        // The record has to come before the own-guild message, which is refused for an index
        // missing from the table. A failing ASSERT leaves just this helper, and the calling test
        // goes on.
        ASSERT_EQ(1u, Recv(Record(3, 0x33, u"Own", 40)));
        ASSERT_EQ(1u, Recv(OwnGuild(3, rank)));
        Forget();
    }

    std::unique_ptr<uimsg::UiMsgRecorder> m_rec;
    std::vector<std::string>              m_chat;
    std::vector<std::u16string>           m_info, m_members, m_announcements;
    // Arrival time and status of each updated member, both from before the update.
    std::vector<std::pair<u32, u32>>      m_updates;
    std::vector<u32>                      m_allianceAdded;
};

// ---- Guild records -----------------------------------------------------------------------------------------
TEST_F(GuildTest, ShortAndFullRecordsFillTheTableAndAShortOneUnderANewIdentifierResetsIt) {
    // Flags 1 here is what GetGuildFlag answers below, and it outlasts the short record that
    // follows with flags 0.
    ASSERT_EQ(1u, Recv(FullRecord(5, 0x55, u"Full Guild", 30, 1)));
    EXPECT_EQ(std::u16string(GuildCliGetGuildName(5)), u"Full Guild");
    EXPECT_EQ(std::u16string(GuildCliGetGuildTag(5)), u"FULL");
    EXPECT_EQ(GuildCliGetGuildRegion(5), 3u);
    EXPECT_EQ(GuildCliGetGuildValueA(5), 22u);
    EXPECT_EQ(GuildCliGetGuildValueB(5), 11u);
    EXPECT_EQ(GuildCliGetGuildValueC(5), 33u);
    EXPECT_EQ(GuildCliGetGuildFlag(5), 1u);
    EXPECT_EQ(GuildCliGetGuildTabard(5)->emblemId, 405u);
    EXPECT_EQ(GuildCliGetGuildTabard(5)->pattern, 6u);
    u32 faction = 0, points = 0;
    GuildCliGetGuildFaction(5, &faction, &points);
    EXPECT_EQ(faction, 2u);
    EXPECT_EQ(points, 50u);
    EXPECT_EQ(m_rec->Of(UI_MSG_GUILD_RECORD_FULL)[0].words, std::vector<u32>{5});

    // The same identifier in the short form keeps the values it does not carry.
    ASSERT_EQ(1u, Recv(Record(5, 0x55, u"Renamed", 30)));
    EXPECT_EQ(std::u16string(GuildCliGetGuildName(5)), u"Renamed");
    EXPECT_EQ(GuildCliGetGuildValueA(5), 22u);
    EXPECT_EQ(GuildCliGetGuildValueB(5), 0u);  // the short form clears value B
    EXPECT_EQ(GuildCliGetGuildRegion(5), 3u);
    EXPECT_EQ(GuildCliGetGuildFlag(5), 1u);
    // Another identifier at the index: flags, values A and C and the region are reset first.
    ASSERT_EQ(1u, Recv(Record(5, 0x56, u"Other", 10, 2)));
    EXPECT_EQ(GuildCliGetGuildValueA(5), 0u);
    EXPECT_EQ(GuildCliGetGuildValueC(5), 0u);
    EXPECT_EQ(GuildCliGetGuildRegion(5), GUILD_NO_REGION);
    EXPECT_EQ(GuildCliGetGuildFlag(5), 0u);
    EXPECT_EQ(GuildCliGetHomeGuildIndex(), 5u);
    // The guild has a tabard in its record, but the getter holds it back below status 20.
    EXPECT_EQ(GuildCliGetGuildTabard(5), nullptr);  // status 10
    // Entry 1 is the second short record. The full one was announced under
    // UI_MSG_GUILD_RECORD_FULL and does not count here.
    EXPECT_EQ(m_rec->Of(UI_MSG_GUILD_RECORD)[1].words, std::vector<u32>{5});

    // Absent guilds answer the defaults.
    for (u32 index : {0u, 4u, 6u, 60000u}) {
        // The indices are 0, both neighbours of the one filled place, and one far past it, so a
        // lookup that is off by one or does not check the range would show up.
        EXPECT_EQ(GuildCliGetGuildName(index), nullptr);
        EXPECT_EQ(GuildCliGetGuildStatus(index), 0u);
        EXPECT_EQ(GuildCliGetGuildRegion(index), GUILD_NO_REGION);
        // Both variables still hold 2 and 50 from the full record on the first pass, so the checks
        // below prove that the defaults are written and not just left alone.
        GuildCliGetGuildFaction(index, &faction, &points);
        EXPECT_EQ(faction, GUILD_NO_FACTION);
        EXPECT_EQ(points, 0u);
    }
}

TEST_F(GuildTest, TheOwnGuildsTabardFromStatus20AndItsHallFromStatus40) {
    // One below the first limit, so that the later step to exactly 20 shows where the tabard
    // appears.
    ASSERT_EQ(1u, Recv(Record(3, 0x33, u"Own", 19)));
    ASSERT_EQ(1u, Recv(OwnGuild(3, 2)));
    // The information broadcast carries the tabard already at status 19, although GetGuildTabard
    // does not answer it yet.
    EXPECT_EQ(m_info, std::vector<std::u16string>{u"Own/TAG/3"});
    EXPECT_EQ(GuildCliGetOwnGuildIndex(), 3u);
    EXPECT_EQ(GuildCliGetPlayerRank(), 2);
    EXPECT_EQ(std::memcmp(GuildCliGetGuildHall(), Guid(0x70).data(), 16), 0);
    // Index 0 stands for the own guild in this getter. It is known by now, so the null comes from
    // its status of 19.
    EXPECT_EQ(GuildCliGetGuildTabard(0), nullptr);
    // The map is stored when it arrives and held back until the status reaches 40. No second 0x12e
    // is sent before 77 appears below.
    ASSERT_EQ(1u, Recv(Wire(0x12e).U16(77)));
    EXPECT_EQ(GuildCliGetGuildHallMap(), GUILD_NO_MAP);
    // Status 20 opens the tabard but not the hall, which shows that the two limits are checked
    // separately.
    ASSERT_EQ(1u, Recv(Wire(0x126).U16(3).U8(20)));
    EXPECT_EQ(GuildCliGetGuildTabard(0)->emblemId, 303u);
    EXPECT_EQ(GuildCliGetGuildHallMap(), GUILD_NO_MAP);
    ASSERT_EQ(1u, Recv(Wire(0x126).U16(3).U8(40)));
    EXPECT_EQ(GuildCliGetGuildHallMap(), 77u);
    EXPECT_EQ(m_rec->Of(UI_MSG_GUILD_HALL_MAP)[0].words, std::vector<u32>{77});
}

TEST_F(GuildTest, ValueMessagesAnnounceOnlyTheOwnGuildAndStatusEveryGuild) {
    ASSERT_EQ(1u, Recv(Record(4, 0x44, u"Other", 1)));
    Own(5);
    // The other guild goes first and the own guild second. Each message adds its own base to the
    // index, so a value in the wrong field is noticed: guild 4 gets 14 as value B, 34 as value C
    // and 44 as value A.
    for (u32 index : {4u, 3u}) {
        ASSERT_EQ(1u, Recv(Wire(0x11e).U16(index).U32(10 + index)));
        ASSERT_EQ(1u, Recv(Wire(0x122).U16(index).U8(1).U32(20 + index)));
        ASSERT_EQ(1u, Recv(Wire(0x125).U16(index).U32(30 + index)));
        ASSERT_EQ(1u, Recv(Wire(0x130).U16(index).U32(40 + index)));
        ASSERT_EQ(1u, Recv(Wire(0x126).U16(index).U8(41)));
    }
    EXPECT_EQ(GuildCliGetGuildValueB(4), 14u);
    EXPECT_EQ(GuildCliGetGuildValueC(4), 34u);
    EXPECT_EQ(GuildCliGetGuildValueA(4), 44u);
    // Index 0 reads the own guild, so this is the 40 + 3 sent for guild 3.
    EXPECT_EQ(GuildCliGetGuildValueA(0), 43u);
    // The first status belongs to guild 4 and is the one broadcast its five messages caused. The
    // other five entries come from the own guild, in the order its messages were sent.
    EXPECT_EQ(Order(), (std::vector<u32>{UI_MSG_GUILD_STATUS, UI_MSG_GUILD_VALUE_B, UI_MSG_GUILD_FACTION,
                                         UI_MSG_GUILD_VALUE_C, UI_MSG_GUILD_VALUE_A, UI_MSG_GUILD_STATUS}));
    EXPECT_EQ(m_rec->Of(UI_MSG_GUILD_STATUS)[0].words, (std::vector<u32>{4, 41}));
    EXPECT_EQ(m_rec->Of(UI_MSG_GUILD_FACTION)[0].words, (std::vector<u32>{1, 23}));
    EXPECT_EQ(m_rec->Of(UI_MSG_GUILD_VALUE_B)[0].words, std::vector<u32>{13});

    // Rank, results (passed through unchanged), the notice, the connection guild id.
    ASSERT_EQ(1u, Recv(Wire(0x11d).U8(4)));
    EXPECT_EQ(GuildCliGetPlayerRank(), 4);
    // Neither number is a known result code that the client would have to look up, and both reach
    // the windows as they came.
    ASSERT_EQ(1u, Recv(Wire(0x132).U32(0xFFFFFFFF).U8(200)));
    ASSERT_EQ(1u, Recv(Wire(0x134)));
    EXPECT_EQ(m_rec->Of(UI_MSG_GUILD_RESULT)[0].words, (std::vector<u32>{0xFFFFFFFF, 200}));
    EXPECT_EQ(m_rec->Count(UI_MSG_GUILD_NOTICE), 1u);
    // Each row is the id sent and the id held afterwards. A smaller id does not replace a larger
    // one, so 3 leaves 5 in place and 9 takes over. Zero clears it, and after that even 2 is
    // accepted.
    const u32 ids[][2] = {{5, 5}, {3, 5}, {9, 9}, {0, 0}, {2, 2}};
    for (const auto& row : ids) {
        ASSERT_EQ(1u, Recv(Wire(0x133).U32(row[0])));
        EXPECT_EQ(GuildCliGetGuildId(), row[1]) << row[0];
    }
}

TEST_F(GuildTest, TheServiceFlagAsksTheAuthenticationServerOnlyTheFirstTime) {
    EXPECT_EQ(GuildCliHasService(), 0u);
    ASSERT_EQ(1u, Recv(Wire(0x11c)));
    ASSERT_EQ(1u, Recv(Wire(0x11c)));
    EXPECT_EQ(GuildCliHasService(), 1u);
    // The second message is still broadcast, as the next check shows, but it asks nothing because
    // the flag was already set.
    EXPECT_EQ(s_queries, 1u);
    EXPECT_EQ(m_rec->Count(UI_MSG_GUILD_SERVICE), 2u);
    // The flag belongs to the connection, so the first service message after a reconnect finds it
    // unset again.
    GuildCliPrepareReconnect();
    EXPECT_EQ(GuildCliHasService(), 0u);
}

TEST_F(GuildTest, TheAnnouncementPostsAChatLineWhenItHasText) {
    ASSERT_EQ(1u, Recv(Wire(0x12f).Str(u"Meet at noon").Str(u"Leader")));
    ASSERT_EQ(1u, Recv(Wire(0x12f).Str(u"").Str(u"Leader")));
    // Two announcements came but just one had text, so there is one chat line, with the author as
    // parameter 7 and the text as parameter 8.
    EXPECT_EQ(m_chat, std::vector<std::string>{"#532(7:'Leader',8:'Meet at noon')"});
    // The second entry has no author although the message named one: an empty text clears both.
    EXPECT_EQ(m_announcements, (std::vector<std::u16string>{u"Meet at noon|Leader", u"|"}));
    EXPECT_EQ(std::u16string(GuildCliGetAnnouncementAuthor()), u"");
    ASSERT_EQ(1u, Recv(Wire(0x12f).Str(u"Again").Str(u"Officer")));
    EXPECT_EQ(std::u16string(GuildCliGetAnnouncement()), u"Again");
    EXPECT_EQ(std::u16string(GuildCliGetAnnouncementAuthor()), u"Officer");
}

// ---- Alliance ---------------------------------------------------------------------------------------------------
TEST_F(GuildTest, TheAllianceKeepsItsLeadingGuildFirstAndSumsTheFactionPoints) {
    // The points are chosen so that the sum shows who was counted: 300 and 40 on faction 1, and 5
    // on faction 2. The own guild brings the default of 100 on faction 1.
    ASSERT_EQ(1u, Recv(Record(7, 0x77, u"Leading", 20, 0, 1, 300)));
    ASSERT_EQ(1u, Recv(Record(8, 0x88, u"Member", 20, 0, 1, 40)));
    ASSERT_EQ(1u, Recv(Record(9, 0x99, u"Other Side", 20, 0, 2, 5)));
    Own(5);
    // With no listed record the own record is the alliance; NextAllianceRecord yields it once.
    const GuildCliAllianceRecord* own = GuildCliNextAllianceRecord(nullptr);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->guildIndex, 3u);
    // No alliance message has come yet. The client gives the own guild the leading role itself, so
    // callers need no special case for a guild that stands alone.
    EXPECT_EQ(own->role, GUILD_ROLE_LEADING);
    EXPECT_EQ(GuildCliNextAllianceRecord(own), nullptr);
    EXPECT_EQ(GuildCliGetAllianceGuild(), 3u);
    // Rank 5 in the guild that leads. The same rank answers 0 further down, once guild 7 leads.
    EXPECT_EQ(GuildCliCanLeadAlliance(), 1u);
    u32 faction = 0, points = 0;
    GuildCliGetAllianceFaction(&faction, &points);
    EXPECT_EQ(faction, 1u);
    EXPECT_EQ(points, 100u);

    ASSERT_EQ(1u, Recv(Invitation(0x10, 0)));
    ASSERT_EQ(1u, Recv(Wire(0x116).U16(8).Raw(Guid(0x88)).U8(2).U32(1)));  // drops kind 0, announced
    ASSERT_EQ(1u, Recv(Wire(0x116).U16(9).Raw(Guid(0x99)).U8(2).U32(1)));
    // Role 3 is the leading guild. It is sent last on purpose: the walk below still visits 7
    // before 8 and 9.
    ASSERT_EQ(1u, Recv(Wire(0x116).U16(7).Raw(Guid(0x77)).U8(3).U32(1)));
    EXPECT_EQ(GuildCliGetInvitationCount(0), 0u);
    EXPECT_EQ(m_rec->Count(UI_MSG_GUILD_INVITATION_REMOVED), 1u);
    EXPECT_EQ(m_rec->Of(UI_MSG_GUILD_ALLIANCE_REMOVED)[0].words, std::vector<u32>{3});  // the own, for the leader
    // The leader is found by its role, so the own guild stops being the answer as soon as guild 7
    // is listed.
    EXPECT_EQ(GuildCliGetAllianceGuild(), 7u);
    EXPECT_EQ(GuildCliCanLeadAlliance(), 0u);
    EXPECT_EQ(GuildCliIsAllianceGuild(8), 1u);
    EXPECT_EQ(GuildCliGetAllianceRole(7), 3u);
    EXPECT_EQ(GuildCliGetAllianceRole(8), 2u);
    EXPECT_EQ(GuildCliGetAllianceRole(4), 0u);
    EXPECT_EQ(GuildCliGetAllianceGuid(9)[0], 0x99);
    std::vector<u32> order;
    for (const GuildCliAllianceRecord* r = GuildCliNextAllianceRecord(nullptr); r; r = GuildCliNextAllianceRecord(r))
        order.push_back(r->guildIndex);
    EXPECT_EQ(order, (std::vector<u32>{7, 8, 9}));  // the own record is not visited
    GuildCliGetAllianceFaction(&faction, &points);
    EXPECT_EQ(faction, 1u);
    EXPECT_EQ(points, 340u);  // 7 and 8 share faction 1; 9 does not

    // An unknown guild is logged and ignored.
    TakeErrors("");
    // Recv still answers 1, so the connection goes on. That differs from value messages such as
    // 0x11e, which are refused when they name a guild missing from the table.
    ASSERT_EQ(1u, Recv(Wire(0x116).U16(12).Raw(Guid(0x12)).U8(2).U32(1)));
    EXPECT_EQ(TakeErrors("Guild"), std::vector<std::string>{"Guild: 12 Rank: 2"});

    // Removing the leading guild gives the own record back to the windows.
    Forget();
    // The removal names the guild by its identifier, not its index. With the leader gone the own
    // guild leads again, and its record is announced as added so that the windows can show it.
    ASSERT_EQ(1u, Recv(Wire(0x117).Raw(Guid(0x77))));
    EXPECT_EQ(m_rec->Of(UI_MSG_GUILD_ALLIANCE_REMOVED)[0].words, std::vector<u32>{7});
    EXPECT_EQ(m_allianceAdded, std::vector<u32>{3});
    EXPECT_EQ(GuildCliIsAllianceGuild(7), 0u);
    EXPECT_EQ(GuildCliGetAllianceGuild(), 3u);
    // Removing the own guild's place clears the list.
    Forget();
    // 0x33 is the own guild's identifier, so this means that the own guild left. Guilds 8 and 9 go
    // in a single cleared broadcast, and the own record is announced again after it.
    ASSERT_EQ(1u, Recv(Wire(0x117).Raw(Guid(0x33))));
    EXPECT_EQ(Order(), (std::vector<u32>{UI_MSG_GUILD_ALLIANCE_CLEARED, UI_MSG_GUILD_ALLIANCE_ADDED}));
    EXPECT_EQ(GuildCliNextAllianceRecord(nullptr)->guildIndex, 3u);
    ASSERT_EQ(1u, Recv(Wire(0x117).Raw(Guid(0x01))));  // not listed: nothing
}

TEST_F(GuildTest, AfterLeavingAMapTheAllianceRecordsWaitForTheirGuildsAgain) {
    ASSERT_EQ(1u, Recv(Record(8, 0x88, u"Member", 20)));
    Own(4);
    ASSERT_EQ(1u, Recv(Wire(0x116).U16(8).Raw(Guid(0x88)).U8(2).U32(1)));
    ASSERT_EQ(1u, Recv(Wire(0x133).U32(6)));
    // Leaving the map empties the guild table and the own index but keeps the alliance records and
    // the connection's guild id.
    GuildCliLeaveMap();
    EXPECT_EQ(GuildCliGetOwnGuildIndex(), 0u);
    EXPECT_EQ(GuildCliGetPlayerRank(), 0);
    EXPECT_EQ(GuildCliGetGuildName(8), nullptr);
    // The record is still listed, but its index is 0 until a guild with its identifier arrives.
    EXPECT_EQ(GuildCliNextAllianceRecord(nullptr)->guildIndex, 0u);
    EXPECT_EQ(GuildCliGetGuildId(), 6u);  // kept for the next connection
    // The record under a new index finds its alliance record again.
    ASSERT_EQ(1u, Recv(Record(12, 0x88, u"Member", 20)));
    // The match is made by the identifier 0x88, so the guild may come back at another index: it
    // was 8 before and is 12 now.
    EXPECT_EQ(GuildCliNextAllianceRecord(nullptr)->guildIndex, 12u);
    EXPECT_EQ(GuildCliIsAllianceGuild(12), 1u);

    // After the map's connection the own index waits for the server again while the own record
    // keeps its guild: named for removal then, the record goes (it is not left behind deleted).
    ASSERT_EQ(1u, Recv(Record(3, 0x33, u"Own", 40)));
    ASSERT_EQ(1u, Recv(OwnGuild(3, 4)));
    GuildCliOnGameConnected();
    EXPECT_EQ(GuildCliGetOwnGuildIndex(), 0u);
    EXPECT_EQ(GuildCliGetPlayerRank(), 0);
    Forget();
    // Sent twice so that the second one finds nothing. A record left in the list would be
    // announced as removed again, and the check below allows one broadcast.
    ASSERT_EQ(1u, Recv(Wire(0x117).Raw(Guid(0x33))));
    ASSERT_EQ(1u, Recv(Wire(0x117).Raw(Guid(0x33))));
    EXPECT_EQ(Order(), std::vector<u32>{UI_MSG_GUILD_ALLIANCE_REMOVED});
    EXPECT_EQ(m_rec->Of(UI_MSG_GUILD_ALLIANCE_REMOVED)[0].words, std::vector<u32>{3});
    // With the own record gone and no listed guild in the leading role, the answer is 0.
    EXPECT_EQ(GuildCliGetAllianceGuild(), 0u);
    EXPECT_EQ(GuildCliNextAllianceRecord(nullptr)->guildIndex, 12u);
}

// Between maps the own index is 0, and so is every alliance record's until its guild comes again:
// the removal of one member takes that record alone, instead of reading as the own guild's place
// and clearing the whole list.
TEST_F(GuildTest, BetweenMapsTheRemovalOfOneMemberLeavesTheOthers) {
    ASSERT_EQ(1u, Recv(Record(8, 0x88, u"Member", 20)));
    ASSERT_EQ(1u, Recv(Record(9, 0x99, u"Other", 20)));
    Own(4);
    ASSERT_EQ(1u, Recv(Wire(0x116).U16(8).Raw(Guid(0x88)).U8(2).U32(1)));
    ASSERT_EQ(1u, Recv(Wire(0x116).U16(9).Raw(Guid(0x99)).U8(2).U32(1)));
    GuildCliLeaveMap();
    Forget();
    ASSERT_EQ(1u, Recv(Wire(0x117).Raw(Guid(0x99))));
    EXPECT_EQ(Order(), std::vector<u32>{UI_MSG_GUILD_ALLIANCE_REMOVED});
    const GuildCliAllianceRecord* left = GuildCliNextAllianceRecord(nullptr);
    ASSERT_NE(left, nullptr);
    // The survivor is checked by its identifier because its index is 0 between maps, as the
    // removed one's was.
    EXPECT_EQ(left->identifier[0], 0x88);
    EXPECT_EQ(GuildCliNextAllianceRecord(left), nullptr);
    // The kept record has to be more than listed: its guild's arrival still links it, here to
    // index 12.
    ASSERT_EQ(1u, Recv(Record(12, 0x88, u"Member", 20)));
    EXPECT_EQ(GuildCliIsAllianceGuild(12), 1u);
}

// ---- Map holders ------------------------------------------------------------------------------------------------
TEST_F(GuildTest, MapHoldersAreSortedByMapAndEachCompleteListReplacesTheLast) {
    // The value is ten times the map id, so a lookup that lands on a neighbour's record is caught
    // by its value as well as by its map. The ASSERT inside returns from the lambda alone, which
    // is why the lambda answers nothing.
    const auto holder = [this](u32 mapId, u32 side) {
        Wire w(0x11a);
        w.U16(mapId).U8(9).U8(side).U32(mapId * 10).Str(u"Holder").Str(u"HLD");
        ASSERT_EQ(1u, Recv(Tabard(w, 1)));
    };
    // Out of order and with map 20 twice: ten holders on nine maps. Either holder of map 20 passes
    // the checks, since both carry 200.
    const u32 maps[] = {500, 20, 333, 7, 612, 20, 99, 1, 450, 451};
    for (u32 n = 0; n < 10; ++n)
        holder(maps[n], n % 2);
    EXPECT_EQ(GuildCliFindMapHolder(333), nullptr);  // not sorted before the list is complete
    // This message ends the list, and the sort happens now. Its byte is what GetMapHolderValue
    // answers.
    ASSERT_EQ(1u, Recv(Wire(0x11b).U32(5).U8(6)));
    EXPECT_EQ(m_rec->Count(UI_MSG_GUILD_MAP_HOLDERS), 1u);
    EXPECT_EQ(GuildCliGetMapHolderValue(), 6u);
    for (u32 map : maps) {
        const GuildCliMapHolder* found = GuildCliFindMapHolder(map);
        ASSERT_NE(found, nullptr) << map;
        EXPECT_EQ(found->mapId, map);
        EXPECT_EQ(found->value32, map * 10);
        EXPECT_EQ(std::u16string(found->tag), u"HLD");
    }
    // Map 2 would lie between 1 and 7, and 1000 lies past the largest map, 612, so a miss is tried
    // both inside the sorted list and beyond its end.
    EXPECT_EQ(GuildCliFindMapHolder(2), nullptr);
    EXPECT_EQ(GuildCliFindMapHolder(1000), nullptr);
    // The next list's first record empties the previous one.
    holder(40, 1);
    // The count of 0 in this message does not empty the list: map 40, sent just before it, is
    // found below.
    ASSERT_EQ(1u, Recv(Wire(0x11b).U32(0).U8(0)));
    EXPECT_EQ(GuildCliFindMapHolder(500), nullptr);
    EXPECT_NE(GuildCliFindMapHolder(40), nullptr);
}

// A server may send one map many times over: the list's end sorts the repeats in about n log n
// comparisons (a sort that partitions on "less than" takes n^2 / 2), and the map stays findable.
TEST_F(GuildTest, AListEndSortsManyHoldersOfOneMapInAMoment) {
    constexpr u32 HOLDERS = 60000;
    for (u32 n = 0; n < HOLDERS; ++n) {
        Wire w(0x11a);
        w.U16(7).U8(9).U8(n % 2).U32(n).Str(u"Holder").Str(u"HLD");
        ASSERT_EQ(1u, Recv(Tabard(w, 1)));
    }
    // Taken after the records went in, so the difference covers what the list's end costs and not
    // the adding.
    const u64 before = GuildCliStepsForTest();
    ASSERT_EQ(1u, Recv(Wire(0x11b).U32(0).U8(0)));
    // The limit is 3,840,000 steps. A sort that compared each repeat with every other would need
    // about 1,800,000,000, so the two cannot be confused even if the sort's constant changes a
    // little.
    EXPECT_LT(GuildCliStepsForTest() - before, 4u * HOLDERS * 16);  // log2 of 60,000 is 15.9
    const GuildCliMapHolder* found = GuildCliFindMapHolder(7);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->mapId, 7u);
    // A miss on either side of a run of equal maps makes the search go to both ends of the list.
    EXPECT_EQ(GuildCliFindMapHolder(6), nullptr);
    EXPECT_EQ(GuildCliFindMapHolder(8), nullptr);
}

// A server may name many alliance guilds and many guilds: each alliance record and each guild
// record finds the records of its identifier through an index, not by a walk of every one listed
// (the records looked at stay a few for each message).
TEST_F(GuildTest, ManyAllianceRecordsAndGuildsAreFoundByIdentifierInAMoment) {
    constexpr u32 RECORDS = 30000;
    // The number is spread over the first bytes, low byte first, so each n gives a different
    // identifier. The remaining 0xA0 bytes are the same in all of them and do not help to tell
    // them apart.
    const auto identifier = [](u32 n) {
        Bytes id(16, 0xA0);
        id[0] = (u8)n;
        id[1] = (u8)(n >> 8);
        id[2] = (u8)(n >> 16);
        return id;
    };
    // An alliance record is ignored when its index has no guild, so each of the 30,000 below names
    // this one guild and differs by identifier alone.
    ASSERT_EQ(1u, Recv(Record(1, 0x11, u"One", 40)));
    m_rec->Clear();
    const u64 before = GuildCliStepsForTest();
    for (u32 n = 0; n < RECORDS; ++n)
        ASSERT_EQ(1u, Recv(Wire(0x116).U16(1).Raw(identifier(n)).U8(2).U32(1)));
    // Guild 2 + n carries the identifier of alliance record n, so each arrival has one record to
    // find and link among 30,000.
    for (u32 n = 0; n < RECORDS; ++n) {
        Wire w(0x120);
        w.U16(2 + n).Raw(identifier(n)).Str(u"Ally").Str(u"AL").U8(40);
        ASSERT_EQ(1u, Recv(Tabard(w, 1).U8(1).U32(10).U8(0)));
    }
    // Every second record goes, so removed and kept ones alternate and a removal that took a
    // neighbour would show below.
    for (u32 n = 0; n < RECORDS; n += 2)
        ASSERT_EQ(1u, Recv(Wire(0x117).Raw(identifier(n))));
    // There are 75,000 messages and the limit is 120,000 steps, under two for each message.
    // Walking the list for each guild would take hundreds of millions.
    EXPECT_LT(GuildCliStepsForTest() - before, 4u * RECORDS);
    // Each listed record took its guild's index; the removed ones' guilds left the alliance.
    for (u32 n : {0u, 1u, RECORDS - 2, RECORDS - 1}) {
        // Even numbers were removed and odd ones kept, so n % 2 is the expected answer. The four
        // numbers are a removed and a kept one from each end of the range.
        EXPECT_EQ(GuildCliIsAllianceGuild(2 + n), n % 2) << n;
        EXPECT_EQ(GuildCliGetAllianceRole(2 + n), n % 2 ? 2u : 0u) << n;
    }
}

// ---- Roster ------------------------------------------------------------------------------------------------------
TEST_F(GuildTest, MembersTakeFreedIdsMostRecentFirstAndARepeatedNameIsReplaced) {
    for (const char16_t* name : {u"Alder", u"Birch", u"Cedar", u"Dogwood"})
        ASSERT_EQ(1u, Recv(Member(name, 1)));
    // Birch had id 2 and Dogwood id 4. Dogwood's is the last one freed, so Elm takes 4 and Fir
    // then takes 2.
    ASSERT_EQ(1u, Recv(Wire(0x128).Str(u"Birch")));
    ASSERT_EQ(1u, Recv(Wire(0x128).Str(u"Dogwood")));
    // A name that is not listed is accepted and ignored, so the count below stays at 2.
    ASSERT_EQ(1u, Recv(Wire(0x128).Str(u"Nobody")));
    EXPECT_EQ(m_rec->Count(UI_MSG_GUILD_MEMBER_REMOVED), 2u);
    ASSERT_EQ(1u, Recv(Member(u"Elm", 0)));
    ASSERT_EQ(1u, Recv(Member(u"Fir", 0)));
    // The cursor has to start at 0, and NextMember moves it on. Members come in the order of their
    // ids, not of their arrival, which is why Fir stands before Cedar.
    u32 cursor = 0;
    std::vector<std::u16string> names;
    while (const GuildCliMemberInfo* m = GuildCliNextMember(&cursor))
        names.push_back(std::u16string(m->name) + u"=" + (char16_t)(u'0' + m->memberId));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Alder=1", u"Fir=2", u"Cedar=3", u"Elm=4"}));

    // The same name again: removed with its id, added back with that id.
    Forget();
    ASSERT_EQ(1u, Recv(Member(u"Cedar", 3, 0, u"Cedar Char")));
    EXPECT_EQ(m_rec->Of(UI_MSG_GUILD_MEMBER_REMOVED)[0].words, std::vector<u32>{3});
    EXPECT_EQ(m_members, std::vector<std::u16string>{u"Cedar"});
    const GuildCliMemberInfo* cedar = GuildCliGetMember(3);
    ASSERT_NE(cedar, nullptr);
    EXPECT_EQ(std::u16string(cedar->characterName), u"Cedar Char");
    EXPECT_EQ(std::u16string(GuildCliGetMember(1)->characterName), u"Alder");  // none sent: the name
    EXPECT_EQ(std::u16string(cedar->note), u"note");
    // Cedar came back with rank 3 and is the one member counted. The others have ranks 1 and 0.
    EXPECT_EQ(GuildCliGetOfficerCount(), 1u);
    EXPECT_EQ(GuildCliGetMember(5), nullptr);
    EXPECT_EQ(GuildCliGetMember(0), nullptr);
}

TEST_F(GuildTest, AMemberUpdateWaitsForAListedNameAndMovesTheRankCount) {
    ASSERT_EQ(1u, Recv(Member(u"Alder", 3, 0)));
    ASSERT_EQ(1u, Recv(Member(u"Birch", 4, 0)));
    EXPECT_EQ(GuildCliGetOfficerCount(), 2u);
    // The rank, status and note messages collect into one pending update that names no member. The
    // 0x12a message names the member and applies it.
    ASSERT_EQ(1u, Recv(Wire(0x12d).U8(5)));
    ASSERT_EQ(1u, Recv(Wire(0x12c).U32(0).U32(1)));
    ASSERT_EQ(1u, Recv(Wire(0x12b).U32(1).Str(u"first note")));
    ASSERT_EQ(1u, Recv(Wire(0x12b).U32(1).Str(u"new note")));  // replaces the part
    // An unknown name neither fails the connection nor uses the update up: Alder receives the same
    // parts further down.
    ASSERT_EQ(1u, Recv(Wire(0x12a).Str(u"Nobody")));  // not listed: stays pending
    EXPECT_EQ(m_rec->Count(UI_MSG_GUILD_MEMBER_UPDATED), 0u);
    // The clock is moved on after this is read, so the old and new arrival times differ by exactly
    // 500.
    const u32 arrived = GuildCliGetMember(1)->arrivalTime;
    TimeContextAdvance(500);
    ASSERT_EQ(1u, Recv(Wire(0x12a).Str(u"Alder")));
    const GuildCliMemberInfo* alder = GuildCliGetMember(1);
    EXPECT_EQ(alder->rank, 5u);
    EXPECT_EQ(alder->status, 1u);
    EXPECT_EQ(std::u16string(alder->note), u"new note");
    EXPECT_EQ(std::u16string(alder->characterName), u"Alder");  // no character name part
    EXPECT_EQ(alder->arrivalTime, arrived + 500);
    // The broadcast carries the values from before the update, the old time and status 0, while
    // the record already has the new ones.
    EXPECT_EQ(m_updates, (std::vector<std::pair<u32, u32>>{{arrived, 0}}));
    EXPECT_EQ(GuildCliGetOfficerCount(), 2u);  // rank 3 to 5
    // The update is gone: a character-name part alone changes only that.
    ASSERT_EQ(1u, Recv(Wire(0x129).Str(u"Birch Two")));
    // Only the character name was pending. The rank staying 4 below shows that nothing was left
    // over from Alder's update.
    ASSERT_EQ(1u, Recv(Wire(0x12a).Str(u"Birch")));
    EXPECT_EQ(std::u16string(GuildCliGetMember(2)->characterName), u"Birch Two");
    EXPECT_EQ(GuildCliGetMember(2)->rank, 4u);
    // Three members of ranks 5, 4 and 2: moving 4 to 2 lowers the officers.
    ASSERT_EQ(1u, Recv(Member(u"Cedar", 2)));
    ASSERT_EQ(1u, Recv(Wire(0x12d).U8(2)));
    ASSERT_EQ(1u, Recv(Wire(0x12a).Str(u"Birch")));
    // Birch went from 4 to 2 and no longer counts, and Cedar at rank 2 never did. Alder at rank 5
    // is the one left.
    EXPECT_EQ(GuildCliGetOfficerCount(), 1u);
}

TEST_F(GuildTest, JoinAndHistoryDatesReadAsDaysSince1900AndMinutes) {
    ASSERT_EQ(1u, Recv(Member(u"Alder", 1)));
    const u32 joined = GuildCliGetMember(1)->joinDate;
    // The low half is 46017 days and the high half 1440 minutes, a whole day, so the time has to
    // roll over to midnight of the next date. The zero in the next event is the other end,
    // 1900-01-01 00:00.
    ASSERT_EQ(1u, Recv(Wire(0x11f).U32(0x05A0B3C1).Str(TextEncodeId(401))));
    ASSERT_EQ(1u, Recv(Wire(0x11f).U32(0x00000000).Str(TextEncodeId(402))));
    const GuildCliHistoryEvent* first = GuildCliGetHistoryEvent(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GuildCliGetHistoryEvent(1)->index, 1u);
    EXPECT_EQ(GuildCliGetHistoryEvent(2), nullptr);
    EXPECT_EQ(codedtext::Show(first->text), "#401");
    EXPECT_EQ(m_rec->Count(UI_MSG_GUILD_HISTORY_ADDED), 2u);
    std::string script = "import datetime\n";
    std::vector<std::string> ours;
    for (u32 packed : {joined, first->date, GuildCliGetHistoryEvent(1)->date}) {
        // Python works the date out from the same two halves on its own, so the check does not
        // lean on the client's time functions.
        script += "t = datetime.datetime(1900, 1, 1) + datetime.timedelta(days=" + std::to_string(packed & 0xFFFF) +
                  ", minutes=" + std::to_string(packed >> 16) + ")\nprint(t.strftime('%Y-%m-%d %H:%M'))\n";
        OsTimeDesc desc;
        OsTimeGetDesc(OsTimeFromDayMinute(packed), &desc);
        char line[32];
        std::snprintf(line, sizeof(line), "%04u-%02u-%02u %02u:%02u", desc.year, desc.month, desc.day, desc.hour,
                      desc.minute);
        ours.push_back(line);
    }
    EXPECT_EQ(ours, PythonOracleRun(script));
}

// ---- Invitations ------------------------------------------------------------------------------------------------
TEST_F(GuildTest, InvitationIdsAreReusedAndTheAnswersNameTheirGuild) {
    for (u8 guid : {0x10, 0x20, 0x30})
        ASSERT_EQ(1u, Recv(Invitation(guid, 1)));
    ASSERT_EQ(1u, Recv(Invitation(0x20, 1)));  // a second one from the same guild: id 4
    ASSERT_EQ(1u, Recv(Wire(0x124).Raw(Guid(0x20)).U8(1)));  // the lowest id goes
    EXPECT_EQ(GuildCliGetInvitation(2), nullptr);
    EXPECT_NE(GuildCliGetInvitation(4), nullptr);
    EXPECT_EQ(m_rec->Of(UI_MSG_GUILD_INVITATION_REMOVED)[0].words, std::vector<u32>{2});
    ASSERT_EQ(1u, Recv(Wire(0x124).Raw(Guid(0x20)).U8(0)));  // another kind: nothing
    // Ids 1, 3 and 4 remain. The removal under kind 0 did not touch the invitation from 0x20 that
    // is still listed under kind 1.
    EXPECT_EQ(GuildCliGetInvitationCount(1), 3u);
    // Takes id 2, freed above, although id 4 was given out later.
    ASSERT_EQ(1u, Recv(Invitation(0x40, 2)));
    const GuildCliInvitation* added = GuildCliGetInvitation(2);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->kind, 2u);
    EXPECT_EQ(added->valueA, 7u);
    EXPECT_EQ(added->valueB, 8u);
    EXPECT_EQ(std::u16string(added->inviter), u"Someone");
    EXPECT_EQ(GuildCliGetInvitationGuid(2)[0], 0x40);
    EXPECT_EQ(GuildCliGetInvitationGuid(9), nullptr);

    GuildCliAcceptInvitation(3, 70);
    GuildCliDeclineInvitation(2, 71);
    // No invitation has id 5, so nothing is sent. The client answers with a result of its own
    // under the same transaction id, 72.
    GuildCliAcceptInvitation(5, 72);
    const std::vector<SentMsg> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].id, 0xb6u);
    EXPECT_EQ(sent[0].values[0], 70u);
    EXPECT_EQ(sent[0].values[1], 0x30u);
    EXPECT_EQ(sent[0].values[16], 0xEEu);
    // The kind of the stored invitation is sent back with the identifier: 1 for the accepted one,
    // and 2 for the declined one.
    EXPECT_EQ(sent[0].values[17], 1u);
    EXPECT_EQ(sent[1].id, 0xb7u);
    EXPECT_EQ(sent[1].values[17], 2u);
    EXPECT_EQ(m_rec->Of(UI_MSG_GUILD_RESULT).back().words, (std::vector<u32>{72, GUILD_RESULT_INVITATION}));

    // The own guild's information drops kind 2 without a word.
    ASSERT_EQ(1u, Recv(Record(3, 0x33, u"Own", 20)));
    Forget();
    // Kind 2 goes when the own-guild message arrives. The windows are told nothing of it, as the
    // count of removals below shows.
    ASSERT_EQ(1u, Recv(OwnGuild(3, 1)));
    EXPECT_EQ(GuildCliGetInvitationCount(2), 0u);
    EXPECT_EQ(GuildCliGetInvitation(2), nullptr);
    EXPECT_EQ(m_rec->Count(UI_MSG_GUILD_INVITATION_REMOVED), 0u);
    ASSERT_EQ(1u, Recv(Invitation(0x50, 1)));
    EXPECT_NE(GuildCliGetInvitation(2), nullptr);  // its id is free again
}

// A server may send many invitations: a removal finds its invitation, and an own-guild message
// the invitations of kind 2 it drops, through an index, not by a walk of every invitation (the
// invitations looked at stay a few for each message).
TEST_F(GuildTest, ManyInvitationsAreRemovedAndDroppedInAMoment) {
    constexpr u32 INVITATIONS = 40000;
    // Two bytes are enough to keep 40,000 identifiers apart.
    const auto identifier = [](u32 n) {
        Bytes id(16, 0xA0);
        id[0] = (u8)n;
        id[1] = (u8)(n >> 8);
        return id;
    };
    const auto invitation = [&](u32 n, u32 kind) {
        return Wire(0x123).Raw(identifier(n)).Str(u"G").Str(u"T").Str(u"S").U32(7).U32(8).U8(kind);
    };
    ASSERT_EQ(1u, Recv(Record(3, 0x33, u"Own", 40)));
    const u64 before = GuildCliStepsForTest();
    for (u32 n = 0; n < INVITATIONS; ++n)
        ASSERT_EQ(1u, Recv(invitation(n, 1)));
    // The count falls from 39,999 to 20,000, because the comparison comes before the decrement.
    // Going backwards makes a search from the front pass nearly every invitation.
    for (u32 n = INVITATIONS; n-- > INVITATIONS / 2;)
        ASSERT_EQ(1u, Recv(Wire(0x124).Raw(identifier(n)).U8(1)));
    // These identifiers are still listed under kind 1, so each one now has an invitation of both
    // kinds, and the own-guild message may drop just the second.
    for (u32 n = 0; n < INVITATIONS / 2; ++n) {
        ASSERT_EQ(1u, Recv(invitation(n, 2)));
        ASSERT_EQ(1u, Recv(OwnGuild(3, 2)));
    }
    // 100,000 messages against a limit of 160,000 steps. A walk of the 20,000 kept invitations at
    // each own-guild message would pass it at once.
    EXPECT_LT(GuildCliStepsForTest() - before, 4u * INVITATIONS);
    EXPECT_EQ(GuildCliGetInvitationCount(1), INVITATIONS / 2);
    EXPECT_EQ(GuildCliGetInvitationCount(2), 0u);
    // The invitation of an identifier is found under its kind only.
    ASSERT_EQ(1u, Recv(Wire(0x124).Raw(identifier(0)).U8(2)));
    EXPECT_EQ(GuildCliGetInvitationCount(1), INVITATIONS / 2);
    ASSERT_EQ(1u, Recv(Wire(0x124).Raw(identifier(0)).U8(1)));
    EXPECT_EQ(GuildCliGetInvitationCount(1), INVITATIONS / 2 - 1);
    // Identifier 0 came first and held id 1, so the removal took that very invitation and not
    // another of its kind.
    EXPECT_EQ(GuildCliGetInvitation(1), nullptr);
}

// ---- Requests ----------------------------------------------------------------------------------------------------
TEST_F(GuildTest, RequestsGoOutOnlyAtTheirRank) {
    // Sets the rank as the server would, makes the request with transaction id 900 + rank, and
    // answers the id of the message sent, or 0 when the client refused. It checks that exactly one
    // of the two happened: a message without a result, or a rank result without a message.
    const auto run = [this](u32 rank, const std::function<void(u32)>& request) -> u32 {
        Recv(Wire(0x11d).U8(rank));
        // Clears the rank change's broadcast, so that entry 0 below can only come from the
        // request.
        m_rec->Clear();
        request(900 + rank);
        const std::vector<SentMsg> sent = Sent();
        if (!sent.empty()) {
            EXPECT_EQ(sent[0].values[0], 900 + rank);
            EXPECT_EQ(m_rec->Count(UI_MSG_GUILD_RESULT), 0u);
            return sent[0].id;
        }
        EXPECT_EQ(m_rec->Of(UI_MSG_GUILD_RESULT).at(0).words, (std::vector<u32>{900 + rank, GUILD_RESULT_RANK}));
        return 0;
    };
    struct Case {
        const char*                    name;
        std::function<void(u32)>       request;
        u32                            id;
        // The first rank at which the request goes out. The loop expects a refusal at each rank
        // below it and a message from there on.
        u32                            lowestRank;
    };
    // For 0xb5 the needed rank depends on the kind: 5 for a guild, 4 for kinds 1 and 2. Kind 3 has
    // 6, a rank the roster refuses. With lowest rank 0, 0xbb is never refused for rank.
    const Case cases[] = {
        {"b3", [](u32 t) { GuildCliSendB3(u"Alder", t); }, 0xb3, 5},
        {"b4", [](u32 t) { GuildCliSendB4(u"Alder", t); }, 0xb4, 5},
        {"b5 guild", [](u32 t) { GuildCliInvite(u"Some Guild", 0, t); }, 0xb5, 5},
        {"b5 character", [](u32 t) { GuildCliInvite(u"Alder", 1, t); }, 0xb5, 4},
        {"b5 kind 2", [](u32 t) { GuildCliInvite(u"Alder", 2, t); }, 0xb5, 4},
        {"b5 kind 3", [](u32 t) { GuildCliInvite(u"Alder", 3, t); }, 0xb5, 6},
        {"b8", [](u32 t) { GuildCliSendB8(u"Alder", t); }, 0xb8, 4},
        {"b9", [](u32 t) { GuildCliSendB9(12, t); }, 0xb9, 5},
        {"ba", [](u32 t) { GuildCliSendBA(u"Alder", t); }, 0xba, 4},
        {"bb", [](u32 t) { GuildCliSendBB(t); }, 0xbb, 0},
        {"bd", [](u32 t) { GuildCliSendBD(u"Alder", t); }, 0xbd, 4},
        {"be", [](u32 t) { GuildCliSetAnnouncement(u"Hello all", t); }, 0xbe, 4},
        {"bf", [](u32 t) { GuildCliSendBF(u"Some Guild", 2, t); }, 0xbf, 4},
    };
    for (const Case& c : cases) {
        for (u32 rank = 0; rank < GUILD_RANKS; ++rank)
            EXPECT_EQ(run(rank, c.request), rank >= c.lowestRank ? c.id : 0u) << c.name << " at rank " << rank;
    }
    // The fields of a few.
    Recv(Wire(0x11d).U8(5));
    GuildCliInvite(u"A guild name that is longer than twenty", 0, 1);
    GuildCliSendBF(u"Alder", 2, 2);
    // More than sixteen bits on purpose: the check below expects the low half.
    GuildCliSendB9(0x12345, 3);
    GuildCliSendB3(u"A name of more than twenty units", 4);
    const std::vector<SentMsg> sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].text, u"A guild name that is longer tha");  // 31 units and the terminator
    EXPECT_EQ(sent[0].values[1], 0u);
    EXPECT_EQ(sent[1].values[1], 2u);
    EXPECT_EQ(sent[1].text, u"Alder");
    EXPECT_EQ(sent[2].values[1], 0x2345u);
    EXPECT_EQ(sent[3].text, u"A name of more than");  // 19 units and the terminator
}

TEST_F(GuildTest, ACutNeverSplitsASurrogatePair) {
    Recv(Wire(0x11d).U8(5));
    const std::u16string pair = u"\xD83D\xDE00";  // U+1F600, its high half where each field ends
    // The field has room for 19 units and the terminator. The 18 letters leave one place, where
    // the first half of the pair would stand alone, so the client drops the whole pair.
    GuildCliSendB3((std::u16string(18, u'n') + pair).c_str(), 1);
    GuildCliInvite((std::u16string(30, u'g') + pair).c_str(), 0, 2);
    // The same edge in the longest field: 254 letters and the pair are 256 units, one more than
    // the 255 that fit before the terminator.
    GuildCliSetAnnouncement((std::u16string(254, u'a') + pair).c_str(), 3);
    GuildCliSendBF((std::u16string(30, u'g') + pair).c_str(), 2, 4);
    GuildCliSendB3((std::u16string(17, u'n') + pair).c_str(), 5);  // the pair fits whole
    const std::vector<SentMsg> sent = Sent();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].text, std::u16string(18, u'n'));
    EXPECT_EQ(sent[1].text, std::u16string(30, u'g'));
    EXPECT_EQ(sent[2].text, std::u16string(254, u'a'));
    EXPECT_EQ(sent[3].text, std::u16string(30, u'g'));
    EXPECT_EQ(sent[4].text, std::u16string(17, u'n') + pair);
}

TEST_F(GuildTest, LeavingTheAllianceIsSentOnlyWhenTheOwnGuildDoesNotLeadIt) {
    ASSERT_EQ(1u, Recv(Record(7, 0x77, u"Leading", 20)));
    Own(2);
    GuildCliSendBC(1);  // the own guild leads its own alliance: nothing
    EXPECT_TRUE(Sent().empty());
    // Unlike a request below its rank, this one also gets no result, so a caller waiting for one
    // would not hear back.
    EXPECT_EQ(m_rec->Count(UI_MSG_GUILD_RESULT), 0u);
    // Role 3 makes guild 7 the leader, and the same request with the same rank now goes out.
    ASSERT_EQ(1u, Recv(Wire(0x116).U16(7).Raw(Guid(0x77)).U8(3).U32(1)));
    GuildCliSendBC(2);
    const std::vector<SentMsg> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 0xbcu);
    // Without a game connection nothing goes out and an Error line says so.
    missiontest::Rec().conn = nullptr;
    TakeErrors("");
    // 0xbb goes out at any rank, so the missing connection is the one thing that can stop it.
    GuildCliSendBB(3);
    EXPECT_EQ(TakeErrors("Guild").size(), 1u);
    // Put back before the checks and the teardown, because the client reads this pointer again at
    // its next use of the connection.
    missiontest::Rec().conn = m_conn;
    EXPECT_TRUE(Sent().empty());
}

// ---- Leaving and resets -------------------------------------------------------------------------------------------
TEST_F(GuildTest, LeavingTheGuildClearsItsListsAndTheResetClearsEverything) {
    // One entry is placed in each of the client's lists first, so that the three resets below can
    // be told apart by what each of them leaves.
    ASSERT_EQ(1u, Recv(Record(8, 0x88, u"Member", 20)));
    Own(5);
    ASSERT_EQ(1u, Recv(Wire(0x116).U16(8).Raw(Guid(0x88)).U8(2).U32(1)));
    ASSERT_EQ(1u, Recv(Member(u"Alder", 5)));
    ASSERT_EQ(1u, Recv(Wire(0x11f).U32(1).Str(TextEncodeId(405))));
    ASSERT_EQ(1u, Recv(Wire(0x12f).Str(u"text").Str(u"Leader")));
    ASSERT_EQ(1u, Recv(Invitation(0x10, 1)));
    ASSERT_EQ(1u, Recv(Wire(0x133).U32(4)));
    ASSERT_EQ(1u, Recv(Wire(0x12d).U8(1)));  // a pending update
    ASSERT_EQ(1u, Recv(Wire(0x11c)));
    Forget();
    ASSERT_EQ(1u, Recv(Wire(0x119)));
    // The alliance goes as one cleared broadcast, and the member, the history and the announcement
    // get none of their own: windows have to take the reset as the sign for those.
    EXPECT_EQ(Order(), (std::vector<u32>{UI_MSG_GUILD_ALLIANCE_CLEARED, UI_MSG_GUILD_RESET}));
    EXPECT_EQ(GuildCliGetOwnGuildIndex(), 0u);
    // Null and not the own record, since there is no own guild any more that could stand for the
    // alliance.
    EXPECT_EQ(GuildCliNextAllianceRecord(nullptr), nullptr);
    EXPECT_EQ(GuildCliGetMember(1), nullptr);
    EXPECT_EQ(GuildCliGetHistoryEvent(0), nullptr);
    EXPECT_EQ(std::u16string(GuildCliGetAnnouncement()), u"");
    EXPECT_EQ(GuildCliGetInvitationCount(1), 1u);  // kept by 0x119
    EXPECT_EQ(GuildCliGetGuildId(), 4u);
    EXPECT_NE(GuildCliGetGuildName(8), nullptr);  // the table stays

    // Goes further than 0x119 by taking the invitations and the guild id too, but the service flag
    // stays until the reconnect.
    ASSERT_EQ(1u, Recv(Wire(0x131)));
    EXPECT_EQ(GuildCliGetInvitationCount(1), 0u);
    EXPECT_EQ(GuildCliGetGuildId(), 0u);
    EXPECT_EQ(GuildCliHasService(), 1u);

    GuildCliPrepareReconnect();
    EXPECT_EQ(GuildCliGetGuildName(8), nullptr);
    EXPECT_EQ(GuildCliHasService(), 0u);
    EXPECT_EQ(GuildCliGetPlayerName(), nullptr);
    // The pending update went with it: applying one now for a listed member fails the connection.
    ASSERT_EQ(1u, Recv(Member(u"Birch", 1)));
    TakeErrors("");
    // Birch is listed, so a surviving update would have been applied and Recv would answer 1. The
    // refusal proves that nothing was pending.
    EXPECT_EQ(0u, Recv(Wire(0x12a).Str(u"Birch")));
    EXPECT_EQ(TakeErrors("Guild").size(), 1u);
}

// ---- Messages that break the rules --------------------------------------------------------------------------------
// A history event's text is a coded text, which the guild window shows as a coded parameter: the
// server's events name the members they concern as literal parameters. Text that is no coded text
// is refused.
TEST_F(GuildTest, HistoryEventsHoldTheServersCodedTexts) {
    struct Row {
        const char*    name;
        std::u16string text;
        const char*    shown;  // null: refused
    };
    // The last row keeps the first four units of a valid text, so its literal parameter starts but
    // never ends. This separates a real parse from a check of the first unit.
    const Row rows[] = {
        {"an id", TextEncodeId(401), "#401"},
        {"a member's name", TextEncodeIdParams(402, {{TEXT_PARAM_LITERAL_1, u"Alder"}}), "#402(7:'Alder')"},
        {"a number and a nested text",
         TextEncodeIdParams(403, {{TEXT_PARAM_VALUE_1, 12u}, {TEXT_PARAM_CODED_1, TextEncodeId(404)}}),
         "#403(1:12,10:#404)"},
        {"empty", u"", ""},
        {"literal text", u"event one", nullptr},
        {"a parameter never ended", std::u16string(TextEncodeIdParams(402, {{TEXT_PARAM_LITERAL_1, u"Alder"}})).substr(0, 4),
         nullptr},
    };
    for (const Row& row : rows) {
        TakeErrors("");
        Forget();
        // Not asserted here because the right answer depends on the row: 0 where shown is null and
        // 1 elsewhere.
        const u32 accepted = Recv(Wire(0x11f).U32(7).Str(row.text));
        if (!row.shown) {
            EXPECT_EQ(accepted, 0u) << row.name;
            // The log gives the first unit as a decimal number, so "event one" is reported with
            // 101, the code of its e.
            const std::string line =
                "Guild: message 0x11f refused: a history text that is no coded text, first unit " + std::to_string(row.text[0]);
            EXPECT_EQ(TakeErrors("Guild"), std::vector<std::string>{line}) << row.name;
            EXPECT_EQ(GuildCliGetHistoryEvent(0), nullptr) << row.name;
            EXPECT_TRUE(m_rec->all.empty()) << row.name;
            // A refused message fails the connection, so the next row needs a new one as well as
            // an empty client.
            GuildCliPrepareReconnect();
            NewConnection();
            continue;
        }
        EXPECT_EQ(accepted, 1u) << row.name;
        EXPECT_TRUE(TakeErrors("Guild").empty()) << row.name;
        const GuildCliHistoryEvent* event = GuildCliGetHistoryEvent(0);
        ASSERT_NE(event, nullptr) << row.name;
        // An empty text is accepted but is not itself a coded text, so it is compared as ""
        // without going through Show.
        EXPECT_EQ(event->text[0] ? codedtext::Show(event->text) : "", row.shown) << row.name;
        // Empties the history so that the next row's event is entry 0 again. The connection still
        // works after an accepted message and is kept.
        GuildCliPrepareReconnect();
    }
}

TEST_F(GuildTest, RuleBreakingMessagesFailTheConnectionWithOneLineAndChangeNothing) {
    struct Row {
        const char* name;
        Wire        message;
        // The whole log line, with the message in hexadecimal and the offending value in decimal:
        // a tab is reported as 9 and the letter h as 104.
        const char* line;
    };
    // In the texts a hexadecimal escape takes in every hexadecimal digit that follows it, so the
    // letter after one must not be a to f. "Se\x02ven" works because v is no such digit.
    const Row rows[] = {
        {"map holder side 2", Tabard(Wire(0x11a).U16(1).U8(0).U8(2).U32(0).Str(u"H").Str(u"T"), 1),
         "Guild: message 0x11a refused: map holder side 2"},
        {"roster rank 6", Member(u"Zed", 6), "Guild: message 0x127 refused: roster rank 6"},
        {"update rank 9", Wire(0x12d).U8(9), "Guild: message 0x12d refused: roster rank 9"},
        {"invitation kind 3", Invitation(0x10, 3), "Guild: message 0x123 refused: invitation kind 3"},
        {"invitation removal kind 200", Wire(0x124).Raw(Guid(0x10)).U8(200),
         "Guild: message 0x124 refused: invitation kind 200"},
        {"own guild unknown", OwnGuild(9, 5), "Guild: message 0x118 refused: own guild not in the table 9"},
        {"value B unknown", Wire(0x11e).U16(9).U32(1), "Guild: message 0x11e refused: guild not in the table 9"},
        {"faction unknown", Wire(0x122).U16(9).U8(1).U32(1), "Guild: message 0x122 refused: guild not in the table 9"},
        {"value C unknown", Wire(0x125).U16(60000).U32(1), "Guild: message 0x125 refused: guild not in the table 60000"},
        {"status unknown", Wire(0x126).U16(9).U8(1), "Guild: message 0x126 refused: guild not in the table 9"},
        {"value A unknown", Wire(0x130).U16(0).U32(1), "Guild: message 0x130 refused: guild not in the table 0"},
        {"update without one pending", Wire(0x12a).Str(u"Alder"),
         "Guild: message 0x12a refused: member update without one pending 0"},
        // Names, tags, notes and texts become literal text, which holds no unit below 10.
        {"map holder name", Tabard(Wire(0x11a).U16(1).U8(0).U8(0).U32(0).Str(u"H\t").Str(u"T"), 1),
         "Guild: message 0x11a refused: a text with the control unit 9"},
        {"history text", Wire(0x11f).U32(5).Str(u"h\x03"),
         "Guild: message 0x11f refused: a history text that is no coded text, first unit 104"},
        {"record tag", Tabard(Wire(0x120).U16(7).Raw(Guid(0x77)).Str(u"Seven").Str(u"T\x01").U8(20), 307).U8(1).U32(5).U8(0),
         "Guild: message 0x120 refused: a text with the control unit 1"},
        {"full record name", FullRecord(7, 0x77, u"Se\x02ven", 20),
         "Guild: message 0x121 refused: a text with the control unit 2"},
        {"invitation inviter", Wire(0x123).Raw(Guid(0x11)).Str(u"G").Str(u"INV").Str(u"Some\x04one").U32(7).U32(8).U8(1),
         "Guild: message 0x123 refused: a text with the control unit 4"},
        {"member character name", Member(u"Zed", 1, 1, u"Zed\tChar"),
         "Guild: message 0x127 refused: a text with the control unit 9"},
        {"update character name", Wire(0x129).Str(u"N\x01"), "Guild: message 0x129 refused: a text with the control unit 1"},
        {"update note", Wire(0x12b).U32(0).Str(u"n\x05"), "Guild: message 0x12b refused: a text with the control unit 5"},
        {"announcement", Wire(0x12f).Str(u"Meet\x01").Str(u"Leader"),
         "Guild: message 0x12f refused: a text with the control unit 1"},
    };
    for (const Row& row : rows) {
        // Each row starts with an own guild, a member and an invitation already accepted, so that
        // the checks after the refusal have something that could have changed.
        ASSERT_EQ(1u, Recv(Record(3, 0x33, u"Own", 40)));
        ASSERT_EQ(1u, Recv(OwnGuild(3, 2)));
        ASSERT_EQ(1u, Recv(Member(u"Alder", 2)));
        ASSERT_EQ(1u, Recv(Invitation(0x10, 1)));
        TakeErrors("");
        // The setup above broadcasts too. Without this the check for no broadcasts would see those
        // messages.
        Forget();
        EXPECT_EQ(0u, Recv(row.message)) << row.name;
        EXPECT_EQ(TakeErrors("Guild"), std::vector<std::string>{row.line}) << row.name;
        EXPECT_TRUE(m_rec->all.empty()) << row.name;
        // Together these show that the refusal came before anything was stored: the own guild is
        // still 3 where the row named 9, Alder keeps rank 2, and the invitation is neither removed
        // nor joined by another.
        EXPECT_EQ(GuildCliGetOwnGuildIndex(), 3u) << row.name;
        EXPECT_EQ(GuildCliGetMember(1)->rank, 2u) << row.name;
        EXPECT_EQ(GuildCliGetInvitationCount(1), 1u) << row.name;
        EXPECT_EQ(GuildCliFindMapHolder(1), nullptr) << row.name;
        // The next row repeats the same setup, which needs an empty client and a working
        // connection in place of the failed one.
        GuildCliPrepareReconnect();
        NewConnection();
    }
}

}  // namespace
