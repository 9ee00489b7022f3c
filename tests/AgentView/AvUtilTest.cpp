// Sequence, action point, map and camera queries.
#include "AvTestKit.h"

#include "Base/Rtl/HashKey.h"
#include "Const/ConstMission.h"
#include "Mission/Cli/MissionCli.h"

#include <cmath>
#include <limits>

namespace {

using namespace avtest;

// The helpers that answer questions about sequences, action points, the current map and the camera
// are checked against small models and settings built in each test. Sequence tests go from a key
// and its fallbacks to an index in a model, then to durations and event times by index. Failing
// lookups are checked as closely as successful ones, since each helper has its own answer for
// them. The fallback rows and the mission map are replaced through test setters, so the order of
// those calls matters.
class AvUtilTest : public AvTest {};

// Attempt 0 returns the base itself, even one without a row; attempts 1 and 2 read the two
// fallbacks of that base's row. Rows are not chained: 0x3712868A falls back to 0x33E46F23, whose
// own first fallback is 0x3712868A again, so following rows would go in a circle, while the
// expected second attempt is AV_SEQ_NONE.
TEST_F(AvUtilTest, FallbacksFollowOnlyTheRequestedRow) {
    struct Case {
        u32 base, attempt, expected;
    };
    const Case cases[] = {
        {0x3712868A, 0, 0x3712868A}, {0x3712868A, 1, 0x33E46F23}, {0x3712868A, 2, AV_SEQ_NONE},
        {0x33E46F23, 1, 0x3712868A}, {0x37128598, 2, 0x33E46F23}, {0x365BD0E4, 1, 0x365BEA51},
        {0x365BD0E4, 2, 0x365BE353}, {0x33E47BF0, 1, AV_SEQ_NONE}, {0x12345678, 0, 0x12345678},
        {0x12345678, 1, AV_SEQ_NONE}, {0x12345678, 2, AV_SEQ_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AvSeqGetFallback(c.base, c.attempt), c.expected) << std::hex << c.base << " " << c.attempt;
    u32 count = 0;
    AvSeqGetFallbackRows(&count);
    EXPECT_EQ(count, AV_SEQ_ROWS);
    EXPECT_EQ(AvSeqGetFallbackSlotCount(), 128u);  // 57 rows: p = 64, 2p slots
}

// Synthetic rows whose bases all hash to one slot: every lookup probes past the others, and the
// slot count follows the row count.
TEST_F(AvUtilTest, SyntheticRowsThatCollideAreStillFound) {
    std::vector<AvSeqFallbackRow> rows;
    const u32 mask = 2 * 8 - 1;  // 7 rows: p = 8
    for (u32 base = 1; rows.size() < 7; ++base) {
        const u32 b = base * 0x10001u;
        // The low four bits of the hash choose one of the 16 slots, so bases are tried until seven
        // of them land on slot 3. The fallbacks are derived from the base, so a probe that stops
        // at the wrong row returns a visibly wrong value.
        if ((HashKey32(&b) & mask) == 3)
            rows.push_back({b, b + 1, b + 2, AV_SEQ_NONE});
    }
    AvSeqSetFallbackRowsForTest(rows.data(), (u32)rows.size());
    EXPECT_EQ(AvSeqGetFallbackSlotCount(), 16u);
    for (const AvSeqFallbackRow& row : rows) {
        EXPECT_EQ(AvSeqGetFallback(row.base, 1), row.base + 1);
        EXPECT_EQ(AvSeqGetFallback(row.base, 2), row.base + 2);
    }
    u32 other = 0x77777777;
    // A base without a row must end its search as well: 7 rows in 16 slots leave 9 empty ones to
    // stop at.
    EXPECT_EQ(AvSeqGetFallback(other, 1), AV_SEQ_NONE);
    // Here n + 1 is already a power of two, so p stays 4 and the table has 8 slots; rounding up to
    // the next larger power would give 16.
    std::vector<AvSeqFallbackRow> three(rows.begin(), rows.begin() + 3);  // n + 1 = 4, a power of two
    AvSeqSetFallbackRowsForTest(three.data(), 3);
    EXPECT_EQ(AvSeqGetFallbackSlotCount(), 8u);
    // Passing no rows brings the built-in table back, as the 128 slots confirm; without this the
    // synthetic rows would stay in place for later tests.
    AvSeqSetFallbackRowsForTest(nullptr, 0);
    EXPECT_EQ(AvSeqGetFallbackSlotCount(), 128u);
}

// The arithmetic wraps at 32 bits, and the wrap is part of the key: for 'a' the result is
// 0x80318B57. Codes do not simply follow the alphabet: 'j' and 'k' share 9, 'v' drops back to 15,
// and 'y' comes after 'z'.
TEST_F(AvUtilTest, SequenceKeysMapLettersOntoTwentyThreeCodes) {
    struct Case {
        char letter;
        u32  code;
    };
    const Case cases[] = {{'a', 0}, {'j', 9}, {'k', 9}, {'l', 10}, {'u', 19}, {'v', 15}, {'w', 20}, {'y', 22}, {'z', 21}};
    for (const Case& c : cases)
        EXPECT_EQ(AvSeqKey(0x337C96C1, c.letter), 23u * 0x337C96C1u + c.code - 0x20000000u) << c.letter;
}

TEST_F(AvUtilTest, ModelsFallBackToTheDefaultSequenceForTheRegisteredLetters) {
    // The model service plays 0x9F04883F for a base-0x337C96C1 key the model lacks.
    HModel model = MakeModel(u"fallback", {{0x1000, 0, 50000}, {0x9F04883F, 0, 30000}});
    // The key for 'b' is 0x80318B58, which this model lacks. The default is its second sequence,
    // so merely playing the first one would not pass.
    ModelPlaySequenceByKey(model, AvSeqKey(0x337C96C1, 'b'), 0);
    EXPECT_EQ(MdlFromHandle(model)->m_seq.seq->key, 0x9F04883Fu);
}

TEST_F(AvUtilTest, FindPicksTheVariantOrARandomOneAmongTheKeysSequences) {
    // Ten filler keys take indices 0 to 9, the three variants of 0x200 take 10 to 12, and 0x300
    // takes 13. The fillers keep a model index from being mistaken for a variant number.
    std::vector<SeqDesc> seqs;
    for (u32 i = 0; i < 10; ++i)
        seqs.push_back({0x100 + i, 0, 1000});
    for (u32 i = 0; i < 3; ++i)
        seqs.push_back({0x200, 0, 1000});
    seqs.push_back({0x300, 0, 1000});
    HModel model = MakeModel(u"variants", seqs);
    EXPECT_EQ(AvSeqFind(model, 0x200, 5), 11);  // (5 - 1) mod 3 = 1
    EXPECT_EQ(AvSeqFind(model, 0x200, 1), 10);
    EXPECT_EQ(AvSeqFind(model, 0x200, 3), 12);
    // With a single sequence every variant number wraps to it: (7 - 1) mod 1 = 0.
    EXPECT_EQ(AvSeqFind(model, 0x300, 7), 13);
    EXPECT_EQ(AvSeqFind(model, 0x999, 1), -1);
    for (int i = 0; i < 20; ++i) {
        // Variant 0 asks for a random choice, so only the range of the result can be checked.
        const i32 index = AvSeqFind(model, 0x200, 0);
        EXPECT_GE(index, 10);
        EXPECT_LE(index, 12);
    }
}

TEST_F(AvUtilTest, DurationsAndEventTimes) {
    // Lengths are in 1/100000 second, so 150000 gives 1.5. The events belong to the first sequence
    // only, and event 22 occurs twice to show that the earlier time is returned.
    HModel model = MakeModel(u"events", {{0x10, 0, 150000}, {0x11, 0, 30000}}, {{0.25f, 22}, {0.5f, 1}, {0.75f, 22}});
    EXPECT_FLOAT_EQ(AvSeqGetDuration(model, 0), 1.5f);
    // An index of -1, which AvSeqFind returns for a missing key, still yields a usable length of
    // one second, whereas event times answer infinity.
    EXPECT_FLOAT_EQ(AvSeqGetDuration(model, -1), 1.0f);
    EXPECT_FLOAT_EQ(AvSeqGetEventTime(model, 0, 22), 0.25f);
    EXPECT_FLOAT_EQ(AvSeqGetEventTime(model, 0, 1), 0.5f);
    EXPECT_EQ(AvSeqGetEventTime(model, 0, 19), std::numeric_limits<float>::infinity());
    EXPECT_EQ(AvSeqGetEventTime(model, 1, 22), std::numeric_limits<float>::infinity());
    EXPECT_EQ(AvSeqGetEventTime(model, 9, 22), std::numeric_limits<float>::infinity());
    EXPECT_EQ(AvSeqGetEventTime(model, -1, 22), std::numeric_limits<float>::infinity());
}

TEST_F(AvUtilTest, ActionPointsOfAKeyOrNone) {
    HModel model = MakeModel(u"points", {{0x10, 0, 30000}}, {}, {{0x41, 1, 2, 3}, {0x42, 4, 5, 6}});
    ModelRender(model, 0.01f, nullptr, 0);  // evaluated: the points are placed
    Vec3 p{9, 9, 9};
    EXPECT_TRUE(AvUtilGetActionPoint(model, 0x41, &p));
    EXPECT_TRUE(std::isfinite(p.x));
    EXPECT_FALSE(AvUtilGetActionPoint(model, 0x43, &p));
    // The single-point query clears its output on failure, while the array query below leaves its
    // output untouched. The starting values 9 and 7 make the difference visible.
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.z, 0);
    Vec3 two[2] = {{7, 7, 7}, {7, 7, 7}};
    EXPECT_FALSE(AvUtilGetActionPoints(model, 0x42, 2, two));  // one point only: out unchanged
    EXPECT_EQ(two[0].x, 7);
    EXPECT_TRUE(AvUtilGetActionPoints(model, 0x42, 1, two));
    EXPECT_TRUE(std::isfinite(two[0].x));
}

TEST_F(AvUtilTest, MapAnswersFollowTheMissionClientAndShutdown) {
    AvMapShutdown();
    EXPECT_EQ(AvMapGetKind(), MISSION_MAPS);
    EXPECT_EQ(AvMapGetRow(), nullptr);
    // The mission client's map has to be set before AvMapInit, and AvMapInit is called again after
    // each change for the answers to follow it.
    MissionCliSetMapForTest(MISSION_MAP_OUTPOST, 10);
    AvMapInit();
    EXPECT_EQ(AvMapGetKind(), MISSION_MAP_OUTPOST);
    EXPECT_EQ(AvMapGetRow(), ConstMissionGetClientData(10));
    EXPECT_EQ(AvMapGetFlags(), ConstMissionGetClientData(10)->mapFlags);
    EXPECT_EQ(AvMapGetRegion(), ConstMissionGetClientData(10)->region);
    // No map open: the map id is the table's size; the row stays null instead of the row after the last.
    MissionCliSetMapForTest(MISSION_MAPS, CONST_MISSIONS);
    AvMapInit();
    EXPECT_EQ(AvMapGetRow(), nullptr);
}

TEST_F(AvUtilTest, CameraDistanceAndDirections) {
    // The view vector is (0, 400, 300) with length 500, which gives the direction (0, 0.8, 0.6);
    // its horizontal part alone normalises to (0, 1).
    const Vec3 eye{100, 200, -300}, target{100, 600, 0};
    AvSetCamera(&eye, &target);
    EXPECT_EQ(AvCameraDistance(&eye), 0.0f);
    // The offset from the eye is (3, 4, 0), hence the distance 5.
    const Vec3 p{103, 204, -300};
    EXPECT_FLOAT_EQ(AvCameraDistance(&p), 5.0f);
    EXPECT_NEAR(AvCameraGetDirection2d()[0], 0.0f, 1e-3f);
    EXPECT_NEAR(AvCameraGetDirection2d()[1], 1.0f, 5e-3f);
    EXPECT_NEAR(AvCameraGetDirection()->y, 0.8f, 5e-3f);
    EXPECT_NEAR(AvCameraGetDirection()->z, 0.6f, 5e-3f);
    Map().ground = -12;
    const float xy[2] = {5, 6};
    Vec3        g;
    AvGroundPoint(&g, xy, 0);
    EXPECT_EQ(g.z, -12);
    // The point below lies one unit under the ground height: -12 - 1 = -13.
    AvGroundPointBelow(&g, xy);
    EXPECT_EQ(g.z, -13);
}

}  // namespace
