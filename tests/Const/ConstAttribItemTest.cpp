// Attribute, title, hero, PvP, item and chapter tables: the profession order the start-up sort
// gives, the walk by profession, and the fixed values and bounds of the item tables.
#include "Const/ConstAccount.h"
#include "Const/ConstAttrib.h"
#include "Const/ConstChapter.h"
#include "Const/ConstHero.h"
#include "Const/ConstItem.h"
#include "Const/ConstItemPvp.h"
#include "Const/ConstSort.h"
#include "Const/ConstTest.h"

#include "Base/Rtl/Rand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

// Collects what ConstAttribGetNextForProfession yields for one profession, starting from a zero
// cursor that each call advances. The closing CONST_ATTRIBS is kept as the last element, so a
// profession without attributes gives {51} rather than an empty list.
std::vector<u32> Walk(u32 profession) {
    std::vector<u32> out;
    u32 cursor = 0;
    // The bound is larger than the 51 attributes plus the end marker. A walk that never ends
    // therefore returns 60 entries and fails the comparison instead of hanging the test.
    for (u32 n = 0; n < 60; ++n) {
        const u32 attrib = ConstAttribGetNextForProfession(profession, &cursor);
        out.push_back(attrib);
        if (attrib == CONST_ATTRIBS)
            break;
    }
    return out;
}

}  // namespace

TEST(ConstAttrib, TheStartupSortGivesTheShownOrder) {
    // Indexed by profession, 0 to 12; the first and last rows hold nothing but the end marker.
    // Order within a row is not ascending (profession 1 gives 20, 21, 17, 19, 18), and the
    // comparison is exact, so a change in how the sort arranges rows of one profession fails here.
    const std::vector<u32> order[] = {
        {51},
        {20, 21, 17, 19, 18, 51},
        {25, 22, 23, 24, 51},
        {16, 15, 13, 14, 51},
        {6, 7, 5, 4, 51},
        {0, 3, 1, 2, 51},
        {11, 8, 10, 9, 12, 51},
        {31, 35, 29, 30, 51},
        {36, 32, 34, 33, 51},
        {37, 39, 40, 38, 51},
        {44, 41, 43, 42, 51},
        {27, 26, 28, 45, 46, 47, 48, 49, 50, 51},
        {51},
    };
    for (u32 profession = 0; profession < std::size(order); ++profession)
        EXPECT_EQ(Walk(profession), order[profession]) << profession;
    // A walk that ended stays ended.
    u32 cursor = 0;
    while (ConstAttribGetNextForProfession(4, &cursor) != CONST_ATTRIBS) {
    }
    // The cursor is the one the loop left at the end, not a fresh one: a further call must neither
    // wrap round to the first attribute nor run into the next profession's rows.
    EXPECT_EQ(ConstAttribGetNextForProfession(4, &cursor), CONST_ATTRIBS);
}

