// The visibility grid over fake terrain heights: against a brute-force 3-D line of sight over the
// same cells, when it recasts, what the levels hold and where the map ends.
#include "Engine/Map/MapVis.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrCull.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapTest.h"

#include "Support/TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// Height samples of the whole map, (chunks x 32 + 1) a side, rows from the north edge.
struct Field {
    u32                side = 0;  // samples a side
    std::vector<float> z;
    float              At(u32 x, u32 y) const { return z[y * side + x]; }
};
Field s_field;
u32   s_heightCalls = 0;

u32 VisChunkHeights(void*, u32 chunkX, u32 chunkY, float samples[33 * 33]) {
    ++s_heightCalls;
    if (s_field.side == 0)
        return 0;
    for (u32 j = 0; j < 33; ++j)
        for (u32 i = 0; i < 33; ++i)
            samples[j * 33 + i] = s_field.At(chunkX * 32 + i, chunkY * 32 + j);
    return 1;
}

class MapVis : public testing::Test {
protected:
    void SetUp() override {
        MapFeatureProcs procs{};
        procs.terrain.getChunkHeights = VisChunkHeights;
        MapSetFeatureProcs(&procs);
        s_heightCalls = 0;
    }
    void TearDown() override {
        if (m_map)
            MapDataDestroy(m_map);
        PropSetSlot(PROP_SLOT_MAP, nullptr);
        MapSetFeatureProcs(nullptr);
        s_field = {};
    }
    // A map of chunks x chunks with the flat field or the given one; the grid is reset as a load does.
    void MakeMap(u32 chunks) {
        MapVisReset();
        MsProgress  progress(nullptr, nullptr);
        const float size[2] = {(float)(chunks * CHUNK_DIMS), (float)(chunks * CHUNK_DIMS)};
        m_map               = MapDataCreate(MAP_TYPE_CLIENT, size, &progress);
        ASSERT_NE(m_map, nullptr);
        PropSetSlot(PROP_SLOT_MAP, m_map);
    }
    bool Bit(u32 view, u32 level, u32 x, u32 y) const {
        const u32* bits = MapVisGetBits(view, level, nullptr);
        return (bits[y * MapVisRowWords(level) + (x >> 5)] >> (x & 31)) & 1;
    }
    MapContext* m_map = nullptr;
};

TEST(MapVisPairs, EveryEntryFoldsItsBitPairs) {
    for (u32 j = 0; j < 65536; ++j) {
        u32 want = 0;
        for (u32 k = 0; k < 8; ++k)
            want |= ((j >> (2 * k)) & 3) ? 1u << k : 0;
        ASSERT_EQ(MapVisPairForTest(j), want) << j;
    }
}

// A field of random hills (z up is negative) with some sea below 0.
Field RandomHills(u32 chunks, std::mt19937& rng) {
    Field f;
    f.side = chunks * 32 + 1;
    f.z.assign(f.side * f.side, 60.0f);
    std::uniform_real_distribution<float> pos(0.0f, (float)f.side), radius(6.0f, 40.0f), height(100.0f, 2500.0f);
    for (int h = 0; h < 50; ++h) {
        const float cx = pos(rng), cy = pos(rng), r = radius(rng), a = height(rng);
        const u32 xa = (u32)std::max(0.0f, cx - 3 * r), xb = (u32)std::min((float)f.side, cx + 3 * r);
        const u32 ya = (u32)std::max(0.0f, cy - 3 * r), yb = (u32)std::min((float)f.side, cy + 3 * r);
        for (u32 y = ya; y < yb; ++y)
            for (u32 x = xa; x < xb; ++x) {
                const float d2 = ((float)x - cx) * ((float)x - cx) + ((float)y - cy) * ((float)y - cy);
                f.z[y * f.side + x] -= a * std::exp(-d2 / (r * r));
            }
    }
    return f;
}

// The cells' bounds as the grid defines them: the 3 x 3 samples of a cell's tile corners, sea
// below 0 counted as 0, the top lowered by the height offset.
struct CellBounds {
    float min, max;
};
std::vector<CellBounds> Cells(const Field& f, u32 cells) {
    std::vector<CellBounds> out(cells * cells);
    for (u32 y = 0; y < cells; ++y)
        for (u32 x = 0; x < cells; ++x) {
            float lo = INFINITY, hi = -INFINITY;
            for (u32 v = 2 * y; v <= 2 * y + 2; ++v)
                for (u32 u = 2 * x; u <= 2 * x + 2; ++u) {
                    const float s = std::min(f.At(u, v), 0.0f);
                    lo = std::min(lo, s);
                    hi = std::max(hi, s);
                }
            out[y * cells + x] = {lo - MAP_VIS_HEIGHT_OFFSET, hi};
        }
    return out;
}

