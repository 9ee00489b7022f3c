/*
 * Computes light bytes for tiles from the slopes to their four neighbours. Both the whole-map path
 * and the relight path first gather heights into a row-major grid, run TrnIntensityComputeRect on
 * it and then copy the bytes back to their own layout. Sharing that kernel, with real neighbours
 * around the rectangle, is what makes a partial relight agree with the full computation.
 */
#include "Engine/Map/Terrain/TrnIntensity.h"

#include "Base/Os/Mem.h"
#include "Base/Rtl/Math.h"

#include <cstring>
#include <vector>

namespace {

// a × b scaled to unit length with the table reciprocal square root.
inline Vec3 UnitCross(const Vec3& a, const Vec3& b) {
    Vec3 n;
    MathCross(&n, &a, &b);
    float scale = n.x * n.x + n.y * n.y + n.z * n.z;
    // Replaces the squared length in place by its reciprocal square root.
    MathRecipSqrt(&scale);
    return {n.x * scale, n.y * scale, n.z * scale};
}

}  // namespace

u8 TrnIntensityOfTile(const Vec3& lightDir, float h, float north, float west, float east, float south) {
    ASSERT_MSG(lightDir.y == 0.0f, "lightDir.y == 0");
    // The five points relative to the tile: north P0, west P1, the tile P2, east P3, south P4.
    const Vec3 p0{0.0f, -TRN_TILE_SIDE, north}, p1{-TRN_TILE_SIDE, 0.0f, west}, p2{0.0f, 0.0f, h},
        p3{TRN_TILE_SIDE, 0.0f, east}, p4{0.0f, TRN_TILE_SIDE, south};
    Vec3 a, b;
    // The operand orders give all four cross products the same z, the tile side squared. It is
    // positive whatever the heights are, so no normal has zero length and the four cannot cancel
    // out in the sum.
    const Vec3 n1 = UnitCross(*MathSub(&a, &p1, &p2), *MathSub(&b, &p0, &p2));
    const Vec3 n2 = UnitCross(*MathSub(&a, &p2, &p3), *MathSub(&b, &p0, &p3));
    const Vec3 n3 = UnitCross(*MathSub(&a, &p4, &p2), *MathSub(&b, &p1, &p2));
    const Vec3 n4 = UnitCross(*MathSub(&a, &p4, &p3), *MathSub(&b, &p2, &p3));
    const Vec3 s{n1.x + n2.x + n3.x + n4.x, n1.y + n2.y + n3.y + n4.y, n1.z + n2.z + n3.z + n4.z};
    float scale = s.x * s.x + s.y * s.y + s.z * s.z;
    MathRecipSqrt(&scale);

    // The y term is left out because lightDir.y is 0.
    float d = s.x * scale * lightDir.x + s.z * scale * lightDir.z;
    // Written as a negation so that a NaN also ends up as 0.
    if (!(d > 0.0f))
        d = 0.0f;
    else if (d > 1.0f)
        d = 1.0f;
    // Two squarings give the fourth power: d = 0.5 goes 0.5, 0.25, 0.0625, and 0.9375 * 255 rounds
    // to 239.
    float dark = 1.0f - d;
    dark *= dark;
    dark *= dark;
    return (u8)MathRoundU((1.0f - dark) * 255.0f);
}

void TrnIntensityComputeRect(const Vec3& lightDir, const float* grid, u32 width, u32 height, u32 x0, u32 y0, u32 x1,
                             u32 y1, u8* out, u32 outStride) {
    ASSERT(x0 <= x1 && x1 <= width);
    ASSERT(y0 <= y1 && y1 <= height);
    for (u32 y = y0; y < y1; ++y) {
        const float* row   = grid + (size_t)y * width;
        // At the grid's edges the row stands in for its missing neighbour, so no pointer outside
        // the grid is formed.
        const float* above = y ? row - width : row;
        const float* below = y + 1 < height ? row + width : row;
        u8*          dest  = out + (size_t)y * outStride;
        for (u32 x = x0; x < x1; ++x) {
            const float h = row[x];
            dest[x] = TrnIntensityOfTile(lightDir, h, y ? above[x] : h, x ? row[x - 1] : h, x + 1 < width ? row[x + 1] : h,
                                         y + 1 < height ? below[x] : h);
        }
    }
}

