/*
 * Simplifies an indexed triangle mesh by repeatedly collapsing the cheapest edge, moving one
 * endpoint onto the other. The constructor copies positions and texture coordinates, links faces,
 * vertices and edges through index-based lists, and sums area-weighted error terms at the
 * vertices. Reduce then costs the edges, queues them in a heap and merges from the top. Each merge
 * redirects faces, adds up the error terms, and recosts the edges around the surviving vertex.
 * Vertices that share a position are moved together where possible. Vertices must be locked before
 * Reduce, and Write afterwards emits the faces still alive.
 */
#include "Engine/Services/MeshReduce/MeshReduce.h"

#include "Engine/Services/MeshReduce/MeshHash.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/MathVec.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr u32 EDGE_BORDER = 2;
// A separate bit from EDGE_BORDER, so one edge can carry both flags and then gets the sum of both
// weights.
constexpr u32 EDGE_SEAM   = 4;
// The cost of an edge that must not collapse. Once it reaches the top of the heap, no finite cost
// is left below it, and Reduce stops.
constexpr f32 INFINITE    = std::numeric_limits<f32>::infinity();

// The vertex format's layout as far as the reduction reads it (the graphics core's component bits:
// position 12 bytes, group 4, normal 12, diffuse 4, tangent, bitangent and tangent frame 12 each,
// then two floats per texture-coordinate set, tightly packed in bit order).
constexpr u32 FVF_POSITION  = 0x0001;
constexpr u32 FVF_TEXCOORD0 = 0x0100;

// The bytes in front of texture-coordinate set 0. For fvf 0x0105 (position, normal, set 0) bits 0
// and 2 give 12 + 12 = 24.
u32 FvfTexCoordOffset(u32 fvf) {
    constexpr u32 low[4] = {12, 4, 12, 4};
    u32           offset = 0;
    for (u32 bit = 0; bit < 4; ++bit)
        if (fvf & (1u << bit))
            offset += low[bit];
    for (u32 bit = 4; bit < 7; ++bit)
        if (fvf & (1u << bit))
            offset += 12;
    return offset;
}
u32 FvfStride(u32 fvf) {
    u32 stride = FvfTexCoordOffset(fvf);
    // Each texture-coordinate set adds two floats, so 0x0105 has a stride of 24 + 8 = 32. Bit 7
    // adds nothing in either function.
    for (u32 bit = 8; bit < 16; ++bit)
        if (fvf & (1u << bit))
            stride += 8;
    return stride;
}

// The upper triangle of a symmetric 4 x 4 matrix (a², ab, ac, ad, b², bc, bd, c², cd, d²) and a weight.
struct Quadric {
    // For a plane this stores the products that expand (ax + by + cz + d)², so sums of quadrics
    // give sums of squared plane distances at any point.
    f32 m[10];
    f32 weight;
};

void QuadricAdd(Quadric& q, const Quadric& add) {
    for (u32 i = 0; i < 10; ++i)
        q.m[i] += add.m[i];
    q.weight += add.weight;
}

// The plane (a, b, c, d) with weight w, its products scaled by scale.
Quadric QuadricOfPlane(f32 a, f32 b, f32 c, f32 d, f32 weight, f32 scale) {
    Quadric     q;
    const f32   w = weight * scale;
    q.m[0] = w * a * a, q.m[1] = w * a * b, q.m[2] = w * a * c, q.m[3] = w * a * d;
    q.m[4] = w * b * b, q.m[5] = w * b * c, q.m[6] = w * b * d;
    q.m[7] = w * c * c, q.m[8] = w * c * d;
    q.m[9]   = w * d * d;
    // The weight is stored without the scale, so scaling makes leaving the plane dearer without
    // enlarging the divisor in QuadricEval. With scale 100, a point at distance d from this single
    // plane evaluates to sqrt(100·d²) = 10·d.
    q.weight = weight;
    return q;
}

// sqrt(|e| / weight) of the quadric's value e at p; 0 for weight 0 (faces of no area).
f32 QuadricEval(const Quadric& q, const Vec3& p) {
    // Written as a negated test so that a NaN weight also returns 0.
    if (!(q.weight > 0))
        return 0;
    const f32* m = q.m;
    const f32  e = p.x * p.x * m[0] + 2 * p.x * p.y * m[1] + 2 * p.x * p.z * m[2] + 2 * p.x * m[3] + p.y * p.y * m[4] +
                  2 * p.y * p.z * m[5] + 2 * p.y * m[6] + p.z * p.z * m[7] + 2 * p.z * m[8] + m[9];
    // Rounding can leave a sum near zero slightly negative; fabs keeps the square root real.
    return std::sqrt(std::fabs(e) / q.weight);
}

// The weighted texture coordinates recorded at a vertex: {W, W·u, W·v, W·(u² + v²)}.
struct TexRecord {
    f32 w, su, sv, sq;
};

void TexAdd(TexRecord& r, const TexRecord& add) {
    r.w += add.w, r.su += add.su, r.sv += add.sv, r.sq += add.sq;
}

