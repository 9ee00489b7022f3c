// The visibility grid's debug picture over synthetic tile grids: the ground's colours, the last
// tile of each cell, the block seek's fall back to the first block, the darkened hidden cells of
// the chosen level; the meshes and their release on the recording back end.
#include "Engine/Map/MapVisDebug.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVis.h"

#include "Support/GrTestDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr u32   TILES   = 64;  // a map of 2 x 2 chunks
constexpr float WATER   = -50.0f;
constexpr float LAND    = -100.0f;  // above the water (z grows downwards)
constexpr float SEA     = 0.0f;
constexpr u16   COLOURS[4] = {0x1111, 0x2222, 0x4444, 0x8888};
// The window's first tile for a camera at (10, 10) of a 2 x 2-chunk map centred on the origin.
constexpr s32   ORIGIN_X = -352, ORIGIN_Y = -384;

using HeightFn = std::function<float(u32 x, u32 y)>;

u8 ByteAt(u32 x, u32 y) {
    return (u8)((x * 7 + y * 3) % 5);  // 4 lies past the colour table
}

// Tile grids in blocks of 32 x 32, blocks row by row.
struct Grids {
    std::vector<std::vector<float>> heightData;
    std::vector<std::vector<u8>>    byteData;
    std::vector<u8*>                heightBlocks, byteBlocks;
    u32                             heightBlockCount = 4;
    void Fill(const HeightFn& height) {
        heightData.assign(4, std::vector<float>(32 * 32));
        byteData.assign(4, std::vector<u8>(32 * 32));
        heightBlocks.clear();
        byteBlocks.clear();
        for (u32 b = 0; b < 4; ++b) {
            for (u32 j = 0; j < 32; ++j)
                for (u32 i = 0; i < 32; ++i) {
                    const u32 x = (b % 2) * 32 + i, y = (b / 2) * 32 + j;
                    heightData[b][j * 32 + i] = height(x, y);
                    byteData[b][j * 32 + i]   = ByteAt(x, y);
                }
            heightBlocks.push_back(reinterpret_cast<u8*>(heightData[b].data()));
            byteBlocks.push_back(byteData[b].data());
        }
    }
};
Grids s_grids;
float (*s_chunkHeight)(u32 x, u32 y) = nullptr;  // samples of the whole map; null: flat at 0

u32 TileGrids(void*, MapTileGrids* g) {
    g->heightBlocks       = s_grids.heightBlocks.data();
    g->heightBlocksPerRow = 2;
    g->heightBlockCount   = s_grids.heightBlockCount;
    g->byteBlocks         = s_grids.byteBlocks.data();
    g->byteBlocksPerRow   = 2;
    g->byteBlockCount     = 4;
    g->colours            = COLOURS;
    g->colourCount        = 4;
    return 1;
}

u32 DebugChunkHeights(void*, u32 chunkX, u32 chunkY, float samples[33 * 33]) {
    if (!s_chunkHeight)
        return 0;
    for (u32 j = 0; j < 33; ++j)
        for (u32 i = 0; i < 33; ++i)
            samples[j * 33 + i] = s_chunkHeight(chunkX * 32 + i, chunkY * 32 + j);
    return 1;
}

// A ridge far above the camera across the map, east of the camera.
float Ridge(u32 x, u32) {
    return x >= 40 && x <= 42 ? -20000.0f : 0.0f;
}

