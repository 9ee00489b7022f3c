// The sight module's own: a placement's solids against a segment, as both walks test them. The
// model bytes are checked at import (every solid and plane inside them).
#pragma once

#include "Engine/Map/Sight/Sight.h"

#include <algorithm>
#include <cstring>

constexpr f32 ST_PLANE_EPSILON = 1e-8f;

inline u32 StLoad32(const u8* bytes, u64 at) {
    u32 value;
    std::memcpy(&value, bytes + at, 4);
    return value;
}

inline f32 StLoadF(const u8* bytes, u64 at) {
    f32 value;
    std::memcpy(&value, bytes + at, 4);
    return value;
}

inline Vec3 StToModel(const StPlacement& p, const Vec3& v) {
    const f32(*r)[4] = p.rows;
    return {r[0][0] * v.x + r[0][1] * v.y + r[0][2] * v.z + r[0][3], r[1][0] * v.x + r[1][1] * v.y + r[1][2] * v.z + r[1][3],
            r[2][0] * v.x + r[2][1] * v.y + r[2][2] * v.z + r[2][3]};
}

// The first hit of the segment s..e with the solid's planes (moved outward by radius), or false.
// A plane that both ends lie outside of ends the test; the loop decides by selection, not by
// branches, as the outcome of each comparison is the data's.
inline bool StSegmentSolid(const u8* models, u64 planes, u32 count, const Vec3& s, const Vec3& e, f32 radius, f32* t) {
    f32        entry = -1.0f, exit = 1.0f;
    bool       startOut = false, endOut = false, missed = false;
    const Vec3 dir = {e.x - s.x, e.y - s.y, e.z - s.z};
    for (u32 i = 0; i < count; ++i) {
        const u64  at = planes + 16ull * i;
        const f32  nx = StLoadF(models, at), ny = StLoadF(models, at + 4), nz = StLoadF(models, at + 8);
        const f32  d  = StLoadF(models, at + 12) - radius;
        const f32  ts = nx * s.x + ny * s.y + nz * s.z + d;
        const f32  te = nx * e.x + ny * e.y + nz * e.z + d;
        missed        = missed | ((ts > 0.0f) & (te > 0.0f));
        startOut      = startOut | (ts > 0.0f);
        endOut        = endOut | (te > 0.0f);
        // Planes facing away from a thick segment, planes both ends lie inside of and planes the
        // segment runs along leave entry and exit as they are.
        const bool facing   = !(radius > 0.0f) | (dir.x * nx + dir.y * ny + dir.z * nz < 0.0f);
        const bool crossed  = facing & !(((ts < 0.0f) & (te < 0.0f)) | (ts == te));
        const bool entering = ts > te;
        const f32  at_      = (entering ? ts - ST_PLANE_EPSILON : ts + ST_PLANE_EPSILON) / (crossed ? ts - te : 1.0f);
        entry               = (crossed & entering) ? std::max(entry, at_) : entry;
        exit                = (crossed & !entering) ? std::min(exit, at_) : exit;
    }
    if (missed)
        return false;
    if (!startOut) {
        if (radius > 0.0f) {
            *t = 0.0f;
            return true;
        }
        return false;
    }
    if ((endOut && entry >= exit) || entry <= -1.0f)
        return false;
    *t = std::max(entry, 0.0f);
    return true;
}

// Every solid of the placement that the mask and the placement's state select, against the
// segment start..end in world space; lowers *fraction to the first hit below it.
inline void StTestPlacement(const Sight* sight, u32 index, const Vec3& start, const Vec3& end, u32 mask, f32 radius,
                            f32* fraction) {
    const u8*          models = sight->models.Ptr();
    const StPlacement& place  = sight->placements.Ptr()[index];
    const Vec3         s = StToModel(place, start), e = StToModel(place, end);
    const u32          solids = StLoad32(models, place.model);
    for (u32 k = 0; k < solids; ++k) {
        const u32 solid = StLoad32(models, place.model + 4ull + 4ull * k);
        const u32 flags = StLoad32(models, solid);
        if (!(flags & mask & ST_SOLID_CLASSES))
            continue;
        // The state is read only for the solids that depend on it.
        if ((flags & ST_SOLID_STATE_1) && sight->states.Ptr()[index] != 1)
            continue;
        if ((flags & ST_SOLID_STATE_2) && sight->states.Ptr()[index] != 2)
            continue;
        f32 t = 1.0f;
        if (StSegmentSolid(models, solid + 8ull, StLoad32(models, solid + 4), s, e, radius, &t) && t < *fraction)
            *fraction = t;
    }
}

// The compact copy of the tree for thin queries (StWalk.cpp): made at import, after the check.
void StWalkPrepare(Sight* sight);
// The thin query over the compact copy; false when the segment is one it leaves to the walk over
// the node bytes (coordinates that are no finite numbers).
bool StWalkThin(Sight* sight, const Vec3& start, const Vec3& end, u32 mask, f32* fraction);
