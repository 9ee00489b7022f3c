// Blending by tile type: corner orders (rows and a property over all type quadruples), a chunk's
// codes, the full-detail atlas's layout for 1, 3, 7 and 63 tiles, and a tile's layers with their
// texture coordinates.
#include "Engine/Map/Terrain/TrnBlend.h"

#include "Engine/Map/Terrain/TrnDxt.h"
#include "Engine/Map/Terrain/TrnGeometry.h"
#include "Engine/Map/Terrain/TrnLightMap.h"
#include "Engine/Map/Terrain/TrnMaterial.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Terrain/TrnTileTex.h"

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cstring>
#include <memory>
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

// ---- The low-detail blend texture ----------------------------------------------------------------

u8* LevelOf(void* bits, u32 level) { return static_cast<u8*>(static_cast<void**>(bits)[level]); }

// Alpha rules of a test atlas cell, by block (x, y) of the cell at its level.
enum class Alpha { Opaque, Clear, LeftHalf, Eight };

u8 AlphaNibble(Alpha rule, u32 x, u32 side) {
    switch (rule) {
    case Alpha::Opaque: return 15;
    case Alpha::Clear: return 0;
    case Alpha::LeftHalf: return x < (side + 1) / 2 ? 15 : 0;
    default: return 8;
    }
}

// A tile record whose low-resolution atlas cell c is the solid colour colors(c) under the alpha
// of rules[c] (opaque by default).
std::unique_ptr<CTrnTileTex> TestTile(u16 (*colors)(u32 tile, u32 cell), u32 tile, const Alpha* rules = nullptr) {
    std::unique_ptr<CTrnTileTex> record(new CTrnTileTex);
    const u32 dims[2] = {LTILE_TEXEL_CX, LTILE_TEXEL_CY};
    record->loBits    = GrImageAlloc(GR_FORMAT_DXT3, dims, TRN_TILE_LO_LEVELS, nullptr);
    for (u32 b = 0; b < TRN_TILE_LO_LEVELS; ++b) {
        const u32 side = 8 >> b;
        u8*       p    = LevelOf(record->loBits, b);
        for (u32 c = 0; c < 16; ++c)
            for (u32 y = 0; y < side; ++y)
                for (u32 x = 0; x < side; ++x, p += 16) {
                    const u8 a = AlphaNibble(rules ? rules[c] : Alpha::Opaque, x, side);
                    std::memset(p, a | a << 4, 8);
                    const u16 color = colors(tile, c);
                    p[8] = p[10] = (u8)color, p[9] = p[11] = (u8)(color >> 8);
                    std::memset(p + 12, 0, 4);
                }
    }
    return record;
}

u16 CellColor(u32 tile, u32 cell) { return (u16)(0x0821 * (tile * 16 + cell + 1)); }

class TrnBlendLo : public ::testing::Test {
protected:
    void SetUp() override {
        TrnTerrainInit(&m_terrain, TrnDims{32, 32}, TrnRect{0, 0, 3072, 3072}, 0);
        m_terrain.update.SetCamera(&m_terrain, {1536, 1536, 0}, false);
        m_chunk = m_terrain.chunkMgr.GetChunk({0, 0});
        ASSERT_NE(m_chunk, nullptr);
    }
    void TearDown() override {
        m_terrain.texMgr.m_tiles.clear();
        TrnTerrainFree(&m_terrain);
    }
    void UseTiles(std::vector<std::unique_ptr<CTrnTileTex>> tiles, const std::vector<u8>& types) {
        m_tiles = std::move(tiles);
        m_terrain.texMgr.m_tiles.clear();
        for (auto& t : m_tiles)
            m_terrain.texMgr.m_tiles.push_back(t.get());
        m_terrain.mapMgr.SetTileBytes((u32)types.size(), types.data());
    }
    // Every tile's variant.
    void SetVariants(u8 v) {
        std::vector<u8> bits(32 * 32 / 4, (u8)(v | v << 2 | v << 4 | v << 6));
        const u8*       cursor = bits.data();
        ASSERT_TRUE(m_terrain.mapMgr.ReadTileBits(&cursor, bits.data() + bits.size()));
    }
    // Phases 3 and 4 at level L with units per run; the blend texture's bytes, level by level.
    std::vector<std::vector<u8>> Blend(u32 L, i64 unitsPerRun, u32* runs = nullptr) {
        m_chunk->m_builtTextureLevel = L;
        m_terrain.texMgr.FreeTaskBuffers();
        m_terrain.texMgr.m_cornerChunk = {0xFFFFFFFFu, 0xFFFFFFFFu};
        u32 phase = 3, step = 0, n = 0;
        while (phase != 5 && n < 10000) {
            i64 units = unitsPerRun;
            while (phase != 5 && (phase == 3 ? TrnBlendStep : TrnBlendMipStep)(&m_terrain, m_chunk, &phase, &step, &units))
                ;
            ++n;
        }
        EXPECT_EQ(phase, 5u);
        if (runs)
            *runs = n;
        std::vector<std::vector<u8>> out;
        const u32 side = 1024 >> L, dims[2] = {side, side};
        for (u32 l = 0, s = side; l < GrImageCalcLevelCount(dims); ++l, s = s > 4 ? s / 2 : s) {
            const u32 blocks = s / 4 ? s / 4 : 1;
            const u8* p      = LevelOf(m_terrain.texMgr.m_loResBuffer.get(), l);
            out.emplace_back(p, p + blocks * blocks * 8);
            if (s == 4 && l + 1 < GrImageCalcLevelCount(dims))
                s = 4;
        }
        return out;
    }