// The error of moving the recorded coordinates to (u, v); 0 without weight or for a negative
// (rounded) squared distance.
f32 TexError(const TexRecord& r, f32 u, f32 v) {
    if (!(r.w > 0))
        return 0;
    // Expands the weighted sum of squared distances from (u, v) to the recorded coordinates, so
    // the individual coordinates need not be kept. Weight 2 recorded at (0, 0) and moved to (1, 0)
    // gives e = 2, and the function returns sqrt(2 · 1 · 0.2251), about 0.67.
    const f32 e = r.w * (u * u + v * v) - 2 * (u * r.su + v * r.sv) + r.sq;
    if (!(e > 0))
        return 0;
    return std::sqrt(r.w * std::sqrt(e / r.w) * 1.4142135f / 6.2831855f);
}

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
f32 Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
f32 Length(const Vec3& a) {
    return std::sqrt(Dot(a, a));
}
// a / |a|, or zero for a vector of no (or no finite) length.
Vec3 Normalised(const Vec3& a) {
    const f32 length = Length(a);
    if (!(length > 0) || !std::isfinite(length))
        return {0, 0, 0};
    return {a.x / length, a.y / length, a.z / length};
}

// A vertex keeps its index for the reducer's whole life: merging only clears alive, so corner and
// group tables can go on storing indices.
struct Vertex {
    Vec3      pos;
    f32       u, v;
    Quadric   quadric;
    TexRecord tex;
    // Set once in the constructor. Members of a group start with identical quadric and tex sums.
    u32       group;      // shared group, or MESH_NONE
    u32       firstUse;   // ring of vertex uses (corner ids), or MESH_NONE
    u32       lastUse;
    bool      locked;
    bool      alive;
};

// A live edge has at least one use once it is linked, and its endpoints are read from firstUse
// rather than stored separately.
struct Edge {
    // Both indices fit in 16 bits, so the key is unique for an unordered pair: 5 and 3 in either
    // order give 0x00030005.
    u32  key;       // (smaller index << 16) | larger index
    u32  firstUse;  // ring of edge uses (face * 3 + slot), or MESH_NONE
    u32  lastUse;
    // Set and read only while the constructor runs. By then the extra planes are in the vertex
    // quadrics, so edges made by later merges carry no flags.
    u32  flags;
    // The endpoint that would be removed, as ComputeCost last chose it; the other endpoint is
    // kept.
    u32  collapseVertex;
    f32  cost;
    u32  heapIndex;  // MESH_NONE while not queued
    // The number of the last Merge that recosted this edge. New edges have 0, while Merge counts
    // from 1.
    u32  stamp;
    bool alive;
};

// Holds the working copy of the mesh; no pointer to the caller's arrays is kept after
// construction. One number, face * 3 + corner, names both a vertex use and the edge use that
// starts there, so the corner and edge-use tables run in parallel. Reduce is meant to run once per
// object, since it queues the edges afresh and HeapAdd asserts that an edge is not already queued.
class CIMeshReducer {
public:
    CIMeshReducer(u32 fvf, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices,
                  const MeshAdjacency* adjacency, f32 borderWeight, f32 seamWeight);

    void Lock(u32 lockCount, const u16* lockIndices);
    void Reduce(bool byError, f32 maxError, u32 collapses);
    void Write(TArray<u16>* outIndices) const;

private:
    static u32 EdgeKey(u32 a, u32 b) { return a < b ? (a << 16) | b : (b << 16) | a; }
    u32        EuStart(u32 eu) const { return m_cornerVertex[eu]; }
    // The last slot wraps to the face's first corner: use 5 is face 1, slot 2, and ends at corner
    // 3.
    u32        EuEnd(u32 eu) const { return m_cornerVertex[eu % 3 == 2 ? eu - 2 : eu + 1]; }

    u32  FindEdge(u32 a, u32 b) const { return m_edgeTable.Find(EdgeKey(a, b)); }
    u32  FindOrCreateEdge(u32 a, u32 b);
    void ReleaseEdge(u32 edge);
    void LinkEdgeUse(u32 edge, u32 eu);
    void UnlinkEdgeUse(u32 eu);
    void LinkVertexUse(u32 vertex, u32 corner);
    void UnlinkVertexUse(u32 corner);

    void UpdateFace(u32 face);  // the face's cross product, its length and its texture area
    void ComputeCost(u32 edge);
    bool CollapseCheck(u32 vertex, u32 target) const;
    void RemoveFace(u32 face);
    void Merge(u32 vertex, u32 target);
    void Requeue(u32 edge);

    // The queue: an array heap of edges, the lowest cost on top; an edge moves only past edges
    // of strictly higher cost, so equal costs keep their places.
    void HeapAdd(u32 edge);
    void HeapRemove(u32 edge);
    void HeapSiftUp(u32 edge, u32 index);
    void HeapSiftDown(u32 edge, u32 index);
    // Writing the slot and the back index together keeps m_heap[heapIndex] == edge, which
    // HeapRemove and Requeue depend on.
    void HeapPlace(u32 edge, u32 index) {
        m_heap[index]             = edge;
        m_edges[edge].heapIndex = index;
    }

    bool m_hasTex;

    std::vector<Vertex> m_vertices;
    // Group g spans m_groupStart[g] up to, but not including, m_groupStart[g + 1]. Runs {2, 4, 7,
    // 3, 1, 5, 9} become starts {0, 2, 5} and members {4, 7, 1, 5, 9}.
    std::vector<u32>    m_groupStart;  // per group: its first member in m_groupMembers, then one past the last
    std::vector<u32>    m_groupMembers;

