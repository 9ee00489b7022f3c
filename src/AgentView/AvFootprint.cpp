// Footprints on the terrain and the trail marks.
#include "AgentView/AvFootprint.h"

#include "AgentView/AvMap.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Services/PostProc/PostProcShaderData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <vector>

namespace {

// Lays footprints on the terrain as small meshes batched per map square, and keeps a coarse grid
// of trail marks. AvFootprintInit comes first, since its choice of lit or plain fixes the texture,
// material and vertex format of every square. AvFootprintAdd builds a print in shared arrays,
// AvFootprintClip cuts it, and Upload appends it to the square or writes it over the oldest
// prints. AvFootprintCollect hands the squares near the camera to the renderer and refreshes the
// order by which squares are evicted. The trail marks share only the map rectangle with the
// prints.
constexpr u32   FOOTPRINT_TEXTURE_FLAGS    = 16;
constexpr u32   FOOTPRINT_MATERIAL_TEX_OP  = 14;
constexpr u32   MATERIAL_TEX_VAL = 384;
constexpr u32   FOOTPRINT_MATERIAL_FLAGS   = 64;
constexpr u32   MATERIAL_SORT    = 4;
constexpr u32   FOOTPRINT_RENDER_CATEGORY  = 2;
constexpr float SPLIT_EPSILON    = 1e-8f;
constexpr float HALF_SQRT2       = 0.70710678f;
// A position within a cell is stored in 63 steps so that it fits six bits, 0 to 63.
constexpr float MARK_STEPS       = 63.0f;
constexpr float MARK_SPACING_SQ  = AV_FOOTPRINT_MARK_CELL * AV_FOOTPRINT_MARK_CELL;  // 1327104

// A clip polygon: indices into the print's vertices, eight kept inline.
class Poly {
public:
    u32  Count() const { return m_count; }
    // From the ninth index on, storage moves to the vector: i = 9 reads m_more[1]. The caller
    // keeps i below Count().
    u32  operator[](u32 i) const { return i < INLINE ? m_inline[i] : m_more[i - INLINE]; }
    void Add(u32 index) {
        if (m_count < INLINE)
            m_inline[m_count] = index;
        else
            m_more.push_back(index);
        ++m_count;
    }
    void Clear() {
        m_count = 0;
        m_more.clear();
    }

private:
    static constexpr u32 INLINE = 8;
    u32                  m_inline[INLINE];
    std::vector<u32>     m_more;
    u32                  m_count = 0;
};

// A point lies on the plane when nx*x + ny*y + nz*z + w is 0 and in front when it is positive. The
// normals built here have unit length, so the result is a distance in map units.
struct ClipPlane {
    float nx, ny, nz, w;
};

// What one print added to its square, so that eviction can take it out as a whole.
struct PrintRecord {
    u32 indexCount, vertexCount;
};

}  // namespace

struct CAvFootprintChunk {
    i32                     squareX = 0, squareY = 0;
    HGrDynaset              dynaset = nullptr;
    HGrModel                model   = nullptr;
    // Oldest first, in the same order as their indices lie in the index buffer.
    std::deque<PrintRecord> prints;
    // Vertices given up by evicted prints and not written again yet. Together with the vertex
    // counts in prints this adds up to vertexCount.
    u32                     freeVertices = 0;
    // Both start at 0 and only widen, so the bounds always include altitude 0.
    float                   lowZ = 0, highZ = 0;
    u32                     indexCount  = 0;
    // The vertices in the dynamic set, which is also the length of the ring when slots are reused.
    u32                     vertexCount = 0;
    // The next slot the ring overwrites; it stays 0 until the first reuse.
    u32                     vertexIndex = 0;
    TLink<CAvFootprintChunk> lruLink;
};

