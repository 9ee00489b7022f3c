// Light maps: the light values of a chunk's tiles from corner intensities and shadow bits at every
// texture level, the full-shadow tiles, a shadow record that does not decode, and the DXT5 chain
// (decoded by libsquish) through the texture task's phases 1 and 2.
#include "Engine/Map/Terrain/TrnLightMap.h"

#include "Engine/Map/Terrain/TrnShadowCodec.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrImage.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace {

u32 s_lightMapErrors = 0;
void CountShadowErrors(u32 severity, const char16_t* text) {
    static const std::u16string wanted = u"Shadow decompression failure";
    if (severity == LOG_ERROR && std::u16string(text).find(wanted) != std::u16string::npos)
        ++s_lightMapErrors;
}

class TrnLightMapTest : public ::testing::Test {
protected:
    // One chunk of 32 x 32 tiles.
    void SetUp() override {
        TrnTerrainInit(&m_terrain, TrnDims{32, 32}, TrnRect{0, 0, 3072, 3072}, 0);
        m_terrain.mapMgr.BuildDefaultShadows();
        m_terrain.update.SetCamera(&m_terrain, {1536, 1536, 0}, false);
        m_chunk = m_terrain.chunkMgr.GetChunk({0, 0});
        ASSERT_NE(m_chunk, nullptr);
        SetIntensity(200);
        m_plane.assign(TRN_SHADOW_PLANE_BYTES, 0);
    }
    void TearDown() override { TrnTerrainFree(&m_terrain); }

    void SetIntensity(u8 v) {
        for (u32 y = 0; y <= 32; ++y)
            for (u32 x = 0; x <= 32; ++x)
                m_terrain.mapMgr.Intensity().At(x, y) = v;
    }
    // A shadow bit at chunk texel (x, y) of the finest level (-8..263).
    void Shadow(i32 x, i32 y) {
        const u32 px = (u32)(x + 8), py = (u32)(y + 8);
        m_plane[py * TRN_SHADOW_ROW_BYTES + px / 8] |= (u8)(0x80 >> (px % 8));
    }
    // Stores the plane (or code bytes as they are) as the chunk's shadow record.
    void StoreShadows(const std::vector<u8>* code = nullptr) {
        std::vector<u8> encoded(TRN_SHADOW_MAX_CODE_BYTES);
        u32             written = 0;
        if (code) {
            encoded = *code;
            written = (u32)code->size();
        } else {
            ASSERT_TRUE(TrnShadowEncode(m_plane.data(), TRN_SHADOW_WIDTH, TRN_SHADOW_ROW_BYTES, TRN_SHADOW_WIDTH,
                                        (u32)encoded.size(), encoded.data(), &written));
        }
        std::vector<u8> stored(4);
        std::memcpy(stored.data(), &written, 4);
        stored.insert(stored.end(), encoded.begin(), encoded.begin() + written);
        const u8* block = m_terrain.mapMgr.ShadowBlock(0, 0);
        stored.insert(stored.end(), block, block + TRN_SHADOW_BLOCK_BYTES);
        const u8* cursor = stored.data();
        ASSERT_TRUE(m_terrain.mapMgr.ReadShadows(&cursor, stored.data() + stored.size()));
    }
    // Runs phases 1 and 2 at a level; returns the light values (side 256 >> level, row-major).
    std::vector<u8> Run(u32 level, bool full = false) {
        m_chunk->m_builtTextureLevel = level;
        if (full)
            m_chunk->FlagSet(CHUNK_FLAG_FULL_DETAIL);
        else
            m_chunk->FlagClear(CHUNK_FLAG_FULL_DETAIL);
        m_terrain.texMgr.FreeTaskBuffers();
        u32 phase = 1, step = 0, runs = 0;
        i64 units = 1000000;
        EXPECT_TRUE(TrnLightShadowStep(&m_terrain, m_chunk, &phase, &step, &units));
        while (phase == 2 && runs++ < 10)
            EXPECT_TRUE(TrnLightStep(&m_terrain, m_chunk, &phase, &step, &units));
        EXPECT_EQ(phase, full ? 5u : 3u);
        EXPECT_EQ(step, 0u);
        const u32 side = 256 >> level;
        std::vector<u8> out(side * side);
        for (u32 y = 0; y < side; ++y)
            std::memcpy(&out[y * side], m_terrain.texMgr.m_lightBuffer.data() + y * side, side);
        return out;
    }
    // The alpha of every level of the light image, decoded by libsquish (255 minus the values).
    std::vector<std::vector<u8>> Levels(u32 level) {
        const u32 side = 256 >> level, dims[2] = {side, side};
        std::vector<std::vector<u8>> out;
        for (u32 l = 0, s = side; l < GrImageCalcLevelCount(dims); ++l, s = s > 1 ? s / 2 : 1) {
            const u32       padded = s < 4 ? 4 : s;
            std::vector<u8> rgba(padded * padded * 4), alpha(s * s);
            squish::DecompressImage(rgba.data(), (int)padded, (int)padded,
                                    static_cast<void**>(m_terrain.texMgr.m_lightMap.get())[l], squish::kDxt5);
            for (u32 y = 0; y < s; ++y)
                for (u32 x = 0; x < s; ++x)
                    alpha[y * s + x] = rgba[4 * (y * padded + x) + 3];
            out.push_back(alpha);
        }
        return out;
    }

    TrnTerrain      m_terrain;
    CTrnChunk*      m_chunk = nullptr;
    std::vector<u8> m_plane;
};

