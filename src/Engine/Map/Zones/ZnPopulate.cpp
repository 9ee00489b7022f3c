// Zone population: the props of one chunk of one level from a seeded sequence over five candidate
// slots, and the collection of the whole map's placements for the path and sight builders.
//
// Every client that streams a chunk must place the same props: the draws, the noise and each
// rounding to single precision are written out, and the module is built without contracted
// multiply-adds. Positions, variants and scales come from exact operations only; the
// orientation uses the C library's sinf and cosf and the table reciprocal square root.
#include "Engine/Map/Zones/ZnData.h"
#include "Engine/Map/Zones/ZnPlacement.h"
#include "Engine/Map/Zones/Zones.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Map/Terrain/TrnBasic.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Model/Model.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Lower-left corners of the slots, as fractions of the chunk's side. Each slot is a square 0.4 of
// the side wide, so slot 0 runs to 1.2 in y and slot 1 to 1.2 in x. Those two hang over into the
// next chunk, while the squares themselves do not overlap. TooClose looks into neighbouring chunks
// because of that overhang.
constexpr f32 SLOTS[ZN_SLOTS_PER_CHUNK][2] = {{0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f}};
constexpr f32 TWO_PI                        = 6.2831855f;
constexpr u32 MODEL_RENDER_LAYER_ZONES      = 8;
constexpr u32 MODEL_CREATE_OPAQUE_GROUND    = 0x40;

// Each value the nearest single-precision number to the decimal written.
constexpr f32 NOISE[256] = {
    0.0607f, 0.5044f, 0.0287f, 0.6449f, 0.9366f, 0.6452f, 0.6232f, 0.255f,  0.415f,  0.0197f, 0.2829f, 0.0151f, 0.8296f, 0.4967f, 0.9001f, 0.3855f,
    0.826f,  0.887f,  0.5059f, 0.0007f, 0.9588f, 0.4669f, 0.3176f, 0.801f,  0.1507f, 0.7345f, 0.3134f, 0.9681f, 0.4908f, 0.9051f, 0.4209f, 0.2831f,
    0.8239f, 0.2238f, 0.6723f, 0.5786f, 0.1021f, 0.445f,  0.9774f, 0.4402f, 0.0601f, 0.0001f, 0.8146f, 0.7065f, 0.2339f, 0.0603f, 0.6804f, 0.0047f,
    0.0504f, 0.7173f, 0.3066f, 0.2297f, 0.9792f, 0.3121f, 0.913f,  0.7358f, 0.735f,  0.0031f, 0.4273f, 0.8366f, 0.6424f, 0.975f,  0.7517f, 0.9394f,
    0.4879f, 0.6982f, 0.5572f, 0.3746f, 0.9147f, 0.0665f, 0.0618f, 0.2859f, 0.6194f, 0.7753f, 0.0128f, 0.754f,  0.8851f, 0.6702f, 0.0463f, 0.1983f,
    0.2238f, 0.2691f, 0.777f,  0.0006f, 0.2358f, 0.3878f, 0.5813f, 0.1606f, 0.375f,  0.1143f, 0.8891f, 0.9503f, 0.8275f, 0.7313f, 0.2632f, 0.0203f,
    0.4767f, 0.0162f, 0.1824f, 0.6397f, 0.6144f, 0.792f,  0.5244f, 0.1978f, 0.2423f, 0.7357f, 0.989f,  0.308f,  0.8184f, 0.1633f, 0.697f,  0.7214f,
    0.1232f, 0.6777f, 0.9814f, 0.0371f, 0.8081f, 0.537f,  0.9423f, 0.4055f, 0.844f,  0.8534f, 0.0535f, 0.1396f, 0.3668f, 0.952f,  0.1516f, 0.5431f,
    0.7414f, 0.1613f, 0.3261f, 0.4239f, 0.9205f, 0.6285f, 0.9007f, 0.6115f, 0.335f,  0.7022f, 0.8385f, 0.0352f, 0.6659f, 0.4445f, 0.8046f, 0.5055f,
    0.722f,  0.8373f, 0.2951f, 0.1888f, 0.4123f, 0.0536f, 0.5965f, 0.0102f, 0.1659f, 0.7909f, 0.9141f, 0.799f,  0.549f,  0.5227f, 0.2337f, 0.6504f,
    0.0066f, 0.7916f, 0.1294f, 0.9731f, 0.0575f, 0.0015f, 0.308f,  0.3616f, 0.6376f, 0.6362f, 0.6364f, 0.5782f, 0.9566f, 0.615f,  0.7316f, 0.522f,
    0.7208f, 0.3106f, 0.4354f, 0.5064f, 0.9113f, 0.8995f, 0.0416f, 0.9726f, 0.2059f, 0.1462f, 0.1052f, 0.7022f, 0.7686f, 0.7614f, 0.0f,    0.3824f,
    0.9721f, 0.0099f, 0.3964f, 0.0032f, 0.4603f, 0.7563f, 0.7832f, 0.3205f, 0.6875f, 0.634f,  0.7505f, 0.4118f, 0.406f,  0.5276f, 0.5136f, 0.0039f,
    0.9432f, 0.4697f, 0.0839f, 0.5478f, 0.7322f, 0.0602f, 0.1588f, 0.0335f, 0.7617f, 0.7378f, 0.5673f, 0.5659f, 0.6901f, 0.4698f, 0.0307f, 0.0386f,
    0.8381f, 0.8615f, 0.2984f, 0.3056f, 0.7223f, 0.0037f, 0.4518f, 0.385f,  0.4412f, 0.8482f, 0.4455f, 0.3593f, 0.8469f, 0.3103f, 0.1348f, 0.7006f,
    0.017f,  0.7615f, 0.9713f, 0.8771f, 0.5563f, 0.0118f, 0.5173f, 0.7998f, 0.2819f, 0.9838f, 0.5867f, 0.9075f, 0.8004f, 0.0873f, 0.6122f, 0.242f,
};