    u32               m_faceCount;
    std::vector<bool> m_faceAlive;
    std::vector<u32>  m_cornerVertex;  // per corner (face * 3 + corner): its vertex
    std::vector<u32>  m_cornerNext;    // ring of the vertex's uses
    std::vector<u32>  m_cornerPrev;
    std::vector<u32>  m_euEdge;        // per edge use (face * 3 + slot, from corner slot to the next)
    std::vector<u32>  m_euNext;
    std::vector<u32>  m_euPrev;
    // Cached so that CollapseCheck can compare a face before and after a move. Whoever moves a
    // corner must call UpdateFace before costs are computed again.
    std::vector<Vec3> m_faceCross;  // per face as its corners stand: (p1 - p0) x (p2 - p0)
    std::vector<f32>  m_faceLength;
    // Signed: the sign follows the winding of the corners in texture space.
    std::vector<f32>  m_faceTexArea;  // 0 without texture coordinates

    std::vector<Edge> m_edges;
    // Slots of released edges, reused by FindOrCreateEdge. An edge index is therefore meaningful
    // only while the edge is alive.
    std::vector<u32>  m_freeEdges;
    CMeshHash         m_edgeTable;
    u32               m_stamp = 0;

    std::vector<u32> m_heap;
};

CIMeshReducer::CIMeshReducer(u32 fvf, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices,
                             const MeshAdjacency* adjacency, f32 borderWeight, f32 seamWeight)
    : m_edgeTable(indexCount + 16) {
    ASSERT(fvf & FVF_POSITION);
    ASSERT(indexCount % 3 == 0);
    ASSERT(!indexCount || indices);
    ASSERT(!vertexCount || vertices);
    ASSERT(adjacency);
    ASSERT(adjacency->indexAdjacency.Count() == indexCount);
    ASSERT(adjacency->positionAdjacency.Count() == indexCount);
    const u32 stride    = FvfStride(fvf);
    const u32 texOffset = FvfTexCoordOffset(fvf);
    m_hasTex            = (fvf & FVF_TEXCOORD0) != 0;

    // Vertices (an index names at most 65536 of them).
    const u32 usable = vertexCount < 0x10000 ? vertexCount : 0x10000;
    m_vertices.resize(usable);
    for (u32 i = 0; i < usable; ++i) {
        Vertex&   v      = m_vertices[i];
        const u8* source = (const u8*)vertices + (size_t)i * stride;
        // Copied bytewise, so the source vertices need no particular alignment.
        std::memcpy(&v.pos, source, sizeof(v.pos));
        f32 uv[2] = {0, 0};
        if (m_hasTex)
            std::memcpy(uv, source + texOffset, sizeof(uv));
        v.u = uv[0], v.v = uv[1];
        v.quadric  = {};
        v.tex      = {};
        v.group    = MESH_NONE;
        v.firstUse = v.lastUse = MESH_NONE;
        v.locked               = false;
        v.alive                = true;
    }
    const TArray<u16>& shared = adjacency->sharedGroups;
    for (u32 at = 0; at < shared.Count();) {
        const u32 count = shared[at++];
        ASSERT(at + count <= shared.Count());
        const u32 group = (u32)m_groupStart.size();
        m_groupStart.push_back((u32)m_groupMembers.size());
        for (u32 i = 0; i < count; ++i) {
            const u32 index = shared[at++];
            ASSERT(index < usable);
            Vertex& v0 = m_vertices[index];
            // A vertex may belong to one group at most, because it has a single group field.
            ASSERT(v0.group == MESH_NONE);
            v0.group = group;
            m_groupMembers.push_back(index);
        }
    }
    // The closing entry gives the last group an end. Without groups the table is just {0}, and the
    // loops over groups do not run.
    m_groupStart.push_back((u32)m_groupMembers.size());

    // Faces, their uses and edges, and the plane quadrics.
    m_faceCount = indexCount / 3;
    // Faces start dead and are revived only if their three indices differ; Write skips the rest.
    m_faceAlive.assign(m_faceCount, false);
    m_cornerVertex.assign(indexCount, MESH_NONE);
    m_cornerNext.assign(indexCount, MESH_NONE);
    m_cornerPrev.assign(indexCount, MESH_NONE);
    m_euEdge.assign(indexCount, MESH_NONE);
    m_euNext.assign(indexCount, MESH_NONE);
    m_euPrev.assign(indexCount, MESH_NONE);
    m_faceCross.assign(m_faceCount, Vec3{0, 0, 0});
    m_faceLength.assign(m_faceCount, 0);
    m_faceTexArea.assign(m_faceCount, 0);
    m_edges.reserve(indexCount);
    std::vector<Vec3> faceNormal(m_faceCount);
    std::vector<f32>  faceArea(m_faceCount);
    for (u32 f = 0; f < m_faceCount; ++f) {
        const u16* corner = indices + 3 * f;
        ASSERT(corner[0] < vertexCount && corner[1] < vertexCount && corner[2] < vertexCount);
        if (corner[0] == corner[1] || corner[1] == corner[2] || corner[2] == corner[0])
            continue;  // covers nothing; its self-edge would merge a vertex into itself
        m_faceAlive[f] = true;
        for (u32 c = 0; c < 3; ++c) {
            m_cornerVertex[3 * f + c] = corner[c];
            LinkVertexUse(corner[c], 3 * f + c);
        }
        for (u32 slot = 0; slot < 3; ++slot) {
            const u32 edge = FindOrCreateEdge(corner[slot], corner[slot == 2 ? 0 : slot + 1]);
            // An edge with no neighbour by index is a border; one whose two adjacencies disagree
            // is a seam. So (-1, -1) is a border only, (5, 5) is neither, and index -1 with
            // position 5 is both. Flags gather over every face on the edge.
            const i32 byIndex    = adjacency->indexAdjacency[3 * f + slot];
            const i32 byPosition = adjacency->positionAdjacency[3 * f + slot];
            if (byIndex == -1)
                m_edges[edge].flags |= EDGE_BORDER;
            if (byPosition != byIndex)
                m_edges[edge].flags |= EDGE_SEAM;
            LinkEdgeUse(edge, 3 * f + slot);
        }
        // Reads m_cornerVertex, so it must follow the linking of all three corners.
        UpdateFace(f);
        const Vec3& p0    = m_vertices[corner[0]].pos;
        const Vec3  cross = Cross(Sub(m_vertices[corner[1]].pos, p0), Sub(m_vertices[corner[2]].pos, p0));
        const f32   area  = 0.5f * Length(cross);
        const Vec3  n     = Normalised(cross);
        faceNormal[f]     = n;
        // Normalised returns zero for a cross product with no usable length. Setting the area to 0
        // as well keeps an infinite or NaN area out of the sums.
        faceArea[f]       = n.x == 0 && n.y == 0 && n.z == 0 ? 0 : area;
        // With d = -n·p0 the plane equation gives the signed distance from the face. Each corner
        // receives the full face area as weight, not a third of it.
        const Quadric q   = QuadricOfPlane(n.x, n.y, n.z, -Dot(n, p0), faceArea[f], 1);
        for (u32 c = 0; c < 3; ++c)
            QuadricAdd(m_vertices[corner[c]].quadric, q);
    }

    if (m_hasTex) {
        // Runs before the border and seam planes are added, because those raise quadric.weight
        // again; here the weight is still the plain sum of the areas of the vertex's faces.
        for (Vertex& v : m_vertices) {
            const f32 w = v.quadric.weight;
            v.tex       = {w, w * v.u, w * v.v, w * (v.u * v.u + v.v * v.v)};
        }
    }

    // Borders and seams: a plane through the edge, perpendicular to each face on it.
    for (u32 e = 0; e < (u32)m_edges.size(); ++e) {
        const Edge& edge = m_edges[e];
        if (!(edge.flags & (EDGE_BORDER | EDGE_SEAM)))
            continue;
        const f32 scale = ((edge.flags & EDGE_BORDER) ? borderWeight : 0) + ((edge.flags & EDGE_SEAM) ? seamWeight : 0);
        for (u32 eu = edge.firstUse; eu != MESH_NONE; eu = m_euNext[eu]) {
            const u32   face  = eu / 3;
            const Vec3& start = m_vertices[EuStart(eu)].pos;
            // The face normal crossed with the edge direction lies in the face and points across
            // the edge. The resulting plane therefore contains the edge, and sliding a vertex
            // along a straight border costs nothing in this term.
            const Vec3  n     = Normalised(Cross(faceNormal[face], Sub(m_vertices[EuEnd(eu)].pos, start)));
            const Quadric q = QuadricOfPlane(n.x, n.y, n.z, -Dot(n, start), faceArea[face], scale);
            QuadricAdd(m_vertices[EuStart(eu)].quadric, q);
            QuadricAdd(m_vertices[EuEnd(eu)].quadric, q);
        }
    }

    // Vertices at one position share their sums.
    for (u32 g = 0; g + 1 < (u32)m_groupStart.size(); ++g) {
        Quadric   q = {};
        TexRecord r = {};
        for (u32 i = m_groupStart[g]; i < m_groupStart[g + 1]; ++i) {
            QuadricAdd(q, m_vertices[m_groupMembers[i]].quadric);
            TexAdd(r, m_vertices[m_groupMembers[i]].tex);
        }
        for (u32 i = m_groupStart[g]; i < m_groupStart[g + 1]; ++i) {
            m_vertices[m_groupMembers[i]].quadric = q;
            m_vertices[m_groupMembers[i]].tex     = r;
        }
    }
}

