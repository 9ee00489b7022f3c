/*
 * Decides how finely each terrain chunk is drawn and queues the chunks whose triangles must be
 * rebuilt. TrnChunkComputeErrorField stores a roughness byte per box, which EvaluateBoxes later
 * weighs against camera distance. TrnClassifyChunk picks the texture level and sets the all-split
 * flag; Predecimate reads that flag and either splits all boxes or calls EvaluateBoxes.
 * Predecimate then adds the chunk, and the neighbours whose shared side changed, to the update's
 * triangulation list. The scale in s_lodScale affects both the classification and the box measure.
 */
#include "Engine/Map/Terrain/TrnLod.h"

#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Transform/GrPlane.h"

#include <cmath>

namespace {

float s_lodScale = 1.0f;  // the reciprocal of the scale given

constexpr float TEXTURE_OFFSETS[5] = {1535.69287109375f, 1535.69287109375f, 3071.69287109375f, 3071.69287109375f,
                                      3071.69287109375f};
constexpr u32 MAX_TEXTURE_LEVEL = 3;

// The depth-first traversal of EvaluateBoxes: at most three siblings wait per level.
u16 s_boxStack[4 * 6];

float Recip(float v) { return MathRecip(&v); }

}  // namespace

// ---- Roughness ----

u8 TrnNodeRoughness(const CTrnMapArray<float>& h, u32 x0, u32 y0, u32 s) {
    // Fits two planes through the box's corner heights, split from north-east to south-west, and
    // measures how far the (s + 1) x (s + 1) grid points stray from them. Coordinates start at the
    // north-west corner with y negative to the south, which keeps the numbers small.
    const float W = (float)(XY_DIST * s);
    const Vec3  A = {0, 0, h.At(x0, y0)};
    const Vec3  B = {W, 0, h.At(x0 + s, y0)};
    const Vec3  C = {0, -W, h.At(x0, y0 + s)};
    const Vec3  D = {W, -W, h.At(x0 + s, y0 + s)};
    float       p1[4], p2[4];
    GrPlaneFromPoints(p1, A, B, C);
    GrPlaneFromPoints(p2, C, B, D);
    float sum = 0;
    for (u32 i = 0; i <= s; ++i) {
        for (u32 j = 0; j <= s; ++j) {
            const float* p = i + j > s ? p2 : p1;
            const float  e = p[0] * (float)(XY_DIST * j) - p[1] * (float)(XY_DIST * i) + p[2] * h.At(x0 + j, y0 + i) + p[3];
            sum += e * e;
        }
    }
    // Heights come from map data: a sum that is not a positive normal number is flat or broken.
    if (!(sum >= 1e-30f))
        return sum > 0 ? 0 : (sum == 0 ? 0 : 255);
    // An infinite sum ends here as the roughest value; a NaN has already returned 255 above.
    if (!(sum < 1e30f))
        return 255;
    float root = sum;
    MathSqrt(&root);
    // The root of the sum is divided by the point count, not by its root, so this is not a mean
    // deviation: the same average error counts for less in a larger box. A root of 90 at s = 2
    // gives 4 * 90 / 9 = 40.
    const float r = 4.0f * root * Recip((float)((s + 1) * (s + 1)));
    return r >= 255.0f ? 255 : (u8)MathRoundU(r);
}

// The chunk must exist and have its m_errorField allocated. EvaluateBoxes reads these bytes and
// not the heights, so they have to be computed again after a height change.
void TrnChunkComputeErrorField(const TrnTerrain* terrain, TrnChunkCoord coord) {
    const TrnTableSet&         t     = TrnTables();
    const CTrnChunk*           chunk = terrain->chunkMgr.GetChunk(coord);
    ASSERT(chunk && chunk->m_errorField);
    const CTrnMapArray<float>& h     = terrain->mapMgr.Heights();
    for (u32 n = 0; n < TRN_SPLIT_NODE_COUNT; ++n)
        chunk->m_errorField[n] = TrnNodeRoughness(h, CHUNK_SIZE * coord.x + t.nodeCorner[n][0],
                                                  CHUNK_SIZE * coord.y + t.nodeCorner[n][1], t.nodeSize[n]);
}

// ---- Detail class ----

void TrnSetLodScale(TrnTerrain* terrain, float scale) {
    // The negated test also catches NaN, and the lower bound keeps the reciprocal at about 10 or
    // less.
    if (!(scale >= 0.1f))
        scale = 0.1f;
    s_lodScale = Recip(scale);
    if (terrain) {
        TrnCheckTerrain(terrain);
        terrain->update.m_flags |= TRN_UPDATE_REEVALUATE;
    }
}

float TrnGetLodScale() { return s_lodScale; }