// The table is a 16 by 16 lattice that repeats in both directions, with b choosing the row. The
// mask also wraps negative coordinates: -1 & 15 is 15, so the lattice has no seam at zero.
f32 NoiseAt(i32 a, i32 b) {
    return NOISE[(b & 15) * 16 + (a & 15)];
}

// Packs the level above bit 48 and 24 bits for each coordinate. The mask keeps the sign bits of a
// negative x or y from spilling into the neighbouring field.
u64 ChunkKey(u32 level, i32 x, i32 y) {
    return (u64)level << 48 | (u64)((u32)x & 0xFFFFFF) << 24 | ((u32)y & 0xFFFFFF);
}

// The zone set holds the terrain as an untyped or base pointer. The result may be null, and
// callers test for that.
TrnTerrain* TerrainOf(Zones* zones) {
    return static_cast<TrnTerrain*>(zones->zones.terrain);
}

// 0, 1 (partly inside) or 3 (wholly inside) for the chunk by the zone's stored cell classes.
u32 TouchChunk(const Zones* zones, const IZones::Zone* zone, u32 level, i32 x, i32 y) {
    // The chunk's extent in zone cells, half-open. A level 1 chunk is one cell, a level 0 chunk is
    // a quarter of a cell, and a level 3 chunk covers 4 by 4 cells (k = 1 << 2).
    i32 range[4];
    if (level == 0) {
        range[0] = x / 2;
        range[1] = y / 2;
        range[2] = range[0] + 1;
        range[3] = range[1] + 1;
    } else {
        const i32 k = 1 << (level - 1);
        range[0]    = x * k;
        range[1]    = y * k;
        range[2]    = range[0] + k;
        range[3]    = range[1] + k;
    }
    // Cell classes are read only where the chunk overlaps the zone's own cell rectangle.
    const i32 cut[4] = {std::max(range[0], zone->cellRect[0]), std::max(range[1], zone->cellRect[1]),
                        std::min(range[2], zone->cellRect[2]), std::min(range[3], zone->cellRect[3])};
    if (cut[0] >= cut[2] || cut[1] >= cut[3])
        return 0;
    bool inside = false;
    for (i32 cy = cut[1]; cy < cut[3]; ++cy)
        for (i32 cx = cut[0]; cx < cut[2]; ++cx) {
            const u32 cls = zones->zones.CellClass(zone, cx, cy);
            // One boundary cell settles the answer, because the caller must then test each
            // candidate circle against the polygon anyway.
            if (cls == ZN_CELL_BOUNDARY)
                return 1;
            if (cls == ZN_CELL_INSIDE)
                inside = true;
        }
    if (!inside)
        return 0;
    // A chunk that sticks out past the zone's cell rectangle counts as boundary even if the cells
    // read were all inside. RunLayers skips CircleInside only for ZN_CELL_INSIDE, so a wrong
    // "whole" here would let props stand outside the zone.
    const bool whole = cut[0] == range[0] && cut[1] == range[1] && cut[2] == range[2] && cut[3] == range[3];
    return whole ? ZN_CELL_INSIDE : ZN_CELL_BOUNDARY;
}

// Ignores height and stays squared, so callers compare against a squared distance and need no
// root.
f32 HorizontalSquared(const Vec3& a, f32 x, f32 y) {
    const f32 dx = a.x - x;
    const f32 dy = a.y - y;
    return dx * dx + dy * dy;
}

// The existing prop contributes its entry's spacing, the candidate its own radius. A candidate at
// exactly that distance is accepted.
bool PropTooClose(const ZnProp& prop, f32 x, f32 y, f32 r) {
    const f32 reach = prop.entry->spacing + r;
    return HorizontalSquared(prop.position, x, y) < reach * reach;
}

