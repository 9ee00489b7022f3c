/*
 * Turns a chunk's decoded shadow plane and the map's tile intensities into one byte of light per
 * texel, then packs those bytes into a DXT5 mip chain. TrnLightShadowStep has to run first for the
 * same chunk, because it leaves the plane in the texture manager that TrnLightFill reads.
 * TrnLightStep then runs the fill steps and TrnLightCompress, one per call, and leaves the image
 * in m_lightMap. The plane and the light buffer belong to the terrain's texture manager, not to
 * the chunk, so the steps of two chunks must not be interleaved.
 */
#include "Engine/Map/Terrain/TrnLightMap.h"

#include "Engine/Map/Terrain/TrnDxt.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnShadowCodec.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <bit>
#include <cstring>

namespace {

constexpr u32 FILL_COST[4]     = {1000, 1000, 210, 125};  // 1500 and 1300 used as 1000
// Level 0 is filled in two halves of 16 tile rows, each charged FILL_COST[0]; the other levels
// fill all 32 rows in one step.
constexpr u32 FILL_STEPS[4]    = {2, 1, 1, 1};
constexpr u32 COMPRESS_COST[4] = {1000, 601, 151, 38};
constexpr u32 TENT[3][3]       = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};

// The shadow bit at chunk texel (x, y) of the finest level; -8..263 reach into the border.
u32 LightMapBit(const u8* plane, i32 x, i32 y) {
    // The border of 8 makes the smallest coordinate 0 after the shift, and anything below -8 would
    // wrap to a huge index. Bits run from the high end of each byte: x = 0 gives px = 8, the top
    // bit of byte 1.
    const u32 px = (u32)(x + 8), py = (u32)(y + 8);
    return plane[py * TRN_SHADOW_ROW_BYTES + px / 8] >> (7 - px % 8) & 1;
}

// Set bits of the size x size square at (x, y).
u32 Count(const u8* plane, i32 x, i32 y, i32 size) {
    u32 n = 0;
    for (i32 j = 0; j < size; ++j)
        for (i32 i = 0; i < size; ++i)
            n += LightMapBit(plane, x + i, y + j);
    return n;
}

}  // namespace

bool TrnLightShadowStep(TrnTerrain* terrain, CTrnChunk* chunk, u32* phase, u32* step, i64* units) {
    ASSERT_MSG(chunk, "chunk");
    // The charge comes before any work, so a refused step leaves *phase and *step alone and can
    // simply be called again.
    if (!TrnCharge(units, 300))
        return false;
    CTrnTexMgr& tex = terrain->texMgr;
    tex.m_shadowPlane.resize(TRN_SHADOW_PLANE_BYTES);
    if (!terrain->mapMgr.DecodeShadows(chunk->m_coord.x, chunk->m_coord.y, tex.m_shadowPlane.data())) {
        // The buffer is reused between chunks, so the clear also removes what an earlier chunk
        // left. The task still moves on to phase 2.
        std::memset(tex.m_shadowPlane.data(), 0, TRN_SHADOW_PLANE_BYTES);
        LogMsg(LOG_ERROR, "Shadow decompression failure");
    }
    *phase = 2;
    *step  = 0;
    return true;
}

void TrnLightFill(TrnTerrain* terrain, CTrnChunk* chunk, u32 fillStep) {
    const u32   level = chunk->m_builtTextureLevel;
    ASSERT(level < 4 && fillStep < FILL_STEPS[level]);
    CTrnTexMgr& tex = terrain->texMgr;
    // The size is the same for each level, so the resize in the second fill step keeps the rows
    // that the first one wrote.
    tex.m_lightBuffer.resize(256 * 256);
    tex.m_shadowPlane.resize(TRN_SHADOW_PLANE_BYTES);
    const u8*   plane  = tex.m_shadowPlane.data();
    const u8*   full   = terrain->mapMgr.ShadowBlock(chunk->m_coord.x, chunk->m_coord.y);
    const CTrnMapArray<u8>& intensity = terrain->mapMgr.Intensity();
    const TrnDims dims  = terrain->dims;
    const u32     n     = 8 >> level;
    const u32     pitch = 256 >> level;
    const u32     rows  = 32 / FILL_STEPS[level];
    for (u32 ty = fillStep * rows; ty < (fillStep + 1) * rows; ++ty)
        for (u32 tx = 0; tx < 32; ++tx) {
            u8* out = tex.m_lightBuffer.data() + (size_t)ty * n * pitch + tx * n;
            // One bit per tile, four bytes per row, high bit first: tile 10 of a row is bit 5 of
            // byte 1.
            if (full[ty * 4 + tx / 8] >> (7 - tx % 8) & 1) {
                for (u32 r = 0; r < n; ++r)
                    std::memset(out + r * pitch, 0, n);
                continue;
            }
            const u32 gx = chunk->m_coord.x * CHUNK_SIZE + tx, gy = chunk->m_coord.y * CHUNK_SIZE + ty;
            // Tiles in the map's last column or row have no further corner, so they repeat their
            // own intensity there.
            const u32 gx1 = gx + 1 < dims.x ? gx + 1 : dims.x - 1, gy1 = gy + 1 < dims.y ? gy + 1 : dims.y - 1;
            const i32 i00 = intensity.At(gx, gy), i10 = intensity.At(gx1, gy), i01 = intensity.At(gx, gy1),
                      i11 = intensity.At(gx1, gy1);
            const i32 N = (i32)n;
            for (u32 r = 0; r < n; ++r)
                for (u32 c = 0; c < n; ++c) {
                    const i32 R = (i32)r, C = (i32)c;
                    // Each half is a weighted mean of its three corners, so the result stays
                    // within 0..255; N / 2 rounds it. With N = 4 and corners i00 = 100, i10 = 120,
                    // i01 = 80, the texel r = 1, c = 2 gives (400 + 40 - 20 + 2) / 4 = 105.
                    const i32 base = R + C <= N ? (N * i00 + C * (i10 - i00) + R * (i01 - i00) + N / 2) / N
                                                : (N * i11 - (N - C) * (i11 - i01) - (N - R) * (i11 - i10) + N / 2) / N;
                    const i32 x = (i32)(tx * 8 + c * (8 / n)), y = (i32)(ty * 8 + r * (8 / n));
                    u32       s = 0, w = 0;
                    switch (n) {
                    case 1:
                        s = Count(plane, x, y, 8), w = 64;
                        break;
                    case 2:
                        s = Count(plane, x, y, 4), w = 16;
                        break;
                    case 4:
                        // The tent weights add up to 16 and each 2 x 2 cell holds up to 4 bits,
                        // hence w = 64. The footprint runs from x - 2 to x + 3, which at the
                        // chunk's edge reads the plane's border.
                        for (i32 j = -1; j <= 1; ++j)
                            for (i32 i = -1; i <= 1; ++i)
                                s += TENT[j + 1][i + 1] * Count(plane, x + 2 * i, y + 2 * j, 2);
                        w = 64;
                        break;
                    default:
                        for (i32 j = -1; j <= 1; ++j)
                            for (i32 i = -1; i <= 1; ++i)
                                s += TENT[j + 1][i + 1] * LightMapBit(plane, x + i, y + j);
                        w = 16;
                        break;
                    }
                    // s cannot exceed w, so the unsigned subtraction does not wrap. With s = 4, w
                    // = 16 and base = 105 the texel becomes 12 * 105 / 16 = 78.
                    out[r * pitch + c] = (u8)(((w - s) * (u32)base) / w);
                }
        }
}