namespace {

struct FootprintState {
    bool                      lit = false;
    Vec3                      litNormal{0, 0, -1}, litSide{0, 0, 0}, litBack{0, 0, 0};  // of the print being added
    TArray<AvFootprintVertex> vertices;
    TArray<u16>               indices;
    std::vector<ClipPlane>        planes;
    std::vector<Poly>         polys;
    // The ring slot given to each vertex of the print being uploaded.
    std::vector<u32>          slots;
    // Infinity makes the first print's distance from it infinite, so the spacing test lets it
    // through.
    Vec3                      last{HUGE_VALF, HUGE_VALF, HUGE_VALF};
    HGrMaterial               material = nullptr;
    std::unordered_map<u64, CAvFootprintChunk*> squares;
    TList<CAvFootprintChunk>  lru{LINK_OFFSET(CAvFootprintChunk, lruLink)};  // least recent first
    // The trail marks.
    float                     rect[4] = {};
    u32                       markWidth = 0, markHeight = 0;
    TArray<u16>               marks;
};
FootprintState& Footprints() {
    static FootprintState s_state;
    return s_state;
}

u64 SquareKey(i32 x, i32 y) {
    // Both halves go through u32 first; a negative y widened directly would fill the upper half
    // with ones and overwrite x. Square (-1, 2) becomes 0xFFFFFFFF00000002.
    return (u64)(u32)x << 32 | (u32)y;
}

void DestroySquare(CAvFootprintChunk* chunk) {
    // The map entry and the list link go first, while the chunk that holds their key and link
    // still exists.
    Footprints().squares.erase(SquareKey(chunk->squareX, chunk->squareY));
    Footprints().lru.Unlink(chunk);
    HandleCloseSafe(chunk->model);
    HandleCloseSafe(chunk->dynaset);
    delete chunk;
}

CAvFootprintChunk* FindOrCreateSquare(i32 sx, i32 sy) {
    FootprintState&     s  = Footprints();
    const auto it = s.squares.find(SquareKey(sx, sy));
    if (it != s.squares.end())
        return it->second;
    auto* chunk    = new CAvFootprintChunk;
    chunk->squareX = sx;
    chunk->squareY = sy;
    // The format chosen here must match the struct WriteVertex uses, and both follow s.lit.
    chunk->dynaset = GrDynasetCreate(s.lit ? AV_FOOTPRINT_FVF_LIT : AV_FOOTPRINT_FVF_PLAIN, 0);
    const HGrGeoset geometry = (HGrGeoset)chunk->dynaset;
    chunk->model             = GrModelCreate(1, &geometry, &s.material, nullptr, nullptr);
    GrModelSetCategory(chunk->model, FOOTPRINT_RENDER_CATEGORY);
    s.squares[SquareKey(sx, sy)] = chunk;
    // The new square is in the map but not yet in the list, so the 257th square evicts the head of
    // the older ones and never itself. Finding an existing square does not refresh its place; only
    // AvFootprintCollect does.
    if (s.squares.size() > AV_FOOTPRINT_SQUARES_MAX)
        DestroySquare(s.lru.Head());
    s.lru.LinkTail(chunk);
    return chunk;
}

Vec3 FootprintCross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 Unit(Vec3 v) {
    float lengthSq = v.x * v.x + v.y * v.y + v.z * v.z;
    // A zero, denormal, infinite or NaN squared length has no usable reciprocal root, so the
    // vector comes back unchanged.
    if (!(lengthSq > 0) || !std::isnormal(lengthSq))
        return v;
    // Replaces the squared length by its reciprocal root in place: (3, 4, 0) has 25, which becomes
    // 0.2 and gives (0.6, 0.8, 0).
    MathRecipSqrt(&lengthSq);
    return {v.x * lengthSq, v.y * lengthSq, v.z * lengthSq};
}

float GroundBelow(float x, float y) {
    const float xy[2] = {x, y};
    Vec3        p;
    return AvGroundPointBelow(&p, xy)->z;
}

float Distance(const ClipPlane& p, const AvFootprintVertex& v) {
    return p.nx * v.x + p.ny * v.y + p.nz * v.z + p.w;
}

// Splits poly by the plane into front and back; false (both untouched) when it lies on one side.
bool Split(TArray<AvFootprintVertex>* vertices, const Poly& poly, const ClipPlane& plane, Poly* front, Poly* back) {
    ASSERT_MSG(poly.Count(), "poly.Count()");
    const u32 n = poly.Count();
    float     d[64];
    std::vector<float> more;
    float*    dist = d;
    if (n > 64) {
        more.resize(n);
        dist = more.data();
    }
    bool anyFront = false, anyBack = false;
    for (u32 i = 0; i < n; ++i) {
        // All distances are taken before any vertex is added, so each corner is measured once and
        // both ends of an edge see the same value.
        dist[i] = Distance(plane, (*vertices)[poly[i]]);
        anyFront |= dist[i] > SPLIT_EPSILON;
        anyBack |= dist[i] < -SPLIT_EPSILON;
    }
    // Corners within the epsilon count for neither side, so a polygon that merely touches the
    // plane is not split.
    if (!anyFront || !anyBack)
        return false;
    front->Clear();
    back->Clear();
    for (u32 i = 0; i < n; ++i) {
        const u32   next = (i + 1) % n;
        const float di = dist[i], dn = dist[next];
        const int   si = di > SPLIT_EPSILON ? 1 : di < -SPLIT_EPSILON ? -1 : 0;
        const int   sn = dn > SPLIT_EPSILON ? 1 : dn < -SPLIT_EPSILON ? -1 : 0;
        // A corner on the plane has sign 0 and goes into both pieces, which is why its edges need
        // no new vertex.
        if (si >= 0)
            front->Add(poly[i]);
        if (si <= 0)
            back->Add(poly[i]);
        if (si && sn && si != sn) {
            // The edge crosses the plane: a new vertex on it, laid on the ground.
            const AvFootprintVertex a = (*vertices)[poly[i]], b = (*vertices)[poly[next]];
            // The ends have opposite signs, so the divisor is not 0 and t lies between them: di =
            // 30 and dn = -10 give 0.75. Working from copies of a and b keeps them valid if Add
            // moves the array.
            const float             t = di / (di - dn);
            AvFootprintVertex       v{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, 0, a.u + (b.u - a.u) * t,
                                a.v + (b.v - a.v) * t};
            v.z             = GroundBelow(v.x, v.y);
            // The two pieces share this one vertex, so no gap opens between them.
            const u32 index = vertices->Add(v);
            front->Add(index);
            back->Add(index);
        }
    }
    return true;
}

void Triangulate(const Poly& poly, TArray<u16>* indices, u32 baseIndex) {
    if (poly.Count() < 3)
        return;
    // A fan around the first corner, which suits the convex pieces: five corners give 0-1-2, 0-2-3
    // and 0-3-4.
    for (u32 i = 1; i + 1 < poly.Count(); ++i) {
        indices->Add((u16)(poly[0] + baseIndex));
        indices->Add((u16)(poly[i] + baseIndex));
        indices->Add((u16)(poly[i + 1] + baseIndex));
    }
}

ClipPlane Diagonal(i32 x, i32 y) {
    // Only y - x matters: Diagonal(2, 5) is the line where the map's y exceeds its x by 288, three
    // cells.
    return {-HALF_SQRT2, HALF_SQRT2, 0, -HALF_SQRT2 * AV_FOOTPRINT_CELL * (float)(y - x)};
}

// The surface's row: true for the upper one (v 0-0.5). The lit texture has its own rows.
bool UpperRow(u32 surface, bool lit) {
    // Surface 48 changes sides: it is the only one in the lower row when lit, but in the upper row
    // when plain.
    if (lit)
        return surface != 48;
    return surface == 24 || surface == 44 || surface == 48;
}

// How deep the lit relief shows on a surface.
float TangentScale(u32 surface) {
    switch (surface) {
        case 0: return 0.0f;
        case 16: return 4.0f;
        case 24: return 0.1f;
        case 44: return 0.15f;
        case 48: return 4.0f;
    }
    // Surfaces not listed keep their full side and back vectors, while surface 0 has them scaled
    // to zero.
    return 1.0f;
}

// The print's vertices in the square's format, written at slot.
void WriteVertex(void* base, u32 slot, const AvFootprintVertex& p) {
    FootprintState& s = Footprints();
    // The slot counts whole vertices, 20 bytes here and 56 when lit, so base must come from a
    // dynamic set of the same mode.
    if (!s.lit) {
        ((AvFootprintVertex*)base)[slot] = p;
        return;
    }
    ((AvFootprintLitVertex*)base)[slot] = {p.x, p.y, p.z, s.litNormal, s.litSide, s.litBack, p.u, p.v};
}

void Upload(CAvFootprintChunk* chunk) {
    FootprintState&    s = Footprints();
    // N must still equal the base index AvFootprintClip was given, because both paths below
    // interpret the indices through it.
    const u32 K = s.vertices.Count(), I = s.indices.Count(), N = chunk->vertexCount;
    const Vec3 boundMin{AV_FOOTPRINT_SQUARE * (float)chunk->squareX, AV_FOOTPRINT_SQUARE * (float)chunk->squareY,
                        chunk->lowZ};
    const Vec3 boundMax{boundMin.x + AV_FOOTPRINT_SQUARE, boundMin.y + AV_FOOTPRINT_SQUARE, chunk->highZ};
    // While there is room the print goes after the existing vertices, and its indices, already
    // based on N, are copied as they are.
    if (N + K <= AV_FOOTPRINT_VERTICES_MAX) {
        chunk->vertexCount = N + K;
        void* v = GrDynasetLockVertices(chunk->dynaset, chunk->vertexCount);
        for (u32 i = 0; i < K; ++i)
            WriteVertex(v, N + i, s.vertices[i]);
        GrDynasetUnlockVertices(chunk->dynaset, &boundMin, &boundMax);
        u16* index = GrDynasetLockIndices(chunk->dynaset, chunk->indexCount + I);
        for (u32 i = 0; i < I; ++i)
            index[chunk->indexCount + i] = s.indices[i];
        GrDynasetUnlockIndices(chunk->dynaset);
        chunk->indexCount += I;
        return;
    }
    ASSERT_MSG(chunk->vertexIndex < chunk->vertexCount, "chunk->vertexIndex < chunk->vertexCount");
    // AvFootprintAdd drops larger prints beforehand. With K below the ring's length, evicting
    // prints is sure to free enough vertices.
    ASSERT_MSG(K < chunk->vertexCount, "s_bufferVertex.Count() < chunk->vertexCount");
    u32 evicted = 0;
    // Whole prints go, oldest first. With K = 20, 4 free and front prints of 9 and 12 vertices,
    // both go, 25 are free and 5 remain after the upload.
    while (chunk->freeVertices < K) {
        ASSERT(!chunk->prints.empty());
        chunk->freeVertices += chunk->prints.front().vertexCount;
        evicted += chunk->prints.front().indexCount;
        chunk->prints.pop_front();
    }
    s.slots.resize(K);
    void* v = GrDynasetLockVertices(chunk->dynaset, chunk->vertexCount);
    for (u32 i = 0; i < K; ++i) {
        // The slots are recorded because a print can run over the end of the ring: from 498 in a
        // ring of 500, four vertices take 498, 499, 0 and 1.
        s.slots[i] = chunk->vertexIndex;
        WriteVertex(v, s.slots[i], s.vertices[i]);
        if (++chunk->vertexIndex == chunk->vertexCount)
            chunk->vertexIndex = 0;
    }
    GrDynasetUnlockVertices(chunk->dynaset, &boundMin, &boundMax);
    const u32 kept  = chunk->indexCount - evicted;
    u16*      index = GrDynasetLockIndices(chunk->dynaset, kept + I);
    // The evicted prints' indices are the first in the buffer, so the rest slide down over them;
    // memmove is needed because the ranges can overlap. Of 300 indices with 24 evicted, 276 are
    // kept and the new ones follow.
    std::memmove(index, index + evicted, kept * sizeof(u16));
    for (u32 i = 0; i < I; ++i)
        index[kept + i] = (u16)s.slots[s.indices[i] - N];
    GrDynasetUnlockIndices(chunk->dynaset);
    chunk->indexCount = kept + I;
    chunk->freeVertices -= K;
}

}  // namespace