// Whether a candidate keeps too little clearance from the props of the coarser levels.
bool TooClose(const Zones* zones, f32 px, f32 py, f32 r, u32 level, i32 x, i32 y) {
    // Climbs one level per turn, halving the chunk coordinates. From level 1 chunk (5, 2) it
    // visits (2, 1) on level 2 and (1, 0) on level 3. The coarser levels must already be
    // populated, or their props are missed.
    for (u32 k = level + 1; k < ZN_LEVELS; ++k) {
        // The quarter of the parent chunk that holds the current one, taken before the halving: 0
        // is low x and low y, 1 is high x and low y, and 2 and 3 are the same pair at high y.
        const i32 q = (x & 1) + 2 * (y & 1);
        x /= 2;
        y /= 2;
        const ZnProp* props = nullptr;
        const u32     count = ZnMapGetChunkProps(zones, k, x, y, &props, nullptr);
        for (u32 i = 0; i < count; ++i)
            if (PropTooClose(props[i], px, py, r))
                return true;
        const i32* mapRect = zones->map.levels[k].mapRect;
        u32        mask    = 0;
        // Slot 0 of the chunk at y - 1 reaches into x 0.6 to 1.0 and y 0 to 0.2 of the parent,
        // which is in quarter 1. The mapRect test keeps the lookup from leaving the map.
        if (q == 1 && mapRect[1] < y) {
            if (ZnMapGetChunkProps(zones, k, x, y - 1, &props, &mask) && (mask & 1) && PropTooClose(props[0], px, py, r))
                return true;
        } else if (q == 0 && mapRect[0] < x) {
            // Slot 1 of the chunk at x - 1 hangs over this chunk's low-x edge, so its mask bit is
            // the one checked for quarter 0.
            if (ZnMapGetChunkProps(zones, k, x - 1, y, &props, &mask) && (mask & 2) &&
                PropTooClose(props[(mask & 1) ? 1 : 0], px, py, r))
                return true;
        }
    }
    return false;
}

constexpr u32 PLACE_OK     = 0;
constexpr u32 PLACE_OPAQUE = 1;  // on opaque ground: the model may skip its own ground blending
constexpr u32 PLACE_REJECT = 2;

// Tests run from map bounds through tile values and heights to slope, and the first failure
// rejects. The normal is written only when a slope flag is set; otherwise the caller's zero vector
// stays, which tells Orient to look it up itself.
u32 PlacementTest(Zones* zones, f32 px, f32 py, f32 r, f32 ref, u32 flags, Vec3* normal) {
    const f32* map = zones->map.rect;
    // Written as a negated conjunction so that a NaN coordinate is rejected too. The high edges
    // are exclusive.
    if (!(px >= map[0] && px < map[2] && py >= map[1] && py < map[3]))
        return PLACE_REJECT;
    TrnTerrain* terrain = TerrainOf(zones);
    // Without terrain there is nothing to test beyond the map bounds, so the candidate passes.
    if (!terrain)
        return PLACE_OK;
    const f32 tile = ZN_CHUNK_SIZE;
    // The circle's bounds in tiles, plus one more tile toward high x and low y. With the map
    // starting at 0, a centre at 2.5 tiles and a radius of 0.25 tile give 2 to 4, so the height
    // scan over the same rectangle reads the grid points on both sides of tile 2.
    i64       tx0  = (i64)std::floor((std::max(px - r, map[0]) - map[0]) / tile);
    i64       tx1  = (i64)std::ceil((std::min(px + r + tile, map[2]) - map[0]) / tile);
    // Rows count downward from the map's top edge, so the high y bound gives the first row and the
    // low one the last.
    i64       ty0  = (i64)std::floor((map[3] - std::min(py + r, map[3])) / tile);
    i64       ty1  = (i64)std::ceil((map[3] - std::max(py - r - tile, map[1])) / tile);
    ASSERT_MSG(tx0 <= tx1 && ty0 <= ty1, "MathRectIsValid(rect)");
    // The terrain's grid holds dims + 1 points each way.
    tx1 = std::min<i64>(tx1, (i64)terrain->dims.x + 1);
    ty1 = std::min<i64>(ty1, (i64)terrain->dims.y + 1);
    if (tx0 >= tx1 || ty0 >= ty1)
        return PLACE_OK;
    const TrnChunkRect rect{(u32)tx0, (u32)ty0, (u32)tx1, (u32)ty1};

    u32        valueCount = 0;
    const u32* values     = TrnMapGetTileValues(terrain, &valueCount);
    CTrnMapCursor<u8> ids;
    for (TrnMapBeginTileIds(&ids, terrain, rect); ids.Valid(); ids.Next()) {
        // The terrain's import checks every tile id against its tile types, whose surface values
        // may be fewer: an id past them has the value 0, as the terrain's own lookup gives.
        const u32 id = ids.Get();
        const u32 g  = id < valueCount ? values[id] : 0;
        // Either tile rule applies to the whole rectangle: one unsuitable tile rejects the
        // candidate, even if its centre stands on a good one.
        if ((g & 0x2) && !(flags & ZN_PLACE_ALLOW_TILE_2))
            return PLACE_REJECT;
        if ((flags & ZN_PLACE_NEED_TILE_40) && !(g & 0x40))
            return PLACE_REJECT;
    }
    // Heights grow downward, as the up vector (0, 0, -1) in Orient shows. With a reference of 0,
    // ZN_PLACE_DEEP needs each point at 120 or more, the next pair of flags needs 0 or more, and
    // the default needs -16 or less, which is at least 16 above the reference.
    if (!(flags & ZN_PLACE_NO_HEIGHT_TEST)) {
        CTrnMapCursor<float> heights;
        for (TrnMapBeginHeights(&heights, terrain, rect); heights.Valid(); heights.Next()) {
            const f32 h = heights.Get();
            if (flags & ZN_PLACE_DEEP) {
                if (h < ref + 120.0f)
                    return PLACE_REJECT;
            } else if (flags & (ZN_PLACE_AT_REFERENCE | ZN_PLACE_NOT_ABOVE)) {
                if (h < ref)
                    return PLACE_REJECT;
            } else if (h > ref - 16.0f) {
                return PLACE_REJECT;
            }
        }
    }
    if (flags & (ZN_PLACE_FLAT | ZN_PLACE_STEEP)) {
        TrnQueryPointNormal(terrain, float2{px, py}, normal);
        if (!ZnSlopeAllowed(flags, *normal))
            return PLACE_REJECT;
    }
    const float point[2] = {px, py};
    // Only the texture under the centre is looked up, and only for radii up to 76.8. The answer
    // does not affect acceptance; it picks the creation flag of the model.
    if (r <= 76.8f && TrnQueryTextureOpaque(terrain, point) == 1)
        return PLACE_OPAQUE;
    return PLACE_OK;
}