TEST_F(MapVis, SeesWhatALineOfSightSeesOnRandomHills) {
    constexpr u32 CHUNKS = 25, CELLS = 400;  // the window covers the whole map
    // The brute force walks thousands of lines a field: under the sanitizers a quarter of the
    // fields (each with its own hills, eye and samples) keeps the test within seconds.
    const int     rounds = kSanitizedBuild ? 25 : 100;
    std::mt19937  rng(6601);
    u32           extra = 0, checked = 0, missed = 0;
    for (int round = 0; round < rounds; ++round) {
        s_field = RandomHills(CHUNKS, rng);
        MakeMap(CHUNKS);
        const std::vector<CellBounds> cells = Cells(s_field, CELLS);
        // An eye in the centre chunk, some way above the ground under it.
        std::uniform_real_distribution<float> in(12 * 3072.0f + 10, 13 * 3072.0f - 10);
        const float wx = in(rng), wyFromTop = in(rng);
        const u32   camX = (u32)(wx / 192), camY = (u32)(wyFromTop / 192);
        const float eyeZ = cells[camY * CELLS + camX].min - std::uniform_real_distribution<float>(0, 400)(rng);
        const float x0   = m_map->params.x0, y1 = m_map->params.y1;
        u32         changed = 0, water = 0;
        MapVisUpdate(x0 + wx, y1 - wyFromTop, eyeZ, 0.0f, &changed, &water);
        ASSERT_EQ(changed, 1u);

        // Brute force: the line from the eye (50 above it) over the camera cell's middle to the
        // target's top at its middle; a cell it passes is in the way when its bottom is above the
        // line. Asked of random cells and their neighbours.
        const float          cast = eyeZ - 50;
        std::vector<int8_t>  seen(CELLS * CELLS, -1);
        auto                 Seen = [&](u32 tx, u32 ty) {
            int8_t& known = seen[ty * CELLS + tx];
            if (known >= 0)
                return known == 1;
            const float dx = (float)tx - (float)camX, dy = (float)ty - (float)camY;
            const float steps   = std::max(std::fabs(dx), std::fabs(dy));
            const float top     = cells[ty * CELLS + tx].min;
            bool        blocked = false;
            for (float t = 0.02f; t < 1.0f && !blocked && steps > 0; t += 0.5f / steps) {
                const u32 cx = (u32)std::floor((float)camX + 0.5f + t * dx);
                const u32 cy = (u32)std::floor((float)camY + 0.5f + t * dy);
                if ((cx == camX && cy == camY) || (cx == tx && cy == ty))
                    continue;
                blocked = cells[cy * CELLS + cx].max < cast + t * (top - cast);
            }
            known = blocked ? 0 : 1;
            return !blocked;
        };
        std::uniform_int_distribution<u32> any(1, CELLS - 2);
        for (int sample = 0; sample < 1200; ++sample) {
            const u32  x = any(rng), y = any(rng);
            const bool mine = Bit(0, 0, x, y);
            if (!Seen(x, y)) {
                extra += mine;
                continue;
            }
            bool silhouette = false;
            for (u32 v = y - 1; v <= y + 1; ++v)
                for (u32 u = x - 1; u <= x + 1; ++u)
                    silhouette |= !Seen(u, v);
            if (silhouette)
                continue;
            ++checked;
            if (!mine && missed++ < 10)
                std::printf("round %d cell %u, %u camera %u, %u\n", round, x, y, camX, camY);
        }
        MapDataDestroy(m_map);
        m_map = nullptr;
        PropSetSlot(PROP_SLOT_MAP, nullptr);
    }
    std::printf("cells checked %u, missed %u, seen beyond the line of sight %u\n", checked, missed, extra);
    EXPECT_EQ(missed, 0u);
    EXPECT_GT(checked, (u32)rounds * 300u);
}

TEST_F(MapVis, RecastsOnlyOnACellChangeARiseOrANewWaterLevel) {
    MakeMap(4);
    const float x = -100.0f, y = 100.0f;
    u32         changed = 9, water = 9;
    MapVisUpdate(x, y, -1000.0f, 0.0f, &changed, &water);
    EXPECT_EQ(changed, 1u);
    const u32 reads = s_heightCalls;
    EXPECT_EQ(reads, 16u);  // every chunk of the map once

    struct Row {
        const char* what;
        float       dx, dy, z, water;
        u32         changed;
    } rows[] = {
        {"the same place", 0, 0, -1000, 0, 0},
        {"inside the cell", 50, -50, -1000, 0, 0},
        {"down again", 50, -50, -900, 0, 0},
        {"49 up", 50, -50, -1049, 0, 0},
        {"51 up from the cast", 50, -50, -1051, 0, 1},
        {"the next cell", 250, -50, -1051, 0, 1},
        {"another water level", 250, -50, -1051, 5, 1},
        {"the same level again", 250, -50, -1051, 5, 0},
    };
    for (const Row& r : rows) {
        MapVisUpdate(x + r.dx, y + r.dy, r.z, r.water, &changed, &water);
        EXPECT_EQ(changed, r.changed) << r.what;
    }
    EXPECT_EQ(s_heightCalls, reads) << "the chunk heights come from the cache";
}

