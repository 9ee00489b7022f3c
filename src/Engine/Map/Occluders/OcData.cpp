// The occluders: import, the sphere tree and the search around the eye.
#include "Engine/Map/Occluders/Occluders.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Services/MsChunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

bool Fail(const char* what) {
    LogMsg(LOG_ERROR, "Occluders: import failed: %s", what);
    return false;
}

f32 DistanceSq(const Vec3& a, const Vec3& b) {
    const f32 dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Exact roots: the table root can fall short by 0.4 %, and a subtree radius that falls short
// would hide occluders within range.
f32 Sqrt(f32 value) {
    return std::sqrt(value);
}

void DeleteChildren(OccluderNode* node) {
    // An explicit stack: a tree of many occluders in a line is as deep as it is long.
    TArray<OccluderNode*> stack(64);
    for (OccluderNode* child : node->children)
        if (child)
            stack.Add(child);
    while (stack.Count()) {
        OccluderNode* n = *stack.Top();
        stack.SetCount(stack.Count() - 1);
        for (OccluderNode* child : n->children)
            if (child)
                stack.Add(child);
        delete n;
    }
    *node = OccluderNode{};
}

void Insert(OccluderNode* node, Occluder* occluder) {
    const Vec3& c = occluder->centre;
    for (;;) {
        ASSERT_MSG(node->m_planes[0] || !node->m_planes[1], "m_planes[0]");
        for (u32 k = 0; k < 2; ++k)
            if (!node->m_planes[k]) {
                node->m_planes[k] = occluder;
                node->centre[k]   = c;
                return;
            }
        const f32 d0 = DistanceSq(c, node->centre[0]), d1 = DistanceSq(c, node->centre[1]);
        const u32 side = d1 > d0 ? 0 : 1;
        const f32 d    = side == 0 ? d0 : d1;
        if (node->radius[side] * node->radius[side] < d)
            node->radius[side] = Sqrt(d);
        if (!node->children[side])
            node->children[side] = new OccluderNode;
        node = node->children[side];
    }
}

// Lays the tree out for the search: depth first, each side followed by its subtree (side 0, the
// subtree of child 0, side 1, the subtree of child 1), with the index after the subtree.
constexpr u32 OCCLUDERS_SCAN = 32;  // a subtree of at most this many sides is read through

void LayOut(Occluders* occluders) {
    constexpr f32         R = OCCLUDERS_RANGE;
    TArray<OccluderSide>& sides = occluders->sides;
    sides.Clear();
    occluders->sideNext.Clear();
    occluders->sideOccluders.Clear();
    struct Todo {
        const OccluderNode* node;
        u32                 side;
        u32                 open;  // the side whose subtree is being laid out, or none
    };
    constexpr u32     NONE = 0xFFFFFFFF;
    std::vector<Todo> stack;
    stack.push_back({&occluders->tree, 0, NONE});
    while (!stack.empty()) {
        Todo& top = stack.back();
        if (top.open != NONE) {
            occluders->sideNext[top.open] = sides.Count();
            top.open                      = NONE;
        }
        if (top.side == 2) {
            stack.pop_back();
            continue;
        }
        const OccluderNode* node = top.node;
        const u32           k    = top.side++;
        if (!node->m_planes[k])
            continue;
        // Squared, with a little room for rounding: a subtree may be entered in vain, never
        // skipped while one of its occluders is in range.
        const f32    reach = R + node->radius[k];
        OccluderSide side;
        side.centre = node->centre[k];
        side.reach2 = reach * reach * (1.0f + 1e-5f);
        top.open    = sides.Add(side);
        occluders->sideNext.Add(0);
        occluders->sideOccluders.Add(node->m_planes[k]);
        if (node->children[k])
            stack.push_back({node->children[k], 0, NONE});  // top is not used after this
    }
}

void Rebuild(Occluders* occluders) {
    occluders->dirty = 0;
    DeleteChildren(&occluders->tree);
    for (u32 i = 0; i < occluders->occluders.Count(); ++i)
        Insert(&occluders->tree, occluders->occluders[i]);
    LayOut(occluders);
}

template <class T>
bool Take(const u8** cur, const u8* end, T* out) {
    if ((size_t)(end - *cur) < sizeof(T))
        return false;
    std::memcpy((void*)out, *cur, sizeof(T));
    *cur += sizeof(T);
    return true;
}

// Whether the centre OccludersAdd gives the points is finite (the same sums).
bool CentreFinite(const TArray<Vec3>& points) {
    Vec3 sum{};
    for (u32 i = 0; i < points.Count(); ++i) {
        sum.x += points[i].x;
        sum.y += points[i].y;
        sum.z += points[i].z;
    }
    return std::isfinite(sum.x) && std::isfinite(sum.y) && std::isfinite(sum.z);
}

}  // namespace

Occluders* OccludersCreate() {
    return new Occluders;
}

void OccludersDestroy(Occluders* occluders) {
    ASSERT_MSG(occluders, "occluders");
    for (u32 i = 0; i < occluders->occluders.Count(); ++i) {
        Occluder* occluder = occluders->occluders[i];
        HandleCloseSafe(occluder->render);
        delete occluder;
    }
    DeleteChildren(&occluders->tree);
    delete occluders;
}