void CIMeshReducer::Lock(u32 lockCount, const u16* lockIndices) {
    ASSERT(!lockCount || lockIndices);
    // Indices past the vertex table are ignored. The lock applies to this vertex alone; Reduce
    // extends its effect to collapses that would drag it along.
    for (u32 i = 0; i < lockCount; ++i)
        if (lockIndices[i] < m_vertices.size())
            m_vertices[lockIndices[i]].locked = true;
}

// Appends the corner at the tail of the vertex's list and overwrites its links, so a corner in use
// elsewhere must be unlinked first. The list ends in MESH_NONE at both ends.
void CIMeshReducer::LinkVertexUse(u32 vertex, u32 corner) {
    Vertex& v              = m_vertices[vertex];
    m_cornerVertex[corner] = vertex;
    m_cornerPrev[corner]   = v.lastUse;
    m_cornerNext[corner]   = MESH_NONE;
    if (v.lastUse != MESH_NONE)
        m_cornerNext[v.lastUse] = corner;
    else
        v.firstUse = corner;
    v.lastUse = corner;
}

void CIMeshReducer::UnlinkVertexUse(u32 corner) {
    Vertex&   v    = m_vertices[m_cornerVertex[corner]];
    const u32 prev = m_cornerPrev[corner], next = m_cornerNext[corner];
    (prev != MESH_NONE ? m_cornerNext[prev] : v.firstUse) = next;
    (next != MESH_NONE ? m_cornerPrev[next] : v.lastUse)  = prev;
    m_cornerPrev[corner] = m_cornerNext[corner] = MESH_NONE;
}