TEST_F(TrnLightMapTest, EvenLightGivesItsValueAtEveryLevel) {
    StoreShadows();
    m_terrain.texMgr.m_shadeColor = 0x12341234;
    for (u32 level = 0; level < 4; ++level) {
        const std::vector<u8> values = Run(level, level == 0);
        for (u8 v : values)
            ASSERT_EQ(v, 200) << level;
        for (const std::vector<u8>& alpha : Levels(level))
            for (u8 a : alpha)
                ASSERT_EQ(a, 55) << level;
        EXPECT_EQ(static_cast<u8*>(static_cast<void**>(m_terrain.texMgr.m_lightMap.get())[0])[8], 0x34);
    }
}

TEST_F(TrnLightMapTest, CornersSplitAlongTheDiagonal) {
    StoreShadows();
    auto& in = m_terrain.mapMgr.Intensity();
    in.At(0, 0) = 0, in.At(1, 0) = 100, in.At(0, 1) = 200, in.At(1, 1) = 40;
    const std::vector<u8> l2 = Run(2);  // N = 2, rows of 64
    EXPECT_EQ(l2[0], 0);
    EXPECT_EQ(l2[1], 50);        // (0 + 100 + 1) / 2
    EXPECT_EQ(l2[64], 100);      // (0 + 200 + 1) / 2
    EXPECT_EQ(l2[65], 150);      // (100 + 200 + 1) / 2
    EXPECT_EQ(Run(3)[0], 0);     // N = 1: the north-west corner
    const std::vector<u8> l1 = Run(1);  // N = 4, rows of 128: the far side of the diagonal
    EXPECT_EQ(l1[3 * 128 + 3], (4 * 40 - 1 * (40 - 200) - 1 * (40 - 100) + 2) / 4);
}

// Shadow weights: a 1 2 1 tent over single bits at level 0, over 2 x 2 cells at level 1, 4 x 4
// counts at level 2 and the tile's 64 bits at level 3; the plane's border shades the chunk's edge.
TEST_F(TrnLightMapTest, ShadowBitsDarkenTheirTexels) {
    Shadow(20, 20);
    Shadow(-1, 100);  // west of the chunk, in the border
    for (i32 y = 64; y < 72; ++y)
        for (i32 x = 64; x < 66; ++x)
            Shadow(x, y);  // 16 of the 64 bits of tile (8, 8)
    StoreShadows();
    const std::vector<u8> l0 = Run(0, true);
    EXPECT_EQ(l0[20 * 256 + 20], 150);  // 200 x 12 / 16
    EXPECT_EQ(l0[20 * 256 + 21], 175);  // 200 x 14 / 16
    EXPECT_EQ(l0[21 * 256 + 21], 187);  // 200 x 15 / 16
    EXPECT_EQ(l0[20 * 256 + 23], 200);
    EXPECT_EQ(l0[100 * 256 + 0], 175);  // the border bit beside it
    const std::vector<u8> l1 = Run(1);
    EXPECT_EQ(l1[10 * 128 + 10], 200 * (64 - 4) / 64);  // the bit's cell, weight 4
    EXPECT_EQ(l1[10 * 128 + 11], 200 * (64 - 2) / 64);
    const std::vector<u8> l2 = Run(2);
    EXPECT_EQ(l2[5 * 64 + 5], 200 * 15 / 16);
    SetIntensity(128);
    EXPECT_EQ(Run(3)[8 * 32 + 8], 96);  // 48 x 128 / 64
}

TEST_F(TrnLightMapTest, FullShadowTilesAreDark) {
    m_terrain.mapMgr.ShadowBlock(0, 0)[4 * 3 + 0] = 0x40;  // tile (1, 3)
    StoreShadows();
    for (u32 level = 0; level < 4; ++level) {
        const u32             n = 8 >> level, side = 256 >> level;
        const std::vector<u8> v = Run(level);
        for (u32 y = 0; y < side; ++y)
            for (u32 x = 0; x < side; ++x)
                ASSERT_EQ(v[y * side + x], x / n == 1 && y / n == 3 ? 0 : 200) << level << " " << x << " " << y;
    }
}

TEST_F(TrnLightMapTest, AShadowRecordThatDoesNotDecodeLightsTheChunkUnshadowed) {
    const std::vector<u8> junk = {0xFF, 0xFF, 0xFF};
    StoreShadows(&junk);
    LogSinkRegister(&CountShadowErrors);
    s_lightMapErrors = 0;
    const std::vector<u8> v = Run(2);
    LogSinkUnregister(&CountShadowErrors);
    EXPECT_EQ(s_lightMapErrors, 1u);
    for (u8 value : v)
        ASSERT_EQ(value, 200);
}

TEST_F(TrnLightMapTest, StepsChargeTheirCostsAndWaitForUnits) {
    StoreShadows();
    m_chunk->m_builtTextureLevel = 0;
    u32 phase = 1, step = 0;
    i64 units = 299;
    EXPECT_FALSE(TrnLightShadowStep(&m_terrain, m_chunk, &phase, &step, &units));
    EXPECT_EQ(units, 299);
    units = 300;
    EXPECT_TRUE(TrnLightShadowStep(&m_terrain, m_chunk, &phase, &step, &units));
    EXPECT_EQ(units, 0);
    EXPECT_EQ(phase, 2u);
    const u32 expect[][2] = {{1, 1000}, {TRN_LIGHT_STEP_COMPRESS, 1000}, {0, 1000}};
    for (const auto& e : expect) {
        units = 999;
        EXPECT_FALSE(TrnLightStep(&m_terrain, m_chunk, &phase, &step, &units));
        units = 1000;
        EXPECT_TRUE(TrnLightStep(&m_terrain, m_chunk, &phase, &step, &units));
        EXPECT_EQ(step, e[0]);
        EXPECT_EQ(units, 1000 - (i64)e[1]);
    }
    EXPECT_EQ(phase, 3u);
}

}  // namespace
