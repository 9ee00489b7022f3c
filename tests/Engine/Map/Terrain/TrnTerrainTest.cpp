/*
 * Checks a terrain record from TrnTerrainInit to TrnTerrainFree, with 64 x 96 tiles as the
 * example. The first test reads the starting state of the managers that the record holds, and the
 * next goes through the map functions that take the whole record, up to and just past their
 * limits. The last one covers how the texture manager stores a shade colour. The fixture builds
 * and frees a record for each test, so changes made in one do not reach another.
 */
#include "Engine/Map/Terrain/TrnTerrain.h"

#include <gtest/gtest.h>

namespace {

class TrnTerrainTest : public ::testing::Test {
protected:
    // The rectangle is 6144 x 9216 units, which comes to 96 units per tile both ways: 6144 / 64
    // and 9216 / 96.
    void SetUp() override { TrnTerrainInit(&m_terrain, TrnDims{64, 96}, TrnRect{-500, -8716, 5644, 500}, 0x20); }
    void TearDown() override { TrnTerrainFree(&m_terrain); }
    TrnTerrain m_terrain;
};

TEST_F(TrnTerrainTest, ARecordForItsDims) {
    EXPECT_EQ(m_terrain.type, TERRAIN_TYPE_CLIENT);
    // A chunk covers 32 tiles a side, so 64 x 96 tiles make 2 x 3 chunks.
    EXPECT_EQ(m_terrain.chunks[0], 2u);
    EXPECT_EQ(m_terrain.chunks[1], 3u);
    EXPECT_EQ(m_terrain.flags, 0x20u);
    EXPECT_EQ(m_terrain.chunkMgr.GridDims().x, 2u);
    EXPECT_EQ(m_terrain.chunkMgr.GridDims().y, 3u);
    // There is one block more than chunks each way, because heights are samples at tile corners
    // and the last ones, at x = 64 and y = 96, need storage too.
    EXPECT_EQ(m_terrain.mapMgr.Heights().BlocksX(), 3u);
    EXPECT_EQ(m_terrain.mapMgr.Heights().BlocksY(), 4u);
    EXPECT_EQ(m_terrain.mapMgr.Heights().At(64, 96), 0.0f);  // from an edge block
    EXPECT_EQ(m_terrain.taskMgr.TaskCount(), 0u);
    const CTrnUpdate& u = m_terrain.update;
    EXPECT_EQ(u.m_detailRadius, 8u);
    EXPECT_EQ(u.m_motionFactor, 3u);
    EXPECT_EQ(u.m_budgetLevel, 3u);
    EXPECT_EQ(u.m_cameraHalfCell[0], (i32)0x80000000u);
    EXPECT_TRUE(u.m_activeRect.Empty());
    for (u32 y = 0; y < 3; ++y)
        for (u32 x = 0; x < 2; ++x)
            EXPECT_EQ(m_terrain.chunkMgr.GetChunk({x, y}), nullptr);

    CTrnUpdate& w = m_terrain.update;
    // The radius is the distance in units of 3072, held between 3 and 1000000: 15360 gives 5,
    // while 9215, just under three units, and negative distances give 3.
    const struct {
        float distance;
        u32   radius;
    } rows[] = {{0, 3}, {-5000, 3}, {9215, 3}, {15360, 5}, {20 * 3072, 20}, {1e30f, 1000000}};
    for (const auto& r : rows) {
        w.SetDetailDistance(r.distance);
        EXPECT_EQ(w.m_detailRadius, r.radius) << r.distance;
    }
}

TEST_F(TrnTerrainTest, TheTileMapThroughTheRecord) {
    CTrnMapMgr& map = m_terrain.mapMgr;
    for (u32 y = 0; y <= 96; ++y)
        for (u32 x = 0; x <= 64; ++x)
            map.Heights().At(x, y) = (float)(1000 * y + x);

    // Cursors reach the edge samples (dims + 1) and no further.
    CTrnMapCursor<float> heights;
    // The rectangle's upper ends are exclusive, so 65 and 97 take in the edge samples 64 and 96.
    TrnMapBeginHeights(&heights, &m_terrain, {0, 0, 65, 97});
    u32 visited = 0;
    for (; heights.Valid(); heights.Next(), ++visited)
        ASSERT_EQ(heights.Get(), (float)(1000 * heights.Y() + heights.X()));
    EXPECT_EQ(visited, 65u * 97u);
    // One sample too many in x, then in y, then a rectangle whose ends are reversed: each has its
    // own assertion.
    EXPECT_DEATH(TrnMapBeginHeights(&heights, &m_terrain, {0, 0, 66, 97}), "rect.x1 <= terrain->dims.x \\+ 1");
    EXPECT_DEATH(TrnMapBeginHeights(&heights, &m_terrain, {0, 0, 65, 98}), "rect.y1 <= terrain->dims.y \\+ 1");
    EXPECT_DEATH(TrnMapBeginHeights(&heights, &m_terrain, {5, 0, 4, 1}), "rect.x0 <= rect.x1");

    const u32 values[] = {10, 20};
    const u8  bytes[]  = {1, 2, 3};
    // The tables have different lengths on purpose. Id 1 has a value, id 2 has just a byte and
    // reads as value 0, and id 3 is beyond both and stops at the assertion.
    map.SetTileValues(2, values);
    map.SetTileBytes(3, bytes);
    map.TileIds().At(7, 9)   = 1;
    map.TileIds().At(64, 96) = 2;
    CTrnMapCursor<u8> ids;
    TrnMapBeginTileIds(&ids, &m_terrain, {64, 96, 65, 97});
    EXPECT_EQ(ids.Get(), 2);
    EXPECT_EQ(TrnMapGetTileValue(&m_terrain, 7, 9), 20u);
    EXPECT_EQ(TrnMapGetTileValue(&m_terrain, 64, 96), 0u);  // past the value table, within the count
    u32 count = 0;
    EXPECT_EQ(TrnMapGetTileValues(&m_terrain, &count), map.TileValues());
    EXPECT_EQ(count, 2u);  // never past the value table
    map.TileIds().At(1, 1) = 3;
    EXPECT_DEATH(TrnMapGetTileValue(&m_terrain, 1, 1), "tileId < ");

    TArray<float> copy;
    // The copy leaves out the edge samples, so a row is 64 values long, not 65. Index 64 * 95 + 63
    // is x = 63, y = 95, hence 95063.
    const TrnDims dims = TrnMapCopyHeights(&m_terrain, &copy);
    EXPECT_EQ(dims.x, 64u);
    EXPECT_EQ(dims.y, 96u);
    ASSERT_EQ(copy.Count(), 64u * 96u);
    EXPECT_EQ(copy[0], 0.0f);
    EXPECT_EQ(copy[64 * 95 + 63], 95063.0f);
}

}  // namespace