TEST(ConstAttrib, RowsTextsAndPrimaries) {
    // Ten attributes for ten professions. The set compared after the loop must hold 1 to 10, which
    // works only if no two primaries share a profession.
    const u32 primaries[] = {0, 6, 12, 16, 17, 23, 35, 36, 40, 44};
    std::set<u32> primaryProfessions;
    for (u32 a = 0; a < CONST_ATTRIBS; ++a) {
        const bool primary = std::count(std::begin(primaries), std::end(primaries), a) != 0;
        EXPECT_EQ(ConstAttribIsPrimary(a), primary ? 1u : 0u) << a;
        if (primary)
            primaryProfessions.insert(ConstAttribGetProfession(a));
        // Name and description ids alternate for the first 37 attributes: attribute 36 has name
        // 2150 and description 2151. Later attributes do not have their text ids checked here.
        if (a < 37) {
            EXPECT_EQ(ConstAttribGetNameTextId(a), 2078 + 2 * a);
            EXPECT_EQ(ConstAttribGetDescTextId(a), 2079 + 2 * a);
        }
    }
    EXPECT_EQ(primaryProfessions, (std::set<u32>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // These belong to no single profession; the walk lists them under index 11 of the order table
    // above.
    for (u32 a : {26u, 27u, 28u, 45u, 50u})
        EXPECT_EQ(ConstAttribGetProfession(a), CONST_ATTRIB_PROFESSION_NONE);
    // The expected message is matched as a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(ConstAttribGetProfession(CONST_ATTRIBS), "index < arrsize\\(s_attrib\\)");
}

TEST(ConstAttrib, AnInstalledSetRebuildsTheIndex) {
    // Professions in reverse, so that the index must move every row; profession 1 owns the first
    // entry of the index, which the walk must not skip.
    ConstAttribRow rows[CONST_ATTRIBS];
    for (u32 a = 0; a < CONST_ATTRIBS; ++a)
        rows[a] = {11 - a % 11, a, 0, 0, 0};
    ConstAttribSetTableForTest(rows);
    for (u32 profession = 1; profession <= 11; ++profession) {
        std::vector<u32> walk = Walk(profession);
        ASSERT_FALSE(walk.empty());
        EXPECT_EQ(walk.back(), CONST_ATTRIBS);
        // The end marker is not a row, so it has to go before the comparison with the attributes
        // gathered from the table.
        walk.pop_back();
        std::vector<u32> want;
        for (u32 a = 0; a < CONST_ATTRIBS; ++a)
            if (rows[a].profession == profession)
                want.push_back(a);
        // Only membership matters here; the order inside a profession is covered by the start-up
        // sort test.
        std::sort(walk.begin(), walk.end());
        EXPECT_EQ(walk, want) << profession;
    }
    // The installed set is shared by every later walk, so the built-in one is put back, and the
    // next line checks that the index followed it.
    ConstAttribSetTableForTest(nullptr);
    EXPECT_EQ(Walk(4), (std::vector<u32>{6, 7, 5, 4, 51}));
}

TEST(ConstAttrib, TheStartupSortOrdersAnyKeys) {
    // Sorted keys whatever the input, signed for the attribute index and bytes for the store.
    struct Row {
        s32 key;
    };
    CRandom random;
    // A fixed seed makes a failing round repeatable.
    random.Seed(5);
    for (u32 round = 0; round < 200; ++round) {
        // Zero to 119 rows, so empty and single-row inputs can occur too.
        const u32        count = random.Next() % 120;
        std::vector<Row> rows(count);
        // Nine possible keys, -4 to 4, force many ties in longer inputs. The cast comes before the
        // subtraction so that the result is signed.
        for (Row& row : rows)
            row.key = (s32)(random.Next() % 9) - 4;
        std::vector<const Row*> pointers;
        for (const Row& row : rows)
            pointers.push_back(&row);
        ConstStartupSort(pointers.data(), count, [](const Row* row) { return row->key; });
        EXPECT_TRUE(std::is_sorted(pointers.begin(), pointers.end(), [](const Row* a, const Row* b) { return a->key < b->key; }));
        // Rows with equal keys still have distinct addresses, so a set of full size shows that the
        // sort did not overwrite one pointer with a copy of another.
        std::set<const Row*> seen(pointers.begin(), pointers.end());
        EXPECT_EQ(seen.size(), count);
    }
}

TEST(ConstItem, FixedTextsStartersAndBounds) {
    const u32 colorNames[ITEM_COLORS] = {2156, 2157, 2158, 2159, 2160, 2161, 2162, 2163, 2164, 2165, 2166, 53231, 53649, 92318};
    for (u32 c = 0; c < ITEM_COLORS; ++c)
        EXPECT_EQ(ConstItemGetColorTextId(c), colorNames[c]);
    for (u32 profession = 0; profession < CONST_PROFESSIONS; ++profession)
        for (u32 type = 0; type < ITEM_STARTER_TYPES; ++type)
            for (u32 chapter : {4u, 5u}) {
                // Preset to a non-zero value, so the check fails if the call leaves the dye
                // unwritten when there is no starter.
                u32 dye = 7;
                EXPECT_EQ(ConstItemGetStarter(chapter, profession, type, &dye), 0u);
                EXPECT_EQ(dye, 0u);
            }
    const u32 creation[] = {41844, 41845, 41846, 41847, 57896, 72577};
    const u32 group[] = {2153, 2155, 40924, 40926, 57897, 72578};
    const u32 name[] = {2154, 40923, 40925, 40927, 57898, 72579};
    for (u32 chapter = 0; chapter < 6; ++chapter) {
        EXPECT_EQ(ConstChapterGetCreationTextId(chapter), creation[chapter]);
        EXPECT_EQ(ConstChapterGetGroupTextId(chapter), group[chapter]);
        EXPECT_EQ(ConstChapterGetTextId(chapter), name[chapter]);
    }
    EXPECT_DEATH(ConstChapterGetTextId(6), "chapter < CHAPTERS");
    // Starter chapters count from 1, so 0 is refused here, while the chapter text tables above are
    // indexed from 0.
    EXPECT_DEATH(ConstItemGetStarter(0, 1, 0, nullptr), "chapter");
    EXPECT_DEATH(ConstItemGetStarter(6, 1, 0, nullptr), "chapter <= MISSION_CHAPTER_COUNT");
    EXPECT_DEATH(ConstItemGetStarter(1, 11, 0, nullptr), "profession < CHAR_PROFESSIONS");
    EXPECT_DEATH(ConstItemGetStarter(1, 1, 6, nullptr), "type < ITEM_STARTER_TYPES");
    EXPECT_DEATH(ConstItemGetAttributeTextId(ITEM_ATTRIBUTES), "attribute < ITEM_ATTRIBUTES");
    EXPECT_DEATH(ConstItemGetBook(ITEM_BOOKS), "book < ITEM_BOOKS");
    EXPECT_DEATH(ConstItemGetMaterialColor(ITEM_COLORS, 0), "color < ITEM_COLORS");
    EXPECT_DEATH(ConstItemGetMaterialColor(0, ITEM_MATERIALS), "material < ITEM_MATERIALS");
    EXPECT_DEATH(ConstItemGetDescriptionTextId(ITEM_DESCRIPTIONS), "description < ITEM_DESCRIPTIONS");
    EXPECT_DEATH(ConstItemGetElement(ITEM_ELEMENTS), "element < ITEM_ELEMENTS");
    EXPECT_DEATH(ConstItemGetFormula(ITEM_FORMULAS), "formula < ITEM_FORMULAS");
}

TEST(ConstItem, RowsHoldTheirInvariants) {
    // The data set's rows keep what the windows rely on.
    for (u32 f = 0; f < ITEM_FORMULAS; ++f) {
        const ConstItemFormula* formula = ConstItemGetFormula(f);
        // A fatal check, because the loop below uses this count to index the materials.
        ASSERT_GE(formula->materialCount, 1u);
        ASSERT_LE(formula->materialCount, 4u);
        for (u32 m = 0; m < formula->materialCount; ++m)
            EXPECT_LT(formula->materials[m].element, ITEM_ELEMENTS);
    }
    for (u32 b = 0; b < ITEM_BOOKS; ++b) {
        EXPECT_EQ(ConstItemGetBook(b)->bookId, b);
        // Equal values are allowed, so a book may have an empty page range.
        EXPECT_LE(ConstItemGetBook(b)->pageFirst, ConstItemGetBook(b)->pageEnd);
    }
    // Hero 0 is a placeholder row with its own values, which is why the loop below starts at 1.
    EXPECT_EQ(ConstHeroGetClientData(0)->cost, 0u);
    EXPECT_EQ(ConstHeroGetClientData(0)->nameId, CONST_TEXTSTRS);
    EXPECT_EQ(ConstHeroGetClientData(0)->captionId, CONST_TEXTSTRS);
    const std::set<u32> costs = {3000, 6000, 7777, 10000, 999999};
    for (u32 h = 1; h < CONST_HEROES; ++h) {
        EXPECT_EQ(ConstHeroGetClientData(h)->heroId, h);
        EXPECT_TRUE(costs.count(ConstHeroGetClientData(h)->cost)) << h;
    }
    EXPECT_DEATH(ConstHeroGetClientData(CONST_HEROES), "index < arrsize\\(s_heroClientData\\)");
    EXPECT_DEATH(ConstTitleGetClientData(CONST_TITLES), "index < arrsize\\(s_titleClientData\\)");

    EXPECT_EQ(ConstItemPvpGetItem(0)->fileId, 0u);
    EXPECT_EQ(ConstItemPvpGetItem(0)->nameId, CONST_TEXTSTRS);
    EXPECT_EQ(ConstItemPvpGetUnlock(0)->unlockId, 0u);
    std::set<u32> unlockIds;
    for (u32 u = 0; u < ITEM_PVP_UNLOCK_COUNT; ++u) {
        const ItemPvpUnlock* unlock = ConstItemPvpGetUnlock(u);
        unlockIds.insert(unlock->unlockId);
        EXPECT_TRUE(unlock->modCount == 3 || unlock->modCount == 5) << u;
    }
    // A repeated unlock id would collapse in the set and leave it smaller than the table.
    EXPECT_EQ(unlockIds.size(), ITEM_PVP_UNLOCK_COUNT);
    EXPECT_DEATH(ConstItemPvpGetItem(ITEM_PVP_ITEM_COUNT), "index < ITEM_PVP_ITEM_COUNT");
    EXPECT_DEATH(ConstItemPvpGetUnlock(ITEM_PVP_UNLOCK_COUNT), "unlockIndex < ITEM_PVP_UNLOCK_COUNT");
}
