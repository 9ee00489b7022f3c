// The terrain kind's row in the map core: maps whose terrain chunk the independent writers made,
// loaded at the Bloated stage, converted from the Stripped stage, and refused when damaged; the
// terrain queries through the feature table.
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Terrain/TrnTileTex.h"

#include "Support/MapFiles.h"
#include "Support/TrnLayers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::string TerrainHex(const std::vector<u8>& bytes) {
    static const char* const s_hex = "0123456789abcdef";
    std::string              out;
    for (u8 b : bytes) {
        out += s_hex[b >> 4];
        out += s_hex[b & 15];
    }
    return out;
}

class MapTerrain : public ::testing::Test {
protected:
    void SetUp() override {
        MapSetFeatureProcs(nullptr);
        MapTerrainInstall();
        // Two chunks by one over the map rectangle (-3072, -3072, 3072, 0).
        m_layer = TrnLayerMake(2, 1, "'kind': 'smooth', 'seed': 6", R"PY(
t = w.Terrain(2, 1, heights, record, tile_types=[1, 2], surfaces=[0x2C, 0])
files['names'] = w.names('grass.tex')
)PY");
        const std::string rect = "rect=(-3072.0, -3072.0, 3072.0, 0.0)";
        m_files = MapFilesMake("b = bytes.fromhex('" + TerrainHex(m_layer.bloated) + "')\ns = bytes.fromhex('" +
                               TerrainHex(m_layer.stripped) + "')\n" +
                               "deps = w.dependencies(['grass.tex'])\n"
                               "files['bloated'] = w.client_map(" + rect +
                               ", extra=[(w.TERRAIN, b), (w.chunk_id(w.TERRAIN, w.BLOAT, True), deps)])\n"
                               "files['stripped'] = w.client_map(stage=w.STRIP, " + rect +
                               ", extra=[(w.TERRAIN, s), (w.chunk_id(w.TERRAIN, w.STRIP, True), deps)])\n"
                               "files['broken'] = w.client_map(" + rect + ", extra=[(w.TERRAIN, b[:-9])])\n"
                               "files['wide'] = w.client_map(stage=w.STRIP, rect=(-3072.0, -3072.0, 6144.0, 0.0), "
                               "extra=[(w.TERRAIN, s)])\n"
                               "files['wideBloated'] = w.client_map(rect=(-3072.0, -3072.0, 6144.0, 0.0), "
                               "extra=[(w.TERRAIN, b)])\n"
                               "files['tallBloated'] = w.client_map(rect=(-3072.0, -3072.0, 3072.0, 3072.0), "
                               "extra=[(w.TERRAIN, b)])\n");
    }
    void TearDown() override {
        MapSetChunkInfo(MAP_CHUNK_TERRAIN, nullptr);
        MapSetFeatureProcs(nullptr);
    }
    MapContext* Load(const char* name) {
        const std::vector<u8>& bytes = m_files.at(name);
        MsProgress             progress(nullptr, nullptr);
        return MapDataLoad(MAP_TYPE_CLIENT, u"t.map", 0, (u32)bytes.size(), bytes.data(), &progress);
    }
    TrnLayer   m_layer;
    MapFileSet m_files;
};

TEST_F(MapTerrain, LoadsTheBloatedChunkAndAnswersQueries) {
    MapContext* map = Load("bloated");
    ASSERT_NE(map, nullptr);
    const TrnTerrain* terrain = static_cast<const TrnTerrain*>(map->terrain);
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->dims.x, 64u);
    EXPECT_EQ(terrain->mapMgr.Heights().At(40, 3), (float)m_layer.heights[3 * 64 + 40]);
    ASSERT_EQ(terrain->texMgr.m_tileNames.size(), 1u);
    EXPECT_EQ(terrain->texMgr.m_tileNames[0], u"grass.tex");

    // The map's queries reach the terrain: the tile value of a tile, the altitude under a point.
    const MapFeatureProcs& procs = MapGetFeatureProcs();
    ASSERT_NE(procs.terrain.queryAltitude, nullptr);
    const float circle[3] = {-3072.0f + 96.0f * 40 + 48, -96.0f * 3 - 48, 1.0f};
    float       altitude  = 0;
    EXPECT_EQ(procs.terrain.queryAltitude(map->terrain, circle, &altitude, nullptr), 1u);
    const float corners[4] = {(float)m_layer.heights[3 * 64 + 40], (float)m_layer.heights[3 * 64 + 41],
                              (float)m_layer.heights[4 * 64 + 40], (float)m_layer.heights[4 * 64 + 41]};
    EXPECT_GE(altitude, *std::min_element(corners, corners + 4) - 1e-3f);
    EXPECT_LE(altitude, *std::max_element(corners, corners + 4) + 1e-3f);
    const u32 coord[2] = {5, 5};
    EXPECT_EQ(procs.terrain.mapGetTileValue(map->terrain, coord), 0x2Cu);

    // The visibility grid's chunk samples: the chunk's corner grid points, rows from the north.
    ASSERT_NE(procs.terrain.getChunkHeights, nullptr);
    std::vector<float> samples(33 * 33, 7.0f);
    ASSERT_EQ(procs.terrain.getChunkHeights(map->terrain, 1, 0, samples.data()), 1u);
    for (u32 j = 0; j < 32; ++j)
        for (u32 i = 0; i < 32; ++i)
            ASSERT_EQ(samples[j * 33 + i], (float)m_layer.heights[j * 64 + 32 + i]) << i << ", " << j;
    EXPECT_EQ(procs.terrain.getChunkHeights(map->terrain, 2, 0, samples.data()), 0u);
    EXPECT_EQ(procs.terrain.getChunkHeights(map->terrain, 0, 1, samples.data()), 0u);
    MapDataDestroy(map);
}