    TrnTerrain                                m_terrain;
    CTrnChunk*                                m_chunk = nullptr;
    std::vector<std::unique_ptr<CTrnTileTex>> m_tiles;
};

// The decoded colours of a DXT1 block.
std::vector<u16> Decoded(const u8* block) {
    TrnDxtColor texels[16];
    TrnDxtDecodeColors(block, texels);
    std::vector<u16> out;
    for (const TrnDxtColor& c : texels)
        out.push_back(TrnDxtPack565(c));
    return out;
}

u16 Mix(u16 above, u16 below, u32 a) {
    const TrnDxtColor t = TrnDxtUnpack565(above), u = TrnDxtUnpack565(below);
    const u32         a8 = 17 * a;
    auto m = [a8](u32 x, u32 y) { return (u8)(((a8 * x + (255 - a8) * y) * 258) >> 16); };
    return TrnDxtPack565({m(t.r, u.r), m(t.g, u.g), m(t.b, u.b)});
}

TEST_F(TrnBlendLo, CellsByLayer) {
    const Alpha rules[16] = {Alpha::Opaque, Alpha::Opaque,   Alpha::Opaque, Alpha::Opaque, Alpha::Opaque,
                             Alpha::Opaque, Alpha::Opaque,   Alpha::Opaque, Alpha::Opaque, Alpha::Opaque,
                             Alpha::LeftHalf /* 10 */, Alpha::Opaque, Alpha::Opaque, Alpha::Opaque,
                             Alpha::Eight /* 14 */, Alpha::Opaque};
    std::vector<std::unique_ptr<CTrnTileTex>> tiles;
    for (u32 t = 0; t < 3; ++t)
        tiles.push_back(TestTile(CellColor, t, rules));
    UseTiles(std::move(tiles), {1, 4, 6});
    for (u32 b : {0u, 2u, 3u}) {
        const u32       side  = 8 >> b;
        const u32       pitch = 32 * side;
        std::vector<u8> out(pitch * side * 8);

        // Four corners of one type: the plain quadrant v of the base tile, block by block.
        for (u32 v = 1; v < 4; ++v) {
            const u32 ids[4] = {1, 1, 1, 1};
            const u8  t[4]   = {4, 4, 4, 4};
            TrnBlendCell(&m_terrain, b, ids, t, TrnCornerOrder(t), v, pitch, out.data());
            const u32 cell = (u32[]){12, 2, 5, 8}[v];
            for (u32 y = 0; y < side; ++y)
                for (u32 x = 0; x < side; ++x)
                    EXPECT_EQ(std::memcmp(out.data() + (y * pitch + x) * 8,
                                          LevelOf(m_tiles[1]->loBits, b) + (cell * side * side + y * side + x) * 16 + 8, 8),
                              0)
                        << b << " " << v;
        }

        // Right corners of a higher type: the right tile's cell 10 (opaque left half, clear right
        // half) over the left tile's quadrant: the right tile where opaque, the base elsewhere.
        {
            const u32 ids[4] = {0, 1, 0, 1};
            const u8  t[4]   = {1, 4, 1, 4};
            TrnBlendCell(&m_terrain, b, ids, t, TrnCornerOrder(t), 1, pitch, out.data());
            for (u32 x = 0; x < side; ++x) {
                const u16 want = x < (side + 1) / 2 ? CellColor(1, 10) : CellColor(0, 2);
                EXPECT_EQ(Decoded(out.data() + x * 8), std::vector<u16>(16, want)) << b << " " << x;
            }
        }

        // Three types: corner 3 on top with cell 8 (opaque), corners 1 and 2 in the middle with
        // cell 6, whose rule is opaque; then a partial middle (corner 1 and 3's cell 10) and a
        // partial top (cell 14 of alpha 8 over corners 1, 2, 3) blend per texel.
        {
            const u32 ids[4] = {0, 1, 1, 2};
            const u8  t[4]   = {1, 4, 4, 6};
            TrnBlendCell(&m_terrain, b, ids, t, TrnCornerOrder(t), 3, pitch, out.data());
            EXPECT_EQ(std::memcmp(out.data(), LevelOf(m_tiles[2]->loBits, b) + 8 * side * side * 16 + 8, 8), 0) << b;
        }
        {
            // Corners 1 and 3 of type 4 (cell 10, half clear) under corner 2 of type 6 (cell 4,
            // opaque): the top is copied everywhere.
            const u32 ids[4] = {0, 1, 2, 1};
            const u8  t[4]   = {1, 4, 6, 4};
            TrnBlendCell(&m_terrain, b, ids, t, TrnCornerOrder(t), 0, pitch, out.data());
            for (u32 x = 0; x < side; ++x)
                EXPECT_EQ(Decoded(out.data() + x * 8), std::vector<u16>(16, CellColor(2, 4))) << b;
        }
        {
            // A partial layer over the base: alpha 8 everywhere (tile 2's cell 14, corners 1-3).
            const u32 ids[4] = {0, 2, 2, 2};
            const u8  t[4]   = {1, 6, 6, 6};
            TrnBlendCell(&m_terrain, b, ids, t, TrnCornerOrder(t), 2, pitch, out.data());
            const u16 want = Mix(CellColor(2, 14), CellColor(0, 5), 8);
            for (u32 x = 0; x < side; ++x)
                EXPECT_EQ(Decoded(out.data() + x * 8), std::vector<u16>(16, want)) << b << " " << x;
            // One group of corners 1..3 takes the tile of its first corner in code order (1).
            const u32 ids3[4] = {0, 1, 2, 1};
            const u8  t3[4]   = {1, 4, 4, 4};
            TrnBlendCell(&m_terrain, b, ids3, t3, TrnCornerOrder(t3), 2, pitch, out.data());
            EXPECT_EQ(Decoded(out.data()), std::vector<u16>(16, Mix(CellColor(1, 14), CellColor(0, 5), 8))) << b;
        }
    }
}

