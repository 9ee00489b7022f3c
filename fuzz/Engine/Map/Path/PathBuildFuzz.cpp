// Segment soups from arbitrary bytes built into path maps, read back and queried. The bytes give
// up to three planes, each with up to 96 segments (eighths of a unit in 16 bits, so crossing,
// collinear, overlapping, horizontal, tiny and repeated ones come easily), up to four portals
// and up to four seed points. The planes are built in order with one link table, as the path
// data assembly builds them, up to the first that fails; the built ones are wrapped into the
// Bloated path data, imported, and their seeds located and joined by routes, whose every waypoint
// lies on a trapezoid of the plane it names. A segment the builder cannot thread through its map
// is a finding.
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathBuildMap.h"
#include "Engine/Map/Path/PathBuilder.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Map/MapData.h"

#include "Support/MapBytes.h"

#include <cstdlib>
#include <vector>

namespace {

struct Bytes {
    const uint8_t* at;
    const uint8_t* end;
    u8             Byte() { return at < end ? *at++ : 0; }
    double         Coord() {
        const u16 raw = (u16)(Byte() | Byte() << 8);
        return (double)(i16)raw / 8.0;
    }
};

using map_bytes::Put;
using map_bytes::Record;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes           in{data, data + size};
    const u32       planes = 1 + in.Byte() % 3;
    PathPortalLinks links;
    TArray<u8>      records;
    u32             built = 0;
    std::vector<PathSeedPoint> allSeeds;
    for (u32 plane = 0; plane < planes; ++plane) {
        const u32 segmentCount = in.Byte() % 97, portalCount = in.Byte() % 5, seedCount = in.Byte() % 5;
        std::vector<PathBuildPortal> portals;
        for (u32 i = 0; i < portalCount; ++i) {
            const u16 other = (u16)(in.Byte() % planes), pair = in.Byte();
            portals.push_back({other, pair, (u8)(in.Byte() & 3)});
        }
        std::vector<PathBspSegment> segments;
        for (u32 i = 0; i < segmentCount; ++i) {
            double    x0 = in.Coord(), y0 = in.Coord(), x1 = in.Coord(), y1 = in.Coord();
            const u8  kind = in.Byte();
            const u16 portal = portalCount && kind < 0x40 ? (u16)(kind % portalCount) : (u16)0xFFFF;
            if (x0 == x1 && y0 == y1)
                continue;  // the assembly drops a segment of no length
            if (y1 > y0 || (y1 == y0 && x1 > x0)) {
                std::swap(x0, x1);
                std::swap(y0, y1);
            }
            segments.push_back({{x0, y0}, {x1, y1}, {x1 - x0, y1 - y0}, (i16)plane, portal});
        }
        std::vector<PathSeedPoint> seeds;
        for (u32 i = 0; i < seedCount; ++i) {
            const double x = in.Coord(), y = in.Coord();
            seeds.push_back({x, y, (i16)plane});
        }
        // The builder never gives up on a subsegment it cannot thread (its Error line is a fault
        // of ours, only there so that map data never ends the program); a soup whose segment
        // partition would pass its node limit is refused by design.
        PathBuilder probe(plane);
        probe.InsertAll(segments.data(), (u32)segments.size(), nullptr);
        if (probe.Failed() && !probe.PartitionFull())
            std::abort();
        const u32  before = records.Count();
        const bool ok = PathBuildMap(MAP_STAGE_BLOAT, plane, segments.data(), (u32)segments.size(), portals.data(),
                                     (u32)portals.size(), seeds.data(), (u32)seeds.size(), nullptr, &links, &records);
        if (!ok) {
            records.Trim(before);
            break;
        }
        ++built;
        allSeeds.insert(allSeeds.end(), seeds.begin(), seeds.end());
    }
    if (!built)
        return 0;

    std::vector<u8> bytes;
    Put(&bytes, PATH_HEADER_MAGIC);
    Put(&bytes, PATH_HEADER_VERSION);
    Put(&bytes, (u32)1);
    Record(&bytes, PATH_TAG_START_POINTS, {});
    std::vector<u8> maps;
    Put(&maps, built);
    maps.insert(maps.end(), records.Ptr(), records.Ptr() + records.Count());
    Record(&bytes, PATH_TAG_MAPS, maps);
    Record(&bytes, PATH_TAG_PROPS, {0, 0});
    Record(&bytes, PATH_TAG_OBSTACLES, {0, 0, 0, 0, 0, 0});
    Record(&bytes, PATH_TAG_CHECKSUM, {0, 0, 0, 0, 0});
    Record(&bytes, PATH_TAG_END, {});
    PathState* path = PathImport(nullptr, bytes.data(), (u32)bytes.size(), nullptr);
    if (!path)
        return 0;  // a portal toward a plane that was not built
    static MapContext map;
    map.params    = {};
    map.params.x0 = -5000;
    map.params.y0 = -5000;
    map.params.x1 = 5000;
    map.params.y1 = 5000;
    PropSetSlot(PROP_SLOT_MAP, &map);
    for (size_t i = 0; i < allSeeds.size(); ++i) {
        const PathSeedPoint& s     = allSeeds[i];
        const AgentPoint     start = AgentPointMake((float)s.x, (float)s.y, (u32)s.plane);
        AgentPoint           located;
        const PathTrapezoid* t = PathLocatePoint(path, &start, &located);
        if (t && located.location != t)
            std::abort();
        const PathSeedPoint& g    = allSeeds[(i + 1) % allSeeds.size()];
        const AgentPoint     goal = AgentPointMake((float)g.x, (float)g.y, (u32)g.plane);
        AgentPoint           route[8];
        u32                  routeCount = 99;
        PathFindPath(path, &start, &goal, 5000.0f, 8, &routeCount, route);
        if (routeCount > 8)
            std::abort();
        for (u32 k = 0; k < routeCount; ++k) {  // every waypoint on a trapezoid of the plane it names
            const auto*                       on = (const PathTrapezoid*)route[k].location;
            const std::vector<PathTrapezoid>& ts = path->staticData->map.at(route[k].plane).trapezoids;
            if (on && (on < ts.data() || on >= ts.data() + ts.size()))
                std::abort();
        }
    }
    PropSetSlot(PROP_SLOT_MAP, nullptr);
    PathDestroy(path);
    return 0;
}
