// The vertex-grid conversions: vertex rectangles with and without alignment, the nearest vertex
// at the half-tile band, the element sizes; and the light map's opacity at a point on the
// recording back end.
#include "Engine/Map/Terrain/TrnBasic.h"

#include "Engine/Map/Terrain/TrnDxt.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Texture/GrTexture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Tiles are 12288 / 128 = 96 units a side. Columns grow with x, but rows count down from the top
// edge, so y 12288 is row 0 and y 0 is row 128.
class TrnBasicTest : public ::testing::Test {
protected:
    // 128 x 128 tiles over (0, 0, 12288, 12288).
    void SetUp() override { TrnTerrainInit(&m_terrain, TrnDims{128, 128}, TrnRect{0, 0, 12288, 12288}, 0); }
    void TearDown() override { TrnTerrainFree(&m_terrain); }
    TrnTerrain m_terrain;
};

// The expected rectangles are half-open and start and end on rounded vertices. For 100 to 300, x
// gives 1.04 and 3.13, so columns 1 to 3 and an end of 4; y gives 124.9 and 127.0 after the flip,
// so rows 125 to 127 and an end of 128.
TEST_F(TrnBasicTest, VertexRectangles) {
    struct Row {
        float world[4];
        u32   alignment;
        // The count is that of the rectangle before alignment and clipping: alignment 4 widens
        // columns 1..4 to 0..4 and clipping cuts column -1 off the last row, yet both still expect
        // 3.
        u32   rect[4], centre[2], count[2], result;
    };
    const Row rows[] = {
        {{100, 100, 300, 300}, 1, {1, 125, 4, 128}, {2, 126}, {3, 3}, 1},
        {{100, 100, 300, 300}, 4, {0, 124, 4, 128}, {2, 126}, {3, 3}, 1},
        {{500, 100, 500, 300}, 1, {5, 125, 6, 128}, {5, 126}, {1, 3}, 1},  // zero width: one column
        {{12200, 12200, 12400, 12400}, 1, {127, 0, 129, 2}, {128, 0}, {3, 3}, 1},  // x1 may reach dims + 1
        {{12200, 12200, 12400, 12400}, 8, {120, 0, 128, 8}, {128, 0}, {3, 3}, 1},  // clipped to dims
        {{-100, 6000, 100, 6100}, 1, {0, 64, 2, 67}, {0, 65}, {3, 3}, 1},  // centre y 6048
    };
    for (const Row& r : rows) {
        u32 rect[4] = {}, centre[2] = {}, count[2] = {};
        EXPECT_EQ(TrnQueryVertexRect(&m_terrain, r.world, r.alignment, rect, centre, count), r.result)
            << r.world[0] << " " << r.alignment;
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(rect[i], r.rect[i]) << r.world[0] << " " << r.alignment << " " << i;
        EXPECT_EQ(centre[0], r.centre[0]) << r.world[0];
        EXPECT_EQ(centre[1], r.centre[1]) << r.world[0];
        EXPECT_EQ(count[0], r.count[0]) << r.world[0];
        EXPECT_EQ(count[1], r.count[1]) << r.world[0];
    }
    u32 rect[4];
    // The centre and the count are optional outputs, and null skips them.
    EXPECT_EQ(TrnQueryVertexRect(&m_terrain, rows[0].world, 1, rect, nullptr, nullptr), 1u);
    // 128 tiles have 129 vertices along an edge, so the exclusive end is 129.
    TrnQueryAllVertices(rect, &m_terrain);
    EXPECT_EQ(rect[2], 129u);
    EXPECT_EQ(rect[3], 129u);
}

// The accepted band is open at both ends: 48 units outside the terrain is refused, 47.9 is taken
// and lands on the edge vertex. Inside, an exact half rounds up, as x 144 / 96 = 1.5 gives column
// 2.
TEST_F(TrnBasicTest, NearestVertexWithinHalfATile) {
    struct Row {
        float x, y;
        u32   result, column, row;
    };
    const Row rows[] = {
        {-48.0f, 6000, 0, 99, 99}, {-47.9f, 6000, 1, 0, 66},  {12335.9f, 0.1f, 1, 128, 128},
        {12336.0f, 10, 0, 99, 99}, {100, 12335.9f, 1, 1, 0},  {100, 12336.0f, 0, 99, 99},
        {143.9f, 12288, 1, 1, 0},  {144.0f, 12288, 1, 2, 0},
    };
    for (const Row& r : rows) {
        // A refused point must leave the output alone, so the 99s have to survive in the rows with
        // result 0.
        u32         coord[2]  = {99, 99};
        const float point[2] = {r.x, r.y};
        EXPECT_EQ(TrnQueryNearestVertex(&m_terrain, point, coord), r.result) << r.x << " " << r.y;
        EXPECT_EQ(coord[0], r.column) << r.x << " " << r.y;
        EXPECT_EQ(coord[1], r.row) << r.x << " " << r.y;
    }
}

