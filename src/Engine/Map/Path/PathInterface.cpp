// The path interface the map core calls: planes of props, planes switched on and off, the two
// point tests and the walkable-tile raster of the ground.
#include "Engine/Map/Path/Path.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Map.h"

#include <cmath>

namespace {

constexpr f32 TILE = 96.0f;

}  // namespace

void PathGetProp(const PathState* path, u32 plane, u32* propIndex, u32* propLayer) {
    const PathStaticData& data = *path->staticData;
    if (plane >= data.map.size())
        LogMsgW(LOG_PERF, u"PathGetProp: Map=%d (guid=%08x-%08x-%08x-%08x)", plane, data.guid[0], data.guid[1],
                data.guid[2], data.guid[3]);
    ASSERT_MSG(propIndex && propLayer, "propIndex && propLayer");
    if (plane >= data.map.size()) {
        // The plane comes from a server message: answer as the ground.
        LogMsgW(LOG_PERF, u"PathGetProp: mission=%d map=%d", MapGet() ? MapGetMissionId() : 0, plane);
        *propIndex = *propLayer = 0xFFFFFFFF;
        return;
    }
    *propIndex = data.map[plane].propIndex;
    *propLayer = data.map[plane].propLayer;
}

u32 PathGetPropPlane(const PathState* path, u32 propIndex, u32 propLayer) {
    const auto& table = path->staticData->propTable;
    const auto  found = table.find((propIndex << 16) | propLayer);
    return found == table.end() ? 0 : found->second;
}

void PathSetPlaneEnabled(PathState* path, u32 plane, bool enabled) {
    ASSERT_MSG(plane < path->planeFlags.size(), "index < m_count");
    if (enabled)
        path->planeFlags[plane] &= ~PATH_PLANE_DISABLED;
    else
        path->planeFlags[plane] |= PATH_PLANE_DISABLED;
}

u32 PathIsPointClear(PathState* path, const float mapRect[4], const AgentPoint* point) {
    AgentPoint located;
    if (!PathLocatePoint(path, point, &located) || located.position.x != point->position.x ||
        located.position.y != point->position.y)
        return 0;
    return PathPointInObstacle(&path->staticData->obstacles, mapRect, &point->position) ? 0 : 1;
}

u32 PathIsPointOnMap(PathState* path, const AgentPoint* point) {
    AgentPoint located;
    return PathLocatePoint(path, point, &located) ? 1 : 0;
}

void PathFillTileMap(const PathState* path, float originX, float originY, const u32 dims[2], u8* tiles) {
    ASSERT_MSG(!path->staticData->map.empty(), "path.staticData->map.Count()");
    const i64 columns = dims[0], rows = dims[1];
    for (const PathTrapezoid& t : path->staticData->map[0].trapezoids) {
        const f32 left = t.xLeftTop - originX, right = t.xRightTop - originX;
        const f32 top = originY - t.yTop, bottom = originY - t.yBottom;
        if (t.yTop == t.yBottom || !std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) ||
            !std::isfinite(bottom) || !(top < bottom))
            continue;
        const f32 sl = TILE * (t.xLeftBottom - t.xLeftTop) / (t.yTop - t.yBottom);
        const f32 sr = TILE * (t.xRightBottom - t.xRightTop) / (t.yTop - t.yBottom);
        f32       u = left, o = right, yy = top;
        // Rows and columns outside the tile map are clipped: a trapezoid may reach past its
        // edges, and one reaching far above the map starts at the map's first row (a step of 96
        // from a huge value would never get there).
        if (bottom <= 0.0f)
            continue;
        if (yy < 0.0f) {
            const f64 k = std::ceil(-(f64)top / TILE);
            yy          = (f32)((f64)top + k * TILE);
            u           = (f32)((f64)left + k * sl);
            o           = (f32)((f64)right + k * sr);
            if (yy < 0.0f)
                continue;  // a top so far above that the step cannot be placed
        }
        for (; yy < bottom; yy += TILE, u += sl, o += sr) {
            const f64 row = std::floor((f64)yy / TILE);
            if (row >= (f64)rows)
                break;
            if (row < 0)
                continue;
            const f64 first = std::floor((f64)u / TILE);
            const f64 last  = first + std::floor(((f64)o - u) / TILE);  // floor((o - u) / 96) + 1 tiles
            if (!(last >= 0.0) || !(first < (f64)columns))
                continue;  // wholly beside the map (or not a number)
            const i64 from = (i64)std::max(first, 0.0), to = (i64)std::min(last, (f64)columns - 1);
            for (i64 column = from; column <= to; ++column)
                tiles[(size_t)row * (size_t)columns + (size_t)column] = 0;
        }
    }
}

void PathFloodTiles(PathState* path, u32 tileDims[2], std::vector<u8>* tileMap) {
    ASSERT_MSG(tileDims, "tileDims");
    ASSERT_MSG(tileMap, "tileMap");
    float rect[4];
    MapGetRect(rect);
    tileDims[0] = MathRoundU((rect[2] - rect[0]) / TILE);
    tileDims[1] = MathRoundU((rect[3] - rect[1]) / TILE);
    tileMap->assign((size_t)tileDims[0] * tileDims[1], 1);
    if (!path->staticData->map.empty() && !tileMap->empty())
        PathFillTileMap(path, rect[0], rect[3], tileDims, tileMap->data());
}