void CIMeshReducer::LinkEdgeUse(u32 edge, u32 eu) {
    Edge& e      = m_edges[edge];
    m_euEdge[eu] = edge;
    m_euPrev[eu] = e.lastUse;
    m_euNext[eu] = MESH_NONE;
    if (e.lastUse != MESH_NONE)
        m_euNext[e.lastUse] = eu;
    else
        e.firstUse = eu;
    e.lastUse = eu;
}

// Clears m_euEdge, so callers read the edge index beforehand if they still need to test whether
// the edge became empty.
void CIMeshReducer::UnlinkEdgeUse(u32 eu) {
    Edge&     e    = m_edges[m_euEdge[eu]];
    const u32 prev = m_euPrev[eu], next = m_euNext[eu];
    (prev != MESH_NONE ? m_euNext[prev] : e.firstUse) = next;
    (next != MESH_NONE ? m_euPrev[next] : e.lastUse)  = prev;
    m_euPrev[eu] = m_euNext[eu] = MESH_NONE;
    m_euEdge[eu]                = MESH_NONE;
}

// The caller must link a use to a new edge before its endpoints can be read. The edge array may
// grow here, so no Edge reference may be held across the call.
u32 CIMeshReducer::FindOrCreateEdge(u32 a, u32 b) {
    const u32 key   = EdgeKey(a, b);
    u32       index = m_edgeTable.Find(key);
    if (index != MESH_NONE)
        return index;
    if (!m_freeEdges.empty()) {
        index = m_freeEdges.back();
        m_freeEdges.pop_back();
    } else {
        index = (u32)m_edges.size();
        m_edges.emplace_back();
    }
    m_edges[index] = {key, MESH_NONE, MESH_NONE, 0, MESH_NONE, 0, MESH_NONE, 0, true};
    m_edgeTable.Insert(key, index);
    return index;
}

void CIMeshReducer::ReleaseEdge(u32 edge) {
    Edge& e = m_edges[edge];
    ASSERT(e.alive && e.firstUse == MESH_NONE);
    // The edge must leave the heap before its slot is freed: reuse resets heapIndex and would
    // leave a stale heap entry behind.
    if (e.heapIndex != MESH_NONE)
        HeapRemove(edge);
    m_edgeTable.Remove(e.key);
    e.alive = false;
    m_freeEdges.push_back(edge);
}

// ---- Costs -----------------------------------------------------------------------------------------

void CIMeshReducer::UpdateFace(u32 face) {
    const Vertex& c0 = m_vertices[m_cornerVertex[3 * face]];
    const Vertex& c1 = m_vertices[m_cornerVertex[3 * face + 1]];
    const Vertex& c2 = m_vertices[m_cornerVertex[3 * face + 2]];
    // The length of the cross product is twice the face's area, and its direction is the
    // unnormalised face normal.
    m_faceCross[face]   = Cross(Sub(c1.pos, c0.pos), Sub(c2.pos, c0.pos));
    m_faceLength[face]  = Length(m_faceCross[face]);
    // Corners at (0, 0), (1, 0), (0, 1) give 0.5; swapping the last two gives -0.5.
    m_faceTexArea[face] = m_hasTex ? 0.5f * ((c1.u - c0.u) * (c2.v - c0.v) - (c2.u - c0.u) * (c1.v - c0.v)) : 0;
}

// Tries the move of vertex onto target without changing anything: each face around vertex is
// rebuilt with target in its place and compared with its cached state. Fails when a face flips or
// nearly vanishes, or when too much texture area is lost.
bool CIMeshReducer::CollapseCheck(u32 vertex, u32 target) const {
    const Vertex& t           = m_vertices[target];
    f32           lengthSum   = 0;
    f32           areaBefore  = 0;
    f32           areaAfter   = 0;
    auto          texArea     = [](const Vertex* c0, const Vertex* c1, const Vertex* c2) {
        return 0.5f * ((c1->u - c0->u) * (c2->v - c0->v) - (c2->u - c0->u) * (c1->v - c0->v));
    };
    for (u32 corner = m_vertices[vertex].firstUse; corner != MESH_NONE; corner = m_cornerNext[corner]) {
        const u32     face = corner / 3;
        const Vertex* c[3];
        bool          hasTarget = false;
        for (u32 i = 0; i < 3; ++i) {
            const u32 index = m_cornerVertex[3 * face + i];
            hasTarget |= index == target;
            c[i] = &m_vertices[index];
        }
        const Vec3& before = m_faceCross[face];
        // Faces that hold the target still count towards the sums before the move, although they
        // disappear with it and add nothing to areaAfter.
        lengthSum += m_faceLength[face];
        areaBefore += m_faceTexArea[face];
        if (hasTarget)
            continue;  // the face goes with the collapse
        c[corner % 3]    = &t;
        const Vec3 after = Cross(Sub(c[1]->pos, c[0]->pos), Sub(c[2]->pos, c[0]->pos));
        if (Length(after) < 0.001f && lengthSum >= 0.001f)
            return false;
        // A negative product means the face turned over. The vectors are not normalised, so size
        // counts too: two parallel crosses of length 0.03 give 0.0009 and fail.
        if (Dot(before, after) < 0.001f)
            return false;
        if (m_hasTex)
            areaAfter += texArea(c[0], c[1], c[2]);
    }
    // The move fails when less than 60% of a positive texture area remains: 1.0 before and 0.55
    // after fails, 0.65 passes. Without texture coordinates both sums are 0 and the test passes.
    return !(0.6f * areaBefore > areaAfter);
}

