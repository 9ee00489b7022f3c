/*
 * Checks the territory, region and language lookups against fixed tables: which regions a
 * territory admits, which languages a region takes, and the list a region returns together with
 * its length.
 */
#include "Net/GameLib/GmDistrict.h"

#include <gtest/gtest.h>

#include <vector>

TEST(GmDistrict, TerritoryRegionTable) {
    struct Row {
        u32 territory;
        i32 region;
        u32 allowed;
    };
    const Row rows[] = {
        {5, -2, 0}, {6, -2, 0}, {0, -2, 1}, {4, -2, 1}, {0, 4, 1}, {5, 6, 0}, {5, 5, 1}, {6, 6, 1},
        {0, 5, 0},  {7, 0, 0},  {0, 7, 0},  {0, -1, 0}, {3, 0, 1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.allowed, GmTerritoryAllowsRegion(row.territory, row.region))
            << row.territory << " " << row.region;
}

// In these rows an accepted language comes back as its own number, so region 2 turns 9 into 9 and
// not 1, while a refused one gives 0.
TEST(GmDistrict, RegionLanguages) {
    EXPECT_EQ(0u, GmRegionAllowsLanguage(2, 1));
    EXPECT_EQ(9u, GmRegionAllowsLanguage(2, 9));
    EXPECT_EQ(10u, GmRegionAllowsLanguage(2, 10));
    EXPECT_EQ(0u, GmRegionAllowsLanguage(0, 3));
    EXPECT_EQ(0u, GmRegionAllowsLanguage(2, 11));
    u32 count = 0;
    const u32* list = GmRegionGetLanguages(2, &count);
    EXPECT_EQ(std::vector<u32>({0, 2, 3, 4, 5, 9, 10}), std::vector<u32>(list, list + count));
    list = GmRegionGetLanguages(-2, &count);
    EXPECT_EQ(std::vector<u32>({0}), std::vector<u32>(list, list + count));
}