// Builds forward and up from the drawn angle and the ground normal n. Steep placement wins over
// the two normal-following modes, and each case that has no usable direction falls through to an
// upright prop turned by the angle.
void Orient(Zones* zones, f32 angle, u32 flags, f32 px, f32 py, Vec3 n, Vec3* forward, Vec3* up) {
    if (flags & (ZN_PLACE_STEEP | ZN_PLACE_TO_NORMAL | ZN_PLACE_THIRD_NORMAL)) {
        // A zero z marks a normal PlacementTest did not fetch. Straight up is the stand-by for a
        // map without terrain.
        if (n.z == 0.0f) {
            n = Vec3{0.0f, 0.0f, -1.0f};
            if (TrnTerrain* terrain = TerrainOf(zones))
                TrnQueryPointNormal(terrain, float2{px, py}, &n);
        }
        if (flags & ZN_PLACE_STEEP) {
            // Faces the prop along the horizontal part of the normal, out from the slope, and
            // ignores the angle. A vertical normal has no such part and gets the upright result.
            if (n.x != 0.0f || n.y != 0.0f) {
                const Vec3 flat{n.x, n.y, 0.0f};
                MathNormalizeFast(forward, &flat);
                *up = Vec3{0.0f, 0.0f, -1.0f};
                return;
            }
        } else {
            if (!(flags & ZN_PLACE_TO_NORMAL)) {
                // Blends 0.35 of the normal with 0.65 of straight up. For n = (0.6, 0, -0.8) the
                // sum is (0.21, 0, -0.93), which lowers the tilt from about 37 to about 13
                // degrees.
                const Vec3 third{0.35f * n.x, 0.35f * n.y, 0.35f * n.z - 0.65f};
                MathNormalizeFast(&n, &third);
            }
            // The heading is crossed with the normal to get e, and e with the normal to get f, the
            // heading laid into the ground plane. If the heading is parallel to the normal the
            // first product is zero, no basis exists and the upright case is used.
            const Vec3 d{sinf(angle), cosf(angle), 0.0f};
            Vec3       e, f, cross;
            MathCross(&cross, &n, &d);
            MathNormalizeFast(&e, &cross);
            if (e.x != 0.0f || e.y != 0.0f || e.z != 0.0f) {
                MathCross(&cross, &e, &n);
                MathNormalizeFast(&f, &cross);
                *forward = Vec3{f.y, e.y, n.y};
                *up      = Vec3{f.z, e.z, n.z};
                return;
            }
        }
    }
    *forward = angle == 0.0f ? Vec3{0.0f, 1.0f, 0.0f} : Vec3{sinf(angle), cosf(angle), 0.0f};
    *up      = Vec3{0.0f, 0.0f, -1.0f};
}