// The terrain's shiny ground reflects the map's cube maps: handed over when both layers exist,
// taken back before the cube maps are destroyed.
TEST_F(MapTerrain, TheShinyGroundGetsTheMapsCubes) {
    MapCubeMapInstall();
    MsProgress  progress(nullptr, nullptr);
    const float size[2] = {6144.0f, 6144.0f};
    MapContext* map     = MapDataCreate(MAP_TYPE_CLIENT, size, &progress);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->cubeMap, nullptr);
    TrnTerrain* terrain = static_cast<TrnTerrain*>(map->terrain);
    EXPECT_EQ(terrain->texMgr.m_cubeMap, map->cubeMap);
    MapChunkInfoGet(MAP_CHUNK_CUBEMAP).destroy(0, map);
    EXPECT_EQ(map->cubeMap, nullptr);
    EXPECT_EQ(terrain->texMgr.m_cubeMap, nullptr);
    MapDataDestroy(map);
    // A loaded map without a cube-map chunk has its empty cube maps (their grey cube) all the same.
    map = Load("bloated");
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->cubeMap, nullptr);
    EXPECT_EQ(static_cast<TrnTerrain*>(map->terrain)->texMgr.m_cubeMap, map->cubeMap);
    MapDataDestroy(map);
    MapSetChunkInfo(MAP_CHUNK_CUBEMAP, nullptr);
}

TEST_F(MapTerrain, ConvertsTheStrippedChunk) {
    const std::vector<u8>& src = m_files.at("stripped");
    TArray<u8>             out;
    MsProgress             progress(nullptr, nullptr);
    ASSERT_EQ(MapDataBloat(u"s.map", (u32)src.size(), src.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, &out,
                           nullptr, nullptr),
              1u);
    EXPECT_EQ(progress.Depth(), 1u);
    MapContext* map = MapDataLoad(MAP_TYPE_CLIENT, u"b.map", 0, out.Count(), out.Ptr(), &progress);
    ASSERT_NE(map, nullptr);
    const TrnTerrain* terrain = static_cast<const TrnTerrain*>(map->terrain);
    EXPECT_EQ(terrain->mapMgr.Heights().At(63, 31), (float)m_layer.heights[31 * 64 + 63]);
    MapDataDestroy(map);

    // A map rectangle that the terrain does not fill fails the conversion with its message.
    MapLogCapture   log;
    const auto&     wide = m_files.at("wide");
    TArray<u8>      none;
    EXPECT_EQ(MapDataBloat(u"w.map", (u32)wide.size(), wide.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, &none,
                           nullptr, nullptr),
              0u);
    EXPECT_TRUE(log.Has("64 x 32 tiles do not fit the map rectangle of 9216 x 3072 units"));
}

// A Bloated terrain whose tiles do not fill the map rectangle is refused as the conversion
// refuses it: the map's queries take tiles by the map rectangle.
TEST_F(MapTerrain, DamagedChunksFailTheLoad) {
    struct Row {
        const char* name;
        const char* line;
    };
    for (const Row& row : {Row{"broken", nullptr},
                           Row{"wideBloated", "64 x 32 tiles do not fit the map rectangle of 9216 x 3072 units"},
                           Row{"tallBloated", "64 x 32 tiles do not fit the map rectangle of 6144 x 6144 units"}}) {
        MapLogCapture log;
        EXPECT_EQ(Load(row.name), nullptr) << row.name;
        EXPECT_TRUE(log.Has("Terrain: Failed to import data.")) << row.name;
        EXPECT_TRUE(log.Has("corrupt chunk 'Terrain Bloated Data'")) << row.name;
        if (row.line) {
            EXPECT_TRUE(log.Has(row.line)) << row.name;
        }
    }
    // A map without a terrain chunk gets an empty terrain.
    MapFileSet  plain = MapFilesMake("files['m'] = w.client_map()");
    MsProgress  progress(nullptr, nullptr);
    MapContext* map   = MapDataLoad(MAP_TYPE_CLIENT, u"p.map", 0, (u32)plain["m"].size(), plain["m"].data(), &progress);
    ASSERT_NE(map, nullptr);
    const TrnTerrain* terrain = static_cast<const TrnTerrain*>(map->terrain);
    EXPECT_EQ(terrain->dims.x, 64u);
    EXPECT_EQ(terrain->mapMgr.Heights().At(0, 0), -100.0f);
    MapDataDestroy(map);
}

}  // namespace

namespace {

// The downloader's conversion of a terrain tile texture: a DXT3 256 x 256 image becomes the
// prepared file; anything else gives false and nothing.
TEST(MapConvertTerrainTexture, PreparesTileImagesOnly) {
    const u32 dims[2] = {256, 256};
    void*     bits    = GrImageAlloc(GR_FORMAT_DXT3, dims, 1, nullptr);
    std::memset(static_cast<void**>(bits)[0], 0x5A, 256 * 256);
    TArray<u8> dds(65536), out(16);
    ASSERT_TRUE(GrImageWriteMemory(&dds, u"dds", bits, nullptr, GR_FORMAT_DXT3, dims, 1));
    GrImageFree(bits);
    out.Add(1);
    ASSERT_TRUE(MapConvertTerrainTexture(dds.Count(), dds.Ptr(), &out));
    TArray<u8> expect(65536);
    ASSERT_TRUE(TrnTileTexPrepare(dds.Count(), dds.Ptr(), &expect));
    ASSERT_EQ(out.Count(), expect.Count());
    EXPECT_EQ(std::memcmp(out.Ptr(), expect.Ptr(), out.Count()), 0);
    EXPECT_FALSE(MapConvertTerrainTexture(100, dds.Ptr() + 200, &out));
    EXPECT_EQ(out.Count(), 0u);
}

}  // namespace