// Prices both directions of the collapse, stores the cheaper one with the vertex it removes, and
// raises the price if the move would damage faces. The edge must have a use. The heap is not
// touched, so callers add or requeue the edge afterwards.
void CIMeshReducer::ComputeCost(u32 edge) {
    Edge&         e = m_edges[edge];
    const u32     a = EuStart(e.firstUse), b = EuEnd(e.firstUse);
    const Vertex& va = m_vertices[a];
    const Vertex& vb = m_vertices[b];
    Quadric       q  = va.quadric;
    QuadricAdd(q, vb.quadric);
    TexRecord r = va.tex;
    TexAdd(r, vb.tex);
    // A locked side stays infinite, whatever NaN the other terms might bring.
    const f32 divisor = r.w + q.weight;
    auto      side    = [&](const Vertex& moved, const Vertex& onto) {
        if (moved.locked)
            return INFINITE;
        // Each error is multiplied by its own weight and the sum divided by both weights, giving a
        // weighted mean. Position error 0.2 at weight 3 and texture error 0.6 at weight 1 give
        // (0.6 + 0.6) / 4 = 0.3.
        f32 cost = QuadricEval(q, onto.pos) * q.weight;
        if (m_hasTex)
            cost += TexError(r, onto.u, onto.v) * r.w;
        return divisor != 0 ? cost / divisor : 0;  // no area anywhere near: nothing to lose
    };
    const f32 costA = side(va, vb);
    const f32 costB = side(vb, va);
    u32 removed, target;
    // On a tie the second endpoint, b, is removed. If one endpoint is locked, its infinite cost
    // loses to a finite one.
    if (costB > costA)
        e.cost = costA, removed = a, target = b;
    else
        e.cost = costB, removed = b, target = a;
    e.collapseVertex = removed;
    // Both endpoints are locked, so the shape checks could not change the result.
    if (e.cost == INFINITE)
        return;
    bool pass = CollapseCheck(removed, target);
    const u32 group = m_vertices[removed].group;
    // Other live vertices at the removed position would have to follow the move, so their faces
    // are tested against the same target.
    if (pass && group != MESH_NONE) {
        for (u32 i = m_groupStart[group]; i < m_groupStart[group + 1] && pass; ++i) {
            const u32 member = m_groupMembers[i];
            if (member != removed && member != target && m_vertices[member].alive)
                pass = CollapseCheck(member, target);
        }
    }
    // A failed check delays the collapse rather than forbidding it: 0.2 becomes 0.8 and waits
    // behind cheaper edges.
    if (!pass)
        e.cost *= 4;
}

// ---- Collapses -------------------------------------------------------------------------------------

void CIMeshReducer::RemoveFace(u32 face) {
    m_faceAlive[face] = false;
    for (u32 c = 0; c < 3; ++c)
        UnlinkVertexUse(3 * face + c);
    for (u32 slot = 0; slot < 3; ++slot) {
        // Read first, because unlinking clears the entry. An edge whose last face goes is
        // released, which also takes it out of the heap.
        const u32 edge = m_euEdge[3 * face + slot];
        UnlinkEdgeUse(3 * face + slot);
        if (m_edges[edge].firstUse == MESH_NONE)
            ReleaseEdge(edge);
    }
}

// A queued edge whose cost changed moves up or down from its place; any other is added.
void CIMeshReducer::Requeue(u32 edge) {
    const u32 index = m_edges[edge].heapIndex;
    if (index == MESH_NONE) {
        HeapAdd(edge);
        return;
    }
    // At most one direction applies. If the edge is still at its old index after the upward pass,
    // it may need to sink.
    HeapSiftUp(edge, index);
    if (m_edges[edge].heapIndex == index)
        HeapSiftDown(edge, index);
}

// Removes the faces on the edge between vertex and target, then moves every remaining use of
// vertex onto target.
void CIMeshReducer::Merge(u32 vertex, u32 target) {
    Vertex& v = m_vertices[vertex];
    ASSERT(!v.locked);
    ASSERT(vertex != target);
    // There may be no such edge: Reduce also merges vertices of a group that have no edge to their
    // target.
    const u32 between = FindEdge(vertex, target);
    if (between != MESH_NONE) {
        // The liveness test matters because removing the last face on the edge releases the edge
        // itself.
        while (m_edges[between].alive && m_edges[between].firstUse != MESH_NONE)
            RemoveFace(m_edges[between].firstUse / 3);
    }
    // Unlinking moves the list head on, so the loop ends when the vertex has no uses left. No
    // remaining face holds both vertices, so redirecting a corner cannot create a repeated vertex.
    while (v.firstUse != MESH_NONE) {
        const u32 corner = v.firstUse;
        const u32 face   = corner / 3;
        UnlinkVertexUse(corner);
        // Must precede the edge work: EuStart and EuEnd read m_cornerVertex and would otherwise
        // return the old vertex.
        LinkVertexUse(target, corner);
        // The two edge uses at this corner: the one leaving it and the one arriving.
        const u32 slots[2] = {corner, 3 * face + (corner % 3 == 0 ? 2 : corner % 3 - 1)};
        // For corner 4 (face 1, corner 1) these are uses 4 and 3; for corner 3 they are 3 and 5.
        for (u32 eu : slots) {
            const u32 old = m_euEdge[eu];
            UnlinkEdgeUse(eu);
            // If the target already has an edge to the other endpoint, the use joins it, so two
            // edges fuse into one; otherwise a new edge is made.
            LinkEdgeUse(FindOrCreateEdge(EuStart(eu), EuEnd(eu)), eu);
            if (m_edges[old].firstUse == MESH_NONE)
                ReleaseEdge(old);
        }
    }
    Vertex& t = m_vertices[target];
    QuadricAdd(t.quadric, v.quadric);
    // The face caches must be fresh before any edge is recosted, since CollapseCheck compares
    // against them.
    for (u32 corner = t.firstUse; corner != MESH_NONE; corner = m_cornerNext[corner])
        UpdateFace(corner / 3);
    TexAdd(t.tex, v.tex);
    // Cleared before the recosting below, so ComputeCost no longer tests this vertex as a group
    // member.
    v.alive = false;

    // An edge with two faces is met twice in this walk; the stamp lets it be costed once. Only
    // edges ending at the target are recosted, and the others keep their stored cost.
    const u32 stamp = ++m_stamp;
    for (u32 corner = t.firstUse; corner != MESH_NONE; corner = m_cornerNext[corner]) {
        const u32 face     = corner / 3;
        const u32 slots[2] = {corner, 3 * face + (corner % 3 == 0 ? 2 : corner % 3 - 1)};
        for (u32 eu : slots) {
            const u32 edge = m_euEdge[eu];
            if (m_edges[edge].stamp == stamp)
                continue;
            m_edges[edge].stamp = stamp;
            ComputeCost(edge);
            Requeue(edge);
        }
    }
}