namespace {

// Shade colours from RGB: brighter than 0.15 scaled down to it, else unchanged.
TEST_F(TrnTerrainTest, ShadeColourFromRgb) {
    CTrnTexMgr& tex = m_terrain.texMgr;
    // The largest channel is scaled to 0.15 * 255 = 38 and the others in proportion, 128 becoming
    // 19. Rounded to 5, 6 and 5 bits this is (5, 5, 0) = 0x28A0, stored in both halves of the
    // word.
    tex.SetShadeColorRgb(&m_terrain, 255, 128, 0);  // (38, 19, 0)
    EXPECT_EQ(tex.m_shadeColor, 0x28A028A0u);
    // A colour that is not brighter than the limit is not stored: the value from the previous call
    // remains. Stored as given, (38, 10, 20) would have a smaller green part and some blue.
    tex.SetShadeColorRgb(&m_terrain, 38, 10, 20);  // 0.149: unchanged
    EXPECT_EQ(tex.m_shadeColor, 0x28A028A0u);
    tex.SetShadeColorRgb(&m_terrain, 0, 0, 255);  // (0, 0, 38)
    EXPECT_EQ(tex.m_shadeColor, 0x00050005u);
    tex.SetShadeColorRgb(&m_terrain, 100, 100, 100);  // 0.39: (38, 38, 38)
    EXPECT_EQ(tex.m_shadeColor, (u32)(5 << 11 | 9 << 5 | 5) * 0x10001u);
}

}  // namespace