void AvFootprintInit() {
    FootprintState& s = Footprints();
    // Lit prints need material data with shaders on the device (and not its bit 0x200).
    const u32 caps = GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
    const PostProcShaderMaterial* block = PostProcShaderFindMaterial("FootprintLit");
    // Both parts must hold. Without a device caps is 0, the masked value cannot match, and the
    // plain mode is chosen.
    s.lit = (caps & AV_FOOTPRINT_LIT_CAPS_MASK) == AV_FOOTPRINT_LIT_CAPS && block;
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(s.lit ? AV_FOOTPRINT_FILE_LIT : AV_FOOTPRINT_FILE_PLAIN, path);
    HGrTexture texture = GrTextureLoad(path, FOOTPRINT_TEXTURE_FLAGS);
    if (s.lit) {
        // The block is present here, since s.lit is true only when it was found.
        s.material = GrMaterialCreateFromData(block->bytes, block->data, 1, &texture, 0, nullptr, 0);
    } else {
        const u32 op = FOOTPRINT_MATERIAL_TEX_OP, value = MATERIAL_TEX_VAL;
        s.material = GrMaterialCreate(1, &texture, &op, &value, nullptr, nullptr, FOOTPRINT_MATERIAL_FLAGS, MATERIAL_SORT);
    }
    HandleClose(texture);
    s.planes.reserve(16);
    s.polys.reserve(16);
    s.last = {HUGE_VALF, HUGE_VALF, HUGE_VALF};

    AvMap().getRect(s.rect);
    const float width = s.rect[2] - s.rect[0], height = s.rect[3] - s.rect[1];
    // The added cell covers the remainder and the far edge: a width of 2000 gives 2 columns, one
    // of 11520 gives 11. A negative or NaN width still gives one.
    s.markWidth  = width >= 0 ? MathFloorU(width / AV_FOOTPRINT_MARK_CELL) + 1 : 1;
    s.markHeight = height >= 0 ? MathFloorU(height / AV_FOOTPRINT_MARK_CELL) + 1 : 1;
    s.marks.SetCount(s.markWidth * s.markHeight);
    // Zero means a cell without a mark, and AvFootprintMark relies on it.
    for (u32 i = 0; i < s.marks.Count(); ++i)
        s.marks[i] = 0;
}

