/*
 * Checks the terrain map storage: a grid array kept in 32 x 32 blocks, a cursor that walks
 * rectangles of it, and the manager that owns heights, chunk bounds, tile tables, tile bits and
 * shadows. The tests fill the storage with values that identify their position, then compare what
 * the accessors return with a plain calculation of the same layout. The manager tests share a
 * fixture that creates a 64 x 96 map, which has 2 x 3 chunks. The stream readers are also given
 * short input, where they must fail and leave the caller's cursor in place.
 */
#include "Engine/Map/Terrain/TrnMapMgr.h"

#include "Engine/Map/Terrain/TrnShadowCodec.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

TEST(TrnMapArray, EveryGridPointHasItsOwnCell) {
    struct Row {
        TrnDims dims;
        // The expected counts fit one per started run of 32 blocks on each axis: 2048 x 1088 has
        // 65 x 35 blocks, which gives 3 + 2 = 5.
        u32     edgeBlocks;
    } rows[] = {{{64, 64}, 2}, {{32, 32}, 2}, {{1024, 64}, 3}, {{992, 1056}, 3}, {{2048, 1088}, 5}};
    for (const Row& r : rows) {
        CTrnMapArray<float> a;
        a.Create(r.dims);
        // A map of n tiles has n + 1 grid points, so the point at index n needs the extra block.
        EXPECT_EQ(a.BlocksX(), r.dims.x / 32 + 1);
        EXPECT_EQ(a.BlocksY(), r.dims.y / 32 + 1);
        EXPECT_EQ(a.EdgeBlockCount(), r.edgeBlocks) << r.dims.x << "x" << r.dims.y;
        EXPECT_EQ(a.At(r.dims.x, r.dims.y), 0.0f);
        // All cells are written before one is read back, so two points sharing a cell would show
        // up as a mismatch. Since x stays below 4096, each value is unique, and the largest is
        // below 2^24, so a float holds it exactly.
        for (u32 y = 0; y <= r.dims.y; ++y)
            for (u32 x = 0; x <= r.dims.x; ++x)
                a.At(x, y) = (float)(y * 4096 + x);
        for (u32 y = 0; y <= r.dims.y; ++y)
            for (u32 x = 0; x <= r.dims.x; ++x)
                ASSERT_EQ(a.At(x, y), (float)(y * 4096 + x)) << r.dims.x << "x" << r.dims.y << " at " << x << "," << y;
        a.Destroy();
    }
}

TEST(TrnMapArray, CursorsWalkRectanglesInRowOrder) {
    CTrnMapArray<float> f;
    CTrnMapArray<u8>    b;
    const TrnDims       dims{64, 96};
    f.Create(dims);
    b.Create(dims);
    for (u32 y = 0; y <= dims.y; ++y)
        for (u32 x = 0; x <= dims.x; ++x) {
            f.At(x, y) = (float)(1000 * y + x);
            // The byte wraps modulo 256, as does the expected value below; at (64, 96) it is 736 -
            // 512 = 224.
            b.At(x, y) = (u8)(7 * y + x);
        }
    // Rectangles are x0, y0, x1, y1 with the far edges excluded. They cover the whole grid, a
    // crossing of the block border at 32 on both axes, the last corner alone, zero width, zero
    // height, and a part of the right-hand side.
    const u32 rects[][4] = {{0, 0, 65, 97}, {31, 30, 34, 33}, {64, 96, 65, 97}, {5, 5, 5, 9}, {0, 3, 65, 3}, {33, 60, 64, 97}};
    for (const auto& r : rects) {
        CTrnMapCursor<float> cf;
        CTrnMapCursor<u8>    cb;
        cf.Begin(f, r[0], r[1], r[2], r[3]);
        cb.Begin(b, r[0], r[1], r[2], r[3]);
        for (u32 y = r[1]; y < r[3]; ++y)
            for (u32 x = r[0]; x < r[2]; ++x) {
                ASSERT_TRUE(cf.Valid() && cb.Valid());
                ASSERT_EQ(cf.X(), x);
                ASSERT_EQ(cf.Y(), y);
                ASSERT_EQ(cf.Get(), (float)(1000 * y + x));
                ASSERT_EQ(cb.Get(), (u8)(7 * y + x));
                cf.Next();
                cb.Next();
            }
        EXPECT_FALSE(cf.Valid());  // an empty rectangle visits nothing
        EXPECT_FALSE(cb.Valid());
    }
}

