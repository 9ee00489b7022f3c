// Challenges, quest entries, map markers and the bit sets as the server's messages and the quest
// log's requests change them.
#include "ChCliTestKit.h"
#include "Char/Cli/ChCliChallenge.h"

#include <cmath>
#include <string>

using namespace chtest;

namespace {

// Coordinate of a challenge marker that has no position. The tests expect x and y to be infinite
// together with map id 880.
const float INF = INFINITY;

// The recorder keeps notice parameters as u32 words, so floats are compared by bit pattern. That
// makes the check exact and lets infinity be compared like any other value; 10.0f becomes
// 0x41200000.
u32 Bits(float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

// The seven words of a challenge notice in posting order. The flags come last, which is why a test
// can read them alone with words.back().
std::vector<u32> ChallengeWords(u32 id, CharCliMapPoint p, u32 mapId, u32 flags) {
    return {id, Bits(p.x), Bits(p.y), p.plane, p.location, mapId, flags};
}

class ChCliChallengeTest : public ChCliTestBase {};

}  // namespace

// One running sequence over records 7, 3 and 8: each block relies on the flags, markers and
// current challenge left by the one before, so steps can't be reordered or dropped on their own.
TEST_F(ChCliChallengeTest, RecordsAndTheirNotices) {
    const CharCliMapPoint p{10, 20, 1, 2}, q{30, 40, 3, 4};
    CharCliChallengeSet(7, &p, 5, 0x8, u"name", u"text", u"extra", 9);
    CharCliChallengeSet(3, &q, 6, 0x0, u"three", nullptr, nullptr, 0);
    ASSERT_EQ(m_rec.notices.size(), 2u);
    EXPECT_EQ(m_rec.notices[0].msg, UI_MSG_QUEST_ADDED);
    EXPECT_EQ(m_rec.notices[0].words, ChallengeWords(7, p, 5, 0x8));
    u32 cursor = 0;
    // Records come back in ascending id order although 7 was added before 3. The cursor carries
    // the position between calls, and 0xFFFFFFFF marks the end, so a new pass has to start from 0.
    EXPECT_EQ(CharCliChallengeEnum(&cursor), 3u);
    EXPECT_EQ(CharCliChallengeEnum(&cursor), 7u);
    EXPECT_EQ(CharCliChallengeEnum(&cursor), 0xFFFFFFFFu);
    // The flags are stored only when the record is new; the message's flags are posted.
    CharCliChallengeSet(7, &p, 5, 0x20, u"name2", u"text", u"extra", 9);
    CharCliQuestInfo info;
    ASSERT_EQ(CharCliQuestGetInfo(7, &info), 1u);
    EXPECT_EQ(info.flags, 0x8u);
    // Unlike the flags, the texts of an existing record are replaced by a repeated set.
    EXPECT_EQ(TextOrNull(info.name), u"name2");
    EXPECT_EQ(m_rec.notices.back().words.back(), 0x20u);
    CharCliQuestGetInfo(3, &info);
    // A text given as null reads back as an empty string, not as null.
    EXPECT_EQ(TextOrNull(info.text), u"");

    // Description, then 0x50 for the existing record keeps it but clears the marker.
    CharCliChallengeSetDesc(7, u"desc", u"obj");
    EXPECT_EQ(m_rec.notices.back().msg, UI_MSG_QUEST_DETAILS_CHANGED);
    // 0x9 is the stored 0x8 plus bit 0, which the description sets. The 0x20 of the repeated
    // message is absent because it was posted but not stored.
    EXPECT_EQ(m_rec.notices.back().words, ChallengeWords(7, p, 5, 0x9));
    CharCliChallengeAdd(7, 0x4, u"again", u"t", u"x", 11);
    // The add overwrites the flags 0x9 with 0x4 and puts the marker back to its unset form:
    // infinite x and y, zero plane and location, map 880.
    EXPECT_EQ(m_rec.notices.back().words, ChallengeWords(7, {INF, INF, 0, 0}, 880, 0x4));
    CharCliQuestDesc desc;
    EXPECT_EQ(CharCliQuestGetDesc(7, &desc), 0u);  // flags are the message's: bit 0 clear
    CharCliChallengeAdd(8, 0x0, u"eight", nullptr, nullptr, 0);
    CharCliChallengeSetDesc(8, u"d8", nullptr);
    ASSERT_EQ(CharCliQuestGetDesc(8, &desc), 1u);
    EXPECT_EQ(TextOrNull(desc.description), u"d8");
    EXPECT_EQ(TextOrNull(desc.objectives), u"");
    CharCliChallengeSetObjectives(8, u"steps");
    CharCliQuestGetDesc(8, &desc);
    EXPECT_EQ(TextOrNull(desc.objectives), u"steps");
    // Baseline for two checks: the ignored objectives must leave the count as it is, and below,
    // the confirm and the move together must raise it by exactly one.
    const size_t notices = m_rec.notices.size();
    CharCliChallengeSetObjectives(7, u"ignored");  // no description: nothing
    EXPECT_EQ(m_rec.notices.size(), notices);

    // Markers: confirm sets bit 1; a move posts only for the current challenge.
    CharCliChallengeConfirmMarker(8, &q, 12);
    EXPECT_EQ(m_rec.notices.back().msg, UI_MSG_QUEST_STATE_CHANGED);
    // 0x3 is bit 0 from the description of record 8 plus bit 1 from the confirmation; the record
    // started with flags 0.
    EXPECT_EQ(m_rec.notices.back().words, ChallengeWords(8, q, 12, 0x3));
    CharCliChallengeMoveMarker(8, &p, 13);  // current is 3 (the last 0x49)
    EXPECT_EQ(m_rec.notices.size(), notices + 1);
    CharCliChallengeSetActive(8, &p, 14);
    EXPECT_EQ(m_rec.notices.back().msg, UI_MSG_QUEST_ACTIVE_SET);
    // The same kind of move that was silent above now posts, because 8 has become the current
    // challenge. The active query then returns this latest marker, q on map 15.
    CharCliChallengeMoveMarker(8, &q, 15);
    EXPECT_EQ(m_rec.notices.back().msg, UI_MSG_QUEST_ACTIVE_MARKER);
    u32 id = 0, mapId = 0;
    CharCliMapPoint marker;
    EXPECT_EQ(CharCliQuestGetActive(&id, &marker, &mapId), 1u);
    EXPECT_EQ(id, 8u);
    EXPECT_EQ(mapId, 15u);
    EXPECT_EQ(marker.x, 30.0f);

    // Removal: an unknown id still posts and clears the current challenge when it was that id.
    CharCliChallengeRemove(99);
    EXPECT_EQ(m_rec.notices.back().msg, UI_MSG_QUEST_REMOVED);
    EXPECT_EQ(m_rec.notices.back().words, std::vector<u32>{99});
    // All three outputs may be null when just the result matters. Removing 99 has left 8 current.
    EXPECT_EQ(CharCliQuestGetActive(nullptr, nullptr, nullptr), 1u);
    // Completing does three things: it sets the challenge's bit, drops its record and clears the
    // current challenge because that was 8. The query then returns 0 but still fills its outputs
    // with id 0 and the unset marker.
    CharCliChallengeComplete(8);
    EXPECT_EQ(CharCliGetChallengeBits().TestBit(8), 1u);
    EXPECT_EQ(CharCliQuestGetActive(&id, &marker, &mapId), 0u);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(mapId, 880u);
    EXPECT_TRUE(std::isinf(marker.x));
    cursor = 0;
    EXPECT_EQ(CharCliChallengeEnum(&cursor), 3u);
    EXPECT_EQ(CharCliChallengeEnum(&cursor), 7u);
    EXPECT_EQ(CharCliChallengeEnum(&cursor), 0xFFFFFFFFu);
    CharCliChallengeSetActive(3, &p, 1);
    CharCliChallengeRemove(99);
    EXPECT_EQ(CharCliQuestGetActive(&id, nullptr, nullptr), 1u);
    EXPECT_EQ(id, 3u);
    EXPECT_TRUE(m_rec.errors.empty());

    // The reset empties the records and keeps the challenge bits.
    CharCliContextReset();
    cursor = 0;
    EXPECT_EQ(CharCliChallengeEnum(&cursor), 0xFFFFFFFFu);
    EXPECT_EQ(CharCliGetChallengeBits().TestBit(8), 1u);
}

TEST_F(ChCliChallengeTest, QuestLogRequests) {
    const CharCliMapPoint p{1, 2, 0, 0};
    CharCliChallengeAdd(4, 0, u"four", nullptr, nullptr, 0);  // marker unset
    CharCliChallengeSet(5, &p, 2, 0, u"five", nullptr, nullptr, 0);
    m_rec.notices.clear();
    // Record 4 has no marker, so the request goes out but nothing is posted locally. Its last word
    // is 1 here and 0 for record 5, whose known marker is posted at once.
    CharCliQuestSetActive(4);
    EXPECT_TRUE(m_rec.notices.empty());
    CharCliQuestSetActive(5);
    ASSERT_EQ(m_rec.notices.size(), 1u);
    EXPECT_EQ(m_rec.notices[0].msg, UI_MSG_QUEST_ACTIVE_MARKER);
    CharCliQuestClearActive();
    EXPECT_EQ(m_rec.notices.back().msg, UI_MSG_QUEST_ACTIVE_CLEARED);
    u32 id = 1, mapId = 0;
    EXPECT_EQ(CharCliQuestGetActive(&id, nullptr, &mapId), 0u);
    EXPECT_EQ(mapId, 880u);
    CharCliQuestAbandon(5);
    CharCliQuestShare(4);
    CharCliQuestAbandon(6);  // not listed: nothing sent
    CharCliQuestSetActive(6);
    ASSERT_EQ(m_rec.sent.size(), 5u);
    // Expected requests in call order, the first word being the message id. The two calls for the
    // unlisted id 6 add nothing, which leaves five.
    const std::vector<u32> expect[] = {{0x14, 4, 1}, {0x14, 5, 0}, {0x13}, {0x11, 5}, {0x12, 4}};
    for (u32 i = 0; i < 5; ++i) {
        const Sent& sent = m_rec.sent[i];
        // The length is asserted first, so the word-by-word read below covers exactly the expected
        // record.
        ASSERT_EQ(sent.bytes, 4 * expect[i].size());
        EXPECT_EQ(std::vector<u32>((const u32*)sent.record.data(), (const u32*)sent.record.data() + sent.bytes / 4),
                  expect[i]);
    }
}

TEST_F(ChCliChallengeTest, RewardsQuestEntriesMarkersAndBits) {
    CharCliChallengeReward(1, 2, 3);
    CharCliRewardNotice(0, 0, 0);
    CharCliUnlockSet(40, 6, 7);
    ASSERT_EQ(m_rec.notices.size(), 3u);
    // The first three words are the same for the reward and the unlock. The reward's arguments
    // follow as first, third, second, so (1, 2, 3) ends in 1, 3, 2.
    EXPECT_EQ(m_rec.notices[0].words, (std::vector<u32>{0, 1, 4, 1, 3, 2}));
    EXPECT_EQ(m_rec.notices[1].words, (std::vector<u32>{0, 0}));
    EXPECT_EQ(m_rec.notices[2].words, (std::vector<u32>{0, 1, 4, 6, 0, 7}));
    EXPECT_EQ(CharCliGetUnlockBits().TestBit(40), 1u);

    CharCliQuestAdd(9, 1, u"nine");
    CharCliQuestAdd(2, 0, u"two");
    CharCliQuestAdd(9, 5, u"again");  // present: nothing
    CharCliQuestMark(9);
    CharCliQuestRename(2, u"renamed");
    CharCliQuestMark(3);
    u32 cursor = 0;
    EXPECT_EQ(CharCliQuestEnum(&cursor), 2u);
    EXPECT_EQ(CharCliQuestEnum(&cursor), 9u);
    EXPECT_EQ(CharCliQuestEnum(&cursor), 0xFFFFFFFFu);
    CharCliQuestEntryInfo entry;
    ASSERT_EQ(CharCliQuestEntryGet(9, &entry), 1u);
    // 3 is the initial flag 1 plus bit 1 from the mark. The second add's flags 5 and its name have
    // left no trace.
    EXPECT_EQ(entry.flags, 3u);
    EXPECT_EQ(TextOrNull(entry.name), u"nine");
    CharCliQuestEntryGet(2, &entry);
    EXPECT_EQ(TextOrNull(entry.name), u"renamed");
    // Four more notices: two adds, one mark and one rename. The repeated add and the mark of the
    // unlisted id 3 post none.
    EXPECT_EQ(m_rec.notices.size(), 3u + 4);

    // Markers: set, read, enumerate, the observer's point, remove only the matching slot.
    const CharCliMapPoint p{5, 6, 1, 0};
    CharCliMarkerSet(12, &p, 1, 2, 3, u"twelve");
    CharCliMarkerSet(3, &p, 0, 0, 0, nullptr);
    CharCliMarkerSetA(12, 7);
    CharCliMarkerSetC(4, 7);  // empty slot: nothing
    CharCliMarkerInfo info;
    ASSERT_EQ(CharCliMarkerGet(12, &info), 1u);
    EXPECT_EQ(info.a, 7u);
    // Changing a leaves the marker's other values as they were set.
    EXPECT_EQ(info.c, 3u);
    EXPECT_EQ(TextOrNull(info.name), u"twelve");
    ChCliPosition point;
    ASSERT_TRUE(ChCliMarkerGetPoint(12, &point));
    EXPECT_EQ(point.y, 6.0f);
    cursor = 0;
    std::vector<u32> seen;
    while (CharCliMarkerEnum(&cursor, &info))
        seen.push_back(info.markerId);
    EXPECT_EQ(seen, (std::vector<u32>{3, 12}));
    CharCliMarkerRemove(12);
    EXPECT_EQ(CharCliMarkerGet(12, &info), 0u);
    // A failed get also clears the caller's record, so no earlier marker id is left in it.
    EXPECT_EQ(info.markerId, 0u);
    EXPECT_FALSE(ChCliMarkerGetPoint(12, &point));
    u32 markerNotices = 0;
    for (const Notice& n : m_rec.notices)
        markerNotices += n.msg == UI_MSG_MAP_MARKER_CHANGED;
    // Two sets, one change of a and one removal; the change to empty slot 4 isn't counted.
    EXPECT_EQ(markerNotices, 4u);

    // Mission sets: status reads set 1 as 2 and set 2 as 1; flag 0x4 selects sets 3 and 4.
    struct Row {
        u32 flags, status, alt;
    } rows[] = {{1, 2, 0}, {2, 1, 0}, {3, 3, 0}, {0, 0, 0}, {5, 0, 2}, {6, 0, 1}, {7, 0, 3}};
    for (const Row& row : rows) {
        // 0 and 4 have both low bits clear, one for each pair of sets, so every row starts with
        // nothing set. For example, 5 is 4 + 1: it selects the second pair and sets its first
        // member, which reads as alt 2 while status stays 0.
        CharCliMissionSetStatus(30, 0);
        CharCliMissionSetStatus(30, 4);
        CharCliMissionSetStatus(30, row.flags);
        EXPECT_EQ(CharCliMissionGetStatus(30), row.status) << row.flags;
        EXPECT_EQ(CharCliMissionGetStatusAlt(30), row.alt) << row.flags;
        // The neighbouring id must stay unaffected by writes to 30.
        EXPECT_EQ(CharCliMissionGetStatus(31), 0u);
    }
    // Each list holds one byte with a different bit set (1 is bit 0, 16 is bit 4), so a list
    // stored in the wrong set fails its check.
    const u8 a[] = {1}, b[] = {2}, c[] = {4}, d[] = {8}, e[] = {16};
    const CharCliByteList lists[5] = {{1, a}, {1, b}, {1, c}, {1, d}, {1, e}};
    CharCliMissionSetBits(lists);
    EXPECT_EQ(CharCliMissionGetSet1().TestBit(0), 1u);
    EXPECT_EQ(CharCliMissionGetSet2().TestBit(1), 1u);
    EXPECT_EQ(CharCliMissionGetBitsAlt().TestBit(2), 1u);
    EXPECT_EQ(CharCliMissionGetSet4().TestBit(3), 1u);
    EXPECT_EQ(CharCliMissionGetSet5().TestBit(4), 1u);
    CharCliMissionMark(9, 77);
    EXPECT_EQ(m_rec.notices.back().words, (std::vector<u32>{9, 77}));
    EXPECT_EQ(CharCliMissionGetSet5().TestBit(9), 1u);
    EXPECT_TRUE(m_rec.errors.empty());

    const CharCliMapPoint ping{1, 2, 3, 4};
    CharCliMapPoint out;
    CharCliGetMapPoint(&out);
    // Until a point is set, the map point reads as infinite.
    EXPECT_TRUE(std::isinf(out.x));
    CharCliSetMapPoint(&ping);
    CharCliGetMapPoint(&out);
    EXPECT_EQ(out.location, 4u);
    EXPECT_EQ(m_rec.notices.back().msg, UI_MSG_MAP_PING);
}

TEST_F(ChCliChallengeTest, MessagesBreakingTheRulesAreDroppedWithALine) {
    const CharCliMapPoint p{1, 2, 0, 0};
    // These first five name a record that doesn't exist, which is an error. By contrast,
    // objectives for an existing record without a description, or removing an unknown id, are
    // ignored without a line.
    CharCliChallengeSetDesc(1, u"d", u"o");
    CharCliChallengeConfirmMarker(1, &p, 2);
    CharCliChallengeMoveMarker(1, &p, 2);
    CharCliChallengeSetActive(1, &p, 2);
    CharCliChallengeSetObjectives(1, u"o");
    // An add may not arrive with the description flag already set; the record isn't created at
    // all.
    CharCliChallengeAdd(1, CHAR_CHALLENGE_FLAG_DESC_FILLED, u"n", nullptr, nullptr, 0);
    CharCliChallengeComplete(0xFFFFFFFF);
    CharCliMissionSetStatus(0x10000000, 3);
    CharCliMissionMark(0xFFFFFFFF, 1);
    CharCliUnlockSet(0x80000000, 1, 2);
    CharCliMarkerSet(0, &p, 0, 0, 0, nullptr);
    CharCliMarkerSet(0xFFFFFFFF, &p, 0, 0, 0, nullptr);
    // One line for each of the twelve calls above. The checks that follow show that a refused
    // message leaves no notice, record, bit or marker slot behind.
    EXPECT_EQ(m_rec.errors.size(), 12u);
    EXPECT_TRUE(m_rec.notices.empty());
    u32 cursor = 0;
    EXPECT_EQ(CharCliChallengeEnum(&cursor), 0xFFFFFFFFu);
    EXPECT_EQ(CharCliGetChallengeBits().Count(), 0u);
    EXPECT_EQ(CharCliGetUnlockBits().Count(), 0u);
    EXPECT_EQ(Context()->markers.Count(), 0u);
    CharCliQuestInfo info;
    EXPECT_EQ(CharCliQuestGetInfo(1, &info), 0u);
}