TEST_F(TrnBlendLo, TopOverPartialMiddleOverBase) {
    // Middle: cell 10 of alpha 8 (tile 1, corners 1 and 3); top: cell 4 of alpha 8 (tile 2,
    // corner 2): each texel is the top mixed over the middle mixed over the base.
    Alpha rules[16];
    for (Alpha& r : rules)
        r = Alpha::Eight;
    rules[12] = rules[2] = rules[5] = rules[8] = Alpha::Opaque;
    std::vector<std::unique_ptr<CTrnTileTex>> tiles;
    for (u32 t = 0; t < 3; ++t)
        tiles.push_back(TestTile(CellColor, t, rules));
    UseTiles(std::move(tiles), {1, 4, 6});
    std::vector<u8> out(32 * 8 * 8 * 8);
    const u32       ids[4] = {0, 1, 2, 1};
    const u8        t[4]   = {1, 4, 6, 4};
    TrnBlendCell(&m_terrain, 0, ids, t, TrnCornerOrder(t), 3, 32 * 8, out.data());
    const u16 want = Mix(CellColor(2, 4), Mix(CellColor(1, 10), CellColor(0, 8), 8), 8);
    EXPECT_EQ(Decoded(out.data()), std::vector<u16>(16, want));
}

TEST_F(TrnBlendLo, AChunksTextureIsTheSameHoweverItIsCut) {
    std::vector<std::unique_ptr<CTrnTileTex>> tiles;
    for (u32 t = 0; t < 3; ++t)
        tiles.push_back(TestTile(CellColor, t));
    UseTiles(std::move(tiles), {2, 0, 1});
    for (u32 y = 0; y <= 32; ++y)
        for (u32 x = 0; x <= 32; ++x)
            m_terrain.mapMgr.TileIds().At(x, y) = (u8)((x * 7 + y * 3) / 5 % 3);
    for (u32 L : {0u, 2u}) {
        u32        runs = 0;
        const auto once = Blend(L, 1000000, &runs);
        EXPECT_EQ(runs, 1u);
        const auto again = Blend(L, 1000, &runs);  // one step a run: each level's rows, the mips
        EXPECT_EQ(once, again) << L;
        const u32 steps[2] = {32 + 8 + 2 + 1 + 1, 2 + 1 + 1};
        EXPECT_EQ(runs, steps[L / 2]) << L;
        // Nothing runs on 999 units.
        m_terrain.texMgr.FreeTaskBuffers();
        u32 phase = 3, step = 0;
        i64 units = 999;
        m_chunk->m_builtTextureLevel = L;
        EXPECT_FALSE(TrnBlendStep(&m_terrain, m_chunk, &phase, &step, &units));
        EXPECT_EQ(units, 999);
    }
    // Variants drawn at random differ between cells but not between the levels: each level's
    // cell (x, y) shows the same quadrant, as its first block's colour says.
    const auto image = Blend(0, 1000000);
    const u32  rowBlocks[4] = {256, 128, 64, 32};
    u32        kinds        = 0;
    for (u32 cy = 0; cy < 32; cy += 5)
        for (u32 cx = 0; cx < 32; cx += 3) {
            const u32 side = 8;
            const u16 first = Decoded(image[0].data() + (cy * side * rowBlocks[0] + cx * side) * 8)[0];
            for (u32 b = 1; b < 4; ++b) {
                const u32 s = 8 >> b;
                EXPECT_EQ(Decoded(image[b].data() + (cy * s * rowBlocks[b] + cx * s) * 8)[0], first) << cx << " " << cy;
            }
            kinds |= 1u << (first % 32);
        }
    EXPECT_GT(__builtin_popcount(kinds), 2);
}