void AvFootprintShutdown() {
    FootprintState& s = Footprints();
    s.vertices.Free();
    s.indices.Free();
    s.planes  = {};
    s.polys   = {};
    s.slots   = {};
    s.marks.Free();
    // With no marks left AvFootprintMark returns early, so a late call does nothing.
    s.markWidth = s.markHeight = 0;
    // DestroySquare unlinks the head it is given, so the loop advances and ends with an empty list
    // and map.
    while (CAvFootprintChunk* chunk = s.lru.Head())
        DestroySquare(chunk);
    HandleCloseSafe(s.material);
    // A null material also makes AvFootprintAdd return at once.
    s.material = nullptr;
}

void AvFootprintClip(TArray<AvFootprintVertex>* vertices, TArray<u16>* indices, u32 baseIndex) {
    FootprintState& s = Footprints();
    float  minX = HUGE_VALF, minY = HUGE_VALF, maxX = -HUGE_VALF, maxY = -HUGE_VALF;
    for (u32 i = 0; i < 4; ++i) {
        minX = std::min(minX, (*vertices)[i].x);
        maxX = std::max(maxX, (*vertices)[i].x);
        minY = std::min(minY, (*vertices)[i].y);
        maxY = std::max(maxY, (*vertices)[i].y);
    }
    // The grid lines that enclose the quad: x from 90 to 200 gives X0 = 0 and X1 = 3. Floor and
    // ceil keep this right for negative coordinates.
    const i32 X0 = (i32)std::floor(minX / AV_FOOTPRINT_CELL), Y0 = (i32)std::floor(minY / AV_FOOTPRINT_CELL);
    const i32 X1 = (i32)std::ceil(maxX / AV_FOOTPRINT_CELL), Y1 = (i32)std::ceil(maxY / AV_FOOTPRINT_CELL);
    const i32 spanX = X1 - X0, spanY = Y1 - Y0;
    Poly      quad;
    for (u32 i = 0; i < 4; ++i)
        quad.Add(i);
    // The quad lies within one cell, so only that cell's diagonal can cut it and the plane list is
    // not needed.
    if (spanX < 2 && spanY < 2) {
        Poly front, back;
        if (Split(vertices, quad, Diagonal(X0, Y0), &front, &back)) {
            Triangulate(front, indices, baseIndex);
            Triangulate(back, indices, baseIndex);
        } else {
            Triangulate(quad, indices, baseIndex);
        }
        return;
    }
    s.planes.clear();
    for (i32 x = X0; x <= X1; ++x)
        s.planes.push_back({1, 0, 0, -AV_FOOTPRINT_CELL * (float)x});
    for (i32 y = Y0; y <= Y1; ++y)
        s.planes.push_back({0, 1, 0, -AV_FOOTPRINT_CELL * (float)y});
    // Runs over the diagonals that can cross the enclosing cells. From cell (0, 0) with spans 2
    // and 1 it passes through x = -1, 0 and 1 on row 0; the next one would only touch a corner of
    // the box.
    for (i32 k = 0; k < spanX + spanY; ++k)
        s.planes.push_back(Diagonal(X0 - spanY + k, Y0));
    s.polys.clear();
    s.polys.push_back(quad);
    Poly front, back;
    for (const ClipPlane& plane : s.planes) {
        // The count is taken before the loop, since back pieces added during it lie wholly behind
        // this plane and need no second test against it.
        const size_t count = s.polys.size();
        for (size_t i = 0; i < count; ++i) {
            if (!Split(vertices, s.polys[i], plane, &front, &back))
                continue;
            // The front piece replaces the original before push_back, which may move the vector;
            // the polygon is reached by index for the same reason.
            s.polys[i] = front;
            s.polys.push_back(back);
        }
    }
    for (const Poly& poly : s.polys)
        Triangulate(poly, indices, baseIndex);
}