void TrnIntensityCompute(const TrnDims& dims, const Vec3& lightDir, const u8* heights, TArray<u8>* output) {
    ASSERT(output && (heights || !dims.x || !dims.y));
    ASSERT_MSG(dims.x % CHUNK_SIZE == 0, "dims.x % CHUNK_SIZE == 0");
    ASSERT_MSG(dims.y % CHUNK_SIZE == 0, "dims.y % CHUNK_SIZE == 0");
    const u32 tiles = dims.x * dims.y;
    if (!tiles)
        return;
    // Neighbours across a chunk border are far apart in chunk order, hence the row-major copy.
    float* grid  = (float*)MemAlloc(tiles * (u32)sizeof(float), 0, __FILE__, __LINE__);
    u8*    bytes = (u8*)MemAlloc(tiles, 0, __FILE__, __LINE__);

    // Chunk order to row-major, one 32-height row of a chunk at a time.
    for (u32 y = 0; y < dims.y; ++y)
        for (u32 x = 0; x < dims.x; x += CHUNK_SIZE)
            std::memcpy(grid + (size_t)y * dims.x + x, heights + (size_t)TrnChunkOrderIndex(dims.x, x, y) * 4,
                        CHUNK_SIZE * sizeof(float));

    TrnIntensityComputeRect(lightDir, grid, dims.x, dims.y, 0, 0, dims.x, dims.y, bytes, dims.x);

    // The heights were last read before this call, so growing the output cannot disturb them even
    // if they lie in the same array.
    u8* dest = output->New(tiles);
    for (u32 y = 0; y < dims.y; ++y)
        for (u32 x = 0; x < dims.x; x += CHUNK_SIZE)
            std::memcpy(dest + TrnChunkOrderIndex(dims.x, x, y), bytes + (size_t)y * dims.x + x, CHUNK_SIZE);
    MemFree(bytes);
    MemFree(grid);
}

void TrnIntensityRelight(const Vec3& lightDir, CTrnMapMgr* map, u32 x0, u32 y0, u32 x1, u32 y1) {
    ASSERT(map);
    const TrnDims dims = map->Dims();
    // The limit is dims + 1 because the map's arrays also hold the far edge points.
    x1                 = x1 < dims.x + 1 ? x1 : dims.x + 1;
    y1                 = y1 < dims.y + 1 ? y1 : dims.y + 1;
    if (x0 >= x1 || y0 >= y1)
        return;
    // The rectangle's heights with a ring of neighbours where the array has them.
    const u32          gx0 = x0 ? x0 - 1 : 0, gy0 = y0 ? y0 - 1 : 0;
    // For x0 = 32 and x1 = 64 inside a larger map the grid spans 31 to 65, so w is 34 and map
    // column 32 is grid column 1.
    const u32          gx1 = x1 < dims.x + 1 ? x1 + 1 : x1, gy1 = y1 < dims.y + 1 ? y1 + 1 : y1;
    const u32          w = gx1 - gx0, h = gy1 - gy0;
    std::vector<float> grid((size_t)w * h);
    std::vector<u8>    bytes((size_t)w * h);
    CTrnMapCursor<float> heights;
    size_t               i = 0;
    // The running index relies on the cursor going row by row with x fastest.
    for (heights.Begin(map->Heights(), gx0, gy0, gx1, gy1); heights.Valid(); heights.Next())
        grid[i++] = heights.Get();
    TrnIntensityComputeRect(lightDir, grid.data(), w, h, x0 - gx0, y0 - gy0, x1 - gx0, y1 - gy0, bytes.data(), w);
    CTrnMapCursor<u8> out;
    // Only the requested points are written back; the ring served as neighbours alone.
    for (out.Begin(map->Intensity(), x0, y0, x1, y1); out.Valid(); out.Next())
        out.Get() = bytes[(size_t)(out.Y() - gy0) * w + (out.X() - gx0)];
}
