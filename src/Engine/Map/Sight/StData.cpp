// The sight data: the import with its whole check, the key states and the line-of-sight queries.
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Sight/StSolid.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Services/MsChunk.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

bool Fail(const char* what) {
    LogMsg(LOG_ERROR, "Sight: import failed: %s", what);
    return false;
}

u32 Load32(const TArray<u8>& bytes, u64 at) {
    u32 value;
    std::memcpy(&value, bytes.Ptr() + at, 4);
    return value;
}

bool ReadRecord(const u8** cur, const u8* end, u32 tag, TArray<u8>* out) {
    u32 bytes = 0;
    if (!MsChunkRead(MAP_STAGE_BLOAT, cur, end, tag, &bytes))
        return false;
    out->Append(*cur, bytes);
    *cur += bytes;
    return true;
}

// The whole tree: nodes inside the node bytes, each referenced once and after its parent,
// placement indexes below the count; every placement's model, solids and planes inside the models.
bool Check(const Sight* sight) {
    const TArray<u8>& nodes = sight->nodes;
    const u64         size  = nodes.Count();
    if (size) {
        TArray<u8>  seen(256);
        seen.SetCount((u32)size);
        std::memset(seen.Ptr(), 0, size);
        TArray<u32> stack(64);
        stack.Add(0);
        while (stack.Count()) {
            const u32 at = *stack.Top();
            stack.SetCount(stack.Count() - 1);
            if ((u64)at + 16 > size)
                return Fail("a node lies past the node bytes");
            if (seen[at])
                return Fail("a node is referenced twice");
            seen[at]    = 1;
            const u64 n = Load32(nodes, at + 12);
            if (at + 16 + 4 * n > size)
                return Fail("a node's placements lie past the node bytes");
            for (u64 i = 0; i < n; ++i)
                if (Load32(nodes, at + 16 + 4 * i) >= sight->placements.Count())
                    return Fail("a node names a placement past the count");
            for (u32 k = 0; k < 2; ++k) {
                const u32 child = Load32(nodes, at + 4 * k);
                if (!child)
                    continue;
                if (child <= at || child >= size)
                    return Fail("a child offset is not after its parent inside the node bytes");
                stack.Add(child);
            }
        }
    }
    const TArray<u8>& models = sight->models;
    const u64         bytes  = models.Count();
    for (u32 i = 0; i < sight->placements.Count(); ++i) {
        const u64 model = sight->placements[i].model;
        if (model + 4 > bytes)
            return Fail("a placement's model lies past the model bytes");
        const u64 solids = Load32(models, model);
        if (model + 4 + 4 * solids > bytes)
            return Fail("a model's solids lie past the model bytes");
        for (u64 s = 0; s < solids; ++s) {
            const u64 solid = Load32(models, model + 4 + 4 * s);
            if (solid + 8 > bytes || solid + 8 + 16 * (u64)Load32(models, solid + 4) > bytes)
                return Fail("a solid's planes lie past the model bytes");
        }
    }
    return true;
}

struct Query {
    Vec3 start, end;
    u32  mask;
    f32  radius;
    f32  fraction;
};

void TestPlacements(Sight* sight, u32 node, Query* q) {
    const TArray<u8>& nodes = sight->nodes;
    const u32         n     = Load32(nodes, node + 12);
    for (u32 i = 0; i < n; ++i) {
        const u32 index = Load32(nodes, node + 16 + 4ull * i);
        if (sight->stamps[index] == sight->queryCounter)
            continue;
        sight->stamps[index] = sight->queryCounter;
        StTestPlacement(sight, index, q->start, q->end, q->mask, q->radius, &q->fraction);
    }
}

// Walks the nodes along the segment with an explicit stack; every node the segment passes is
// visited (the smallest hit wins), the nearer child first. Each step carries its piece of the
// segment as fractions of the whole, so that a thin query skips the pieces that begin past the
// first block found so far: a placement's hit point lies in a node that lists it and whose piece
// holds that point, so the answer does not change. Thick queries also test placements whose
// hit lies outside the node's piece, and visit every node.
void Walk(Sight* sight, Query* q) {
    struct Step {
        u32  node;
        Vec3 a, b;
        f32  ta, tb;  // the piece a..b as fractions of the whole segment
        u32  axis;
        bool thick;
    };
    // Depth bound: each node pushes at most two children; the nodes are checked to be a tree whose
    // children follow their parents, so the stack never holds more than the node count.
    Step                 inline_[64];
    std::vector<Step>    heap;
    Step*                stack    = inline_;
    u32                  capacity = 64, count = 0;
    auto push = [&](const Step& step) {
        if (count == capacity) {
            // The first growth moves the inline steps to the heap; later ones grow it in place.
            if (stack == inline_)
                heap.assign(stack, stack + count);
            heap.resize(capacity * 2);
            stack    = heap.data();
            capacity *= 2;
        }
        stack[count++] = step;
    };
    // Pieces starting this far past the best block are skipped (rounding of the split points).
    constexpr f32 SLACK = 1e-4f;
    const bool    prune = !(q->radius > 0.0f);
    push(Step{0, q->start, q->end, 0.0f, 1.0f, 0, q->radius > 0.0f});
    const TArray<u8>& nodes = sight->nodes;
    while (count) {
        const Step step = stack[--count];
        if (prune && step.ta > q->fraction + SLACK)
            continue;
        TestPlacements(sight, step.node, q);
        const u32 child0 = Load32(nodes, step.node), child1 = Load32(nodes, step.node + 4);
        if (!child0 && !child1)
            continue;
        const f32 split  = StLoadF(nodes.Ptr(), step.node + 8ull);
        const f32 da     = (step.axis ? step.a.y : step.a.x) - split;
        const f32 db     = (step.axis ? step.b.y : step.b.x) - split;
        const f32 r      = step.thick ? q->radius : 0.0f;
        const u32 next   = step.axis ^ 1;
        if (da > r && db > r) {
            if (child1)
                push(Step{child1, step.a, step.b, step.ta, step.tb, next, step.thick});
            continue;
        }
        if (da <= -r && db <= -r) {
            if (child0)
                push(Step{child0, step.a, step.b, step.ta, step.tb, next, step.thick});
            continue;
        }
        if (da == db) {
            // A thick segment parallel to the split within the radius: both sides take it whole.
            if (child0)
                push(Step{child0, step.a, step.b, step.ta, step.tb, next, false});
            if (child1)
                push(Step{child1, step.a, step.b, step.ta, step.tb, next, false});
            continue;
        }
        // Split where the segment crosses; below a split the walk is thin. The child holding the
        // start of the piece goes on the stack last, so that it is walked first.
        const f32  u  = da / (da - db);
        const Vec3 m  = {step.a.x + u * (step.b.x - step.a.x), step.a.y + u * (step.b.y - step.a.y),
                         step.a.z + u * (step.b.z - step.a.z)};
        const f32  tm = step.ta + u * (step.tb - step.ta);
        const bool aLow = da < db;
        const Step low  = aLow ? Step{child0, step.a, m, step.ta, tm, next, false} : Step{child0, m, step.b, tm, step.tb, next, false};
        const Step high = aLow ? Step{child1, m, step.b, tm, step.tb, next, false} : Step{child1, step.a, m, step.ta, tm, next, false};
        const Step& nearStep = aLow ? low : high;
        const Step& farStep  = aLow ? high : low;
        if (farStep.node)
            push(farStep);
        if (nearStep.node)
            push(nearStep);
    }
}

}  // namespace

