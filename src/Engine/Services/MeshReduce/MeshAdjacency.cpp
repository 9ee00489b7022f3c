#include "Engine/Services/MeshReduce/MeshReduce.h"

#include "Engine/Services/MeshReduce/MeshHash.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/MathVec.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A shared position: the first vertex's position, the vertices at it (most recently joined
// first) and the next node of the same key.
struct PosNode {
    i64 key;
    Vec3 pos;
    u32 firstVertex;
    u32 vertexCount;
    u32 nextSameKey;
};

// trunc(value) that saturates: NaN gives 0, values beyond the i32 range its ends.
i64 SaturatedTrunc(f32 value) {
    if (std::isnan(value))
        return 0;
    if (value >= 2147483648.0f)
        return 2147483647;
    if (value <= -2147483648.0f)
        return -2147483647 - 1;
    return (i64)(i32)value;
}

Vec3 ReadPosition(const void* vertices, u32 vertexSize, u32 index) {
    Vec3 pos;
    std::memcpy(&pos, (const u8*)vertices + (size_t)index * vertexSize, sizeof(pos));
    return pos;
}

}  // namespace

bool MeshReduceBuildAdjacency(u32 vertexSize, u32 vertexCount, const void* vertices, u32 indexCount,
                              const u16* indices, f32 tolerance, MeshAdjacency* result) {
    ASSERT(vertexSize >= sizeof(Vec3));
    ASSERT(indexCount % 3 == 0);
    ASSERT(vertexCount && vertices);
    ASSERT(indexCount && indices);
    ASSERT(result);

    result->positionAdjacency.SetCount(indexCount);
    result->indexAdjacency.SetCount(indexCount);
    result->sharedGroups.Resize(0, 0);

    const f32 toleranceSq = tolerance * tolerance;
    const f32 cellSize    = 10.0f * tolerance;

    // Shared positions. The search takes, among the nodes with keys k, k + 1 and k + 2 that lie
    // within the tolerance, the first by key and then by insertion. With a usable tolerance the
    // candidates come from a grid of cells two tolerances wide in x and y (a node within the
    // tolerance lies in one of the nine cells around the vertex's, whatever the rounding), which
    // finds the same node as walking every node of the three keys.
    std::vector<PosNode> nodes;
    nodes.reserve(vertexCount);
    std::vector<u32> nodeOfVertex(vertexCount);
    std::vector<u32> nextVertex(vertexCount, MESH_NONE);
    CMeshHash        keyTable(vertexCount);  // key -> first node of that key
    const f32        cellWidth = 2 * tolerance;
    const bool       useCells  = cellWidth > 0 && std::isfinite(cellWidth) && std::isfinite(1 / cellWidth);
    CMeshHash        cellTable(useCells ? vertexCount : 1);  // hash of (key, cell x, cell y) -> a node of it
    std::vector<u32> nextInCell;
    auto cellOf = [&](f32 value) { return SaturatedTrunc(std::floor(value / cellWidth)); };
    auto cellKey = [](i64 key, i64 cx, i64 cy) {
        u64 h = (u64)key * 0x9E3779B97F4A7C15ull;
        h ^= (u64)cx + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        h ^= (u64)cy + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
        return h;
    };
    for (u32 v = 0; v < vertexCount; ++v) {
        const Vec3 p   = ReadPosition(vertices, vertexSize, v);
        const i64  key = SaturatedTrunc((p.x + p.y + p.z) / cellSize) - 1;
        auto within = [&](u32 n) {
            const Vec3& q  = nodes[n].pos;
            const f32   dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
            return dx * dx + dy * dy + dz * dz <= toleranceSq;
        };
        u32 found = MESH_NONE;
        if (useCells) {
            const bool finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
            const i64  cx = cellOf(p.x), cy = cellOf(p.y);
            for (i64 k = key; k <= key + 2 && found == MESH_NONE && finite; ++k)
                for (i64 x = cx - 1; x <= cx + 1; ++x)
                    for (i64 y = cy - 1; y <= cy + 1; ++y)
                        for (u32 n = cellTable.Find(cellKey(k, x, y)); n != MESH_NONE; n = nextInCell[n])
                            if (nodes[n].key == k && n < found && within(n))
                                found = n;
        } else {
            for (i64 k = key; k <= key + 2 && found == MESH_NONE; ++k) {
                for (u32 n = keyTable.Find((u64)k); n != MESH_NONE; n = nodes[n].nextSameKey) {
                    if (within(n)) {
                        found = n;
                        break;
                    }
                }
            }
        }
        if (found == MESH_NONE) {
            found = (u32)nodes.size();
            nodes.push_back({key, p, MESH_NONE, 0, MESH_NONE});
            if (useCells) {
                // A node that can match nothing (a coordinate not finite) stays out of the grid.
                nextInCell.push_back(MESH_NONE);
                if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) {
                    const u64 cell  = cellKey(key, cellOf(p.x), cellOf(p.y));
                    const u32 first = cellTable.Find(cell);
                    if (first == MESH_NONE) {
                        cellTable.Insert(cell, found);
                    } else {  // the chain: its first node, then the later ones newest first
                        nextInCell[found] = nextInCell[first];
                        nextInCell[first] = found;
                    }
                }
            } else {
                const u32 head = keyTable.Insert((u64)key, found);
                if (head != found) {
                    u32 tail = head;
                    while (nodes[tail].nextSameKey != MESH_NONE)
                        tail = nodes[tail].nextSameKey;
                    nodes[tail].nextSameKey = found;
                }
            }
        }
        nextVertex[v]            = nodes[found].firstVertex;
        nodes[found].firstVertex = v;
        ++nodes[found].vertexCount;
        nodeOfVertex[v] = found;
    }
    ASSERT(nodeOfVertex.size() == vertexCount);

    // Directed edges, by position nodes and by indices.
    bool      doubled = false;
    CMeshHash positionEdges(indexCount);
    CMeshHash indexEdges(indexCount);
    auto positionKey = [&](u32 from, u32 to) { return ((u64)nodeOfVertex[from] << 32) | nodeOfVertex[to]; };
    auto indexKey    = [](u32 from, u32 to) { return ((u64)from << 16) | to; };
    for (u32 t = 0; t < indexCount / 3; ++t) {
        const u16* corner = indices + 3 * t;
        for (u32 e = 0; e < 3; ++e) {
            const u32 from = corner[e], to = corner[e == 2 ? 0 : e + 1];
            ASSERT(from < vertexCount && to < vertexCount);
            if (positionEdges.Insert(positionKey(from, to), t) != t)
                doubled = true;
            indexEdges.Insert(indexKey(from, to), t);
        }
    }

    // Adjacency: the triangle stored with the reversed edge.
    i32* positionOut = result->positionAdjacency.Ptr();
    i32* indexOut    = result->indexAdjacency.Ptr();
    for (u32 t = 0; t < indexCount / 3; ++t) {
        const u16* corner = indices + 3 * t;
        for (u32 e = 0; e < 3; ++e) {
            const u32 from = corner[e], to = corner[e == 2 ? 0 : e + 1];
            const u32 byPosition = positionEdges.Find(positionKey(to, from));
            const u32 byIndex    = indexEdges.Find(indexKey(to, from));
            positionOut[3 * t + e] = byPosition == MESH_NONE ? -1 : (i32)byPosition;
            indexOut[3 * t + e]    = byIndex == MESH_NONE ? -1 : (i32)byIndex;
        }
    }

    // Shared groups, in the order the positions were first seen. Only vertices an index can name
    // (0-65535) are listed, so every run fits its u16 length and indices.
    for (const PosNode& node : nodes) {
        u32 named = 0;
        for (u32 v = node.firstVertex; v != MESH_NONE; v = nextVertex[v])
            named += v <= 0xFFFF;
        if (named < 2)
            continue;
        result->sharedGroups.Add((u16)(named > 0xFFFF ? 0xFFFF : named));
        u32 listed = 0;
        for (u32 v = node.firstVertex; v != MESH_NONE && listed < 0xFFFF; v = nextVertex[v]) {
            if (v <= 0xFFFF) {
                result->sharedGroups.Add((u16)v);
                ++listed;
            }
        }
    }
    return doubled;
}
