// The path-engine wrapper's object, mesh and queries.
#include "Engine/Map/PathEngine/PathEngine.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// The agent shape: a convex hexagon in mesh units.
constexpr i32 SHAPE[PE_SHAPE_VERTICES * 2] = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};

constexpr const char* MESH_FORMAT = "tok";

// The values are positional in PeSmoothing's order: 20 is steps, 0.3 tolerance and 0.4 weight.
constexpr PeSmoothing SMOOTHING = {nullptr, 0, 0, 0, 20, 0.3f, 0.4f};

class CPeErrorHandler final : public IPeErrorHandler {
public:
    // Null strings are replaced because %s needs a real one. The attribute list is not logged.
    i32 HandleError(const char* type, const char* description, const char* const*) override {
        LogMsg(LOG_ERROR, "Path error (%s): %s", type ? type : "", description ? description : "");
        return 0;
    }
};

// A double taken to an integer towards zero, kept within i32 (NaN gives 0): the hit point of a
// nearly parallel edge may lie far outside the mesh.
i32 Truncate(double value) {
    // NaN is the one value unequal to itself.
    if (!(value == value))
        return 0;
    // The limits are tested before the cast, as converting a double outside the range of i32 is
    // undefined.
    if (value >= (double)std::numeric_limits<i32>::max())
        return std::numeric_limits<i32>::max();
    if (value <= (double)std::numeric_limits<i32>::min())
        return std::numeric_limits<i32>::min();
    return (i32)value;
}

// Map coordinates are rounded to whole mesh units first, so two positions that round alike get the
// same mesh position. Callers must check the cell before using the result.
PePosition PositionFor(PeObject* object, f32 x, f32 y) {
    return object->mesh->PositionFor({PeNear(x), PeNear(y), PE_POINT_HEIGHT});
}

AgentPoint Waypoint(f32 x, f32 y) {
    return {{x, y}, 0, nullptr};
}

// Whether (x, y) lies on the positive side of the edge's line.
bool BeyondEdge(i32 x, i32 y, const i32 edge[4], double ex, double ey) {
    // The sign of a cross product, taken in doubles so that products of large i32 coordinates
    // cannot overflow. For an edge from (5, -10) to (5, 10), points with x above 5 are beyond; a
    // point on the line itself is not.
    return ((double)x - edge[0]) * ey - ((double)y - edge[1]) * ex > 0.0;
}

}  // namespace

i32 PeNear(f32 value) {
    return MathRound(value);
}

// Returns an object in every case. Without a library, an entry or an engine its engine stays null,
// and PeLoadMesh and PeDestroy check for that.
PeObject* PeCreate() {
    PeObject* object = new PeObject;
    object->module   = PeLibraryOpen();
    if (!object->module)
        return object;
    object->entry = PeLibraryEntry(object->module);
    if (!object->entry) {
        PeLibraryClose(object->module);
        object->module = nullptr;
        return object;
    }
    // Made before the engine, which receives it at creation, and kept until the engine has
    // released everything in PeDestroy.
    object->errorHandler = new CPeErrorHandler;
    object->engine       = object->entry(object->errorHandler);
    if (object->engine)
        object->shape = object->engine->MakeShape(PE_SHAPE_VERTICES, SHAPE);
    return object;
}

PeObject* PeCreateFromMesh(const void* data, u32 bytes) {
    PeObject* object = PeCreate();
    if (!PeLoadMesh(object, data, bytes)) {
        PeDestroy(object);
        return nullptr;
    }
    return object;
}

void PeDestroy(PeObject* object) {
    ASSERT(object);
    if (!object)
        return;
    // The order matters: the engine releases its meshes while the error handler still exists and
    // its library is still open.
    if (object->engine)
        object->engine->ReleaseAll();
    delete object->errorHandler;
    if (object->module)
        PeLibraryClose(object->module);
    delete object;
}

bool PeLoadMesh(PeObject* object, const void* data, u32 bytes) {
    // The old mesh goes first and the pointer is cleared, so a refused replacement leaves the
    // object unloaded rather than pointing at a released mesh.
    if (object->mesh) {
        object->engine->ReleaseAll();
        object->mesh = nullptr;
    }
    // True here does not mean that a mesh is present; callers learn that from PeIsLoaded.
    if (!data || !object->engine)
        return true;
    object->mesh = object->engine->LoadMesh(MESH_FORMAT, bytes, data, nullptr);
    if (!object->mesh)
        return false;
    object->mesh->PrepareCollision(object->shape, nullptr);
    object->mesh->PreparePathfinding(object->shape, nullptr);
    return true;
}

bool PeIsLoaded(const PeObject* object) {
    return object && object->mesh;
}

// The engine's height is negated for the map. A point off the mesh gives false and a height of 0.
bool PeQueryAltitude(PeObject* object, const AgentPoint* point, f32* height) {
    ASSERT(PeIsLoaded(object));
    const PePosition position = PositionFor(object, point->position.x, point->position.y);
    if (position.cell == PE_CELL_NONE) {
        *height = 0.0f;
        return false;
    }
    *height = -object->mesh->HeightAt(position);
    return true;
}