Sight::Sight() : keyHash(LINK_OFFSET(StKeyNode, hashLink), 8) {}

Sight::~Sight() {
    for (u32 i = 0; i < keyNodes.Count(); ++i) {
        keyHash.Unlink(keyNodes[i]);
        delete keyNodes[i];
    }
}

Sight* StCreate() {
    return new Sight;
}

void StDestroy(Sight* sight) {
    delete sight;
}

Sight* StDataImport(u32 dataBytes, const void* data) {
    ASSERT_MSG(data || !dataBytes, "bloatData || !bloatDataLength");
    Sight*    sight = StCreate();
    const u8* cur = (const u8*)data, *end = cur + dataBytes;
    bool      ok  = true;
    u32       header[2] = {};
    if (dataBytes < 8) {
        ok = Fail("short header");
    } else {
        std::memcpy(header, cur, 8);
        cur += 8;
        if (header[0] != ST_DATA_SIGNATURE || header[1] != ST_DATA_VERSION)
            ok = Fail("wrong signature or version");
    }
    TArray<u8> placements(256);
    if (ok && !ReadRecord(&cur, end, 0, &sight->nodes))
        ok = Fail("no node record");
    if (ok && !ReadRecord(&cur, end, 1, &placements))
        ok = Fail("no placement record");
    if (ok && placements.Count() % ST_PLACEMENT_BYTES)
        ok = Fail("placement record length is no multiple of 56");
    if (ok && !ReadRecord(&cur, end, 2, &sight->models))
        ok = Fail("no model record");
    if (ok && !MsChunkRead(MAP_STAGE_BLOAT, &cur, end, MS_CHUNK_TAG_END, nullptr))
        ok = Fail("no end");
    if (ok) {
        const u32 count = placements.Count() / ST_PLACEMENT_BYTES;
        sight->placements.SetCount(count);
        if (count)
            std::memcpy((void*)sight->placements.Ptr(), placements.Ptr(), placements.Count());
        ok = Check(sight);
    }
    if (ok)
        StWalkPrepare(sight);
    if (!ok) {
        StDestroy(sight);
        return nullptr;
    }
    const u32 count = sight->placements.Count();
    for (u32 i = 0; i < count; ++i) {
        if (sight->placements[i].key == -1)
            continue;
        StKeyNode* node = new StKeyNode;
        node->SetKey((u32)sight->placements[i].key);
        node->placement = i;
        sight->keyHash.Add(node, node->GetHash());
        sight->keyNodes.Add(node);
    }
    sight->stamps.SetCount(count);
    sight->states.SetCount(count);
    for (u32 i = 0; i < count; ++i)
        sight->stamps[i] = sight->states[i] = 0;
    return sight;
}

void StSetState(Sight* sight, u32 key, u32 state) {
    ASSERT_MSG(sight, "sight");
    for (StKeyNode* node = sight->keyHash.Find(key); node; node = sight->keyHash.FindNext(node, key))
        sight->states[node->placement] = state;
}

bool StQuery(Sight* sight, const Vec3* start, const Vec3* end, u32 mask, f32* fraction, f32 radius) {
    ASSERT_MSG(sight, "sight");
    ASSERT_MSG(fraction, "fraction");
    *fraction = 1.0f;
    if (!sight->nodes.Count())
        return false;
    if (++sight->queryCounter == 0) {
        // The counter wrapped: stamps of 0 must not read as this query's.
        for (u32 i = 0; i < sight->stamps.Count(); ++i)
            sight->stamps[i] = 0;
        sight->queryCounter = 1;
    }
    Query q = {*start, *end, mask ? mask : ST_MASK_DEFAULT, radius, 1.0f};
    if (radius > 0.0f || !StWalkThin(sight, q.start, q.end, q.mask, &q.fraction))
        Walk(sight, &q);
    *fraction = q.fraction;
    return q.fraction < 1.0f;
}
