// The compact copy of the sight tree that thin queries walk. Made at import from the checked node
// bytes: the nodes in the order a walk takes them, each with the world boxes of its placements
// inline, so that a thin query meets a box before it transforms the segment into a placement's
// model space and clips it against the solids. The boxes only leave out what cannot hit: the
// placements tested, their test and the smallest hit are those of the walk over the node bytes.
//
// A box holds every point where the solid test can report a hit, rounding included. The solid
// test works in f32 on the segment transformed into model space, so its hit point is off by a few
// units in the last place of the magnitudes it works on: the transform's and the model's
// coordinates, and the query's own. Each box is grown by a generous multiple of that for its
// placement (made from its transform's conditioning), and each query grows them all by the same
// multiple of its coordinates' magnitude. Boxes are kept in 16-bit steps of one frame around all
// of them, rounded outward (half the bytes: the copy stays in the processor's second-level cache
// on a map of 10,000 placements). Where the corners of a model cannot bound its solids (an open
// set of planes, too many planes to search, a transform that is no proper turn and scale) the
// placement is marked unbounded and always tested.
#include "Engine/Map/Sight/StSolid.h"

#include <emmintrin.h>

#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

namespace {

// The solid test's rounding, per unit of the magnitudes it works on (f32: a few times 2^-24 per
// operation, a handful of operations), with a wide margin.
constexpr double ST_WALK_ROUNDING = 4e-6;
// Solids of more planes are not searched for their corners (every triple of planes is tried).
constexpr u32 ST_WALK_MAX_PLANES = 48;
// The corner search's work for one import (plane triples times planes): beyond it, models are
// left unbounded, so that damaged data with many large solids imports in bounded time.
constexpr u64 ST_WALK_SEARCH_BUDGET = 50'000'000;
// Transforms that stretch rounding more than this get infinite boxes.
constexpr double ST_WALK_MAX_GROWTH = 100.0;
// Deeper trees (the build makes 40 levels at most) are walked over the node bytes.
constexpr u32 ST_WALK_MAX_DEPTH = 64;
// Pieces of the segment that start this far past the best hit are left, as the walk over the node
// bytes leaves them.
constexpr f32 ST_WALK_PIECE_SLACK = 1e-4f;

struct StWalkBox {
    f32 lo[3], hi[3];
    u32 classes;
};

struct StWalkModel {
    bool                bounded = false;
    std::vector<double> corners;        // x, y, z in model space
    double              reach     = 0;  // the largest corner coordinate or plane distance
    double              minNormal = std::numeric_limits<double>::infinity();
    u32                 classes   = 0;
};

struct StWalkDir {
    double x, y, z;
};

StWalkDir StWalkCross(const double* a, const double* b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double StWalkDot(const double* a, const StWalkDir& b) {
    return a[0] * b.x + a[1] * b.y + a[2] * b.z;
}

// The corners of one solid (where three of its planes meet inside all of them), in double; false
// when the planes do not bound a set this can box.
bool StWalkSolidCorners(const u8* models, u32 solid, StWalkModel* model, u64* budget) {
    const u32 count = StLoad32(models, solid + 4);
    if (count < 4 || count > ST_WALK_MAX_PLANES)
        return false;
    const u64 work = (u64)count * count * count * count / 6;
    if (work > *budget)
        return false;
    *budget -= work;
    double n[ST_WALK_MAX_PLANES][3], d[ST_WALK_MAX_PLANES];
    for (u32 i = 0; i < count; ++i) {
        const u64    at = solid + 8ull + 16ull * i;
        const double x = StLoadF(models, at), y = StLoadF(models, at + 4), z = StLoadF(models, at + 8);
        const double length = std::sqrt(x * x + y * y + z * z), dist = StLoadF(models, at + 12);
        if (!(length > 0.0 && std::isfinite(length) && std::isfinite(dist)))
            return false;
        n[i][0] = x / length, n[i][1] = y / length, n[i][2] = z / length, d[i] = dist / length;
        model->minNormal = std::min(model->minNormal, length);
        model->reach     = std::max(model->reach, std::fabs(d[i]));
    }
    // Open: a direction along two planes that no plane turns back (every such set has one on an
    // edge of the cone of its free directions).
    for (u32 i = 0; i < count; ++i)
        for (u32 j = i + 1; j < count; ++j) {
            const StWalkDir c = StWalkCross(n[i], n[j]);
            const double    l = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
            if (l < 1e-9)
                continue;
            for (double sign : {1.0, -1.0}) {
                bool free = true;
                for (u32 q = 0; q < count && free; ++q)
                    free = sign * StWalkDot(n[q], c) / l <= 1e-6;
                if (free)
                    return false;
            }
        }
    bool found = false;
    for (u32 i = 0; i < count; ++i)
        for (u32 j = i + 1; j < count; ++j)
            for (u32 k = j + 1; k < count; ++k) {
                const StWalkDir jk = StWalkCross(n[j], n[k]), ki = StWalkCross(n[k], n[i]), ij = StWalkCross(n[i], n[j]);
                const double    det = StWalkDot(n[i], jk);
                if (!(std::fabs(det) >= 1e-12))
                    continue;
                const double v[3] = {-(d[i] * jk.x + d[j] * ki.x + d[k] * ij.x) / det,
                                     -(d[i] * jk.y + d[j] * ki.y + d[k] * ij.y) / det,
                                     -(d[i] * jk.z + d[j] * ki.z + d[k] * ij.z) / det};
                const double size = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
                bool         inside = std::isfinite(size);
                for (u32 q = 0; q < count && inside; ++q)
                    inside = n[q][0] * v[0] + n[q][1] * v[1] + n[q][2] * v[2] + d[q] <= 1e-6 * (1.0 + size);
                if (!inside)
                    continue;
                model->corners.insert(model->corners.end(), v, v + 3);
                model->reach = std::max(model->reach, size);
                found        = true;
            }
    return found;
}

void StWalkMakeModel(const Sight* sight, u32 offset, StWalkModel* model, u64* budget) {
    const u8* models = sight->models.Ptr();
    const u32 solids = StLoad32(models, offset);
    model->bounded   = solids > 0;
    for (u32 s = 0; s < solids; ++s) {
        const u32 solid = StLoad32(models, offset + 4ull + 4ull * s);
        model->classes |= StLoad32(models, solid) & ST_SOLID_CLASSES;
        if (model->bounded && !StWalkSolidCorners(models, solid, model, budget))
            model->bounded = false;
    }
}

// Rounds a bound outward to f32.
f32 StWalkDown(double v) {
    const f32 f = (f32)v;
    return (double)f > v ? std::nextafter(f, -INFINITY) : f;
}

f32 StWalkUp(double v) {
    const f32 f = (f32)v;
    return (double)f < v ? std::nextafter(f, INFINITY) : f;
}

// The placement's world box around its model's corners; *growth the stretch of rounding that the
// query's own margin must cover (0 for an infinite box).
void StWalkMakeBox(const StPlacement& place, const StWalkModel& model, StWalkBox* entry, double* growth) {
    for (u32 k = 0; k < 3; ++k)
        entry->lo[k] = -INFINITY, entry->hi[k] = INFINITY;
    entry->classes = model.classes;
    *growth        = 0;
    if (!model.bounded)
        return;
    double a[3][3], t[3];
    for (u32 r = 0; r < 3; ++r) {
        for (u32 c = 0; c < 3; ++c)
            a[r][c] = place.rows[r][c];
        t[r] = place.rows[r][3];
    }
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    double rowSum[3], norm = 0;
    for (u32 r = 0; r < 3; ++r) {
        rowSum[r] = std::fabs(a[r][0]) + std::fabs(a[r][1]) + std::fabs(a[r][2]);
        norm      = std::max(norm, rowSum[r]);
    }
    if (!(std::isfinite(det) && std::isfinite(norm) && std::fabs(det) > 1e-9 * norm * norm * norm))
        return;
    const double inv[3][3] = {{(a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det, (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det,
                               (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det},
                              {(a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det, (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det,
                               (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det},
                              {(a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det, (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det,
                               (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det}};
    // The stretch: |inverse| |transform| row by row (how far rounding in model space lands in the
    // world per unit of world coordinate) plus the transform's condition (for planes across axes).
    double invNorm = 0, skeel = 0;
    for (u32 r = 0; r < 3; ++r) {
        invNorm = std::max(invNorm, std::fabs(inv[r][0]) + std::fabs(inv[r][1]) + std::fabs(inv[r][2]));
        skeel   = std::max(skeel, std::fabs(inv[r][0]) * rowSum[0] + std::fabs(inv[r][1]) * rowSum[1] +
                                      std::fabs(inv[r][2]) * rowSum[2]);
    }
    const double stretch = skeel + invNorm * norm;
    if (!(stretch <= ST_WALK_MAX_GROWTH))
        return;
    double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (size_t i = 0; i < model.corners.size(); i += 3) {
        const double m[3] = {model.corners[i] - t[0], model.corners[i + 1] - t[1], model.corners[i + 2] - t[2]};
        for (u32 r = 0; r < 3; ++r) {
            const double w = inv[r][0] * m[0] + inv[r][1] * m[1] + inv[r][2] * m[2];
            lo[r]          = std::min(lo[r], w);
            hi[r]          = std::max(hi[r], w);
        }
    }
    double size = 0, extent = 0;
    for (u32 r = 0; r < 3; ++r) {
        size   = std::max({size, std::fabs(lo[r]), std::fabs(hi[r])});
        extent = std::max(extent, hi[r] - lo[r]);
    }
    const double pad = ST_WALK_ROUNDING * (stretch * (size + extent) + 2.0 * invNorm * model.reach) +
                       32.0 * (double)ST_PLANE_EPSILON * invNorm / model.minNormal;
    if (!std::isfinite(size + extent + pad))
        return;
    for (u32 r = 0; r < 3; ++r) {
        entry->lo[r] = StWalkDown(lo[r] - pad);
        entry->hi[r] = StWalkUp(hi[r] + pad);
    }
    *growth = stretch;
}

f32 StWalkF(const u32* words, u32 at) {
    f32 value;
    std::memcpy(&value, words + at, 4);
    return value;
}

// A frame step's coordinate, as the walk computes it.
f32 StWalkAt(const Sight* sight, u32 k, u32 n) {
    return (f32)n * sight->walkStep[k] + sight->walkBase[k];
}

// The box in frame steps, rounded outward; false when it is infinite or reaches out of the frame.
bool StWalkSteps(const Sight* sight, const StWalkBox& box, u16 n[6]) {
    for (u32 k = 0; k < 3; ++k) {
        n[k] = 0, n[k + 3] = 65535;
        if (!(std::isfinite(box.lo[k]) && std::isfinite(box.hi[k])))
            return false;
        const double step = sight->walkStep[k], base = sight->walkBase[k];
        u32          lo = (u32)std::clamp(std::floor(((double)box.lo[k] - base) / step), 0.0, 65535.0);
        u32          hi = (u32)std::clamp(std::ceil(((double)box.hi[k] - base) / step), 0.0, 65535.0);
        while (lo > 0 && StWalkAt(sight, k, lo) > box.lo[k])
            --lo;
        while (hi < 65535 && StWalkAt(sight, k, hi) < box.hi[k])
            ++hi;
        if (StWalkAt(sight, k, lo) > box.lo[k] || StWalkAt(sight, k, hi) < box.hi[k])
            return false;
        n[k] = (u16)lo, n[k + 3] = (u16)hi;
    }
    return true;
}

}  // namespace

void StWalkPrepare(Sight* sight) {
    TArray<u32>& walk = sight->walk;
    walk.SetCount(0);
    if (!sight->nodes.Count())
        return;
    // The boxes, one per placement (a model's corners found once).
    const u32                            count = sight->placements.Count();
    std::vector<StWalkBox>               boxes(count);
    std::unordered_map<u32, StWalkModel> modelCache;
    double                               growth = 1.0;
    u64                                  budget = ST_WALK_SEARCH_BUDGET;
    for (u32 i = 0; i < count; ++i) {
        const StPlacement& place = sight->placements[i];
        auto [it, fresh]         = modelCache.try_emplace(place.model);
        if (fresh)
            StWalkMakeModel(sight, place.model, &it->second, &budget);
        double placeGrowth = 0;
        StWalkMakeBox(place, it->second, &boxes[i], &placeGrowth);
        growth = std::max(growth, placeGrowth);
    }
    sight->walkReach = (f32)(ST_WALK_ROUNDING * growth);
    // The box frame: 65,535 steps over the finite boxes on each axis.
    for (u32 k = 0; k < 3; ++k) {
        f32 lo = INFINITY, hi = -INFINITY;
        for (const StWalkBox& box : boxes)
            if (std::isfinite(box.lo[k]) && std::isfinite(box.hi[k]))
                lo = std::min(lo, box.lo[k]), hi = std::max(hi, box.hi[k]);
        if (!(lo <= hi))
            lo = hi = 0.0f;
        sight->walkBase[k] = lo;
        sight->walkStep[k] = std::max(StWalkUp(((double)hi - (double)lo) / 65535.0), std::numeric_limits<f32>::min());
    }
    // The nodes depth first, each low child right after its parent's entries; a high child's offset
    // is written into its parent when it comes. An empty node whose children are empty too (or
    // absent) becomes one wide node over both levels, written with its four grandchildren's offsets.
    struct Pending {
        u32 offset, parent, depth;  // parent: the word that takes the node's offset, or none
    };
    constexpr u32        NONE  = 0xFFFFFFFFu;
    const u8*            bytes = sight->nodes.Ptr();
    std::vector<Pending> stack = {{0, NONE, 1}};
    while (!stack.empty()) {
        const Pending p = stack.back();
        stack.pop_back();
        if (p.depth > ST_WALK_MAX_DEPTH) {
            // Deeper than the walk's stack holds: thin queries walk the node bytes.
            walk.SetCount(0);
            return;
        }
        const u32 at = walk.Count(), listed = StLoad32(bytes, p.offset + 12ull);
        if (p.parent != NONE)
            walk[p.parent] = at;
        const u32 low = StLoad32(bytes, p.offset), high = StLoad32(bytes, p.offset + 4ull);
        const bool wide = !listed && (low || high) && (!low || !StLoad32(bytes, low + 12ull)) &&
                          (!high || !StLoad32(bytes, high + 12ull));
        if (wide) {
            const u32 side[2] = {low, high};
            walk.Add(low ? StLoad32(bytes, low + 8ull) : 0);
            walk.Add(StLoad32(bytes, p.offset + 8ull));
            walk.Add(ST_WALK_WIDE);
            walk.Add(high ? StLoad32(bytes, high + 8ull) : 0);
            for (u32 c = 0; c < 4; ++c)
                walk.Add(0);
            for (u32 c = 4; c-- > 0;) {
                const u32 child = side[c >> 1], grand = child ? StLoad32(bytes, child + 4ull * (c & 1)) : 0;
                if (grand)
                    stack.push_back({grand, at + ST_WALK_WIDE_WORDS - 4 + c, p.depth + 2});
            }
            continue;
        }
        walk.Add(0);
        walk.Add(StLoad32(bytes, p.offset + 8ull));
        walk.Add(listed | (low ? ST_WALK_LOW_CHILD : 0));
        for (u32 i = 0; i < listed; ++i) {
            const u32        index = StLoad32(bytes, p.offset + 16ull + 4ull * i);
            const StWalkBox& box   = boxes[index];
            u16              n[6];
            const bool       bounded = StWalkSteps(sight, box, n);
            walk.Add(n[0] | (u32)n[1] << 16);
            walk.Add(n[2] | (u32)n[3] << 16);
            walk.Add(n[4] | (u32)n[5] << 16);
            walk.Add(index | (bounded ? 0 : ST_WALK_UNBOUNDED) | box.classes << 28);
        }
        if (high)
            stack.push_back({high, at, p.depth + 1});
        if (low) {
            // Right after the entries: no offset to write.
            stack.push_back({low, NONE, p.depth + 1});
        }
    }
}

bool StWalkThin(Sight* sight, const Vec3& start, const Vec3& end, u32 mask, f32* fraction) {
    if (!sight->walk.Count())
        return false;
    const f32 s[3] = {start.x, start.y, start.z}, e[3] = {end.x, end.y, end.z};
    f32       reach = 0;
    for (u32 k = 0; k < 3; ++k)
        reach = std::max({reach, std::fabs(s[k]), std::fabs(e[k])});
    if (!std::isfinite(reach) || !std::isfinite(e[0] - s[0]) || !std::isfinite(e[1] - s[1]) || !std::isfinite(e[2] - s[2]))
        return false;
    // The query's margin: around every box, and on either side of a split.
    const f32 margin = sight->walkReach * reach + std::numeric_limits<f32>::min();
    f32       d[3], inv[3], oLo[3], oHi[3], over[3];
    bool      still[3];  // the segment does not move along the axis
    for (u32 k = 0; k < 3; ++k) {
        d[k]     = e[k] - s[k];
        still[k] = std::fabs(d[k]) < 1e-30f;
        inv[k]   = still[k] ? 1e30f : 1.0f / d[k];
        over[k]  = margin * std::fabs(inv[k]);
        oLo[k]   = s[k] + margin;
        oHi[k]   = s[k] - margin;
    }
    const u32    nearSide[2] = {d[0] < 0.0f ? 1u : 0u, d[1] < 0.0f ? 1u : 0u};
    const __m128 vLo = _mm_setr_ps(oLo[0], oLo[1], oLo[2], 0.0f), vHi = _mm_setr_ps(oHi[0], oHi[1], oHi[2], 0.0f);
    const __m128 vInv  = _mm_setr_ps(inv[0], inv[1], inv[2], 0.0f);
    const __m128 vBase = _mm_setr_ps(sight->walkBase[0], sight->walkBase[1], sight->walkBase[2], 0.0f);
    const __m128 vStep = _mm_setr_ps(sight->walkStep[0], sight->walkStep[1], sight->walkStep[2], 0.0f);
    const u32* const walk    = sight->walk.Ptr();
    u32* const       stamps  = sight->stamps.Ptr();
    const u32        query   = sight->queryCounter;
    const u32        classes = (mask & ST_SOLID_CLASSES) << 28;
    f32              best    = 1.0f;

    struct Step {
        u32 node, axis;
        f32 ta, tb;  // the piece of the segment, as fractions of the whole
    };
    // The parts of the piece ta..tb on either side of a split on axis k, each reaching over it by
    // the margin. A segment that does not move along the axis goes to the sides it lies on within
    // the margin.
    const auto cut = [&](u32 k, f32 split, f32 ta, f32 tb, f32* nearEnd, f32* farStart) {
        f32 ne, fs;
        if (!still[k]) {
            const f32 at = (split - s[k]) * inv[k];
            ne           = at + over[k];
            fs           = at - over[k];
        } else {
            const f32 side = s[k] - split;
            ne             = side <= margin ? INFINITY : -INFINITY;
            fs             = side >= -margin ? -INFINITY : INFINITY;
        }
        *nearEnd  = ne < tb ? ne : tb;
        *farStart = fs > ta ? fs : ta;
    };
    // A node's children replace it: a wide node leaves three siblings behind on each of its two
    // levels, and four steps are written past them.
    Step stack[2 * ST_WALK_MAX_DEPTH + 8];
    stack[0] = Step{0, 0, 0.0f, 1.0f};
    u32 depth = 1;
    while (depth) {
        const Step step = stack[--depth];
        if (step.ta > best + ST_WALK_PIECE_SLACK)
            continue;
        const u32* node = walk + step.node;
        const u32  k = step.axis, near = nearSide[k];
        if (node[2] & ST_WALK_WIDE) {
            // Both levels at once: the parts of the piece on either side of the node's split, and
            // each of those on either side of its child's; the part that holds the start first.
            const u32 j = k ^ 1, nearJ = nearSide[j];
            f32       nearEnd, farStart;
            cut(k, StWalkF(node, 1), step.ta, step.tb, &nearEnd, &farStart);
            const u32 nearC = near, farC = near ^ 1;
            const f32 splitC[2] = {StWalkF(node, 0), StWalkF(node, 3)};
            f32       ne[2], fs[2];
            cut(j, splitC[farC], farStart, step.tb, &ne[1], &fs[1]);
            cut(j, splitC[nearC], step.ta, nearEnd, &ne[0], &fs[0]);
            const u32* grand = node + ST_WALK_WIDE_WORDS - 4;
            u32        g     = grand[2 * farC + (nearJ ^ 1)];
            stack[depth]     = Step{g, k, fs[1], step.tb};
            depth += (farStart <= step.tb) & (fs[1] <= step.tb) & (g != 0);
            g            = grand[2 * farC + nearJ];
            stack[depth] = Step{g, k, farStart, ne[1]};
            depth += (farStart <= step.tb) & (farStart <= ne[1]) & (g != 0);
            g            = grand[2 * nearC + (nearJ ^ 1)];
            stack[depth] = Step{g, k, fs[0], nearEnd};
            depth += (step.ta <= nearEnd) & (fs[0] <= nearEnd) & (g != 0);
            g            = grand[2 * nearC + nearJ];
            stack[depth] = Step{g, k, step.ta, ne[0]};
            depth += (step.ta <= nearEnd) & (step.ta <= ne[0]) & (g != 0);
            continue;
        }
        const u32 count    = node[2] & ~ST_WALK_LOW_CHILD;
        const u32 lowMask  = 0u - (node[2] >> 31);  // all ones when a low child follows
        const u32 child[2] = {(step.node + ST_WALK_NODE_WORDS + ST_WALK_ENTRY_WORDS * count) & lowMask, node[0]};
        // The children take the parts of the piece on their side of the split; the part that
        // holds the piece's start is walked first. Without branches on the data: the steps are
        // written, and counted when they are not empty.
        f32 nearEnd, farStart;
        cut(k, StWalkF(node, 1), step.ta, step.tb, &nearEnd, &farStart);
        const u32 nearNode = child[near], farNode = child[near ^ 1];
        __builtin_prefetch(walk + farNode);
        __builtin_prefetch(walk + nearNode);
        stack[depth] = Step{farNode, k ^ 1, farStart, step.tb};
        depth += (farStart <= step.tb) & (farNode != 0);
        stack[depth] = Step{nearNode, k ^ 1, step.ta, nearEnd};
        depth += (step.ta <= nearEnd) & (nearNode != 0);
        // The node's placements whose box the segment's part before the best hit meets.
        for (const u32 *entry = node + ST_WALK_NODE_WORDS, *last = entry + ST_WALK_ENTRY_WORDS * count; entry < last;
             entry += ST_WALK_ENTRY_WORDS) {
            // The slabs of x, y and z at once (the fourth lane, the next field, is left out).
            const __m128i steps = _mm_loadu_si128((const __m128i*)entry);
            const __m128  lo    = _mm_cvtepi32_ps(_mm_unpacklo_epi16(steps, _mm_setzero_si128()));
            const __m128  hi    = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_srli_si128(steps, 6), _mm_setzero_si128()));
            const __m128  t0    = _mm_mul_ps(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(lo, vStep), vBase), vLo), vInv);
            const __m128  t1    = _mm_mul_ps(_mm_sub_ps(_mm_add_ps(_mm_mul_ps(hi, vStep), vBase), vHi), vInv);
            const __m128 tNear = _mm_min_ps(t0, t1), tFar = _mm_max_ps(t0, t1);
            const __m128 tn = _mm_max_ss(_mm_max_ss(_mm_max_ss(tNear, _mm_setzero_ps()), _mm_shuffle_ps(tNear, tNear, 1)),
                                         _mm_shuffle_ps(tNear, tNear, 2));
            const __m128 tf = _mm_min_ss(_mm_min_ss(_mm_min_ss(tFar, _mm_set_ss(best)), _mm_shuffle_ps(tFar, tFar, 1)),
                                         _mm_shuffle_ps(tFar, tFar, 2));
            const u32 tag = entry[3], index = tag & ~(ST_SOLID_CLASSES << 28 | ST_WALK_UNBOUNDED);
            if (!(tag & classes) || !(_mm_comile_ss(tn, tf) || (tag & ST_WALK_UNBOUNDED)) || stamps[index] == query)
                continue;
            stamps[index] = query;
            StTestPlacement(sight, index, start, end, mask, 0.0f, &best);
        }
    }
    *fraction = best;
    return true;
}