// The opacity of a new prop of level 1..4 by its distance from the camera.
f32 PlacementOpacity(const Zones* zones, const ZnDefEntry* entry, u32 variant, const Vec3& position) {
    const u32 level = entry->level;
    f32       t     = entry->fadeStart;
    // An infinite distance is left out, since it would push the start of the fade beyond reach.
    if (entry->variantFade[variant] != std::numeric_limits<f32>::infinity())
        t = std::max(t, entry->variantFade[variant]);
    // The fade ends one chunk short of half the level's window, so a prop is transparent before
    // its chunk leaves the window.
    const f32 m = (f32)(ZnLevelHalf(level, zones->map.detail) - 1) * ZnLevelSize(level);
    const f32 q = HorizontalSquared(zones->map.camera, position.x, position.y);
    if (q >= m * m)
        return 0.0f;
    // Reaching this line with q > t * t means t < m, so the divisor below is positive. With m =
    // 1000 and t = 600, a prop at 700 gets 300 / 400 = 0.75. The root is taken only inside the
    // fade band.
    if (q > t * t) {
        f32 root = q;
        MathSqrt(&root);
        return std::clamp((m - root) / (m - t), 0.0f, 1.0f);
    }
    return 1.0f;
}

// The slot loop of every layer of one chunk; the chunk's props are stored at the end.
void RunLayers(Zones* zones, u32 level, i32 x, i32 y) {
    const f32 c  = ZnLevelSize(level);
    const f32 x0 = c * (f32)x;
    const f32 y0 = c * (f32)y;
    // The product is formed in double and rounded to single once. A single-precision 0.4 could
    // round differently and shift the props.
    const f32 j  = (f32)((double)c * 0.4);

    // Shared by all layers of the chunk: the first layer to fill a slot keeps it, and later layers
    // see only the slots still open. Layer order therefore affects the result.
    bool   closed[ZN_SLOTS_PER_CHUNK] = {};
    u32    slotMask                   = 0;
    ZnProp props[ZN_SLOTS_PER_CHUNK];
    u32    n          = 0;
    bool   wasOutput  = false;
    const bool collecting = zones->collect != nullptr;
    // During a collection a coarse chunk can be populated for several neighbouring tiles. Its
    // props are generated again, because finer levels check against them, but are reported only
    // the first time.
    if (collecting)
        wasOutput = zones->collected.count(ChunkKey(level, x, y)) != 0;
    TrnTerrain* terrain = TerrainOf(zones);

    for (const ZnLayer& layer : zones->layerScratch) {
        const ZnDefEntry*   entry = layer.entry;
        const IZones::Zone* zone  = layer.zone;
        // Must precede the slot loop, where variantCount - 1 would wrap around for an entry
        // without variants.
        if (!entry->variantCount)
            continue;
        CRandom   random;
        // The generator restarts for each layer. How many numbers a slot consumes depends on where
        // it is dropped, so adding, removing or reordering a draw anywhere below changes the later
        // slots of the layer.
        const u32 seed = ZnChunkSeed(x, y, level, zone->seed);
        random.Seed(seed);
        const f32 r = entry->radius;
        // The room left for the centre once the radius is kept clear on both sides of the slot
        // square. For c = 100 and r = 5, j is 40 and m is 30, so the centre lies 5 to 35 from the
        // slot's corner.
        const f32 m = j - 2.0f * r;
        // Mixing the zone seed into the coordinates makes zones read different parts of the noise
        // lattice.
        const i32 nx = x ^ (i32)zone->seed;
        const i32 ny = y ^ (i32)zone->seed;
        for (u32 slot = 0; slot < ZN_SLOTS_PER_CHUNK; ++slot) {
            if (closed[slot])
                continue;
            // The share of the density that applies. Pattern 0 draws it per slot, patterns 1 to 3
            // take it from noise that is the same for all slots of the chunk, and pattern 4 uses
            // the full density. Only pattern 0 consumes a random number here.
            f32 e = 1.0f;
            switch (entry->pattern) {
            case 0: e = random.NextFloat(); break;
            case 1: e = ZnNoise(nx, ny, 0.5f) + ZnNoise(nx, ny, 0.125f); break;
            case 2: e = 2.0f * ZnNoise(nx, ny, 0.5f); break;
            case 3: e = 2.5f * ZnNoise(nx, ny, 0.5f); break;
            case 4: e = 1.0f; break;
            default: ASSERT_MSG(false, "No valid case for switch variable 'pattern'"); return;
            }
            // Noise sums and multiples can exceed 1, and those chunks stay bare for the layer. For
            // pattern 3, noise 0.5 gives 1.25 and drops the slot, while noise 0.3 gives 0.75, so a
            // density of 0.5 accepts draws up to 0.375.
            if (e > 1.0f)
                continue;
            const f32 draw = random.NextFloat();
            if (draw > entry->density * e)
                continue;
            // Pattern 4 keeps this fixed offset in each slot, which gives a regular arrangement,
            // and takes no random numbers for it.
            f32 ox = m + r, oy = m + r;
            if (entry->pattern != 4) {
                const f32 a = random.NextFloat() * m;
                ox          = a + r;
                const f32 b = random.NextFloat() * m;
                oy          = b + r;
            }
            const f32 sx = SLOTS[slot][0] * c;
            const f32 sy = SLOTS[slot][1] * c;
            // Summed left to right in single precision. Regrouping the terms could change the last
            // bit and so the position.
            const f32 px = x0 + sx + ox;
            const f32 py = y0 + sy + oy;
            if (layer.cls != ZN_CELL_INSIDE && !zones->zones.CircleInside(zone, float2{px, py}, r))
                continue;
            if (level <= 3 && TooClose(zones, px, py, r, level, x, y))
                continue;
            const f32 v       = random.NextFloat();
            // The thresholds are tried in order and the first one not below v wins; the last
            // variant is the fallback. With 0.5, 0.8 and 1.0, a draw of 0.6 selects variant 1.
            u32       variant = entry->variantCount - 1;
            for (u32 k = 0; k < entry->variantCount; ++k)
                if (v <= entry->thresholds[k]) {
                    variant = k;
                    break;
                }
            const u32 flags  = entry->flags[variant];
            Vec3      normal{0.0f, 0.0f, 0.0f};
            const u32 tested = PlacementTest(zones, px, py, r, zone->refHeight, flags, &normal);
            // A rejected candidate leaves its slot open, so a later layer may still fill it.
            if (tested == PLACE_REJECT)
                continue;
            u32 texture = 0;
            if (level == 0) {
                // A ground-cover name without a texture record has no ordinal to draw: the slot
                // stays empty.
                const ZnTextureRecord* record = zones->models.FindTexture(entry->names[variant]);
                if (!record)
                    continue;
                texture = record->ordinal;
            } else if (!entry->records[variant]) {
                // The model is looked up on the variant's first placement and kept in the entry.
                // It must be done before PlacementOpacity reads variantFade and before the
                // collection reads the record's obstacle radius.
                ZnModelRecord* record         = zones->models.FindModel(entry->names[variant]);
                entry->records[variant]       = record;
                entry->variantFade[variant]   = std::min(record->lodDistance, entry->fadeStart);
            }

            // The array cannot overflow: each accepted prop closes one slot, so n stays within
            // ZN_SLOTS_PER_CHUNK.
            ZnProp& prop = props[n];
            prop         = ZnProp{};
            f32 z        = zone->refHeight;
            if (!(flags & ZN_PLACE_AT_REFERENCE)) {
                z = 0.0f;
                if (terrain) {
                    // A radius of 0 asks for the altitude at the centre alone. Without terrain, or
                    // without a wanted result, z stays 0.
                    const TrnCircle disc{px, py, 0.0f};
                    f32             altitude = 0.0f;
                    if (TrnQueryAltitude(terrain, disc, &altitude, nullptr) & TRN_ALTITUDE_WANTED)
                        z = altitude;
                }
            }
            prop.position       = Vec3{px, py, z};
            prop.mipLevel       = (u8)entry->level;
            prop.variant        = (u8)variant;
            prop.entry          = entry;
            prop.occlusionDelay = 1.5f;
            prop.opacity        = 1.0f;
            prop.frameStamp     = 0xFFFFFFFF;
            prop.scale          = 1.0f;
            if (level == 0) {
                const f32 angle = random.NextFloat() * TWO_PI;
                Orient(zones, angle, flags, px, py, normal, &prop.forward, &prop.up);
                prop.texture = texture;
            } else {
                // A collection needs only the placement data, so no model is created, yet all the
                // draws below still happen and give the same props as normal streaming.
                if (!collecting) {
                    ModelDesc desc{entry->names[variant], &prop.position,
                                   tested == PLACE_OPAQUE ? MODEL_CREATE_OPAQUE_GROUND : 0u, nullptr};
                    prop.model = ModelCreate(desc);
                    ModelSetRenderLayer(prop.model, MODEL_RENDER_LAYER_ZONES);
                }
                const f32 angle = random.NextFloat() * TWO_PI;
                Orient(zones, angle, flags, px, py, normal, &prop.forward, &prop.up);
                // An entry without scale variation takes no draw. With a variation of 0.2,
                // ZN_PLACE_SHRINK_ONLY gives scales from 0.8 to 1.0, and doubling t widens that to
                // 0.8 to 1.2.
                if (entry->scale != 0.0f) {
                    f32 t = random.NextFloat();
                    if (!(flags & ZN_PLACE_SHRINK_ONLY))
                        t = 2.0f * t;
                    prop.scale = ZnQuantScale(entry->scale, t);
                }
                prop.opacity = PlacementOpacity(zones, entry, variant, prop.position);
                if (!collecting) {
                    ModelSetPosition(prop.model, &prop.position, &prop.forward, &prop.up);
                    ModelSetScale(prop.model, prop.scale);
                    ModelSetCullDistance(prop.model, entry->variantFade[variant]);
                    ModelSetOpacity(prop.model, (u32)std::lround(prop.opacity * 255.0f));
                }
            }
            // Level 0 is excluded because its variants carry a texture, not a model record with an
            // obstacle radius.
            if (collecting && !wasOutput && !(flags & ZN_PLACE_NO_OBSTACLE) && level > 0) {
                const f32 w = prop.scale * entry->records[variant]->obstacleRadius;
                if (!(zones->skipFlat && w == 0.0f))
                    zones->collect->Add(
                        ZnPlacement{entry->names[variant], prop.position, prop.forward, prop.up, w, prop.scale});
            }
            ++n;
            closed[slot] = true;
            slotMask |= 1u << slot;
        }
    }
    // Marked only after the last layer, so that all layers of the chunk are reported in the same
    // pass.
    if (collecting && !wasOutput)
        zones->collected.insert(ChunkKey(level, x, y));
    if (n)
        ZnMapStoreChunk(zones, level, x, y, n, slotMask, props);
}