void TrnLightCompress(TrnTerrain* terrain, u32 level) {
    CTrnTexMgr& tex = terrain->texMgr;
    ASSERT_MSG(!tex.m_lightMap, "!m_lightMap");
    const u32 side = 256 >> level, dims[2] = {side, side};
    tex.m_lightMap.reset(GrImageAlloc(GR_FORMAT_DXT5, dims, 0, nullptr));
    const u32 levels  = GrImageCalcLevelCount(dims);
    const u16 shade   = (u16)tex.m_shadeColor;
    tex.m_lightBuffer.resize(256 * 256);
    // TrnLightFill packs its rows at a pitch of 256 >> level, so the image is the first side *
    // side bytes. The mips are built in this copy and leave the light buffer unchanged.
    std::vector<u8> values(tex.m_lightBuffer.begin(), tex.m_lightBuffer.begin() + side * side), next;
    for (u32 l = 0, s = side; l < levels; ++l, s = s > 1 ? s / 2 : 1) {
        u8*       out    = static_cast<u8*>(static_cast<void**>(tex.m_lightMap.get())[l]);
        const u32 blocks = s >= 4 ? s / 4 : 1;
        for (u32 by = 0; by < blocks; ++by)
            for (u32 bx = 0; bx < blocks; ++bx) {
                u8 block[16];
                for (u32 y = 0; y < 4; ++y)
                    for (u32 x = 0; x < 4; ++x) {
                        // Levels of side 2 and 1 still take a whole block, filled by repeating the
                        // last texel: at s = 2 the columns read 0, 1, 1, 1.
                        const u32 px = bx * 4 + x < s ? bx * 4 + x : s - 1, py = by * 4 + y < s ? by * 4 + y : s - 1;
                        block[4 * y + x] = values[py * s + px];
                    }
                TrnDxtEncodeLight(block, shade, out + 16 * (by * blocks + bx));
            }
        if (s == 1)
            break;
        next.assign((s / 2) * (s / 2), 0);
        // Each level is the mean of 2 x 2 texels of the one before, rounded down: 10, 11, 11, 11
        // gives 43 >> 2 = 10.
        for (u32 y = 0; y < s / 2; ++y)
            for (u32 x = 0; x < s / 2; ++x)
                next[y * (s / 2) + x] = (u8)((values[2 * y * s + 2 * x] + values[2 * y * s + 2 * x + 1] +
                                              values[(2 * y + 1) * s + 2 * x] + values[(2 * y + 1) * s + 2 * x + 1]) >>
                                             2);
        values.swap(next);
    }
}

bool TrnLightStep(TrnTerrain* terrain, CTrnChunk* chunk, u32* phase, u32* step, i64* units) {
    ASSERT_MSG(chunk, "chunk");
    // TrnClassifyChunk writes m_textureLevel, not this field, so reclassifying the chunk between
    // two steps does not itself change the size being filled.
    const u32 level = chunk->m_builtTextureLevel;
    ASSERT(level < 4);
    if (*step < TRN_LIGHT_STEP_COMPRESS) {
        ASSERT_MSG(*step < FILL_STEPS[level], "No valid case for switch variable 'task->step'");
        if (!TrnCharge(units, FILL_COST[level]))
            return false;
        TrnLightFill(terrain, chunk, *step);
        *step = *step + 1 < FILL_STEPS[level] ? *step + 1 : TRN_LIGHT_STEP_COMPRESS;
        return true;
    }
    ASSERT_MSG(*step == TRN_LIGHT_STEP_COMPRESS, "No valid case for switch variable 'task->step'");
    if (!TrnCharge(units, COMPRESS_COST[level]))
        return false;
    TrnLightCompress(terrain, level);
    *phase = chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL) ? 5 : 3;
    *step  = 0;
    return true;
}