TEST_F(MapVis, AFlatMapAtTheSeaShowsEveryCellOfTheMapAndNothingElse) {
    MakeMap(2);  // 6144 units: 32 x 32 cells in the middle of the window
    u32 changed = 0, water = 0;
    MapVisUpdate(10.0f, 10.0f, -300.0f, 0.0f, &changed, &water);
    EXPECT_EQ(water, 1u);
    // The map's cells: the camera's chunk (1, 0) from the north-west sits at window chunk 12.
    const u32 col0 = 11 * 16, row0 = 12 * 16;  // chunk 0 of the map is window chunk 11 across, 12 down
    for (u32 view = 0; view < 2; ++view)
        for (u32 y = 0; y < MAP_CY; ++y)
            for (u32 x = 0; x < MAP_CX; ++x) {
                const bool inside = x >= col0 && x < col0 + 32 && y >= row0 && y < row0 + 32;
                ASSERT_EQ(Bit(view, 0, x, y), inside) << view << " " << x << ", " << y;
            }
    const GrCullGridPlacement* grid = GrCullGetGrid();
    EXPECT_EQ(grid->cellSize[0], 192.0f);
    EXPECT_EQ(grid->firstCell[0], (s32)std::floor((-3072.0f - 11 * 3072.0f) / 192));
    EXPECT_EQ(grid->firstCell[1], (s32)std::floor((3072.0f + 12 * 3072.0f) / 192));
}

TEST_F(MapVis, LevelsFoldTheirCellsAndKeepTheBitsPastTheLastCellClear) {
    MakeMap(25);
    std::mt19937 rng(17);
    s_field = RandomHills(25, rng);
    u32 changed = 0, water = 0;
    MapVisUpdate(0.0f, 0.0f, -800.0f, -200.0f, &changed, &water);
    for (u32 view = 0; view < 2; ++view)
        for (u32 level = 1; level < MAP_VIS_LEVELS; ++level) {
            const u32  cells = MAP_CX >> level;
            const u32* end   = nullptr;
            const u32* first = MapVisGetBits(view, level, &end);
            ASSERT_EQ((u32)(end - first), cells * MapVisRowWords(level));
            for (u32 y = 0; y < cells; ++y) {
                for (u32 x = 0; x < cells; ++x) {
                    const bool want = Bit(view, level - 1, 2 * x, 2 * y) || Bit(view, level - 1, 2 * x + 1, 2 * y) ||
                                      Bit(view, level - 1, 2 * x, 2 * y + 1) ||
                                      Bit(view, level - 1, 2 * x + 1, 2 * y + 1);
                    ASSERT_EQ(Bit(view, level, x, y), want) << view << " " << level << " " << x << ", " << y;
                }
                for (u32 x = cells; x < 32 * MapVisRowWords(level); ++x)
                    ASSERT_FALSE(Bit(view, level, x, y));
            }
        }
    // Level 4: 25 rows of one word.
    const u32* end   = nullptr;
    const u32* first = MapVisGetBits(0, 4, &end);
    EXPECT_EQ(end - first, 25);
    for (const u32* w = first; w < end; ++w)
        EXPECT_EQ(*w & 0xFE000000u, 0u);

    MapVisClearLevels();
    for (u32 view = 0; view < 2; ++view)
        for (u32 level = 0; level < MAP_VIS_LEVELS; ++level) {
            first = MapVisGetBits(view, level, &end);
            EXPECT_TRUE(std::all_of(first, end, [](u32 w) { return w == 0xFFFFFFFF; }));
        }
    // The next update rebuilds the levels from the last cast.
    MapVisUpdate(0.0f, 0.0f, -800.0f, -200.0f, &changed, &water);
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(*MapVisGetBits(0, 4, nullptr) & 0xFE000000u, 0u);
}

TEST_F(MapVis, WaterBelowEveryHorizonIsNotVisible) {
    MakeMap(4);
    u32 changed = 0, water = 9;
    // A sea far below the ground seen from a low eye: no horizon reaches it.
    MapVisUpdate(0.0f, 0.0f, -10.0f, 1000.0f, &changed, &water);
    EXPECT_EQ(water, 0u);
    MapVisUpdate(0.0f, 0.0f, -10.0f, 0.0f, &changed, &water);
    EXPECT_EQ(water, 1u);
}

TEST_F(MapVis, TheVisDataSwitchAndTheResetRestoreTheDefaultOffset) {
    MapVisSetHeightOffset(12.0f);
    EXPECT_EQ(MapVisGetHeightOffset(), 12.0f);
    MapVisToggleVisData();
    EXPECT_EQ(MapVisGetHeightOffset(), MAP_VIS_HEIGHT_OFFSET);
    MapVisToggleVisData();
    MapVisSetHeightOffset(3.0f);
    MapVisReset();
    EXPECT_EQ(MapVisGetHeightOffset(), MAP_VIS_HEIGHT_OFFSET);
}

}  // namespace
