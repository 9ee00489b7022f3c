// Blending by tile type: corner orders (rows and a property over all type quadruples), a chunk's
// codes, the full-detail atlas's layout for 1, 3, 7 and 63 tiles, and a tile's layers with their
// texture coordinates.
#include "Engine/Map/Terrain/TrnBlend.h"

#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Terrain/TrnTileTex.h"

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

u32 Corner(u8 code, u32 i) { return code >> (2 * i) & 3; }

TEST(TrnBlend, CornerOrders) {
    const u8 a[4] = {1, 1, 0, 1}, b[4] = {0, 1, 1, 0};
    EXPECT_EQ(TrnCornerOrder(a), 2 | 1 << 2 | 0 << 4 | 3 << 6);  // not 2, 0, 1, 3
    EXPECT_EQ(TrnCornerOrder(b), 0 | 3 << 2 | 2 << 4 | 1 << 6);
    // Every quadruple of types 0..3: a permutation of the corners in ascending type.
    for (u32 v = 0; v < 256; ++v) {
        const u8 t[4] = {(u8)(v & 3), (u8)(v >> 2 & 3), (u8)(v >> 4 & 3), (u8)(v >> 6)};
        const u8 code = TrnCornerOrder(t);
        u32      seen = 0;
        for (u32 i = 0; i < 4; ++i) {
            seen |= 1u << Corner(code, i);
            if (i) {
                EXPECT_LE(t[Corner(code, i - 1)], t[Corner(code, i)]) << v;
            }
        }
        EXPECT_EQ(seen, 15u) << v;
    }
}

TEST(TrnBlend, AChunksCodesAreCachedByChunk) {
    TrnTerrain terrain;
    TrnTerrainInit(&terrain, TrnDims{64, 32}, TrnRect{0, 0, 6144, 3072}, 0);
    const u8 types[3] = {5, 1, 3};
    terrain.mapMgr.SetTileBytes(3, types);
    for (u32 y = 0; y <= 32; ++y)
        for (u32 x = 0; x <= 64; ++x)
            terrain.mapMgr.TileIds().At(x, y) = (u8)((x + 2 * y) % 3);
    TrnComputeCornerOrders(&terrain, {1, 0});
    EXPECT_EQ(terrain.texMgr.m_cornerChunk.x, 1u);
    ASSERT_EQ(terrain.texMgr.m_cornerCodes.size(), 1024u);
    for (u32 y = 0; y < 32; y += 7)
        for (u32 x = 0; x < 32; x += 5) {
            const u32 gx = 32 + x;
            const u8  t[4] = {types[(gx + 2 * y) % 3], types[(gx + 1 + 2 * y) % 3], types[(gx + 2 * y + 2) % 3],
                              types[(gx + 1 + 2 * y + 2) % 3]};
            EXPECT_EQ(terrain.texMgr.m_cornerCodes[32 * y + x], TrnCornerOrder(t)) << x << " " << y;
        }
    terrain.texMgr.m_cornerCodes[0] = 0xAB;
    TrnComputeCornerOrders(&terrain, {1, 0});  // the same chunk: kept
    EXPECT_EQ(terrain.texMgr.m_cornerCodes[0], 0xAB);
    TrnTerrainFree(&terrain);
}

std::vector<CTrnTileTex*> Tiles(u32 n) {
    std::vector<CTrnTileTex*> out;
    for (u32 i = 0; i < n; ++i) {
        out.push_back(new CTrnTileTex);
        TrnTileTexSolid(out.back());
    }
    return out;
}

TEST(TrnBlend, AtlasLayouts) {
    struct Row {
        u32 tiles, columns, rows;
    };
    for (const Row& r : {Row{1, 2, 1}, Row{3, 2, 2}, Row{7, 4, 2}, Row{63, 8, 8}}) {
        TrnTexBlendHi atlas;
        atlas.Setup(r.tiles);
        EXPECT_EQ(atlas.m_tileDims[0], r.columns) << r.tiles;
        EXPECT_EQ(atlas.m_tileDims[1], r.rows) << r.tiles;
        EXPECT_FLOAT_EQ(atlas.m_texel[0], 1.0f / (256.0f * r.columns));
        EXPECT_FLOAT_EQ(atlas.m_extent[0], 0.5f / r.columns - 17.0f / (256.0f * r.columns));  // 111 texels
        std::vector<CTrnTileTex*> tiles = Tiles(r.tiles);
        for (CTrnTileTex* t : tiles)
            atlas.AddTile(t);
        EXPECT_FLOAT_EQ(tiles[0]->atlasU, 1.0f / r.columns) << r.tiles;
        EXPECT_FLOAT_EQ(tiles[0]->atlasV, 0.0f) << r.tiles;
        EXPECT_EQ(tiles[0]->hiBits, nullptr);  // handed to the atlas
        // Tile i sits in slot i + 1.
        const u32 last = r.tiles;
        EXPECT_FLOAT_EQ(tiles.back()->atlasU, (float)(last % r.columns) / r.columns) << r.tiles;
        EXPECT_FLOAT_EQ(tiles.back()->atlasV, (float)(last / r.columns) / r.rows) << r.tiles;
        for (CTrnTileTex* t : tiles)
            delete t;
    }
}