void AvFootprintAdd(const AgentPoint* point, const f32 position[3], const f32 direction[2], f32 size, u32 kind) {
    FootprintState&      s    = Footprints();
    const float x    = position[0], y = position[1], z = position[2];
    const float half = AV_FOOTPRINT_LENGTH * size;
    // The negated test also refuses NaN positions. The whole half length must fit inside the map
    // rectangle on every side.
    if (!s.material || !(x - half >= s.rect[0] && y - half >= s.rect[1] && x + half <= s.rect[2] &&
                         y + half <= s.rect[3]))
        return;
    const float dx = x - s.last.x, dy = y - s.last.y, dz = z - s.last.z;
    // Squares are compared, so the limit is 9: a step of (2, 2, 0) gives 8 and is skipped, while
    // (2, 2, 1) gives 9 and goes on.
    if (dx * dx + dy * dy + dz * dz < AV_FOOTPRINT_SPACING * AV_FOOTPRINT_SPACING)
        return;
    // Stored before the plane and surface checks, so a footstep they refuse still counts for the
    // spacing of the next one.
    s.last = {x, y, z};
    if (point->plane != 0)
        return;
    const u32 surface = AvMap().getSurfaceType(point);
    if (surface == 8 || surface == 12 || surface == 28 || surface == 40)
        return;
    const bool upper = UpperRow(surface, s.lit);

    Vec3 n{0, 0, -1};
    AvMap().getGroundNormal(point, 0, &n);
    const Vec3 d{direction[0], direction[1], 0};
    // The double cross product removes the part of d along the normal, which tilts the direction
    // into the ground plane. On flat ground with n = (0, 0, -1), d = (1, 0, 0) stays as it is.
    const Vec3 forward = Unit(FootprintCross(n, FootprintCross(d, n)));

    // The print's corners.
    const Vec3  across   = FootprintCross(n, forward);
    // Half extents: at size 1 the print is 7 units wide and 14 long.
    const Vec3  side{across.x * AV_FOOTPRINT_HALF_WIDTH * size, across.y * AV_FOOTPRINT_HALF_WIDTH * size,
                    across.z * AV_FOOTPRINT_HALF_WIDTH * size};
    const Vec3  fwd{forward.x * half, forward.y * half, forward.z * half};
    // Kinds 0 and 1 use the right half of the texture, 2 and 3 the left, and the random bit picks
    // one of two quarter-wide columns there. Kind 1 with bit 0 runs from uA = 0.75 to uB = 0.5,
    // the swap mirroring the image.
    const float u0       = (kind < 2 ? 0.5f : 0.0f) + 0.25f * (float)(RandUnsigned() & 1);
    const bool  mirrored = kind == 1 || kind == 3;
    const float uA = mirrored ? u0 + 0.25f : u0, uB = mirrored ? u0 : u0 + 0.25f;
    const float vA = upper ? 0.0f : 0.5f, vB = upper ? 0.5f : 1.0f;
    s.vertices.Clear();
    s.indices.Clear();
    // The corners go round the quad in order, as AvFootprintClip needs for a convex polygon.
    const struct {
        float sx, fx, u, v;
    } corners[4] = {{-1, 1, uA, vA}, {1, 1, uB, vA}, {1, -1, uB, vB}, {-1, -1, uA, vB}};
    for (const auto& c : corners) {
        const float cx = x + side.x * c.sx + fwd.x * c.fx, cy = y + side.y * c.sx + fwd.y * c.fx;
        // The altitude comes from the ground under each corner, not from the tilted vectors, so
        // the quad follows uneven terrain.
        s.vertices.Add({cx, cy, GroundBelow(cx, cy), c.u, c.v});
    }
    // The lit frame: side along the print (mirrored for the left foot), back against its facing,
    // both scaled by the surface's tangent scale.
    const float tangent = TangentScale(surface), sideSign = mirrored ? -tangent : tangent;
    // The frame must be set before Upload, because WriteVertex copies it into every lit vertex of
    // the print.
    s.litNormal = n;
    s.litSide   = {side.x * sideSign, side.y * sideSign, side.z * sideSign};
    s.litBack   = {-fwd.x * tangent, -fwd.y * tangent, -fwd.z * tangent};

    // The print's centre alone decides its square, even when corners reach into the next one.
    // Floor sends x = -10 to square -1, where a plain cast would give 0.
    const i32 sx = (i32)std::floor(x / AV_FOOTPRINT_SQUARE), sy = (i32)std::floor(y / AV_FOOTPRINT_SQUARE);
    CAvFootprintChunk* chunk = FindOrCreateSquare(sx, sy);
    // Clipping appends to the shared arrays, so the count read next includes the four corners and
    // every cut.
    AvFootprintClip(&s.vertices, &s.indices, chunk->vertexCount);
    const u32 K = s.vertices.Count();
    if (!K)
        return;
    // A print that cannot fit the square's vertices (a giant's step over many cells) is dropped.
    if (chunk->vertexCount + K > AV_FOOTPRINT_VERTICES_MAX && K >= chunk->vertexCount) {
        // Such a print can be neither appended nor laid into the ring, which must be longer than
        // the print. A square created for it stays behind, empty.
        LogMsg(LOG_ERROR, "Agent view: footprint of %u vertices (scale %g) dropped", K, (double)size);
        return;
    }
    // The range is widened before Upload, which passes it on as the bounds of the dynamic set.
    chunk->lowZ  = std::min(chunk->lowZ, z - AV_FOOTPRINT_LENGTH);
    chunk->highZ = std::max(chunk->highZ, z + AV_FOOTPRINT_LENGTH);
    Upload(chunk);
    // Recorded only after Upload, so that its eviction loop sees earlier prints alone and the
    // vertex totals agree again.
    chunk->prints.push_back({s.indices.Count(), K});
}