class TrnMapMgrTest : public ::testing::Test {
protected:
    void SetUp() override { map.Create(dims); }
    void TearDown() override { map.Destroy(); }
    // The sides differ, so code that swaps x and y is likely to fail.
    TrnDims    dims{64, 96};
    CTrnMapMgr map;
};

TEST_F(TrnMapMgrTest, BoundsHeightsAndChunkBoxes) {
    std::mt19937 rng(3);
    for (u32 y = 0; y <= dims.y; ++y)
        for (u32 x = 0; x <= dims.x; ++x)
            map.Heights().At(x, y) = (float)(int)(rng() % 2001) - 1000.0f;
    // The shared last row and column belong to both chunks.
    map.Heights().At(32, 64) = -5000;
    // The far corner belongs to chunk (1, 2) alone, while (32, 64) above is a corner of four
    // chunks.
    map.Heights().At(64, 96) = 7000;
    // The heights were written directly through At, so the bounds are recomputed before they are
    // read.
    map.UpdateAllBounds();
    for (u32 cy = 0; cy < 3; ++cy)
        for (u32 cx = 0; cx < 2; ++cx) {
            float lo = 1e9f, hi = -1e9f;
            // Both ends are included, so a chunk covers 33 x 33 points and shares its border with
            // its neighbours.
            for (u32 y = 32 * cy; y <= 32 * cy + 32; ++y)
                for (u32 x = 32 * cx; x <= 32 * cx + 32; ++x)
                    lo = std::min(lo, map.Heights().At(x, y)), hi = std::max(hi, map.Heights().At(x, y));
            EXPECT_EQ(map.Bounds(cx, cy).lowest, lo);
            EXPECT_EQ(map.Bounds(cx, cy).highest, hi);
        }
    EXPECT_EQ(map.Bounds(0, 1).lowest, -5000);
    EXPECT_EQ(map.Bounds(1, 2).lowest, -5000);
    EXPECT_EQ(map.Bounds(1, 2).highest, 7000);
    // A chunk is 3072 units wide. Its y is counted down from the rectangle's edge at 200, so row 2
    // spans -5944 to -9016 and the other edge, -9216, has no effect.
    const TrnChunkBox box = TrnGetChunkBox(map, 1, 2, TrnRect{100, -9216, 6244, 200});
    EXPECT_EQ(box.x0, 100 + 3072);
    EXPECT_EQ(box.x1, 100 + 6144);
    EXPECT_EQ(box.y1, 200 - 6144);
    EXPECT_EQ(box.y0, 200 - 9216);
    EXPECT_EQ(box.highest, 7000);
    std::vector<float> copy;
    map.CopyHeights(&copy);
    // The copy leaves out the extra last row and column, so its rows are 64 wide.
    ASSERT_EQ(copy.size(), 64u * 96u);
    EXPECT_EQ(copy[63], map.Heights().At(63, 0));
    EXPECT_EQ(copy[64 * 95 + 5], map.Heights().At(5, 95));
}

TEST_F(TrnMapMgrTest, TileTablesAndTileBits) {
    const u32 values[] = {11, 22};
    const u8  bytes[]  = {1, 2, 3};
    map.SetTileValues(2, values);
    map.SetTileBytes(3, bytes);
    // The longer of the two tables sets the count.
    EXPECT_EQ(map.GetTileCount(), 3u);
    EXPECT_EQ(map.GetTileValue(1), 22u);
    EXPECT_EQ(map.GetTileValue(2), 0u);  // within the byte table, past the value table
    EXPECT_DEATH(map.GetTileValue(3), "tileId");

    // Stored in blocks of 32 x 32 tiles with 8-byte rows.
    const size_t    size = 64 * 96 / 4;
    // The three spare bytes show that a successful read stops at the end of its own data.
    std::vector<u8> stored(size + 3);
    for (size_t i = 0; i < stored.size(); ++i)
        stored[i] = (u8)(i * 37 + 1);
    const u8* cursor = stored.data();
    const u8* shortEnd = stored.data() + size - 1;
    EXPECT_FALSE(map.ReadTileBits(&cursor, shortEnd));
    EXPECT_EQ(cursor, stored.data());
    ASSERT_TRUE(map.ReadTileBits(&cursor, stored.data() + stored.size()));
    EXPECT_EQ(cursor, stored.data() + size);
    for (u32 y = 0; y < 96; ++y)
        for (u32 x = 0; x < 64; ++x) {
            // Tile (37, 40) is in block 1 * 2 + 1 = 3, at byte 768 + 8 * 8 + 1 = 833, and is
            // shifted down by 2 bits.
            const size_t block = (y / 32) * 2 + x / 32;
            const u8     byte  = stored[block * 256 + (y % 32) * 8 + (x % 32) / 4];
            ASSERT_EQ(map.GetTileBits(x, y), (u32)((byte >> (2 * (x % 4))) & 3)) << x << "," << y;
        }
}