u32 OccludersAdd(Occluders* occluders, const TArray<Vec3>& points, u32 id) {
    ASSERT_MSG(occluders, "occluders");
    ASSERT_MSG(points.Count(), "points.Count()");
    Occluder* occluder = new Occluder;
    occluder->id       = id;
    occluder->points.Append(points.Ptr(), points.Count());
    Vec3 sum{};
    for (u32 i = 0; i < points.Count(); ++i) {
        sum.x += points[i].x;
        sum.y += points[i].y;
        sum.z += points[i].z;
    }
    const f32 n      = (f32)points.Count();
    occluder->centre = {sum.x / n, sum.y / n, sum.z / n};
    occluders->dirty = 1;
    return occluders->occluders.Add(occluder);
}

u32 OccludersCount(const Occluders* occluders) {
    ASSERT_MSG(occluders, "occluders");
    return occluders->occluders.Count();
}

Occluders* OccludersImport(u32 dataBytes, const void* data) {
    ASSERT_MSG(data || !dataBytes, "data");
    Occluders* occluders = OccludersCreate();
    const u8*  cur = (const u8*)data, *end = cur + dataBytes;
    bool       ok  = true;
    u32        version = 0;
    if (dataBytes < 8 || std::memcmp(cur, "BCUF", 4))
        ok = Fail("no BCUF header");
    if (ok) {
        cur += 4;
        Take(&cur, end, &version);
        if (version != OCCLUDERS_VERSION)
            ok = Fail("wrong version");
    }
    u16 count = 0;
    if (ok && !(MsChunkRead(MAP_STAGE_STRIP, &cur, end, 0, nullptr) && Take(&cur, end, &count)))
        ok = Fail("no occluder list");
    if (ok)
        occluders->occluders.Resize(occluders->occluders.Count() + count, occluders->occluders.Count());
    TArray<Vec3> points(21);
    for (u32 i = 0; ok && i < count; ++i) {
        u8  n  = 0;
        u32 id = 0;
        if (!Take(&cur, end, &n) || !Take(&cur, end, &id) || (size_t)(end - cur) < 12u * n) {
            ok = Fail("short occluder");
            break;
        }
        points.SetCount(n);
        if (n)
            std::memcpy((void*)points.Ptr(), cur, 12u * n);
        cur += 12u * n;
        if (n != OCCLUDERS_CORNERS) {
            LogMsg(LOG_ERROR, "Occluders: occluder %u has %u points, not 4; skipped", id, (u32)n);
            continue;
        }
        // A centre that is no number would take every later occluder that the tree sends to its
        // side out of the search.
        if (!CentreFinite(points)) {
            LogMsg(LOG_ERROR, "Occluders: occluder %u has a centre that is no number; skipped", id);
            continue;
        }
        OccludersAdd(occluders, points, id);
    }
    if (ok && !MsChunkRead(MAP_STAGE_STRIP, &cur, end, MS_CHUNK_TAG_END, nullptr))
        ok = Fail("no end");
    if (!ok) {
        OccludersDestroy(occluders);
        return nullptr;
    }
    return occluders;
}

void OccludersFind(Occluders* occluders, const Vec3* eye, TArray<Vec3>* points, u32* count) {
    ASSERT_MSG(occluders, "occluders");
    ASSERT_MSG(eye, "eye");
    ASSERT_MSG(points, "points");
    ASSERT_MSG(count, "count");
    if (occluders->dirty)
        Rebuild(occluders);
    *count = 0;
    constexpr f32 R = OCCLUDERS_RANGE;
    // Depth first, side 0 and its subtree before side 1, as the sides are laid out: a side out of
    // reach skips its subtree. A small subtree within reach is read through without its spheres:
    // its sides lie in depth-first order, so the occluders in range come in the same order, and
    // testing every one costs less than guessing wrong at each sphere. The sides in range are
    // noted without a branch (whether one is in range is as good as random) and their corners
    // appended afterwards in the same order.
    const OccluderSide* sides = occluders->sides.Ptr();
    const u32*          next  = occluders->sideNext.Ptr();
    const u32           n     = occluders->sides.Count();
    TArray<u32>&        inRange = occluders->inRange;
    if (inRange.Count() < n + 1)
        inRange.SetCount(n + 1);
    u32*      hits = inRange.Ptr();
    u32       m    = 0;
    const f32 ex = eye->x, ey = eye->y, ez = eye->z;
    for (u32 i = 0; i < n;) {
        const OccluderSide& side = sides[i];
        const f32           dx = side.centre.x - ex, dy = side.centre.y - ey, dz = side.centre.z - ez;
        const f32           w  = dx * dx + dy * dy + dz * dz;
        hits[m]                = i;
        m += w <= R * R;
        if (!(w <= side.reach2)) {
            i = next[i];
            continue;
        }
        const u32 end = next[i];
        if (end - i - 1 > OCCLUDERS_SCAN) {
            ++i;
            continue;
        }
        for (u32 j = i + 1; j < end; ++j) {
            const f32 sx = sides[j].centre.x - ex, sy = sides[j].centre.y - ey, sz = sides[j].centre.z - ez;
            hits[m] = j;
            m += sx * sx + sy * sy + sz * sz <= R * R;
        }
        i = end;
    }
    const Occluder* const* found = occluders->sideOccluders.Ptr();
    for (u32 j = 0; j < m; ++j) {
        const Occluder* o = found[hits[j]];
        points->Append(o->points.Ptr(), o->points.Count());
    }
    *count = m;
}

void OccludersGetRenderHandles(Occluders* occluders, TArray<HGrModel>* handles) {
    ASSERT_MSG(occluders, "occluders");
    if (!occluders->render)
        return;
    for (u32 i = 0; i < occluders->occluders.Count(); ++i)
        handles->Add(occluders->occluders[i]->render);
}

void OccludersRenderToggle() {
    LogMsg(LOG_DEBUG, "Occlusion plane rendering is only enabled for Dev. build versions.");
}