void AvFootprintCollect(TArray<HGrModel>* list) {
    FootprintState&      s      = Footprints();
    const Vec3* camera = AvCameraGetPosition();
    const i32   cx = (i32)std::floor(camera->x / AV_FOOTPRINT_SQUARE), cy = (i32)std::floor(camera->y / AV_FOOTPRINT_SQUARE);
    // The list may already hold other models, so only the part added from here on goes to
    // GrModelSetFrustumArray.
    const u32   first  = list->Count();
    for (i32 dy = -1; dy <= 1; ++dy) {
        for (i32 dx = -1; dx <= 1; ++dx) {
            const auto it = s.squares.find(SquareKey(cx + dx, cy + dy));
            if (it == s.squares.end())
                continue;
            list->Add(it->second->model);
            // Moving a drawn square to the tail leaves at the head the one undrawn for longest,
            // which is the next to be evicted.
            s.lru.Unlink(it->second);
            s.lru.LinkTail(it->second);
        }
    }
    if (list->Count() > first)
        GrModelSetFrustumArray(list->Count() - first, list->Ptr() + first);
}

void AvFootprintMark(const f32 point[2]) {
    FootprintState&      s = Footprints();
    const float x = point[0], y = point[1];
    // The far edges are excluded, NaN fails the negated test, and an empty grid returns here too.
    if (!(x >= s.rect[0] && x < s.rect[2] && y >= s.rect[1] && y < s.rect[3]) || !s.marks.Count())
        return;
    const float fx = (x - s.rect[0]) / AV_FOOTPRINT_MARK_CELL, fy = (y - s.rect[1]) / AV_FOOTPRINT_MARK_CELL;
    const u32   cx = MathFloorU(fx), cy = MathFloorU(fy);
    // The first mark in a cell stays, and later passes through that cell change nothing.
    if (cx >= s.markWidth || cy >= s.markHeight || s.marks[cy * s.markWidth + cx])
        return;
    // The position within the cell, rounded down to a step: a fraction of 0.5 gives 31, which
    // reads back as about 567 units instead of 576.
    const u32 sx = MathFloorU((fx - (float)cx) * MARK_STEPS), sy = MathFloorU((fy - (float)cy) * MARK_STEPS);
    const u32 rowEnd = std::min(cy + 2, s.markHeight), columnEnd = std::min(cx + 2, s.markWidth);
    // The neighbouring cells are enough, as a mark two cells away is at least one cell's width
    // off. The limits stop at the edges of the grid, so cy = 0 starts at row 0.
    for (u32 row = cy ? cy - 1 : 0; row < rowEnd; ++row) {
        for (u32 column = cx ? cx - 1 : 0; column < columnEnd; ++column) {
            const u16 mark = s.marks[row * s.markWidth + column];
            if (!mark)
                continue;
            // The low six bits hold the x step and the next six the y step, and dividing by 63
            // undoes the packing.
            const float mx = s.rect[0] + AV_FOOTPRINT_MARK_CELL * ((float)column + (float)(mark & 0x3F) / MARK_STEPS);
            const float my = s.rect[1] + AV_FOOTPRINT_MARK_CELL * ((float)row + (float)((mark >> 6) & 0x3F) / MARK_STEPS);
            if ((x - mx) * (x - mx) + (y - my) * (y - my) < MARK_SPACING_SQ)
                return;
        }
    }
    // The set bit keeps an entry nonzero even when both steps are 0. Steps sx = 31 and sy = 10 are
    // stored as 0x829F.
    s.marks[cy * s.markWidth + cx] = (u16)(AV_FOOTPRINT_MARK_SET | sy << 6 | sx);
}

const u16* AvFootprintGetMarks(u32 size[2]) {
    size[0] = Footprints().markWidth;
    size[1] = Footprints().markHeight;
    // Cells lie row by row. The pointer leads into the live grid, so later marks show through it,
    // and it must not be kept past AvFootprintShutdown, which frees the array.
    return Footprints().marks.Ptr();
}

bool AvFootprintGetSquare(i32 squareX, i32 squareY, AvFootprintSquareInfo* info) {
    const auto it = Footprints().squares.find(SquareKey(squareX, squareY));
    if (it == Footprints().squares.end())
        return false;
    // The counts are a snapshot, and the two handles still belong to the square, which closes them
    // when it is evicted.
    const CAvFootprintChunk* c = it->second;
    *info = {c->vertexCount, c->vertexIndex, c->indexCount, (u32)c->prints.size(), c->freeVertices,
             c->lowZ,        c->highZ,       c->dynaset,    c->model};
    return true;
}

bool AvFootprintIsLit() {
    return Footprints().lit;
}

u32 AvFootprintGetSquareCount() {
    // At most 256 between calls, since FindOrCreateSquare evicts one square as soon as it adds the
    // 257th.
    return (u32)Footprints().squares.size();
}