TEST_F(TrnBlendLo, MipsAverageTwoByTwoSquares) {
    // A uniform tile stays its colour down to the 1 x 1 level, as c0 = c1 with indices 0.
    std::vector<std::unique_ptr<CTrnTileTex>> tiles;
    tiles.push_back(TestTile([](u32, u32) -> u16 { return 0x8410; }, 0));
    UseTiles(std::move(tiles), {0});
    SetVariants(1);
    auto image = Blend(2, 1000000);
    ASSERT_EQ(image.size(), 9u);  // 256 x 256 down to 1 x 1
    for (u32 l = 0; l < image.size(); ++l)
        for (size_t at = 0; at < image[l].size(); at += 8)
            ASSERT_EQ(Decoded(image[l].data() + at), std::vector<u16>(16, 0x8410)) << l << " " << at;
    const u8 flat[8] = {0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(image.back().data(), flat, 8), 0);

    // Mixed tiles: each block of the first mip level (2 at L = 2) encodes the 2 x 2 averages
    // (rounded down) of the 8 x 8 texels under it, decoded from level 1.
    std::vector<std::unique_ptr<CTrnTileTex>> mixed;
    for (u32 t = 0; t < 3; ++t)
        mixed.push_back(TestTile(CellColor, t));
    UseTiles(std::move(mixed), {2, 0, 1});
    for (u32 y = 0; y <= 32; ++y)
        for (u32 x = 0; x <= 32; ++x)
            m_terrain.mapMgr.TileIds().At(x, y) = (u8)((x * 5 + y) / 3 % 3);
    SetVariants(0);
    image = Blend(2, 1000000);
    const u32 above = 32;  // blocks a row at level 1 (128 texels)
    for (u32 by = 0; by < 16; by += 3)
        for (u32 bx = 0; bx < 16; bx += 5) {
            TrnDxtColor texels[16];
            for (u32 y = 0; y < 4; ++y)
                for (u32 x = 0; x < 4; ++x) {
                    u32 r = 0, g = 0, b = 0;
                    for (u32 j = 0; j < 2; ++j)
                        for (u32 i = 0; i < 2; ++i) {
                            const u32 px = 8 * bx + 2 * x + i, py = 8 * by + 2 * y + j;
                            TrnDxtColor block[16];
                            TrnDxtDecodeColors(image[1].data() + ((py / 4) * above + px / 4) * 8, block);
                            const TrnDxtColor c = block[(py % 4) * 4 + px % 4];
                            r += c.r, g += c.g, b += c.b;
                        }
                    texels[4 * y + x] = {(u8)(r / 4), (u8)(g / 4), (u8)(b / 4)};
                }
            u8 want[8];
            TrnDxtEncodeColors(texels, want);
            EXPECT_EQ(std::memcmp(image[2].data() + (by * 16 + bx) * 8, want, 8), 0) << bx << " " << by;
        }
}