void CIMeshReducer::Reduce(bool byError, f32 maxError, u32 collapses) {
    for (u32 e = 0; e < (u32)m_edges.size(); ++e) {
        if (m_edges[e].alive) {
            ComputeCost(e);
            HeapAdd(e);
        }
    }

    struct Twin {
        u32 removed, kept;
    };
    std::vector<Twin> twins;
    u32               done = 0;
    // Each pass either performs one collapse, or raises the top edge's cost and puts it back.
    while (!m_heap.empty()) {
        if (!byError && done >= collapses)
            break;
        const u32 top  = m_heap[0];
        const f32 cost = m_edges[top].cost;
        // Strictly below: a cost equal to maxError stops the loop, and so does NaN.
        if (byError && !(cost < maxError))
            break;
        if (cost == INFINITE)
            break;

        // The twins: edges between the vertices at the removed vertex's position and those at the
        // kept one's (two vertices of one group make an edge of their own).
        const u32 removed = m_edges[top].collapseVertex;
        const u32 kept    = EuStart(m_edges[top].firstUse) == removed ? EuEnd(m_edges[top].firstUse)
                                                                      : EuStart(m_edges[top].firstUse);
        ASSERT((removed == EuStart(m_edges[top].firstUse)) || (removed == EuEnd(m_edges[top].firstUse)));
        const u32  groupR   = m_vertices[removed].group, groupK = m_vertices[kept].group;
        // When both vertices are in one group, only this pair is considered; crossing the group
        // with itself would pair up its other members too.
        const bool together = groupR != MESH_NONE && groupR == groupK;
        // Pointers to the two locals form ranges of one element, so the loops below serve grouped
        // and ungrouped vertices alike.
        const u32* rFirst   = &removed;
        const u32* rLast    = &removed + 1;
        const u32* kFirst   = &kept;
        const u32* kLast    = &kept + 1;
        if (groupR != MESH_NONE && !together) {
            rFirst = m_groupMembers.data() + m_groupStart[groupR];
            rLast  = m_groupMembers.data() + m_groupStart[groupR + 1];
        }
        if (groupK != MESH_NONE && !together) {
            kFirst = m_groupMembers.data() + m_groupStart[groupK];
            kLast  = m_groupMembers.data() + m_groupStart[groupK + 1];
        }
        twins.clear();
        // The collapse is judged by its dearest twin. With 0.2 on top and a twin at 0.5, the top
        // returns to the queue at 0.5 and is carried out only if it comes up again at that cost.
        f32 highest = cost;
        for (const u32* r = rFirst; r != rLast; ++r) {
            if (!m_vertices[*r].alive)
                continue;
            for (const u32* k = kFirst; k != kLast; ++k) {
                if (!m_vertices[*k].alive)
                    continue;
                const u32 edge = FindEdge(*r, *k);
                if (edge == MESH_NONE)
                    continue;
                twins.push_back({*r, *k});
                // A twin whose vertex on the removed side is locked cannot follow.
                if (m_vertices[*r].locked)
                    highest = INFINITE;
                else if (edge != top && m_edges[edge].cost > highest)
                    highest = m_edges[edge].cost;
            }
        }
        // The second condition covers a NaN cost, for which the first comparison is false.
        if (highest > cost || (highest == INFINITE && cost != INFINITE)) {
            m_edges[top].cost = highest;
            Requeue(top);
            continue;
        }

        // Every pair is checked again, because an earlier merge may have retired a vertex or
        // dissolved an edge. The top edge is not popped here; it leaves the heap when Merge
        // removes its last face.
        for (const Twin& twin : twins) {
            if (m_vertices[twin.removed].alive && m_vertices[twin.kept].alive && FindEdge(twin.removed, twin.kept) != MESH_NONE)
                Merge(twin.removed, twin.kept);
        }
        if (groupR != MESH_NONE && !together) {
            // Handles vertices at the removed position that had no edge to the kept position. Each
            // unlocked one moves to the live kept-side vertex with the nearest texture
            // coordinates, so they do not stay behind when the others move.
            for (u32 i = m_groupStart[groupR]; i < m_groupStart[groupR + 1]; ++i) {
                const u32 member = m_groupMembers[i];
                const Vertex& g  = m_vertices[member];
                // Merge asserts that the vertex it removes is not locked, so locked members must
                // be skipped.
                if (!g.alive || g.locked)
                    continue;
                u32  target = kept;
                auto uvDistSq = [&](u32 other) {
                    const f32 du = g.u - m_vertices[other].u, dv = g.v - m_vertices[other].v;
                    return du * du + dv * dv;
                };
                f32 best = uvDistSq(kept);
                if (groupK != MESH_NONE) {
                    for (u32 j = m_groupStart[groupK]; j < m_groupStart[groupK + 1]; ++j) {
                        const u32 candidate = m_groupMembers[j];
                        if (!m_vertices[candidate].alive)
                            continue;
                        const f32 dist = uvDistSq(candidate);
                        // Strict comparison: at equal distance the kept vertex of the top edge
                        // wins, then the earlier group member.
                        if (dist < best)
                            best = dist, target = candidate;
                    }
                }
                if (m_vertices[target].alive)
                    Merge(member, target);
            }
        }
        // One position moved counts as one collapse, however many twins were merged for it.
        ++done;
    }
}

