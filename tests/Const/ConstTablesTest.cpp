// The constant tables: the built-in glow colours and fixed values, the credits keys found one
// row per call from a bisection, the feats ordered by their sort key, and the download manifests.
#include "Const/ConstManifest.h"
#include "Const/ConstTables.h"
#include "Const/ConstTest.h"

#include <gtest/gtest.h>

#include <vector>

// Each row stores its own index, so comparing it with the position asked for shows a table that
// has slipped. For the effects and auras the last row is enough to reveal a single missing row
// before it.
TEST(ConstTables, BuiltInRows) {
    const u32 colours[] = {0x005E94, 0x409400, 0xC00000, 0x008000, 0x800080, 0x0000C0,
                           0xE987A7, 0xC8C800, 0x848EB5, 0x8CF7F7, 0x606000};
    for (u32 i = 0; i < CONST_GLOW_ROWS; ++i) {
        EXPECT_EQ(ConstGlowGet(i)->index, i);
        EXPECT_EQ(ConstGlowGet(i)->color, colours[i]) << i;
    }
    for (u32 t = 0; t < CONST_EULA_ROWS; ++t) {
        EXPECT_EQ(ConstEulaGet(t)->territory, t);
        EXPECT_EQ(ConstEulaGet(t)->version, 25u);
    }
    EXPECT_EQ(ConstEffectGet(CONST_EFFECT_ROWS - 1)->index, CONST_EFFECT_ROWS - 1);
    EXPECT_EQ(ConstAuraGet(CONST_AURA_ROWS - 1)->index, CONST_AURA_ROWS - 1);
    EXPECT_EQ(ConstNpcBangGet(7)->index, 7u);
    EXPECT_EQ(ConstFeatGet(0)->value, 10u);
    EXPECT_EQ(ConstManifestGetVersion(), 387016u);
}

// The rows must be sorted by key for the bisection, with equal keys side by side. A cursor of zero
// starts the search, and each further call moves on by one row until the key changes.
TEST(ConstTables, KeyedRowsComeOnePerCallInTableOrder) {
    const ConstKeyed rows[] = {{2, {1, 0, 0, 0}}, {5, {2, 0, 0, 0}}, {5, {3, 0, 0, 0}},
                               {5, {4, 0, 0, 0}}, {9, {5, 0, 0, 0}}};
    ConstKeyedSetForTest(rows, 5);
    struct Row {
        u32              key;
        std::vector<u32> texts;  // first text ids of the rows found
        u32              cursor;  // after the last call
    };
    // After a hit the cursor ends one past the last matching row: key 5 fills rows 1 to 3 and
    // leaves 4.
    const Row table[] = {
        {5, {2, 3, 4}, 4},
        {2, {1}, 1},
        {9, {5}, 5},
        {4, {}, 1},   // in no row: the cursor stays at the insertion position
        {10, {}, 5},  // past the end
        {0, {}, 0},
    };
    for (const Row& row : table) {
        // Starts at zero again for each key, since a cursor left over from another key would
        // continue that search.
        u32 cursor = 0;
        std::vector<u32> found;
        while (const ConstKeyed* r = ConstKeyedFind(row.key, &cursor))
            found.push_back(r->textIds[0]);
        EXPECT_EQ(found, row.texts) << row.key;
        EXPECT_EQ(cursor, row.cursor) << row.key;
    }
    ConstKeyedSetForTest(nullptr, 0);
}

TEST(ConstTables, FeatsSortedByTheirKey) {
    ConstFeat rows[CONST_FEAT_ROWS];
    // Unless the row count is a multiple of 7, the products give each sort key from 0 up exactly
    // once in shuffled order, so the feat at sorted position i must have key i.
    for (u32 i = 0; i < CONST_FEAT_ROWS; ++i)
        rows[i] = {i, (i * 7) % CONST_FEAT_ROWS, 1000 + i, 50};
    ConstFeatSetForTest(rows);
    for (u32 i = 0; i < CONST_FEAT_ROWS; ++i)
        EXPECT_EQ(ConstFeatGetSorted(i)->sortKey, i);
    ConstFeatSetForTest(nullptr);
    EXPECT_EQ(ConstFeatGet(0)->value, 10u);  // the built-in rows again
}

TEST(ConstTables, ManifestsAreEmptyInThisBuildAndTakeTestLists) {
    for (u32 list = 0; list < 3; ++list) {
        // Starts at 1 so that a call which leaves the count alone fails the check.
        u32 count = 1;
        ConstManifestGet(list, &count);
        EXPECT_EQ(count, 0u);
    }
    const u32 ids[] = {30000, 30001};
    ConstManifestSetForTest(CONST_MANIFEST_BACKGROUND, ids, 2);
    u32 count = 0;
    // Compares addresses, so the list handed in must itself come back and not a copy.
    EXPECT_EQ(ConstManifestGet(CONST_MANIFEST_BACKGROUND, &count), ids);
    EXPECT_EQ(count, 2u);
    ConstManifestSetForTest(CONST_MANIFEST_BACKGROUND, nullptr, 0);
}

TEST(ConstTablesDeath, IndexesBeyondTheTablesAssert) {
    struct Row {
        void (*call)();
        const char* message;
    };
    // Lambdas without captures convert to plain function pointers. Each index is the first one
    // past its table, and the messages are regular expressions, hence the escaped brackets.
    const Row rows[] = {
        {[] { ConstGlowGet(CONST_GLOW_ROWS); }, "index < arrsize\\(s_glow\\)"},
        {[] { ConstEffectGet(CONST_EFFECT_ROWS); }, "index < arrsize\\(s_effect\\)"},
        {[] { ConstEulaGet(CONST_EULA_ROWS); }, "index < arrsize\\(s_eula\\)"},
        {[] {
             u32 count = 0;
             ConstManifestGet(3, &count);
         },
         "No valid case for switch variable 'manifest'"},
    };
    for (const Row& row : rows)
        EXPECT_EXIT(row.call(), testing::ExitedWithCode(1), row.message) << row.message;
}