TEST_F(TrnBlendLo, FullDetailVerticesCarryTheirLayersCoordinates) {
    CTrnTexMgr& tex = m_terrain.texMgr;
    tex.SetTileTextures(&m_terrain, 0, nullptr);  // the atlas of one tile: 2 x 1 slots
    std::vector<std::unique_ptr<CTrnTileTex>> tiles;
    tiles.push_back(TestTile(CellColor, 0));
    tiles.push_back(TestTile(CellColor, 1));
    UseTiles(std::move(tiles), {1, 3});
    tex.m_tileOrigins = {{0.5f, 0.0f}, {0.25f, 0.5f}};
    SetVariants(2);
    // Tile ids: 0 everywhere, 1 on grid column 5 (tile 4's east corners, tile 5's west corners).
    for (u32 y = 0; y <= 32; ++y)
        m_terrain.mapMgr.TileIds().At(5, y) = 1;
    std::vector<TrnFullVertex> v(4096);
    TrnBlendFullVertices(&m_terrain, {0, 0}, v.data());
    const TrnTexBlendHi& atlas = *tex.m_atlas;
    auto word = [&](u32 tx, u32 ty, u32 k, u32 layer, u32 axis) {
        float f;
        std::memcpy(&f, &v[4 * (32 * ty + tx) + k].blend[2 * layer + axis], 4);
        return f;
    };
    // Tile (0, 3): one type, quadrant 2 of tile 0, then two one-texel patches of the default slot.
    EXPECT_FLOAT_EQ(word(0, 3, 0, 0, 0), 0.5f + atlas.m_quadrant[2][0]);
    EXPECT_FLOAT_EQ(word(0, 3, 0, 0, 1), 0.0f + atlas.m_quadrant[2][1]);
    EXPECT_FLOAT_EQ(word(0, 3, 3, 0, 0), 0.5f + atlas.m_quadrant[2][0] + atlas.m_extent[0]);
    EXPECT_FLOAT_EQ(word(0, 3, 3, 0, 1), atlas.m_quadrant[2][1] + atlas.m_extent[1]);
    EXPECT_FLOAT_EQ(word(0, 3, 0, 1, 0), atlas.m_defaultCentre[0]);
    EXPECT_FLOAT_EQ(word(0, 3, 1, 2, 0), atlas.m_defaultCentre[0] + atlas.m_texel[0]);
    // Tile (4, 3): its east corners of the higher type lay tile 1's turned quadrant 2 (shape 10):
    // corner 0 at the quadrant's far corner.
    EXPECT_FLOAT_EQ(word(4, 3, 0, 1, 0), 0.25f + atlas.m_quadrant[2][0] + atlas.m_extent[0]);
    EXPECT_FLOAT_EQ(word(4, 3, 0, 1, 1), 0.5f + atlas.m_quadrant[2][1] + atlas.m_extent[1]);
    EXPECT_FLOAT_EQ(word(4, 3, 3, 1, 0), 0.25f + atlas.m_quadrant[2][0]);
    // Tile (5, 3): its west corners are the higher type: tile 1's shape 5 over tile 0.
    EXPECT_FLOAT_EQ(word(5, 3, 0, 0, 0), 0.5f + atlas.m_quadrant[2][0]);
    EXPECT_NE(word(5, 3, 0, 1, 0), atlas.m_defaultCentre[0]);
    // The same words again: the chunk seeds its own generator.
    std::vector<TrnFullVertex> again(4096);
    TrnBlendFullVertices(&m_terrain, {0, 0}, again.data());
    EXPECT_EQ(std::memcmp(v.data(), again.data(), v.size() * sizeof(TrnFullVertex)), 0);
}

