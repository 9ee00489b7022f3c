// The debug view of the path data: the ground's walls as upright quads, the obstacles as rings.
#include "Engine/Map/Path/Path.h"

#include "Base/Os/Err.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Map/Map.h"

namespace {

constexpr f32 WALL_REACH     = 100.0f;   // above and below the ground
// A wall quad adds 4 vertices and 6 indices, so a set closes at 10001 quads: 60006 indices over
// 40004 vertices. That stays below the 65536 vertices a u16 index can reach.
constexpr u32 MAX_SET_INDEX  = 60000;    // a geometry set is closed past this many indices
constexpr u32 RING_SEGMENTS  = 16;

// The list is flat, two entries per segment, so both points go in or neither. A side whose ends
// coincide is dropped.
void DebugSide(std::vector<float2>* pairs, float2 a, float2 b) {
    if (a.x != b.x || a.y != b.y) {
        pairs->push_back(a);
        pairs->push_back(b);
    }
}

// x0 may be larger than x1; only exact equality means there is nothing to draw.
void Piece(std::vector<float2>* pairs, f32 x0, f32 x1, f32 y) {
    if (x0 != x1) {
        pairs->push_back({x0, y});
        pairs->push_back({x1, y});
    }
}

f32 Ground(float2 p) {
    const AgentPoint point = AgentPointMake(p.x, p.y, 0);
    return MapGetAltitude(&point, 10.0f);
}

}  // namespace

// Appends the edges of one trapezoid that no neighbour or portal opens. A side with a portal is
// left out, and the top and bottom count as walls only where no neighbour touches them.
void PathDebugWallSegments(const PathTrapezoid* t, std::vector<float2>* pairs) {
    const float2 tl = {t->xLeftTop, t->yTop}, tr = {t->xRightTop, t->yTop};
    const float2 bl = {t->xLeftBottom, t->yBottom}, br = {t->xRightBottom, t->yBottom};
    const bool   bothPortals = t->portalLeft != PATH_PORTAL_NONE && t->portalRight != PATH_PORTAL_NONE;
    if (t->portalLeft == PATH_PORTAL_NONE)
        DebugSide(pairs, tl, bl);
    if (t->portalRight == PATH_PORTAL_NONE)
        DebugSide(pairs, tr, br);
    // Only slot 0 is tested, so a lone neighbour has to sit there. A top that is a single point
    // between two portals would give an empty piece, so the bottom line is drawn instead.
    if (!t->above[0]) {
        if (t->xLeftTop == t->xRightTop && bothPortals)
            Piece(pairs, bl.x, br.x, t->yBottom);
        else
            Piece(pairs, tl.x, tr.x, t->yTop);
    }
    if (!t->below[0]) {
        if (t->xLeftBottom == t->xRightBottom && bothPortals)
            Piece(pairs, tl.x, tr.x, t->yTop);
        else
            Piece(pairs, bl.x, br.x, t->yBottom);
    }
    // The top line where it meets the neighbours above; a line shared with the neighbours below
    // is drawn from the trapezoid below it.
    const PathTrapezoid* n0 = t->above[0];
    const PathTrapezoid* n1 = t->above[1];
    if (n0 && !n1) {
        // One neighbour on each side of the line: the walls are the differences at both ends. With
        // this top from 0 to 10 and a bottom above from 2 to 8, the pieces are 0 to 2 and 10 to 8.
        if (!n0->below[1]) {
            Piece(pairs, t->xLeftTop, n0->xLeftBottom, t->yTop);
            Piece(pairs, t->xRightTop, n0->xRightBottom, t->yTop);
        } else if (n0->below[0] == t) {
            Piece(pairs, t->xLeftTop, n0->xLeftBottom, t->yTop);
            Piece(pairs, t->xRightTop, n0->below[1]->xLeftTop, t->yTop);
        } else {
            // This is the right one of two trapezoids under n0. The gap between the two was
            // already added from the left one, so only the right end remains.
            Piece(pairs, t->xRightTop, n0->xRightBottom, t->yTop);
        }
    } else if (n0 && n1) {
        // Two neighbours above give three pieces: the left end, the gap between the two, and the
        // right end, which stops at the next trapezoid under n1 if there is one.
        Piece(pairs, t->xLeftTop, n0->xLeftBottom, t->yTop);
        Piece(pairs, n0->xRightBottom, n1->xLeftBottom, t->yTop);
        if (n1->below[1])
            Piece(pairs, t->xRightTop, n1->below[1]->xLeftTop, t->yTop);
        else
            Piece(pairs, t->xRightTop, n1->xRightBottom, t->yTop);
    }
}

