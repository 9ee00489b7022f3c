// The occluders: import, the sphere tree and the search around the eye.
#include "Engine/Map/Occluders/Occluders.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Services/MsChunk.h"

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

void Rebuild(Occluders* occluders) {
    occluders->dirty = 0;
    DeleteChildren(&occluders->tree);
    for (u32 i = 0; i < occluders->occluders.Count(); ++i)
        Insert(&occluders->tree, occluders->occluders[i]);
}

template <class T>
bool Take(const u8** cur, const u8* end, T* out) {
    if ((size_t)(end - *cur) < sizeof(T))
        return false;
    std::memcpy((void*)out, *cur, sizeof(T));
    *cur += sizeof(T);
    return true;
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
    // Depth first, side 0 and its subtree before side 1: a stack of (node, next side), on this
    // call's own storage while the tree is shallow.
    struct Step {
        const OccluderNode* node;
        u32                 side;
    };
    Step              inline_[64];
    std::vector<Step> heap;
    Step*             stack    = inline_;
    u32               capacity = 64, depth = 0;
    stack[depth++] = Step{&occluders->tree, 0};
    while (depth) {
        Step& step = stack[depth - 1];
        if (step.side == 2) {
            --depth;
            continue;
        }
        const OccluderNode* node = step.node;
        const u32           k    = step.side++;
        if (!node->m_planes[k])
            continue;
        const f32 w = DistanceSq(node->centre[k], *eye);
        if (w <= R * R) {
            const Occluder* o = node->m_planes[k];
            points->Append(o->points.Ptr(), o->points.Count());
            ++*count;
        }
        // Squared, with a little room for rounding: a subtree may be entered in vain, never
        // skipped while one of its occluders is in range.
        const f32 reach = R + node->radius[k];
        if (node->children[k] && w <= reach * reach * (1.0f + 1e-5f)) {
            if (depth == capacity) {
                heap.assign(stack, stack + depth);
                heap.resize(capacity * 2);
                stack    = heap.data();
                capacity *= 2;
            }
            stack[depth++] = Step{node->children[k], 0};  // step may have moved: not used after
        }
    }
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