bool Empty(const i32 r[4]) {
    return r[0] >= r[2] || r[1] >= r[3];
}

}  // namespace

// Places x from bit 24, y from bit 20 and the level from bit 12, then mixes in the zone seed. For
// x = 1, y = 2, level 3 and zone seed 5 the result is 0x1203005. The arithmetic is unsigned, so
// high bits simply drop off. Any change here moves the props of the whole map.
u32 ZnChunkSeed(i32 x, i32 y, u32 level, u32 zoneSeed) {
    return (((((u32)x << 4) ^ (u32)y) << 8 ^ level) << 12) ^ zoneSeed;
}

// Interpolates linearly between the four lattice values around the scaled point, first along x and
// then along y. At x = 3 and frequency 0.5, u is 1.5, halfway between columns 1 and 2.
f32 ZnNoise(i32 x, i32 y, f32 frequency) {
    const f32 u  = (f32)x * frequency;
    const f32 v  = (f32)y * frequency;
    // Rounding down, not toward zero, keeps the fraction in 0 to 1 for negative input: -0.5 gives
    // cell -1 and fraction 0.5.
    const f32 fu = std::floor(u);
    const f32 fv = std::floor(v);
    const i32 ix = (i32)fu;
    const i32 iy = (i32)fv;
    const f32 fx = u - fu;
    const f32 fy = v - fv;
    const f32 a  = NoiseAt(ix, iy);
    const f32 b  = NoiseAt(ix, iy + 1);
    const f32 p  = a + (NoiseAt(ix + 1, iy) - a) * fx;
    const f32 q  = b + (NoiseAt(ix + 1, iy + 1) - b) * fx;
    return p + (q - p) * fy;
}