class MapVisDebug : public GrTransformDeviceTest {
protected:
    void SetUp() override {
        GrTransformDeviceTest::SetUp();
        MapFeatureProcs procs{};
        procs.terrain.getChunkHeights = DebugChunkHeights;
        procs.terrain.getTileGrids    = TileGrids;
        MapSetFeatureProcs(&procs);
        MapVisReset();
        MsProgress  progress(nullptr, nullptr);
        const float size[2] = {2.0f * CHUNK_DIMS, 2.0f * CHUNK_DIMS};
        m_map               = MapDataCreate(MAP_TYPE_CLIENT, size, &progress);
        ASSERT_NE(m_map, nullptr);
        PropSetSlot(PROP_SLOT_MAP, m_map);
    }
    void TearDown() override {
        MapVisReleaseDebug();
        MapVisDebugSetLevel(0);
        if (PropGetSlot(PROP_SLOT_MAP))
            MapDataDestroy(m_map);
        PropSetSlot(PROP_SLOT_MAP, nullptr);
        MapSetFeatureProcs(nullptr);
        s_grids       = {};
        s_chunkHeight = nullptr;
        GrTransformDeviceTest::TearDown();
    }
    void Cast() {
        u32 changed = 0, water = 0;
        MapVisUpdate(10.0f, 10.0f, -300.0f, WATER, &changed, &water);
        ASSERT_EQ(changed, 1u);
    }
    // The picture as it should be: each in-map pixel from the last tile of its cell, the height
    // read through heightSource, hidden cells of the level darkened; pixels outside the map only
    // checked to be hidden fill or edge marks.
    void Check(const HeightFn& heightSource, u32 level, u32* hiddenInside) {
        const u16* picture = MapVisDebugGetPicture();
        const u32* bits    = MapVisGetBits(0, level, nullptr);
        *hiddenInside      = 0;
        u32 edges = 0;
        for (u32 py = 0; py < DEBUG_CY; ++py)
            for (u32 px = 0; px < DEBUG_CX; ++px) {
                const s32  x = 2 * (s32)px + 1 + ORIGIN_X, y = 2 * (s32)py + 1 + ORIGIN_Y;
                const bool visible =
                    (bits[(py >> level) * MapVisRowWords(level) + ((px >> level) >> 5)] >> ((px >> level) & 31)) & 1;
                const u16 got = picture[py * DEBUG_CX + px];
                if (x < 0 || y < 0 || x >= (s32)TILES || y >= (s32)TILES) {
                    ASSERT_TRUE(got == MapVisDebugDarken(MAP_VIS_DEBUG_FILL) || got == MAP_VIS_DEBUG_EDGE)
                        << px << " " << py;
                    if (got == MAP_VIS_DEBUG_EDGE) {
                        ++edges;
                        // Marks lie on the ring of cells just outside the map.
                        EXPECT_TRUE(x >= -2 && y >= -2 && x <= (s32)TILES + 1 && y <= (s32)TILES + 1) << px << " " << py;
                    }
                    continue;
                }
                const float h = heightSource((u32)x, (u32)y);
                const u8    b = ByteAt((u32)x, (u32)y);
                u16         ground;
                if (h < WATER)
                    ground = b < 4 ? COLOURS[b] : MAP_VIS_DEBUG_FILL;
                else
                    ground = MAP_VIS_DEBUG_WATER;
                if (!visible)
                    ++*hiddenInside;
                ASSERT_EQ(got, visible ? ground : MapVisDebugDarken(ground)) << px << " " << py << " level " << level;
            }
        EXPECT_GT(edges, 0u);
    }
    MapContext* m_map = nullptr;
};

TEST(MapVisDebugDarken, GivesAGreyOfAboutHalfTheBrightness) {
    for (u32 c : {0x0000u, 0xFFFFu, 0xF800u, 0x07E0u, 0x001Fu, 0x3391u, 0x5555u}) {
        const u16 d = MapVisDebugDarken((u16)c);
        const u32 r = d >> 11, g = (d >> 5) & 63, b = d & 31;
        EXPECT_EQ(r, b) << c;
        EXPECT_LE(g >= 2 * r ? g - 2 * r : 2 * r - g, 1u) << c;
        const float before = 0.299f * (float)(c >> 11) / 31 + 0.587f * (float)((c >> 5) & 63) / 63 +
                             0.114f * (float)(c & 31) / 31;
        EXPECT_NEAR((float)r / 31.0f, before / 2, 0.02f) << c;
    }
}

TEST_F(MapVisDebug, EachPixelShowsTheLastTileOfItsCellInTheGroundsColour) {
    // West half: only the last tile of each cell is land; east half: only the last is sea.
    const HeightFn height = [](u32 x, u32 y) {
        const bool last = (x & 1) && (y & 1);
        return x < 32 ? (last ? LAND : SEA) : (last ? SEA : LAND);
    };
    s_grids.Fill(height);
    Cast();
    MapVisDebugUpdate();
    u32 hidden = 0;
    Check(height, 0, &hidden);
    EXPECT_EQ(hidden, 0u);  // flat ground: every cell of the map is in sight
    const u16* picture = MapVisDebugGetPicture();
    EXPECT_EQ(picture[200 * DEBUG_CX + 181], COLOURS[3]);  // tile (11, 17), byte 3
    EXPECT_EQ(picture[200 * DEBUG_CX + 200], MAP_VIS_DEBUG_WATER);
}

TEST_F(MapVisDebug, ASeekPastTheBlockTableFallsBackToTheFirstBlock) {
    // The height grid holds only its first row of blocks: the seek to row 32 lands on tile (0, 0),
    // and the rows after it follow from there.
    const HeightFn height = [](u32 x, u32 y) { return y < 32 ? ((x + y) % 3 ? LAND : SEA) : SEA; };
    s_grids.Fill(height);
    s_grids.heightBlockCount = 2;
    Cast();
    MapVisDebugUpdate();
    u32 hidden = 0;
    Check([&](u32 x, u32 y) { return height(x, y % 32); }, 0, &hidden);
}

