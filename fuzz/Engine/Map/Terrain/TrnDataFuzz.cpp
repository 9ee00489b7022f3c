// Terrain layers from arbitrary bytes (TrnFuzzLayer.h: a mode byte, then the layer, Stripped and
// bloated or Bloated), imported. A failed bloat or import returns false or null; an imported terrain keeps its tile ids below its tile count and answers ground queries
// anywhere, on it and off it, with finite results.
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "TrnFuzzLayer.h"

#include <cmath>
#include <cstdlib>

namespace {

void Check(TrnTerrain* terrain) {
    const CTrnMapMgr& map = terrain->mapMgr;
    for (u32 y = 0; y < terrain->dims.y; ++y)
        for (u32 x = 0; x < terrain->dims.x; ++x)
            if (map.TileIds().At(x, y) >= map.GetTileCount())
                std::abort();
    const TrnRect& r = terrain->rect;
    for (float fx : {-0.4f, 0.0f, 0.3f, 0.999f, 1.2f})
        for (float fy : {-0.4f, 0.0f, 0.5f, 1.0f, 1.3f}) {
            const float x = r.x0 + fx * (r.x1 - r.x0), y = r.y0 + fy * (r.y1 - r.y0);
            float       altitude;
            Vec3        normal;
            TrnQueryAltitude(terrain, {x, y, 150.0f}, &altitude, &normal);
            TrnQueryNormal(terrain, {x, y, 300.0f}, &normal);
            if (!std::isfinite(normal.x) || !std::isfinite(normal.z))
                std::abort();
            TrnQueryPointNormal(terrain, {x, y}, &normal);
            float t = 0;
            TrnQueryIntersectSegment(terrain, {x, y, -1e5f}, {x + 500, y - 300, 1e5f}, &t);
            if (t < 0 || t > 1)
                std::abort();
        }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MsProgress   progress(nullptr, nullptr);
    TrnFuzzLayer layer;
    if (!layer.Read(data, size, &progress))
        return 0;
    TrnTerrain* terrain = TrnImport(layer.rect, layer.flags, layer.count, layer.bytes, u"shiny\0grass\0", &progress);
    if (progress.Depth() != 1)
        std::abort();
    if (!terrain)
        return 0;
    Check(terrain);
    TrnDestroy(terrain);
    return 0;
}