void CIMeshReducer::Write(TArray<u16>* outIndices) const {
    for (u32 f = 0; f < m_faceCount; ++f) {
        if (!m_faceAlive[f])
            continue;
        // Faces and corners keep their input order, which preserves the winding; only the vertex a
        // corner names may have changed.
        for (u32 c = 0; c < 3; ++c)
            outIndices->Add((u16)m_cornerVertex[3 * f + c]);
    }
}

// ---- Queue -----------------------------------------------------------------------------------------

void CIMeshReducer::HeapAdd(u32 edge) {
    ASSERT(m_edges[edge].heapIndex == MESH_NONE);
    m_heap.push_back(edge);
    HeapSiftUp(edge, (u32)m_heap.size() - 1);
}

void CIMeshReducer::HeapRemove(u32 edge) {
    const u32 index = m_edges[edge].heapIndex;
    ASSERT(index != MESH_NONE && m_heap[index] == edge);
    m_edges[edge].heapIndex = MESH_NONE;
    // The last entry fills the hole. If the removed edge was itself last, the pop already finished
    // the job.
    const u32 fill          = m_heap.back();
    m_heap.pop_back();
    if (index == m_heap.size())
        return;
    // The filler may come from another branch and be cheaper than the hole's parent, so it is
    // tried upwards first. Whatever then stands at the hole is sifted down; a former parent stays
    // put, being no dearer than the entries below.
    HeapSiftUp(fill, index);
    HeapSiftDown(m_heap[index], index);
}

void CIMeshReducer::HeapSiftUp(u32 edge, u32 index) {
    const f32 cost = m_edges[edge].cost;
    // Dearer parents drop one level, and the edge is written only once, at its final slot. The
    // parent of slot 5 is slot 2.
    while (index) {
        const u32 parent = (index - 1) / 2;
        if (!(cost < m_edges[m_heap[parent]].cost))
            break;
        HeapPlace(m_heap[parent], index);
        index = parent;
    }
    HeapPlace(edge, index);
}

void CIMeshReducer::HeapSiftDown(u32 edge, u32 index) {
    const f32 cost  = m_edges[edge].cost;
    const u32 count = (u32)m_heap.size();
    for (;;) {
        u32 child = 2 * index + 1;
        if (child >= count)
            break;
        // Takes the cheaper of the two children, the left one on a tie, so that the child moved up
        // is no dearer than its sibling.
        if (child + 1 < count && m_edges[m_heap[child + 1]].cost < m_edges[m_heap[child]].cost)
            ++child;
        if (!(m_edges[m_heap[child]].cost < cost))
            break;
        HeapPlace(m_heap[child], index);
        index = child;
    }
    HeapPlace(edge, index);
}

}  // namespace

void MeshReduceToError(u32 fvf, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices,
                       u32 lockCount, const u16* lockIndices, const MeshAdjacency* adjacency, f32 maxError,
                       f32 borderWeight, f32 seamWeight, TArray<u16>* outIndices) {
    ASSERT(outIndices);
    CIMeshReducer reducer(fvf, vertexCount, vertices, indexCount, indices, adjacency, borderWeight, seamWeight);
    if (lockCount)
        reducer.Lock(lockCount, lockIndices);
    // The count of 0 is not read in this mode; only the error limit or an infinite cost ends the
    // loop before the heap is empty.
    reducer.Reduce(true, maxError, 0);
    reducer.Write(outIndices);
}

void MeshReduceToCount(u32 fvf, u32 vertexCount, const void* vertices, u32 indexCount, const u16* indices,
                       u32 lockCount, const u16* lockIndices, const MeshAdjacency* adjacency,
                       u32 targetTriangles, f32 borderWeight, f32 seamWeight, TArray<u16>* outIndices) {
    ASSERT(outIndices);
    const u32     triangles = indexCount / 3;
    // An interior collapse usually removes two triangles, hence the halving: 1000 triangles with a
    // target of 600 give 200 collapses. A border collapse may remove just one, so the result can
    // stay above the target. The comparison also keeps the unsigned subtraction from wrapping.
    const u32     collapses = triangles > targetTriangles ? (triangles - targetTriangles) / 2 : 0;
    CIMeshReducer reducer(fvf, vertexCount, vertices, indexCount, indices, adjacency, borderWeight, seamWeight);
    if (lockCount)
        reducer.Lock(lockCount, lockIndices);
    reducer.Reduce(false, 0, collapses);
    reducer.Write(outIndices);
}