TEST(TrnBasic, ElementSizes) {
    float size[2];
    // Element 0 is a chunk of 32 x 96 = 3072 units, element 1 a single tile.
    TrnQueryElementSize(size, 0);
    EXPECT_EQ(size[0], 3072.0f);
    EXPECT_EQ(size[1], 3072.0f);
    TrnQueryElementSize(size, 1);
    EXPECT_EQ(size[0], 96.0f);
    EXPECT_EQ(size[1], 96.0f);
    EXPECT_DEATH(TrnQueryElementSize(size, 2), "No valid case for switch variable 'element'");
}

// A light map whose left half is opaque: points there answer 1, the rest 0, at the mip level
// the chunk's texture level picks; no chunk or no light map answers 0.
TEST_F(TrnBasicTest, TextureOpaqueReadsTheChunksLightMap) {
    const float  point[2] = {1000, 11000};
    EXPECT_EQ(TrnQueryTextureOpaque(&m_terrain, point), 0u);  // no chunk
    // Chunk (0, 0) covers x 0 to 3072 and y 9216 to 12288. The camera stands over its centre, and
    // the chunk exists only after this call.
    m_terrain.update.SetCamera(&m_terrain, {1536, 10752, 0}, false);
    CTrnChunk* chunk = m_terrain.chunkMgr.GetChunk({0, 0});
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(TrnQueryTextureOpaque(&m_terrain, point), 0u);  // no light map
    for (const u32 level : {0u, 1u, 3u}) {
        // The texture shrinks with the level: 256, 128 and 32 texels a side for levels 0, 1 and 3.
        const u32 side = 256 >> level, dims[2] = {side, side};
        void*     bits = GrImageAlloc(GR_FORMAT_DXT5, dims, 0, nullptr);
        for (u32 l = 0; l < GrImageCalcLevelCount(dims); ++l) {
            // Mip levels under 4 texels still occupy one whole block.
            const u32 blocks = (side >> l) >= 4 ? (side >> l) / 4 : 1;
            for (u32 y = 0; y < blocks; ++y)
                for (u32 x = 0; x < blocks; ++x) {
                    u8 values[16];
                    // Value 0 makes the opaque blocks and 100 the others. With a single block,
                    // blocks / 2 is 0, so the smallest levels hold no opaque block.
                    std::memset(values, x < blocks / 2 ? 0 : 100, 16);
                    TrnDxtEncodeLight(values, 0, static_cast<u8*>(static_cast<void**>(bits)[l]) + 16 * (y * blocks + x));
                }
        }
        // The texture takes over the image here, so the test doesn't free bits itself.
        HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_DXT5, dims, GrImageCalcLevelCount(dims),
                                             GR_TEXTURE_TRANSFER_OWNERSHIP);
        chunk->SetTexture(texture);  // keeps its own handle
        HandleClose(texture);
        chunk->m_builtTextureLevel = level;
        // The halves meet at x 1536, so 100 and 2900 fall well to either side; -5 lies off the
        // terrain.
        const float left[2] = {100, 11000}, right[2] = {2900, 11000}, outside[2] = {-5, 11000};
        EXPECT_EQ(TrnQueryTextureOpaque(&m_terrain, left), 1u) << level;
        EXPECT_EQ(TrnQueryTextureOpaque(&m_terrain, right), 0u) << level;
        EXPECT_EQ(TrnQueryTextureOpaque(&m_terrain, outside), 0u) << level;
        u32        got  = 99;
        const u32  tile[2] = {5, 5};
        // The light map comes back as a handle the caller must close, along with the level it was
        // built at.
        HGrTexture dup  = TrnGetLightMap(&m_terrain, tile, &got);
        ASSERT_NE(dup, nullptr);
        EXPECT_EQ(got, level);
        HandleClose(dup);
    }
}

}  // namespace
