// Costume sets and streak rows: the built-in values, and finding a set by its model key.
#include "Const/Programmer/ConstCostume.h"
#include "Const/Programmer/ConstProgrammerTest.h"
#include "Const/Programmer/ConstStreak.h"

#include <gtest/gtest.h>

#include <vector>

// Pins the built-in costume and streak values, the search for a set by model key, and the asserts
// at the edges. Sets are numbered from 1, which leaves 0 free as the answer when no set is found.
// The search and pair tests put whole tables of their own in place and pass null at the end, after
// which the costume lookups no longer see the test's keys; a test that swaps tables has to finish
// that way.
TEST(ConstCostume, BuiltInValues) {
    for (u32 set = 1; set <= COSTUME_BODY_COUNT; ++set)
        EXPECT_EQ(ConstCostumeBodyGet(set), 44u) << set;
    for (u32 set = 1; set <= COSTUME_HAT_COUNT; ++set)
        EXPECT_EQ(ConstCostumeHatGet(set), set == 12 ? 41u : 44u) << set;
    EXPECT_EQ(ConstStreakGet(0)->word, 0u);
    for (u32 i = 1; i < CONST_STREAK_ROWS; ++i)
        EXPECT_EQ(ConstStreakGet(i)->word, 128u) << i;
    // Streak rows at their signed and byte extremes.
    const ConstStreak* one = ConstStreakGet(1);
    EXPECT_FLOAT_EQ(one->scale, 0.1f);
    EXPECT_EQ(one->fileId, 0u);
    EXPECT_EQ(one->saturation, -100);
    EXPECT_EQ(one->value, 100);
    EXPECT_EQ(one->alpha, 32);
    const ConstStreak* nine = ConstStreakGet(9);
    EXPECT_FLOAT_EQ(nine->scale, 1.5f);
    EXPECT_EQ(nine->fileId, 9192u);
    EXPECT_EQ(nine->hue, -120);
    // 200 would read as -56 in a signed byte, so alpha has to be unsigned or wider although hue is
    // signed.
    EXPECT_EQ(nine->alpha, 200);
    EXPECT_EQ(ConstStreakGet(7)->fileId, 85014u);
    EXPECT_EQ(ConstStreakGet(10)->value, 125);
    EXPECT_EQ(ConstStreakGet(0)->alpha, 0);
    // Without model keys no set is found, also not by key 0.
    EXPECT_EQ(ConstCostumeBodyFind(0, 3), 0u);
    EXPECT_EQ(ConstCostumeHatFind(0, 3), 0u);
}

TEST(ConstCostume, FindGivesTheFirstSetWithTheKey) {
    std::vector<ConstCostumeBody> bodies(COSTUME_BODY_COUNT);
    std::vector<ConstCostumeHat> hats(COSTUME_HAT_COUNT);
    bodies[4].models[2][0] = 777;   // set 5, profession 2, slot 0
    bodies[9].models[2][0] = 777;   // set 10: a later set with the same key
    bodies[6].models[2][1] = 888;   // slot 1 is not searched
    hats[58].models[10] = 555;      // set 59, profession 10
    ConstCostumeSetForTest(bodies.data(), hats.data());
    struct Row {
        u32 key, profession, body, hat;
    };
    // 777 gives set 5 rather than 10 for profession 2, and nothing for profession 3, where no set
    // has it. 555 is a hat key, so the body search misses it.
    const Row rows[] = {{777, 2, 5, 0}, {777, 3, 0, 0}, {888, 2, 0, 0}, {555, 10, 0, 59}, {1, 0, 0, 0}};
    for (const Row& row : rows) {
        EXPECT_EQ(ConstCostumeBodyFind(row.key, row.profession), row.body) << row.key;
        EXPECT_EQ(ConstCostumeHatFind(row.key, row.profession), row.hat) << row.key;
    }
    // The slot comes before the profession here, the reverse of the array: this reads
    // bodies[6].models[2][1], which the search passed over.
    EXPECT_EQ(ConstCostumeBodyModel(7, 1, 2), 888u);
    EXPECT_EQ(ConstCostumeHatModel(59, 10), 555u);
    ConstCostumeSetForTest(nullptr, nullptr);
    EXPECT_EQ(ConstCostumeBodyModel(7, 1, 2), 0u);
}

TEST(ConstCostume, PairsCopyTheirWords) {
    std::vector<ConstStreak> streaks(CONST_STREAK_ROWS);
    std::vector<ConstPair> pairs(CONST_PAIR_ROWS);
    pairs[22] = {3, 4};
    ConstStreakSetForTest(streaks.data(), pairs.data());
    u32 first = 0, second = 0;
    ConstPairGet(22, &first, &second);
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(second, 4u);
    ConstStreakSetForTest(nullptr, nullptr);
}

TEST(ConstCostumeDeath, SetsSlotsAndProfessionsOutsideAssert) {
    struct Row {
        void (*call)();
        const char* message;
    };
    // For set 0 the asserted set - 1 wraps to a huge unsigned number, so one comparison refuses 0
    // as well as a set past the count.
    const Row rows[] = {
        {[] { ConstCostumeBodyGet(0); }, "set - 1 < COSTUME_BODY_COUNT"},
        {[] { ConstCostumeHatGet(COSTUME_HAT_COUNT + 1); }, "set - 1 < COSTUME_HAT_COUNT"},
        {[] { ConstCostumeBodyModel(1, 4, 0); }, "slot < 4"},
        {[] { ConstCostumeHatFind(1, COSTUME_PROFESSIONS); }, "profession < CHAR_PROFESSIONS"},
    };
    for (const Row& row : rows)
        EXPECT_EXIT(row.call(), testing::ExitedWithCode(1), row.message) << row.message;
}
