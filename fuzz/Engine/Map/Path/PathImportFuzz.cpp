// Bloated path data from arbitrary bytes: the import, and on whatever imports, point location
// of points taken from the data, a straight walk in each mode from there, a route to the next
// point (every waypoint of both on a trapezoid of the plane it names), an obstacle query, the
// interface's point and prop queries, the walkable tiles and the debug walls. The walks run
// over a map context whose rectangle encloses the data's points.
#include "Engine/Map/Path/Path.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Map/MapData.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Every waypoint lies on a trapezoid of the plane it names.
void CheckPlanes(const PathState* path, const AgentPoint* points, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        const auto* t = (const PathTrapezoid*)points[i].location;
        if (!t)
            continue;
        const std::vector<PathTrapezoid>& on = path->staticData->map.at(points[i].plane).trapezoids;
        if (t < on.data() || t >= on.data() + on.size())
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<u8> copy(data, data + size);  // a read past the end is seen by the sanitizer
    PathState*            path = PathImport(nullptr, copy.data(), (u32)copy.size(), nullptr);
    if (!path)
        return 0;
    static MapContext map;
    map.params = {};
    map.params.x0 = -1e5f;
    map.params.y0 = -1e5f;
    map.params.x1 = 1e5f;
    map.params.y1 = 1e5f;
    PropSetSlot(PROP_SLOT_MAP, &map);
    const float rect[4] = {map.params.x0, map.params.y0, map.params.x1, map.params.y1};
    const std::vector<PathPlane>& planes = path->staticData->map;
    for (u32 plane = 0; plane < planes.size(); ++plane) {
        // Points near the plane's vertices and a few fixed ones, in four directions.
        std::vector<float2> points = {{0, 0}, {100, 100}};
        for (size_t i = 0; i < planes[plane].vertices.size() && i < 8; ++i)
            points.push_back({planes[plane].vertices[i].x + 0.5f, planes[plane].vertices[i].y + 0.25f});
        for (const float2& p : points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                continue;
            const AgentPoint start = AgentPointMake(p.x, p.y, plane);
            AgentPoint       located;
            const PathTrapezoid* t = PathLocatePoint(path, &start, &located);
            if (t && located.location != t)
                std::abort();
            const float2 dirs[] = {{0.6f, 0.8f}, {-1, 0}, {0, -1}, {0.70710677f, -0.70710677f}};
            for (const float2& dir : dirs)
                for (u32 mode : {PATH_WALK_SINGLE, PATH_WALK_SLIDE}) {
                    AgentPoint out[8];
                    u32        count = 99;
                    PathWalkDir(path, &start, &dir, 500.0f, mode, 8, &count, out);
                    if (count > 8)
                        std::abort();
                    CheckPlanes(path, out, count);
                }
            const AgentPoint goal = AgentPointMake(p.y, p.x, (plane + 1) % (u32)planes.size());
            AgentPoint       route[8];
            u32              routeCount = 99;
            PathFindPath(path, &start, &goal, 5000.0f, 8, &routeCount, route);
            if (routeCount > 8)
                std::abort();
            CheckPlanes(path, route, routeCount);
            (void)PathIsPointClear(path, rect, &start);
            u32 propIndex, propLayer;
            PathGetProp(path, plane + 1, &propIndex, &propLayer);
            (void)PathGetPropPlane(path, propIndex & 0xFFFF, propLayer & 0xFFFF);
            float2 centre;
            f32    radius;
            const float2 dir = {1, 0.5f};
            const f32    time = PathFindObstacle(path, rect, &p, &dir, 10.0f, rect, &centre, &radius);
            if (time < 0.0f)
                std::abort();
            (void)PathPointInObstacle(&path->staticData->obstacles, rect, &p);
        }
    }
    std::vector<float2>        pairs;
    for (const PathTrapezoid& t : planes[0].trapezoids)
        PathDebugWallSegments(&t, &pairs);
    if (pairs.size() % 2)
        std::abort();
    // The walkable tiles of a small map rectangle: the fill never writes outside the tile map.
    map.params.x0 = -500;
    map.params.y0 = -500;
    map.params.x1 = 2500;
    map.params.y1 = 2500;
    u32             dims[2];
    std::vector<u8> tiles;
    PathFloodTiles(path, dims, &tiles);
    PropSetSlot(PROP_SLOT_MAP, nullptr);
    PathDestroy(path);
    return 0;
}