// The first call builds the model and the next one closes it; the colour matters only when
// building. With no planes or no geometry debugModel stays null, so the next call tries to build
// again.
void PathToggleDebugModel(PathState* path, u32 argbColour) {
    if (path->debugModel) {
        HandleClose(path->debugModel);
        path->debugModel = nullptr;
        return;
    }
    if (path->staticData->map.empty())
        return;
    HGrTexture     texture  = GrTextureCreateColor(&argbColour);
    const u32      texOp    = GR_TEXOP_LOAD;
    const u32      texFlags = 0;
    HGrMaterial    material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr,
                                               GR_MATERIAL_DISABLE_CULLING | GR_MATERIAL_NO_DEPTH_WRITE, GR_SORT_DEFAULT);
    std::vector<HGrGeoset> sets;
    std::vector<Vec3>      vertices;
    std::vector<u16>       indices;
    // Clearing both lists makes the next quad's base start from 0 again. The empty check lets the
    // last call follow a set that was just closed.
    auto close = [&]() {
        if (indices.empty())
            return;
        sets.push_back(GrGeosetCreate((u32)vertices.size(), GR_FVF_POSITION, vertices.data(), (u32)indices.size(),
                                      indices.data(), 0));
        vertices.clear();
        indices.clear();
    };
    std::vector<float2> pairs;
    for (const PathTrapezoid& t : path->staticData->map[0].trapezoids) {
        pairs.clear();
        PathDebugWallSegments(&t, &pairs);
        for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
            const float2 p0 = pairs[i], p1 = pairs[i + 1];
            const f32    a0 = Ground(p0), a1 = Ground(p1);
            // Taken before the four vertices go in. They run top and bottom at p0, then bottom and
            // top at p1, so base 4 gives the triangles 4, 5, 6 and 4, 6, 7.
            const u16    base = (u16)vertices.size();
            vertices.push_back({p0.x, p0.y, a0 + WALL_REACH});
            vertices.push_back({p0.x, p0.y, a0 - WALL_REACH});
            vertices.push_back({p1.x, p1.y, a1 - WALL_REACH});
            vertices.push_back({p1.x, p1.y, a1 + WALL_REACH});
            for (u16 k : {0, 1, 2, 0, 2, 3})
                indices.push_back((u16)(base + k));
            if (indices.size() > MAX_SET_INDEX)
                close();
        }
    }
    close();
    for (const PathObstacleCircle& c : path->staticData->obstacles.circles) {
        const f32   a          = Ground({c.x, c.y});
        const float centre[3]  = {c.x, c.y, 0.0f};
        // The ring reaches from 100 below the ground up to it, at the altitude of the circle's
        // centre alone; it does not follow a slope.
        const float heights[2] = {a - WALL_REACH, a};
        sets.push_back(GrBuildRingGeoset(centre, c.radius, heights, RING_SEGMENTS));
    }
    if (!sets.empty()) {
        std::vector<HGrMaterial> materials(sets.size(), material);
        path->debugModel = GrModelCreate((u32)sets.size(), sets.data(), materials.data(), nullptr, nullptr);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(path->debugModel, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    // The handles made here are closed whether or not a model was built; only debugModel outlives
    // the call.
    for (HGrGeoset set : sets)
        HandleClose(set);
    HandleClose(material);
    HandleClose(texture);
}

// The path state still owns the handle, and the next toggle closes it.
void PathCollectDebugModel(const PathState* path, std::vector<HGrModel>* models) {
    if (path->debugModel)
        models->push_back(path->debugModel);
}