TEST_F(TrnMapMgrTest, ShadowStore) {
    map.BuildDefaultShadows();
    std::vector<u8> plane(TRN_SHADOW_PLANE_BYTES, 0xAA);
    for (u32 cy = 0; cy < 3; ++cy)
        for (u32 cx = 0; cx < 2; ++cx) {
            // Refilling with a nonzero pattern proves that each decode writes the whole plane.
            std::fill(plane.begin(), plane.end(), 0xAA);
            ASSERT_TRUE(map.DecodeShadows(cx, cy, plane.data()));
            for (u8 v : plane)
                ASSERT_EQ(v, 0);
        }

    // Give chunk (1, 2) a plane of its own and a block, write, read into a fresh map.
    std::mt19937 rng(9);
    std::vector<u8> mine(TRN_SHADOW_PLANE_BYTES);
    for (u8& v : mine)
        v = (rng() % 4 == 0) ? (u8)rng() : 0;
    std::vector<u8> code(TRN_SHADOW_MAX_CODE_BYTES);
    u32             written = 0;
    ASSERT_TRUE(TrnShadowEncode(mine.data(), TRN_SHADOW_WIDTH, TRN_SHADOW_ROW_BYTES, TRN_SHADOW_WIDTH, (u32)code.size(),
                                code.data(), &written));
    std::vector<u8> stored;
    // Chunk (0, 1) is record 2, which stays in the stream when the last record is replaced. Index
    // 127 is the final byte of its block.
    map.ShadowBlock(0, 1)[127] = 0x5C;
    map.WriteShadows(&stored);
    // A record is a 4-byte code size, the code and a 128-byte block. The division works because
    // all six chunks still have the same default plane, and so codes of equal length.
    const size_t defaultSize = (stored.size() - 6 * 132) / 6;
    // Replace chunk 5's record (the last) by our code.
    stored.resize(5 * (132 + defaultSize));
    // The size is stored low byte first.
    const u8 size[4] = {(u8)written, (u8)(written >> 8), (u8)(written >> 16), (u8)(written >> 24)};
    stored.insert(stored.end(), size, size + 4);
    stored.insert(stored.end(), code.begin(), code.begin() + written);
    stored.insert(stored.end(), 128, 0x33);

    CTrnMapMgr other;
    other.Create(dims);
    // Every cut fails without reading past the input (each cut in a block of exactly its size).
    for (size_t cut = 0; cut < stored.size(); cut += (cut < 200 ? 1 : 97)) {
        std::unique_ptr<u8[]> exact(new u8[cut ? cut : 1]);
        std::copy(stored.begin(), stored.begin() + cut, exact.get());
        const u8* cursor = exact.get();
        ASSERT_FALSE(other.ReadShadows(&cursor, exact.get() + cut)) << cut;
        ASSERT_EQ(cursor, exact.get());
    }
    // A stored size near 2^32 fails too.
    std::vector<u8> huge = {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
    // Added to 128 in 32 bits, this size would wrap to 127, so a careless length check could
    // accept it.
    const u8*       hc   = huge.data();
    EXPECT_FALSE(other.ReadShadows(&hc, huge.data() + huge.size()));

    const u8* cursor = stored.data();
    // The same map now takes the full stream, so the failed reads before it did not spoil it.
    ASSERT_TRUE(other.ReadShadows(&cursor, stored.data() + stored.size()));
    EXPECT_EQ(cursor, stored.data() + stored.size());
    ASSERT_TRUE(other.DecodeShadows(1, 2, plane.data()));
    EXPECT_EQ(plane, mine);
    ASSERT_TRUE(other.DecodeShadows(0, 0, plane.data()));
    EXPECT_EQ(plane, std::vector<u8>(TRN_SHADOW_PLANE_BYTES, 0));
    EXPECT_EQ(other.ShadowBlock(0, 1)[127], 0x5C);
    EXPECT_EQ(other.ShadowBlock(1, 2)[0], 0x33);
    std::vector<u8> again;
    other.WriteShadows(&again);
    // Writing again must give the same bytes, including the code that was encoded separately.
    EXPECT_EQ(again, stored);
    other.Destroy();
}

}  // namespace