TEST_F(TrnBlendLo, TheLastPhaseHandsTheBuffersToTheChunk) {
    std::vector<std::unique_ptr<CTrnTileTex>> tiles;
    tiles.push_back(TestTile(CellColor, 0));
    UseTiles(std::move(tiles), {0});
    CTrnTexMgr& tex = m_terrain.texMgr;
    tex.SetTileTextures(&m_terrain, 0, nullptr);
    for (u32 mode : {0u, 3u, 4u}) {
        tex.m_displayMode = mode;
        for (u32 L : {1u, 3u}) {
            Blend(L, 1000000);
            tex.m_lightBuffer.assign(256 * 256, 200);
            TrnLightCompress(&m_terrain, L);
            const i64 cost = L == 1 ? 900 : 50;
            i64       units = cost - 1;
            EXPECT_FALSE(TrnMaterialStep(&m_terrain, m_chunk, &units));
            EXPECT_EQ(units, cost - 1);
            units = cost;
            EXPECT_TRUE(TrnMaterialStep(&m_terrain, m_chunk, &units));
            EXPECT_EQ(units, 0);
            EXPECT_EQ(tex.m_loResBuffer, nullptr);
            EXPECT_EQ(tex.m_lightMap, nullptr);
            EXPECT_NE(m_chunk->m_texture, nullptr);
            EXPECT_NE(m_chunk->m_pendingMaterial, nullptr);
        }
        // Full detail: the light map alone, 500 units.
        m_chunk->m_builtTextureLevel = 0;
        m_chunk->FlagSet(CHUNK_FLAG_FULL_DETAIL);
        tex.m_lightBuffer.assign(256 * 256, 200);
        TrnLightCompress(&m_terrain, 0);
        i64 units = 500;
        EXPECT_TRUE(TrnMaterialStep(&m_terrain, m_chunk, &units));
        EXPECT_EQ(units, 0);
        EXPECT_EQ(tex.m_lightMap, nullptr);
        m_chunk->FlagClear(CHUNK_FLAG_FULL_DETAIL);
    }
}

// A layer of graded alpha over a solid base: the blended texels lie on one line between the two
// colours, and libsquish decodes the block within one palette step of each (plus one unit for
// the blend's own rounding).
TEST(TrnBlendBlocks, GradedAlphaDecodesAlongItsLine) {
    const u16 pairs[][2] = {{0xF800, 0x001F}, {0x07E0, 0x8410}, {0xFFFF, 0x0000}, {0x1234, 0xFEDC}};
    for (const auto& pair : pairs) {
        u8 base[16] = {}, top[16] = {}, none[16] = {};
        std::memset(base, 0xFF, 8);
        base[8] = base[10] = (u8)pair[0], base[9] = base[11] = (u8)(pair[0] >> 8);
        top[8] = top[10] = (u8)pair[1], top[9] = top[11] = (u8)(pair[1] >> 8);
        for (u32 i = 0; i < 16; ++i)
            top[i / 2] |= (u8)(i << (4 * (i & 1)));  // alpha 0..15 in texel order
        const u8* layers[3] = {base, top, none};
        u8        out[8];
        TrnBlendBlock(layers, out);
        u8 rgba[16 * 4];
        squish::Decompress(rgba, out, squish::kDxt1);
        const TrnDxtColor a = TrnDxtUnpack565(pair[0]), b = TrnDxtUnpack565(pair[1]);
        for (u32 i = 0; i < 16; ++i) {
            const TrnDxtColor want = TrnDxtUnpack565(Mix(pair[1], pair[0], i));
            // One palette step of the block's end colours is a third of their span per channel.
            const int span[3] = {std::abs(a.r - b.r) * 255 / 31, std::abs(a.g - b.g) * 255 / 63,
                                 std::abs(a.b - b.b) * 255 / 31};
            const int got[3]  = {rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]};
            const int exp[3]  = {want.r * 255 / 31, want.g * 255 / 63, want.b * 255 / 31};
            for (u32 c = 0; c < 3; ++c)
                EXPECT_LE(std::abs(got[c] - exp[c]), span[c] / 3 + 9)
                    << std::hex << pair[0] << " " << pair[1] << std::dec << " texel " << i << " channel " << c;
        }
    }
}

}  // namespace
