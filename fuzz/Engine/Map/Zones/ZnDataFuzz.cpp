// Zone layers from arbitrary bytes. The first byte picks the form: bit 0 clear, the rest is
// Stripped data that goes through the bloat and, when it bloats, the import; set, the rest is
// Bloated data for the import. An imported layer is walked: every zone's cell classes lie within
// the cell-class bytes and its edge tree answers the point, circle and segment tests. With bit 1
// of the first byte set, the layer is then populated over a flat terrain of the map, every level
// from the ground cover up, as the map's conversion collects the placements for the path and
// sight builders (no models made).
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Zones/ZnPlacement.h"
#include "Engine/Map/Zones/Zones.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const f32 MAP_RECT[4] = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};
// Enough variant names for the corpus' definitions, the last ones ground cover.
const char16_t NAMES[] = u"a\0b\0c\0d\0e\0f\0g\0h\0grass\0moss\0fern\0reed\0";

// The terrain the population reads: made once, never changed.
TrnTerrain* Terrain() {
    static TrnTerrain* s_terrain = TrnCreate(TrnRect{MAP_RECT[0], MAP_RECT[1], MAP_RECT[2], MAP_RECT[3]}, 0);
    return s_terrain;
}

void Populate(Zones* zones) {
    ZnSetTerrain(zones, Terrain());
    TArray<ZnPlacement> placements;
    ZnCollectPlacements(zones, 0, false, &placements);
    for (const ZnPlacement& p : placements)
        if (!(p.obstacleRadius >= 0.0f) || !(p.scale > 0.0f))
            std::abort();
    ZnSetTerrain(zones, nullptr);
}

void Walk(Zones* zones) {
    ZnZoneSet& set = zones->zones;
    for (u32 i = 0; i < set.Count(); ++i) {
        const IZones::Zone* zone = set.Zone(i);
        for (i32 y = zone->cellRect[1]; y < zone->cellRect[3]; ++y)
            for (i32 x = zone->cellRect[0]; x < zone->cellRect[2]; ++x)
                if (set.CellClass(zone, x, y) > 3)
                    std::abort();
        const float2 p = set.Vertices(zone)[0];
        set.PointInside(zone, {p.x + 1, p.y + 1});
        set.CircleInside(zone, {p.x + 1, p.y + 1}, 10);
        bool touches = false, inside = false;
        set.ClassifySegment(zone, {{p.x - 50, p.y - 50}, {100, 100}}, &touches, &inside);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    const std::vector<u8> copy(data + 1, data + size);  // a read past the end is seen by the sanitizer
    const bool populate = (data[0] & 2) != 0;
    if (data[0] & 1) {
        if (Zones* zones = ZnDataImport(MAP_RECT, 0, (u32)copy.size(), copy.data(), NAMES)) {
            Walk(zones);
            if (populate)
                Populate(zones);
            ZnDestroy(zones);
        }
        return 0;
    }
    TArray<u8> out;
    if (!ZnDataBloat(MAP_RECT, 0, (u32)copy.size(), copy.data(), &out))
        return 0;
    // Bloating is repeatable.
    TArray<u8> again;
    if (!ZnDataBloat(MAP_RECT, 0, (u32)copy.size(), copy.data(), &again) || again.Count() != out.Count() ||
        memcmp(again.Ptr(), out.Ptr(), out.Count()))
        std::abort();
    const std::vector<u8> bloated(out.Ptr(), out.Ptr() + out.Count());
    if (Zones* zones = ZnDataImport(MAP_RECT, 0, (u32)bloated.size(), bloated.data(), NAMES)) {
        Walk(zones);
        if (populate)
            Populate(zones);
        ZnDestroy(zones);
    }
    return 0;
}
