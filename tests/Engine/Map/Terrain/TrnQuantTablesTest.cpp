#include "Engine/Map/Terrain/TrnQuantTables.h"

#include "Engine/Map/Terrain/TrnTable.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// The tables are constant-initialised: these hold at compile time, so before main.
static_assert(s_shadowScale[1] == 458752 && s_blendScale[439] == 0x01BF01BF01BF01BFull);

TEST(TrnQuantTables, Rows) {
    struct Row {
        u32 index, value;
    };
    for (const Row& r : {Row{0, 0}, {1, 458752}, {7, 65536}, {8, 57344}, {255, 1799}})
        EXPECT_EQ(s_shadowScale[r.index], r.value) << r.index;
    for (const Row& r : {Row{0, 1}, {1, 65535}, {2, 65535}, {3, 65535}, {4, 49152}, {100, 1966}, {439, 447}})
        EXPECT_EQ(s_blendScale[r.index] & 0xFFFF, r.value) << r.index;
    for (const Row& r : {Row{0, 32768}, {1, 0}, {5, 0}, {6, 1}, {100, 16}, {439, 73}})
        EXPECT_EQ(s_blendRound[r.index] & 0xFFFF, r.value) << r.index;
    EXPECT_EQ(s_blendBase[0], 0u);
    EXPECT_EQ(s_blendBase[439] & 0xFFFF, 439u);
    // Every entry holds four equal lanes.
    for (const auto* table : {&s_blendScale, &s_blendRound, &s_blendBase})
        for (u64 e : *table) {
            const u64 lane = e & 0xFFFF;
            EXPECT_EQ(e, lane | lane << 16 | lane << 32 | lane << 48);
        }
}

// What the shadow codec does with the scale: every range 1..255 spreads over exactly the eight
// levels 0..7, its ends on 0 and 7, and a flat block sits on level 0.
TEST(TrnQuantTables, ShadowScaleSpreadsEveryRangeOverEightLevels) {
    for (u32 d = 0; d < 256; ++d) {
        std::set<u32> levels;
        for (u32 v = 0; v <= d; ++v)
            levels.insert((v * s_shadowScale[d] + 32768u) >> 16);
        EXPECT_EQ(*levels.begin(), 0u) << d;
        EXPECT_EQ(*levels.rbegin(), d ? 7u : 0u) << d;
        EXPECT_EQ(levels.size(), d < 7 ? d + 1 : 8u) << d;
    }
}

// The sample-index grid is the terrain's vertex map: corners and centre first, each of 0..1088
// once.
TEST(TrnQuantTables, SampleIndexIsTheVertexMap) {
    const u32* index = TrnTables().vertexMap;
    EXPECT_EQ(index[32 * 33 + 0], 0u);
    EXPECT_EQ(index[0], 1u);
    EXPECT_EQ(index[32], 2u);
    EXPECT_EQ(index[32 * 33 + 32], 3u);
    EXPECT_EQ(index[16 * 33 + 16], 4u);
    std::set<u32> seen(index, index + 1089);
    EXPECT_EQ(seen.size(), 1089u);
    EXPECT_EQ(*seen.rbegin(), 1088u);
}

}  // namespace
