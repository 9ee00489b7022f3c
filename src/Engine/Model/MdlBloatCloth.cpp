/*
 * Expands the packed cloth records of a model into the larger records that a simulation can use,
 * with distance constraints and a coarser second mesh level worked out on the way. MdlBloatCloths
 * moves one cursor through the input and calls ExpandCloth for each cloth. That function reads and
 * checks the packed arrays, reduces the mesh, and renumbers the vertices so that locked ones come
 * first, then coarse ones, then the rest. BuildEdges then derives the constraints of each level,
 * and the result is appended to the output in a fixed order. A coarse level that cannot be built
 * is dropped and the cloth goes on without it, while bad input or a bad edge fails the whole call.
 */
#include "Engine/Model/MdlBloatCloth.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlClothValidate.h"
#include "Engine/Model/ModelFileFormat.h"
#include "Engine/Model/ModelFileRead.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <utility>

namespace {

#pragma pack(push, 1)
// The layout as stored, without padding, so fields such as word13 sit at odd offsets. The numbers
// are byte offsets, and the assertions below hold the struct to them.
struct ClothPackedHead {
    u32 listA;        // 0
    u32 listB;        // 4
    u32 word8;        // 8
    u8  flags;        // 12
    u32 word13;       // 13
    u8  rigidness;    // 17
    u8  bending;      // 18
    u8  texSets;      // 19
    u16 vertexCount;  // 20
    u32 indexCount;   // 22
    u16 lockedCount;  // 26
    u8  recordCount;  // 28
    u16 softEntries;  // 29
};
#pragma pack(pop)
static_assert(sizeof(ClothPackedHead) == MDL_CLOTH_PACKED_HEAD && offsetof(ClothPackedHead, softEntries) == 29);
static_assert(sizeof(ModelClothHdr) == MDL_CLOTH_EXPANDED_HEAD);

// With this flag the record stores a value for every vertex; without it, for the locked vertices
// only.
constexpr u8  CLOTH_ALL_VALUES = 0x40;
// Set on output when the cloth has just its fine level.
constexpr u8  CLOTH_NO_COARSE  = 0x02;
constexpr u32 CLOTH_RECORD     = 36;

struct ClothVec3 {
    float x, y, z;
};

// The position is the first 12 bytes of a vertex. It is copied out because a byte buffer makes no
// promise of float alignment.
ClothVec3 Position(const std::vector<u8>& vertices, u32 stride, u32 v) {
    ClothVec3 p;
    std::memcpy(&p, &vertices[size_t(v) * stride], sizeof(p));
    return p;
}
ClothVec3  Sub(ClothVec3 a, ClothVec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(ClothVec3 a, ClothVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ClothVec3  Cross(ClothVec3 a, ClothVec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Half the length of the cross product of two sides: (0,0,0), (2,0,0), (0,2,0) gives a cross
// product of length 4 and an area of 2.
float Area(ClothVec3 p, ClothVec3 q, ClothVec3 r) {
    const ClothVec3 c = Cross(Sub(q, p), Sub(r, p));
    return 0.5f * std::sqrt(Dot(c, c));
}

struct Edges {
    std::vector<u16>   pairs;  // two vertices an edge, lower first
    std::vector<float> lengths;
};

// The distance constraints of a level: every triangle side and, with bending, the pair of
// vertices opposite each shared side, in first-seen order; edges between two locked vertices are
// left out. False when the ends of a kept edge (nearly) coincide.
bool BuildEdges(const std::vector<u8>& vertices, u32 stride, const std::vector<u16>& indices, u32 locked,
                const MeshAdjacency& adjacency, bool bending, Edges* out) {
    std::vector<std::pair<u16, u16>> order;
    std::unordered_set<u32>          seen;
    // Putting the lower vertex first gives both directions of a side the same key, so (7,3) and
    // (3,7) both become 0x00030007 and the second is ignored.
    auto add = [&](u16 a, u16 b) {
        if (a > b)
            std::swap(a, b);
        if (seen.insert((u32(a) << 16) | b).second)
            order.push_back({a, b});
    };
    const u32 triangles = (u32)indices.size() / 3;
    for (u32 t = 0; t < triangles; ++t)
        for (u32 k = 0; k < 3; ++k)
            add(indices[3 * t + k], indices[3 * t + (k + 1) % 3]);
    // Triangles 0 1 2 and 2 1 3 share side 1-2, so this adds the edge 0-3, which resists folding
    // along that side. The shared side is met from both triangles, but add keeps the pair once.
    if (bending)
        for (u32 t = 0; t < triangles; ++t)
            for (u32 k = 0; k < 3; ++k) {
                // A negative neighbour means that the side lies on the border of the mesh.
                const i32 n = adjacency.indexAdjacency[3 * t + k];
                if (n < 0)
                    continue;
                const u16  v0 = indices[3 * t + k], v1 = indices[3 * t + (k + 1) % 3], opposite = indices[3 * t + (k + 2) % 3];
                const u16* tri = &indices[3 * (u32)n];
                ASSERT_MSG(v0 == tri[0] || v0 == tri[1] || v0 == tri[2], "v0 == a || v0 == b || v0 == c");
                ASSERT_MSG(v1 == tri[0] || v1 == tri[1] || v1 == tri[2], "v1 == a || v1 == b || v1 == c");
                for (u32 j = 0; j < 3; ++j)
                    if (tri[j] != v0 && tri[j] != v1) {
                        // Two triangles over the same three vertices share their opposite vertex
                        // too, and an edge from it to itself would have no length.
                        if (tri[j] != opposite)
                            add(opposite, tri[j]);
                        break;
                    }
            }
    for (const auto& [a, b] : order) {
        // Locked vertices have the indices below locked and b is the higher of the two, so this
        // one test covers both ends.
        if (b < locked)
            continue;
        const ClothVec3  d    = Sub(Position(vertices, stride, a), Position(vertices, stride, b));
        const float dist = std::sqrt(Dot(d, d));
        // Written as a negated range so that a NaN length is refused as well.
        if (!(dist > 1e-3f && dist < (float)HUGE_VAL)) {
            LogMsg(LOG_ERROR, "Model cloth: edge (%u, %u) has no length", a, b);
            return false;
        }
        out->pairs.push_back(a);
        out->pairs.push_back(b);
        out->lengths.push_back(dist);
    }
    return true;
}

// Expands one cloth. Output is appended only after the last check has passed, so on false this
// cloth has added nothing to out.
bool ExpandCloth(CMdlCursor* cur, std::vector<u8>* out) {
    ClothPackedHead h;
    if (!cur->Read(&h))
        return false;
    // Each vertex is a 12-byte position followed by 8 bytes for each texture set, so two sets give
    // a stride of 28.
    const u32 n = h.vertexCount, locked = h.lockedCount, stride = 12 + 8u * h.texSets;
    const u32 V = (h.flags & CLOTH_ALL_VALUES) ? n : locked;
    const u8 *lists, *values, *vertexBytes, *indexBytes, *records, *softBytes;
    // The blocks are taken in the order they are stored, so the calls must not be rearranged. The
    // sum of the list counts is made in 64 bits so that it cannot wrap.
    if (!cur->Take(u64(h.listA) + h.listB, 4, &lists) || !cur->Take(V, 4, &values) || !cur->Take(n, stride, &vertexBytes) ||
        !cur->Take(h.indexCount, 2, &indexBytes) || !cur->Take(h.recordCount, CLOTH_RECORD, &records) ||
        !cur->Take(h.softEntries, 3, &softBytes))
        return false;
    // At least one vertex must be locked, and the indices must form whole triangles.
    if (!locked || locked > n || h.texSets > GR_FVF_TEXCOORD_SETS || !h.indexCount || h.indexCount % 3) {
        LogMsg(LOG_ERROR, "Model cloth: %u vertices, %u locked, %u indices, %u texture sets cannot be simulated", n, locked,
               h.indexCount, h.texSets);
        return false;
    }
    const u32 fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(h.texSets);
    if (GrFvfGetStride(fvf) != stride) {
        LogMsg(LOG_ERROR, "Model cloth: vertex stride %u does not match its format", stride);
        return false;
    }
    std::vector<u8>  vertices(vertexBytes, vertexBytes + size_t(n) * stride);
    std::vector<u16> fine(h.indexCount);
    std::memcpy(fine.data(), indexBytes, 2 * fine.size());
    // Checked before the indices reach the adjacency, reduction and edge code, which use them to
    // address vertices.
    for (u16 i : fine)
        if (i >= n) {
            LogMsg(LOG_ERROR, "Model cloth: index %u beyond %u vertices", i, n);
            return false;
        }
    std::vector<u32> vals(V);
    if (V)
        std::memcpy(vals.data(), values, 4 * V);
    // One weight for each free vertex, or none at all when the cloth has no soft entries. Free
    // vertices without an entry keep zero.
    const u32          S = h.softEntries ? n - locked : 0;
    std::vector<float> soft(S, 0.0f);
    struct SoftEntry {
        u16 vertex;
        u8  weight;
    };
    std::vector<SoftEntry> entries(h.softEntries);
    // An entry is 3 bytes, a 16-bit vertex and an 8-bit weight. The vertex must be a free one,
    // because the array written later starts at the first free vertex.
    for (u32 k = 0; k < h.softEntries; ++k) {
        std::memcpy(&entries[k].vertex, softBytes + 3 * k, 2);
        entries[k].weight = softBytes[3 * k + 2];
        if (entries[k].vertex < locked || entries[k].vertex >= n) {
            LogMsg(LOG_ERROR, "Model cloth: soft vertex %u outside %u..%u", entries[k].vertex, locked, n - 1);
            return false;
        }
    }

    u8 flags = h.flags;
    // With every vertex locked nothing is left to move, so a coarse level would serve no purpose.
    if (locked == n)
        flags |= CLOTH_NO_COARSE;
    bool          coarseLevel = !(flags & CLOTH_NO_COARSE);
    MeshAdjacency adjacency;
    MeshReduceBuildAdjacency(stride, n, vertices.data(), (u32)fine.size(), fine.data(), 0.1f, &adjacency);

    std::vector<u16> coarse;
    u32              C = 0;
    std::vector<float> bary;
    std::vector<u16>   baryVertices;
    // 0xFFFF marks a vertex without a new place. It cannot be a real index, since the 16-bit
    // vertex count keeps indices at 65534 or below.
    std::vector<u16>   newIndex(n, 0xFFFF);
    if (coarseLevel) {
        std::vector<u16> lockList(locked);
        for (u32 v = 0; v < locked; ++v)
            lockList[v] = (u16)v;
        TArray<u16> reduced;
        // fine.size() / 6 is half the number of triangles: 600 indices make 200 triangles, and the
        // target is 100. The locked vertices are handed over as a list of their own.
        MeshReduceToCount(fvf, n, vertices.data(), (u32)fine.size(), fine.data(), locked, lockList.data(), &adjacency,
                          (u32)fine.size() / 6, 100.0f, 100.0f, &reduced);
        coarse.assign(reduced.Ptr(), reduced.Ptr() + reduced.Count());
        reduced.Free();
        if (coarse.empty()) {
            coarseLevel = false;
            flags |= CLOTH_NO_COARSE;
        }
    }
    if (coarseLevel) {
        // Locked vertices keep their places; then the coarse level's vertices, then the rest, each
        // in the order its list first names them.
        u32 next = locked;
        for (u32 v = 0; v < locked; ++v)
            newIndex[v] = (u16)v;
        // With 2 locked vertices, coarse 0 1 4 and fine 0 3 1 3 4 2, vertex 4 becomes 2, vertex 3
        // stays 3 and vertex 2 becomes 4.
        for (const std::vector<u16>* list : {&coarse, &fine})
            for (u16 v : *list)
                if (newIndex[v] == 0xFFFF)
                    newIndex[v] = (u16)next++;
        // A vertex that no triangle names has received no new place and could not be moved below.
        if (next != n) {
            LogMsg(LOG_ERROR, "Model cloth: %u of %u vertices are in no triangle", n - next, n);
            return false;
        }
        std::vector<u8> moved(vertices.size());
        for (u32 v = 0; v < n; ++v)
            std::memcpy(&moved[size_t(newIndex[v]) * stride], &vertices[size_t(v) * stride], stride);
        vertices.swap(moved);
        for (u16& i : fine)
            i = newIndex[i];
        for (u16& i : coarse)
            i = newIndex[i];
        // Without the flag the values belong to the locked vertices alone, and those have kept
        // their places.
        if (flags & CLOTH_ALL_VALUES) {
            std::vector<u32> movedVals(V);
            for (u32 v = 0; v < n; ++v)
                movedVals[newIndex[v]] = vals[v];
            vals.swap(movedVals);
        }
        // The renumbering put the coarse level's vertices first, so one past its highest index
        // bounds them, and the vertices from C on are in the fine level only.
        C = *std::max_element(coarse.begin(), coarse.end()) + 1u;
        ASSERT_MSG(*std::max_element(fine.begin(), fine.end()) + 1u >= C, "ib0MaxVertexIndex >= ib1MaxVertexIndex");

        // Each fine-only vertex hangs from the coarse triangle whose barycentric point lies nearest.
        for (u32 v = C; v < n && coarseLevel; ++v) {
            const ClothVec3 p    = Position(vertices, stride, v);
            float      best = std::numeric_limits<float>::infinity(), w[3] = {0, 0, 0};
            u16        tri[3] = {0, 0, 0};
            bool       found  = false;
            for (size_t t = 0; t < coarse.size(); t += 3) {
                const u16   a = coarse[t], b = coarse[t + 1], c = coarse[t + 2];
                const ClothVec3  pa = Position(vertices, stride, a), pb = Position(vertices, stride, b),
                           pc = Position(vertices, stride, c);
                // Each corner is weighted by the area of the triangle that p forms with the other
                // two. For corners (0,0,0), (4,0,0), (0,4,0) and p = (1,1,0) the areas are 4, 2
                // and 2, the weights 0.5, 0.25 and 0.25, and q falls on p. Outside the triangle
                // the areas add up to more than its own, so q misses p and the distance shows by
                // how much.
                const float Aa = Area(p, pb, pc), Ab = Area(p, pc, pa), Ac = Area(p, pa, pb), sum = Aa + Ab + Ac;
                // Skips a triangle whose areas are all zero, and NaN too, before the division.
                if (!(sum > 0.0f))
                    continue;
                const float wa = Aa / sum, wb = Ab / sum, wc = Ac / sum;
                const ClothVec3  q{wa * pa.x + wb * pb.x + wc * pc.x, wa * pa.y + wb * pb.y + wc * pc.y,
                             wa * pa.z + wb * pb.z + wc * pc.z};
                const ClothVec3  d = Sub(q, p);
                const float dist = Dot(d, d);
                // Squared distances are enough for comparing, and on a tie the earlier triangle is
                // kept.
                if (dist < best) {
                    best = dist;
                    w[0] = wa, w[1] = wb, w[2] = wc;
                    tri[0] = a, tri[1] = b, tri[2] = c;
                    found = true;
                }
            }
            if (!found) {
                LogMsg(LOG_ERROR, "Model cloth: vertex %u has no coarse triangle to follow; the coarse level is dropped", v);
                // The vertices stay in their new order; only the coarse data is thrown away
                // further down.
                coarseLevel = false;
                break;
            }
            bary.insert(bary.end(), w, w + 3);
            baryVertices.insert(baryVertices.end(), tri, tri + 3);
        }
        // The first adjacency was built from the old vertex numbers. This also runs when the
        // coarse level has just been dropped, because the order has changed either way.
        MeshReduceBuildAdjacency(stride, n, vertices.data(), (u32)fine.size(), fine.data(), 0.1f, &adjacency);
    }
    // A weight byte of 51 becomes 51 / 255 = 0.2. If a vertex is listed twice, the later entry
    // stands.
    for (const SoftEntry& e : entries)  // at the vertex's new place when the vertices were reordered
        soft[(newIndex[e.vertex] != 0xFFFF ? newIndex[e.vertex] : e.vertex) - locked] = e.weight / 255.0f;

    Edges fineEdges, coarseEdges;
    if (!BuildEdges(vertices, stride, fine, locked, adjacency, h.bending, &fineEdges))
        return false;
    if (coarseLevel) {
        MeshAdjacency coarseAdjacency;
        MeshReduceBuildAdjacency(stride, C, vertices.data(), (u32)coarse.size(), coarse.data(), 0.1f, &coarseAdjacency);
        if (!BuildEdges(vertices, stride, coarse, locked, coarseAdjacency, h.bending, &coarseEdges))
            return false;
        // A coarse mesh that fails validation costs the cloth its coarse level, whereas a coarse
        // edge without length, just above, fails the cloth.
        if (!ClothValidate(C, (u32)coarse.size(), coarse.data(), locked))
            coarseLevel = false;
    }
    if (!coarseLevel)
        flags |= CLOTH_NO_COARSE;  // C stays as built: the vertex order keeps the coarse level's first
    // The weights may be half filled if a vertex found no triangle, so they are cleared to agree
    // with a T of 0.
    if (flags & CLOTH_NO_COARSE) {
        coarse.clear();
        coarseEdges = Edges();
        bary.clear();
        baryVertices.clear();
    }
    // The number of vertices that follow a coarse triangle: 100 vertices with 40 coarse ones give
    // 60, and so 180 weights and 180 indices.
    const u32 T = (flags & CLOTH_NO_COARSE) ? 0 : n - C;
    ASSERT_MSG(bary.size() == 3 * size_t(T), "barycentric.Count() == transitionCount");
    ASSERT_MSG(baryVertices.size() == 3 * size_t(T), "barycentricVertIndex.Count() == transitionCount * 3");
    ASSERT_MSG(fine.size() == h.indexCount, "pCloth->indexCount == indexBuffer0.Count()");
    ASSERT_MSG(vertices.size() == size_t(stride) * n, "vertexSize * pCloth->vertexCount == vertexBuffer.Bytes()");
    const size_t E0 = fineEdges.lengths.size(), E1 = coarseEdges.lengths.size();
    // The record stores both edge counts in 16 bits, and a larger count would be cut short without
    // notice.
    if (E0 > 0xFFFF || E1 > 0xFFFF) {
        LogMsg(LOG_ERROR, "Model cloth: %u edges do not fit the record", (u32)std::max(E0, E1));
        return false;
    }

    // Starts zeroed, so a field not assigned below goes out as zero.
    ModelClothHdr x{};
    x.listA             = h.listA;
    x.listB             = h.listB;
    x.material          = h.word8;
    x.flags             = flags;
    // Copies the four bytes as they are, with no conversion between number types.
    std::memcpy(&x.weight, &h.word13, 4);
    x.rigidness         = h.rigidness;
    x.bending           = h.bending;
    x.texSets           = h.texSets;
    x.vertexCount       = h.vertexCount;
    x.indexCount        = h.indexCount;
    x.lockedCount       = locked;
    x.recordCount       = h.recordCount;
    x.softCount         = (u16)S;
    x.edgeCount[0]      = (u16)E0;
    x.edgeCount[1]      = (u16)E1;
    x.coarseVertexCount = (u16)C;
    x.coarseIndexCount  = (u32)coarse.size();
    // The order of these appends is the layout of the expanded record, and the counts in the head
    // are what tells a reader where each block ends.
    MdlAppendBytes(out, &x, 1);
    MdlAppendBytes(out, lists, 4 * (size_t(h.listA) + h.listB));
    MdlAppendBytes(out, vals.data(), vals.size());
    MdlAppendBytes(out, vertices.data(), vertices.size());
    MdlAppendBytes(out, fine.data(), fine.size());
    MdlAppendBytes(out, records, CLOTH_RECORD * size_t(h.recordCount));
    MdlAppendBytes(out, soft.data(), soft.size());
    // Each level writes its vertex pairs and then its lengths, the fine level first. Without a
    // coarse level the second round adds nothing.
    for (const Edges* e : {&fineEdges, &coarseEdges}) {
        MdlAppendBytes(out, e->pairs.data(), e->pairs.size());
        MdlAppendBytes(out, e->lengths.data(), e->lengths.size());
    }
    MdlAppendBytes(out, coarse.data(), coarse.size());
    MdlAppendBytes(out, bary.data(), bary.size());
    MdlAppendBytes(out, baryVertices.data(), baryVertices.size());
    return true;
}

}  // namespace

// Returns 1 only when all count cloths expanded and the input was used up exactly, so leftover
// bytes count as failure. After a 0, out may still hold the cloths that were finished earlier.
u32 MdlBloatCloths(const u8* data, u32 bytes, u32 count, std::vector<u8>* out) {
    CMdlCursor cur(data, bytes);
    for (u32 i = 0; i < count; ++i)
        if (!ExpandCloth(&cur, out))
            return 0;
    return cur.Left() == 0;
}