TEST_F(MapVisDebug, HiddenCellsOfTheChosenLevelAreDarkened) {
    const HeightFn height = [](u32 x, u32 y) { return (x / 3 + y) % 4 ? LAND : SEA; };
    s_grids.Fill(height);
    s_chunkHeight = Ridge;
    Cast();
    for (u32 level : {0u, 2u, 4u}) {
        MapVisDebugSetLevel(level);
        MapVisDebugUpdate();
        u32 hidden = 0;
        Check(height, level, &hidden);
        if (level < 4) {
            EXPECT_GT(hidden, 0u) << level;  // the cells behind the ridge
        } else {
            EXPECT_EQ(hidden, 0u);  // every cell of level 4 holds some open ground
        }
    }
}

TEST_F(MapVisDebug, TheMeshesGoToTheirPassesAndTheReleaseClosesThem) {
    s_grids.Fill([](u32, u32) { return LAND; });
    u32 before = 0, chunks = 0;
    HandleGetStats(&before, &chunks);
    TArray<HGrModel> models(4);
    MapVisDebugAdd(&models);
    MapVisDebugAddFinal(&models);
    EXPECT_EQ(models.Count(), 0u);  // nothing before an update

    Cast();
    MapVisDebugUpdate();
    MapVisDebugUpdate();  // a second update replaces the first's objects
    u32 during = 0;
    HandleGetStats(&during, &chunks);
    EXPECT_EQ(during, before + 6);  // picture texture, material, quad; line texture, material, mesh
    MapVisDebugAdd(&models);
    ASSERT_EQ(models.Count(), 1u);
    MapVisDebugAddFinal(&models);
    ASSERT_EQ(models.Count(), 2u);
    EXPECT_NE(models[0], models[1]);

    MapVisReleaseDebug();
    u32 after = 0;
    HandleGetStats(&after, &chunks);
    EXPECT_EQ(after, before);
    MapVisReleaseDebug();  // nothing left to close
    models.Clear();
    MapVisDebugAdd(&models);
    MapVisDebugAddFinal(&models);
    EXPECT_EQ(models.Count(), 0u);

    // The unload closes them too.
    MapVisDebugUpdate();
    MapUnload();
    models.Clear();
    MapVisDebugAdd(&models);
    MapVisDebugAddFinal(&models);
    EXPECT_EQ(models.Count(), 0u);
}

TEST_F(MapVisDebug, TheOutlinesReachSixteenCellsFromTheCamerasCell) {
    // A map of 4 x 4 chunks: the camera's cell spans x and y 0..192, the ground is flat at 0.
    MapDataDestroy(m_map);
    MapVisReset();
    MsProgress  progress(nullptr, nullptr);
    const float size[2] = {4.0f * CHUNK_DIMS, 4.0f * CHUNK_DIMS};
    m_map               = MapDataCreate(MAP_TYPE_CLIENT, size, &progress);
    ASSERT_NE(m_map, nullptr);
    PropSetSlot(PROP_SLOT_MAP, m_map);
    s_grids.heightBlockCount = 0;  // no tile grids: the picture keeps its fill
    Cast();
    MapVisDebugUpdate();
    TArray<HGrModel> models(2);
    MapVisDebugAdd(&models);
    ASSERT_EQ(models.Count(), 1u);
    struct Row {
        float x, y;
        bool  hit;
    } rows[] = {
        {4, 96, true},        // the camera cell's west strip
        {96, 96, false},      // inside a cell
        {16 * 192 + 4, 96, true},     // the west strip of the cell 16 east
        {17 * 192 + 4, 96, false},    // 17 east: past the mesh
        {96, 188 - 16 * 192, true},   // the north strip of the cell 16 south
        {96, 188 - 17 * 192, false},
        {-16 * 192 + 4, 100, true},
        {-17 * 192 + 4, 100, false},
    };
    const Vec3 down = {0, 0, 1};
    for (const Row& r : rows) {
        const Vec3 origin = {r.x, r.y, -1000.0f};
        float      dist   = 5000.0f;
        EXPECT_EQ(GrModelIntersectRay(models[0], &origin, &down, 0.0f, &dist, 0) == 1, r.hit) << r.x << " " << r.y;
        if (r.hit) {
            EXPECT_NEAR(dist, 996.0f, 0.01f);  // just above the ground
        }
    }
}

}  // namespace