// Sets the chunk's texture level and detail flags from the camera's distance and returns what has
// to be rebuilt. Distance is the larger of the two axis gaps to the chunk's rectangle, and 0 when
// the camera is above it; height plays no part.
u32 TrnClassifyChunk(CTrnChunk* chunk, TrnTerrain* terrain, const Vec3& camera) {
    const float x0 = chunk->m_origin[0], x1 = x0 + (float)TRN_CHUNK_UNITS;
    const float y1 = chunk->m_origin[1], y0 = y1 - (float)TRN_CHUNK_UNITS;
    const float dx = camera.x > x1 ? camera.x - x1 : camera.x < x0 ? x0 - camera.x : 0.0f;
    const float dy = camera.y > y1 ? camera.y - y1 : camera.y < y0 ? y0 - camera.y : 0.0f;
    const float d  = dx > dy ? dx : dy;
    const float q  = d * s_lodScale;
    chunk->m_scaledDistance = q;

    u32 quality = terrain->texMgr.m_qualityLevel;
    if (quality > 4)
        quality = 4;
    u32 level = 0;
    if (q != 0.0f) {
        const float over  = q - TEXTURE_OFFSETS[quality];
        // Chunk widths beyond the offset, rounded up into a level: up to the offset gives 0, one
        // and a half widths gives 2, three or more give 3.
        const float cells = (over > 0 ? over : 0.0f) / (float)TRN_CHUNK_UNITS;
        // A camera far off (or not finite) gets the coarsest level.
        level = cells < (float)MAX_TEXTURE_LEVEL ? MathCeilU(cells) : MAX_TEXTURE_LEVEL;
    }
    const u32 old          = chunk->m_textureLevel;
    chunk->m_textureLevel  = level;
    const bool wasAllSplit = chunk->FlagTest(CHUNK_FLAG_ALL_SPLIT);
    if (quality < 2) {
        chunk->FlagClear(CHUNK_FLAG_DETAIL_ENTERED | CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_ALL_SPLIT);
        if (level == 0)
            chunk->FlagSet(CHUNK_FLAG_ALL_SPLIT);
        return level != old ? TRN_CLASSIFY_TEXTURE : 0;
    }
    if (level > 0) {
        chunk->FlagClear(CHUNK_FLAG_DETAIL_ENTERED | CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_ALL_SPLIT);
        // The flag was read before it was cleared. Losing the full split changes the triangles,
        // and this result takes precedence over a plain texture change.
        if (wasAllSplit)
            return TRN_CLASSIFY_GEOMETRY;
        return level != old ? TRN_CLASSIFY_TEXTURE : 0;
    }
    // Tested before FULL_DETAIL is set below, so DETAIL_ENTERED is raised on the way into full
    // detail and not on each later call.
    if (!chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL))
        chunk->FlagSet(CHUNK_FLAG_DETAIL_ENTERED);
    chunk->FlagSet(CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_ALL_SPLIT);
    return wasAllSplit ? 0 : TRN_CLASSIFY_GEOMETRY;
}

float TrnLodMeasure(const Vec3& c, const Vec3& p) {
    const float dx = c.x - p.x, dy = c.y - p.y, dz = c.z - p.z;
    const float r2 = dx * dx + dy * dy + dz * dz;
    float       r  = r2;
    if (r > 0)
        MathSqrt(&r);
    // Nearly linear close by, then rising with the fourth power. At s_lodScale = 1 a distance of
    // 1000 gives 1000.1 / 5000, about 0.2, and 10000 gives 11000 / 5000 = 2.2.
    return (r + r2 * r2 * 1e-13f) * Recip(s_lodScale * 5000.0f);
}

// ---- Boxes ----