// Compares squares, so the normal needs no unit length and the sign of z does not matter. The
// factors are 1.73 and 0.577 squared, close to the tangents of 60 and 30 degrees. The normal (0.6,
// 0, -0.8) fails both tests: 0.64 is below 1.08 and above 0.12. With both flags set, ZN_PLACE_FLAT
// decides.
bool ZnSlopeAllowed(u32 flags, const Vec3& n) {
    const f32 horizontal = n.x * n.x + n.y * n.y;
    const f32 vertical   = n.z * n.z;
    if (flags & ZN_PLACE_FLAT)
        return !(vertical < 2.9929001f * horizontal);  // 30 degrees or less
    if (flags & ZN_PLACE_STEEP)
        return !(0.332929f * horizontal < vertical);   // 60 degrees or more
    return true;
}

// t = 1 means unscaled. The result is rounded to steps of 0.004: variation 0.3 and t = 0.41 give
// 0.823, then 205.75, which rounds to 206 and yields 0.824.
f32 ZnQuantScale(f32 variation, f32 t) {
    const f32 s = 1.0f + variation * (t - 1.0f);
    return std::round(s * 250.0f) * 0.004f;
}

// Finds the zones near the chunk through the partition, turns their entries of this level into
// layers and runs them. The two scratch arrays must be empty on entry and are emptied at the end,
// so a call must not nest inside another.
void ZnPopulateChunk(Zones* zones, u32 level, i32 x, i32 y) {
    ASSERT_MSG(!zones->zoneScratch.Count(), "!m_reusableZoneArray.Count()");
    ASSERT_MSG(!zones->layerScratch.Count(), "!m_reusableLayerArray.Count()");
    CPartition& partition = zones->zones.Partition();
    if (!partition.IsCreated())
        return;
    const i32* mapRect = zones->map.levels[level].mapRect;
    // A partition cell spans 16 chunks at level 0 and one at level 4, so the level must not exceed
    // 4. Rows count from the top: with mapRect[3] = 32, y = 30 at level 2 gives 1 >> 2 = row 0.
    const i32  shift   = 4 - (i32)level;
    const i32  column  = (x - mapRect[0]) >> shift;
    const i32  row     = (mapRect[3] - y - 1) >> shift;
    if (column < 0 || row < 0 || column >= (i32)partition.GetColumns() || row >= (i32)partition.GetRows())
        return;
    partition.QueryCells(PartitionCellRect{(u32)column, (u32)row, (u32)column + 1, (u32)row + 1});
    // A fresh stamp per query lets a zone tagged more than once be taken only the first time,
    // without searching the array. A duplicate would run its layers twice.
    const s32 stamp = ++partition.m_queryStamp;
    for (CPartition::Cell* cell : partition.GetResults())
        for (IPartition::Tag* tag = cell->tags.Head(); tag; tag = cell->tags.Next(tag)) {
            auto* zone = static_cast<IZones::Zone*>(tag->object);
            if (zone->partition.stamp[0] == stamp)
                continue;
            zone->partition.stamp[0] = stamp;
            zones->zoneScratch.Add(zone);
        }
    for (IZones::Zone* zone : zones->zoneScratch) {
        if (!zone->def)
            continue;
        const u32 cls = TouchChunk(zones, zone, level, x, y);
        if (!cls)
            continue;
        for (u32 i = 0; i < zone->def->entryCount; ++i)
            if (zone->def->entries[i].level == level)
                zones->layerScratch.Add(ZnLayer{zone, &zone->def->entries[i], cls});
    }
    if (zones->layerScratch.Count())
        RunLayers(zones, level, x, y);
    zones->layerScratch.Clear();
    zones->zoneScratch.Clear();
}

