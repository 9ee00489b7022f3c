// Score history: team bits and slices against the value lists, and the slices out of order or of
// the wrong size that are dropped.
#include "ChCliTestKit.h"

#include <numeric>

using namespace chtest;

namespace {

class ChCliScore : public ChCliTestBase {
protected:
    std::vector<u32> Column(u32 team, u32 column) {
        TArray<u32> out;
        CharCliScoreGetColumn(team, column, &out);
        return std::vector<u32>(out.begin(), out.end());
    }
};

}  // namespace

TEST_F(ChCliScore, TeamBitsTakeTheirSamplesInOrder) {
    std::vector<u32> values(12);
    std::iota(values.begin(), values.end(), 1);
    CharCliScoreSetAll(2, 0b101, 12, values.data());
    EXPECT_EQ(Column(0, 0), (std::vector<u32>{1, 4}));
    EXPECT_EQ(Column(0, 2), (std::vector<u32>{3, 6}));
    EXPECT_EQ(Column(2, 1), (std::vector<u32>{8, 11}));
    EXPECT_EQ(Column(1, 0), std::vector<u32>{});
    u32 cursor = 0;
    EXPECT_EQ(CharCliScoreNextTeam(&cursor), 0u);  // team 0, told from the end by the cursor
    EXPECT_EQ(cursor, 1u);
    EXPECT_EQ(CharCliScoreNextTeam(&cursor), 2u);  // team 1 is skipped
    EXPECT_EQ(CharCliScoreNextTeam(&cursor), 0u);
    EXPECT_EQ(cursor, 3u);

    // A team first seen in the third slice has zero samples before it.
    const u32 slice[] = {20, 21, 22, 30, 31, 32};
    CharCliScoreAddSlice(2, 0b1001, 6, slice);
    EXPECT_EQ(Column(0, 0), (std::vector<u32>{1, 4, 20}));
    EXPECT_EQ(Column(3, 1), (std::vector<u32>{0, 0, 31}));
    EXPECT_EQ(Column(2, 0), (std::vector<u32>{7, 10}));
    EXPECT_EQ(CharCliScoreGetSliceCount(), 3u);

    // A new history replaces every team's.
    CharCliScoreSetAll(1, 0b10, 3, values.data());
    EXPECT_EQ(Column(0, 0), std::vector<u32>{});
    EXPECT_EQ(Column(1, 0), std::vector<u32>{1});
    EXPECT_EQ(Column(3, 0), std::vector<u32>{});
    EXPECT_TRUE(m_rec.errors.empty());

    // The history stays across a reset of the instance.
    CharCliContextReset();
    EXPECT_EQ(Column(1, 0), std::vector<u32>{1});
}

TEST_F(ChCliScore, MismatchedMessagesAreDroppedBeforeAnyChange) {
    const u32 values[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    CharCliScoreSetAll(1, 0b11, 6, values);
    struct Row {
        const char* line;
        void (*send)(const u32* values);
    } rows[] = {
        {"message 0xc1 dropped", [](const u32* v) { CharCliScoreSetAll(2, 0b11, 6, v); }},   // needs 12
        {"message 0xc1 dropped", [](const u32* v) { CharCliScoreSetAll(1, 0b1, 6, v); }},    // needs 3
        {"message 0xc1 dropped", [](const u32* v) { CharCliScoreSetAll(0x80000000u, 0xFFFFFFFF, 0, v); }},
        {"message 0xc2 dropped", [](const u32* v) { CharCliScoreAddSlice(1, 0b11, 3, v); }},  // needs 6
        {"message 0xc2 dropped", [](const u32* v) { CharCliScoreAddSlice(2, 0b11, 6, v); }},  // not the next
        {"message 0xc2 dropped", [](const u32* v) { CharCliScoreAddSlice(0, 0b11, 6, v); }},
    };
    for (const Row& r : rows) {
        m_rec.errors.clear();
        r.send(values);
        EXPECT_EQ(m_rec.errors.size(), 1u);
        EXPECT_EQ(Errors(r.line), 1u);
        EXPECT_EQ(Column(0, 0), std::vector<u32>{1});
        EXPECT_EQ(Column(1, 2), std::vector<u32>{6});
        EXPECT_EQ(CharCliScoreGetSliceCount(), 1u);
    }
}

// A slice count from the server decides the length of every history: a set-all without teams may
// name any count, and the next slice then grows a team's history to it. Counts past the limit are
// dropped, so the slice after them is not the next one either.
TEST_F(ChCliScore, SliceCountsPastTheLimitAreDropped) {
    const u32 values[3] = {7, 8, 9};
    struct Row {
        u32  sliceCount;
        bool setAllTaken, sliceTaken;
    } rows[] = {
        {CHAR_SCORE_SLICES_MAX - 1, true, true},
        {CHAR_SCORE_SLICES_MAX, true, false},
        {CHAR_SCORE_SLICES_MAX + 1, false, false},
        {0xFFFFFFFF, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sliceCount);
        CharCliScoreSetAll(1, 0b1, 3, values);
        m_rec.errors.clear();
        CharCliScoreSetAll(r.sliceCount, 0, 0, values);
        EXPECT_EQ(Errors("message 0xc1 dropped"), r.setAllTaken ? 0u : 1u);
        EXPECT_EQ(CharCliScoreGetSliceCount(), r.setAllTaken ? r.sliceCount : 1u);
        CharCliScoreAddSlice(r.sliceCount, 0b1, 3, values);
        EXPECT_EQ(Errors("message 0xc2 dropped"), r.sliceTaken ? 0u : 1u);
        EXPECT_EQ(Column(0, 1).size(), r.sliceTaken ? (size_t)r.sliceCount + 1 : r.setAllTaken ? 0u : 1u);
    }
}