u32 CTrnChunk::EvaluateBoxes(const Vec3& camera, bool* changed) {
    const TrnTableSet& t  = TrnTables();
    const float        x0 = m_origin[0], y1 = m_origin[1], side = (float)TRN_CHUNK_UNITS;
    // m_cornerHeights is ordered north-west, north-east, south-west, south-east, which is why the
    // south-east corner reads index 3 and the south-west index 2.
    const float mNw = TrnLodMeasure(camera, {x0, y1, m_cornerHeights[0]});
    const float mNe = TrnLodMeasure(camera, {x0 + side, y1, m_cornerHeights[1]});
    const float mSe = TrnLodMeasure(camera, {x0 + side, y1 - side, m_cornerHeights[3]});
    const float mSw = TrnLodMeasure(camera, {x0, y1 - side, m_cornerHeights[2]});

    m_currentBoxes.ClearSplits();
    u32 edges = 0;
    // Boxes too small to have a roughness byte count as perfectly flat.
    auto error = [&](u32 n) -> int { return n < TRN_SPLIT_NODE_COUNT ? m_errorField[n] : 0; };

    u32 top           = 0;
    s_boxStack[top++] = 0;
    while (top) {
        const u32 n  = s_boxStack[--top];
        const u32 bs = t.nodeSize[n];
        ASSERT_MSG(bs >= 2, "boxSize >= 2");
        // The position of the box's north-west corner within the 32-tile chunk; the measure is
        // interpolated there, not at the box's centre.
        const float u = (float)t.nodeCorner[n][0] / 32.0f, v = (float)t.nodeCorner[n][1] / 32.0f;
        const float tp = mNw + u * (mNe - mNw);
        const float bt = mSw + u * (mSe - mSw);
        const float m  = (tp + v * (bt - tp)) * 0.6666667f;
        // A far or broken measure allows the whole box.
        u32 F = bs;
        if (m < 65536.0f) {
            // The largest power of two not above 2 * floor(m) + 1 is the box size allowed here: m
            // = 0.9 gives 1, m = 2.2 gives 5 and so 4, m = 4 gives 9 and so 8. The bound of 65536
            // keeps the conversion and the doubling in range.
            const u32 fl = m > 0 ? MathFloorU(m) : 0;
            F            = 1u << MathHighBitPos(2 * fl + 1);
            if (F > bs)
                F = bs;
        }
        if (F < bs) {
            // Merge while every child is about as rough as its parent.
            u32 k = n;
            // Follows first children down to a box of size F, then climbs back while merging is
            // acceptable. From n = 1, size 16, with F = 4, k goes 5, 21; the climb compares box 5
            // with 21 to 24, then box 1 with 5 to 8. Reaching F = bs means the box need not split
            // for distance.
            for (u32 s = bs; s > F; s /= 2)
                k = 4 * k + 1;
            while (F < bs) {
                const u32 p     = (k - 1) / 4;
                bool      stop  = false;
                for (u32 c = 4 * p + 1; c <= 4 * p + 4; ++c)
                    if (error(p) - error(c) > (int)TRN_MERGE_ERROR_STEP)
                        stop = true;
                if (stop)
                    break;
                k = p;
                F *= 2;
            }
        }
        // A box that distance would leave whole is still split when it is rough enough.
        const bool split = F < bs || (F == bs && error(n) > (int)TRN_SPLIT_ERROR);
        if (split) {
            if (!m_currentBoxes.IsSplit(n)) {
                m_currentBoxes.MarkSplit(n);
                // Sides are reported just for boxes whose split state differs from the previous
                // evaluation, here and in the merge case below.
                if (!m_previousBoxes.IsSplit(n))
                    edges |= t.nodeEdgeMask[n];
            }
            // Boxes of size 2 are the smallest evaluated. Pushing from the last child down makes
            // the first child the next one popped.
            if (bs > 2)
                for (u32 c = 4 * n + 4; c >= 4 * n + 1; --c)
                    s_boxStack[top++] = (u16)c;
        } else if (m_previousBoxes.IsSplit(n)) {
            edges |= t.nodeEdgeMask[n];
        }
    }
    *changed = m_currentBoxes.LeafCount() != m_previousBoxes.LeafCount() ||
               m_currentBoxes.Hash() != m_previousBoxes.Hash();
    return edges;
}

void CTrnChunk::Predecimate(TrnTerrain* terrain, const Vec3& camera) {
    TArray<TrnChunkCoord>& list = terrain->update.m_triangulationList;
    // Must come before the evaluation, which clears m_currentBoxes and compares the new splits
    // with this copy.
    m_previousBoxes.CopyFrom(&m_currentBoxes);
    bool changed;
    u32  edges;
    if (FlagTest(CHUNK_FLAG_ALL_SPLIT)) {
        m_currentBoxes.SetAllSplit();
        changed = m_currentBoxes.Hash() != m_previousBoxes.Hash();
        edges   = changed ? 15 : 0;
    } else {
        edges = EvaluateBoxes(camera, &changed);
    }
    ASSERT_MSG(!m_splitsToBeSent, "!m_splitsToBeSent");
    // A pending geoset change forces a new triangulation even if the boxes came out the same, and
    // is used up here.
    if (FlagTest(CHUNK_FLAG_GEOSET_CHANGED)) {
        FlagClear(CHUNK_FLAG_GEOSET_CHANGED);
        changed = true;
    }
    if (FlagTest(CHUNK_FLAG_NEW))
        edges = 15;
    if (changed) {
        // Until the chunk is triangulated again, readers such as TrnLineWalk must see the boxes
        // that match the old mesh.
        m_boxes = &m_previousBoxes;
        // The flag marks chunks already in the list, so none is added twice, here or as a
        // neighbour below.
        if (!FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
            FlagSet(CHUNK_FLAG_AWAITING_TRIANGULATION);
            list.Add(m_coord);
        }
    } else {
        m_currentBoxes.TakeChain(&m_previousBoxes);
    }
    for (u32 d = 0; d < DIRECTIONS; ++d) {
        CTrnChunk* n = m_neighbours[d];
        // Bit d of edges stands for the side towards neighbour d. That neighbour is queued even
        // though its own boxes may be unchanged, because the splits along the common side have
        // changed.
        if ((edges & (1u << d)) && ChunkIsBuilt(n) && !n->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
            n->FlagSet(CHUNK_FLAG_AWAITING_TRIANGULATION);
            list.Add(n->m_coord);
        }
    }
}