// Moves from start by direction and, unless singleStep is set, slides once along the edge that
// stopped it. That gives at most two points, the start not among them, and none when the start is
// off the mesh.
void PeWalk(PeObject* object, const AgentPoint* start, const float2* direction, u32 singleStep, u32 maxCount,
            u32* count, AgentPoint* points) {
    ASSERT(PeIsLoaded(object));
    *count         = 0;
    IPeMesh*   mesh = object->mesh;
    PePosition pos  = PositionFor(object, start->position.x, start->position.y);
    if (pos.cell == PE_CELL_NONE)
        return;
    f32 dx = direction->x, dy = direction->y;
    u32 n  = 0;
    // The first pass is the move itself, the second the slide; a free move in either ends the
    // walk.
    for (u32 pass = 0; pass < 2; ++pass) {
        const i32     tx   = PeNear((f32)pos.x + dx), ty = PeNear((f32)pos.y + dy);
        i32           cell = PE_CELL_NONE;
        IPeCollision* hit  = mesh->FirstCollision(object->shape, nullptr, pos, tx, ty, &cell);
        if (!hit) {
            if (n < maxCount)
                points[n++] = Waypoint((f32)tx, (f32)ty);
            break;
        }
        i32 edge[4];
        hit->GetBlockingEdge(edge);
        // The edge has been copied into the local array, so the collision can go before the edge
        // is used.
        hit->Release();
        const double mx = (double)tx - pos.x, my = (double)ty - pos.y;
        const double ex = (double)edge[2] - edge[0], ey = (double)edge[3] - edge[1];
        // The cross product of edge and move: 0 when they are parallel, and the hit point then
        // stays at the current position.
        const double q  = ex * my - ey * mx;
        i32          hx = pos.x, hy = pos.y;
        if (q != 0.0) {
            // Where along the edge the line of the move crosses it, as a fraction of the edge.
            // From (0, 0) towards (10, 0) against the edge (5, -10) to (5, 10), q is -200 and s is
            // 0.5, which gives the hit point (5, 0).
            const double s = (mx * ((double)edge[1] - pos.y) - my * ((double)edge[0] - pos.x)) / q;
            hx             = Truncate(edge[0] + ex * s);
            hy             = Truncate(edge[1] + ey * s);
        }
        // Cutting to integers can put the hit point across the edge, so it is moved back one unit
        // on the axis where the edge is shorter. On the edge (-6, -10) to (-5, 10) a hit at (-5.5,
        // 0) becomes (-5, 0), which is beyond, and is moved to (-6, 0).
        if (BeyondEdge(hx, hy, edge, ex, ey)) {
            if (std::fabs(ex) < std::fabs(ey))
                hx += ey <= 0.0 ? 1 : -1;
            else
                hy += ex < 0.0 ? -1 : 1;
        }
        if (n < maxCount)
            points[n++] = Waypoint((f32)hx, (f32)hy);
        if (singleStep)
            break;
        // The slide starts from the nudged point, whose cell has to be looked up anew.
        pos = PositionFor(object, (f32)hx, (f32)hy);
        // Off the mesh (the nudge can leave it) or along an edge of no length there is nothing to
        // slide along.
        const f32 fex = (f32)ex, fey = (f32)ey, length2 = fex * fex + fey * fey;
        if (pos.cell == PE_CELL_NONE || !(length2 > 0.0f))
            break;
        // Projects the whole direction onto the edge, not just the part left after the hit. With
        // the edge vector (0, 20) and the direction (30, 8), k is 0.4 and the slide is (0, 8).
        const f32 k = (fex * dx + fey * dy) / length2;
        dx          = fex * k;
        dy          = fey * k;
        const i32 sx = PeNear(dx) + pos.x, sy = PeNear(dy) + pos.y;
        // Rounding the slide's target can take it across the edge as well; the same one-unit
        // correction is applied to the direction, which the next pass adds to pos.
        if (BeyondEdge(sx, sy, edge, ex, ey)) {
            if (std::fabs(ex) < std::fabs(ey))
                dx += ey <= 0.0 ? 1.0f : -1.0f;
            else
                dy += ex < 0.0 ? -1.0f : 1.0f;
        }
    }
    *count = n;
}

// The count stays 0 when either end is off the mesh or the engine finds no path. A path longer
// than maxCount is cut, so its last waypoint is then not the end.
void PeFindPath(PeObject* object, const AgentPoint* start, const AgentPoint* end, u32 smooth, u32 maxCount,
                u32* count, AgentPoint* points) {
    ASSERT(PeIsLoaded(object));
    *count                = 0;
    const PePosition from = PositionFor(object, start->position.x, start->position.y);
    const PePosition to   = PositionFor(object, end->position.x, end->position.y);
    if (from.cell == PE_CELL_NONE || to.cell == PE_CELL_NONE)
        return;
    IPePath* path = object->mesh->ShortestPath(object->shape, nullptr, from, to);
    if (!path)
        return;
    if (smooth) {
        // The smoothed path replaces the first one, which is released here. When smoothing gives
        // null, the unsmoothed path is used.
        if (IPePath* smoothed = object->mesh->SmoothPath(object->shape, path, SMOOTHING)) {
            path->Release();
            path = smoothed;
        }
    }
    const u32         size      = path->Size();
    const u32         n         = size < maxCount ? size : maxCount;
    const PePosition* positions = path->Positions();
    for (u32 i = 0; i < n; ++i)
        points[i] = Waypoint((f32)positions[i].x, (f32)positions[i].y);
    *count = n;
    // Released last, because positions points at what the path handed out.
    path->Release();
}