// Replays population over the whole map, one window-sized tile at a time, with models switched
// off, and then restores the live windows. Results are appended to the array, which is not cleared
// here.
void ZnCollectPlacements(Zones* zones, u32 minLevel, bool skipFlat, TArray<ZnPlacement>* out) {
    ASSERT_MSG(zones, "zones");
    ASSERT_MSG(minLevel < ZN_LEVELS, "minMipLevel < ZONE_LEVEL_COUNT");
    ASSERT_MSG(out, "placementArray");
    ASSERT(zones->map.clientMode);
    zones->collect  = out;
    zones->skipFlat = skipFlat;
    ZnMapState& map = zones->map;
    i32         saved[ZN_LEVELS][4];
    // Counts down from the coarsest level to minLevel inclusive. Testing before the decrement
    // keeps the unsigned index from wrapping when minLevel is 0. Levels below minLevel are left
    // alone.
    for (u32 l = ZN_LEVELS; l-- > minLevel;) {
        ZnLevel& level = map.levels[l];
        std::copy(level.active, level.active + 4, saved[l]);
        if (!Empty(level.active))
            ZnMapReleaseRect(zones, l, level.active);
        const i32 none[4] = {0, 0, 0, 0};
        ZnMapSetWindow(zones, l, none);
    }
    const ZnLevel& base = map.levels[minLevel];
    for (i32 ty = base.mapRect[1]; ty < base.mapRect[3]; ty += (i32)base.h)
        for (i32 tx = base.mapRect[0]; tx < base.mapRect[2]; tx += (i32)base.w) {
            i32 rects[ZN_LEVELS][4];
            rects[minLevel][0] = tx;
            rects[minLevel][1] = ty;
            rects[minLevel][2] = std::min(base.mapRect[2], tx + (i32)base.w);
            rects[minLevel][3] = std::min(base.mapRect[3], ty + (i32)base.h);
            for (u32 k = minLevel + 1; k < ZN_LEVELS; ++k) {
                const i32* finer = rects[k - 1];
                const i32* m     = map.levels[k].mapRect;
                // Halves the finer rectangle and adds one chunk on the low side, where TooClose
                // looks for overhanging props. A finer range of 10 to 20 becomes 4 to 10. The
                // shift rounds negative values down, as a division would not.
                rects[k][0]      = std::max(m[0], (finer[0] >> 1) - 1);
                rects[k][1]      = std::max(m[1], (finer[1] >> 1) - 1);
                rects[k][2]      = std::min(m[2], (finer[2] + 1) >> 1);
                rects[k][3]      = std::min(m[3], (finer[3] + 1) >> 1);
            }
            // Coarsest first, because each finer level checks its clearance against props already
            // stored above it.
            for (u32 l = ZN_LEVELS; l-- > minLevel;) {
                ASSERT(rects[l][2] - rects[l][0] <= (i32)map.levels[l].w);
                ASSERT(rects[l][3] - rects[l][1] <= (i32)map.levels[l].h);
                ZnMapSetWindow(zones, l, rects[l]);
                if (!Empty(rects[l]))
                    ZnMapPopulateRect(zones, l, rects[l]);
            }
            for (u32 l = ZN_LEVELS; l-- > minLevel;) {
                if (!Empty(rects[l]))
                    ZnMapReleaseRect(zones, l, rects[l]);
                const i32 none[4] = {0, 0, 0, 0};
                ZnMapSetWindow(zones, l, none);
            }
        }
    // Must be reset before the windows are restored below, or the repopulated chunks would be
    // collected again and get no models.
    zones->collect  = nullptr;
    zones->skipFlat = false;
    zones->collected.clear();
    for (u32 l = ZN_LEVELS; l-- > minLevel;) {
        // The saved windows are refilled coarsest first as well, so the finer levels find the same
        // props to keep clear of.
        ZnMapSetWindow(zones, l, saved[l]);
        if (!Empty(saved[l]))
            ZnMapPopulateRect(zones, l, saved[l]);
    }
    map.propsInvalid = 1;
}