TEST(TrnBlend, TileLayers) {
    TrnTexBlendHi atlas;
    atlas.Setup(3);  // 2 x 2 slots of 0.5
    const float origins[3][2] = {{0.5f, 0}, {0, 0.5f}, {0.5f, 0.5f}};
    CRandom     rng;
    rng.Seed(7);
    u32   layers[3];
    float uv[4][3][2];

    // One type: one layer at the variant's quadrant and two one-texel patches of the default slot.
    const u32 ids[4]   = {1, 1, 1, 1};
    const u8  flat[4]  = {2, 2, 2, 2};
    atlas.TileLayers(ids, flat, TrnCornerOrder(flat), 3, &rng, origins, layers, uv);
    EXPECT_EQ(layers[0], 1u | 3u << 16);
    EXPECT_EQ(layers[1], TRN_LAYER_NONE);
    EXPECT_EQ(layers[2], TRN_LAYER_NONE);
    const float t = 1.0f / 512;
    EXPECT_FLOAT_EQ(uv[0][0][0], 0.0f + 0.25f + 8.5f * t);  // tile 1's origin plus quadrant 3
    EXPECT_FLOAT_EQ(uv[0][0][1], 0.5f + 0.25f + 8.5f * t);
    EXPECT_FLOAT_EQ(uv[3][0][0], uv[0][0][0] + atlas.m_extent[0]);
    for (u32 l = 1; l < 3; ++l) {
        EXPECT_FLOAT_EQ(uv[0][l][0], 0.25f);
        EXPECT_FLOAT_EQ(uv[0][l][1], 0.25f);
        EXPECT_FLOAT_EQ(uv[3][l][0], 0.25f + t);
        EXPECT_FLOAT_EQ(uv[3][l][1], 0.25f + t);
    }

    // Right corners of a higher type: the right tile's shape 10 (turned quadrant 2) over the left.
    const u32 lr[4]    = {0, 2, 0, 2};
    const u8  right[4] = {1, 4, 1, 4};
    atlas.TileLayers(lr, right, TrnCornerOrder(right), 1, &rng, origins, layers, uv);
    EXPECT_EQ(layers[0], 0u | 1u << 16);
    EXPECT_EQ(layers[1], 2u | 2u << 16 | TRN_LAYER_TURNED);
    EXPECT_EQ(layers[2], TRN_LAYER_NONE);
    // Turned: corner 0 takes the far corner of the quadrant's inner square.
    const float a = 0.5f + atlas.m_quadrant[2][0], b = 0.5f + atlas.m_quadrant[2][1];
    EXPECT_FLOAT_EQ(uv[0][1][0], a + atlas.m_extent[0]);
    EXPECT_FLOAT_EQ(uv[0][1][1], b + atlas.m_extent[1]);
    EXPECT_FLOAT_EQ(uv[3][1][0], a);
    EXPECT_FLOAT_EQ(uv[3][1][1], b);

    // Variant 0 draws its quadrant from the generator, the same as a seeded twin.
    CRandom twin;
    twin.Seed(99);
    rng.Seed(99);
    atlas.TileLayers(ids, flat, TrnCornerOrder(flat), 0, &rng, origins, layers, uv);
    EXPECT_EQ(layers[0], 1u | (twin.Next() & 3) << 16);

    // Two higher groups whose shapes need four layers: the first three are drawn.
    const u32 many[4]  = {0, 1, 1, 2};
    const u8  types[4] = {0, 1, 1, 2};  // corners 1 and 2: shape 6, two pieces; corner 3: shape 8
    atlas.TileLayers(many, types, TrnCornerOrder(types), 1, &rng, origins, layers, uv);
    EXPECT_EQ(layers[1], 1u | 1u << 16 | TRN_LAYER_TURNED);
    EXPECT_EQ(layers[2], 1u | 1u << 16);
}

}  // namespace
