// The path data's assembly from the map's layers.
#include "Engine/Map/Path/PathData.h"

#include "Engine/Map/Path/PathFlood.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Collision/CollApi.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

constexpr float START_LIMIT = 131071.0f;

// Rounds first, then integer division drops the remainder toward zero, which puts the value on a
// multiple of 4: 103.4 becomes 103, then 100, and -103.4 becomes -100.
double SeedCoordinate(float v) { return (double)(MathRound(v) / 4 * 4); }

}  // namespace

// Writes the start as a seed on plane 0, on the coarse grid of SeedCoordinate. On false, out is
// left as it was.
bool PathDataSeedFromStart(const float2& start, PathSeedPoint* out) {
    // The limits are exclusive. The test is a negated conjunction so that a NaN coordinate, for
    // which every comparison is false, is refused as well.
    if (!(start.x < START_LIMIT && start.x > -START_LIMIT && start.y < START_LIMIT && start.y > -START_LIMIT)) {
        LogMsg(LOG_ERROR, "Path start point (%g, %g) lies outside the map's range", (double)start.x, (double)start.y);
        return false;
    }
    *out = {SeedCoordinate(start.x), SeedCoordinate(start.y), 0};
    return true;
}

// Orders the two ends so that the segment starts at its upper end, the one with the larger y or,
// at equal y, the larger x, as the path map builder requires. From (0, 0) to (10, 0) the result
// starts at (10, 0) with vector (-10, 0). Returns whether the ends were swapped, which the caller
// needs to keep a portal's sides right. Equal points count as swapped and give a zero vector.
bool PathDataSegment(float px, float py, float qx, float qy, i16 plane, PathBspSegment* out) {
    const bool  reversed = qy > py || (qy == py && qx >= px);
    const float sx = reversed ? qx : px, sy = reversed ? qy : py;
    const float ex = reversed ? px : qx, ey = reversed ? py : qy;
    *out           = {};
    out->start[0]  = sx;
    out->start[1]  = sy;
    out->end[0]    = ex;
    out->end[1]    = ey;
    // The ends are widened before subtracting, so the difference is not rounded to float.
    out->vector[0] = (double)ex - (double)sx;
    out->vector[1] = (double)ey - (double)sy;
    out->map       = plane;
    // Means no portal; PathDataConvertPoints overwrites it for portal segments.
    out->portal    = 0xFFFF;
    return reversed;
}

// Appends to the three vectors. A point that is neither a seed nor flagged as last begins a
// segment to the point after it, so A, B, C with the flag on C give AB and BC.
bool PathDataConvertPoints(const PathDataPoint* points, u32 count, std::vector<PathBspSegment>* segments,
                           std::vector<PathDataPortal>* portals, std::vector<PathSeedPoint>* seeds) {
    // Checked in a pass of its own, so a bad coordinate fails the call before anything has been
    // appended.
    for (u32 i = 0; i < count; ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) {
            LogMsg(LOG_ERROR, "Path collision point %u is not finite", i);
            return false;
        }
    }
    // A plane's portals are numbered in the order they come, whether or not the plane's points
    // come in one run.
    std::unordered_map<u16, u16> planePortals;
    for (u32 i = 0; i < count; ++i) {
        const PathDataPoint& p = points[i];
        if (p.flags & PATH_POINT_SEED) {
            // Seeds from points keep their exact position, unlike the map's starts. The group is
            // stored as i16, so later comparisons cast it back to u16.
            seeds->push_back({(double)p.x, (double)p.y, (i16)(u16)p.group});
            continue;
        }
        if (p.flags & PATH_POINT_LAST)
            continue;
        // An open run at the end of the array would read past it. What was appended up to here
        // stays in the vectors.
        if (i + 1 >= count) {
            LogMsg(LOG_ERROR, "Path collision point %u has no next point", i);
            return false;
        }
        const PathDataPoint& q     = points[i + 1];
        const u16            plane = (u16)p.group;
        PathBspSegment       seg;
        const bool           reversed = PathDataSegment(p.x, p.y, q.x, q.y, (i16)plane, &seg);
        // Height plays no part, so two points that differ only in z end up here. Skipping comes
        // before the portal numbering, so a dropped segment uses up no number.
        if (seg.vector[0] == 0.0 && seg.vector[1] == 0.0) {
            LogMsg(LOG_DEBUG, "Degenerate pathing segment at (%g, %g)", seg.start[0], seg.start[1]);
            continue;
        }
        if (p.flags & PATH_POINT_PORTAL) {
            // Numbers start at 0 for each plane, and the portal record is pushed in the same
            // order. The number is therefore the record's position among its plane's portals,
            // which PathDataBuildMaps relies on.
            seg.portal = planePortals[plane]++;
            u8 flags   = 0;
            // The sides are given for the direction p to q, so a swapped segment swaps the bits:
            // side A alone gives 1, or 2 when reversed. Both sides give 3 either way.
            if (p.flags & PATH_POINT_SIDE_A)
                flags = reversed ? 2 : 1;
            if (p.flags & PATH_POINT_SIDE_B)
                flags |= reversed ? 1 : 2;
            portals->push_back({plane, p.other, p.pair, flags});
        }
        segments->push_back(seg);
    }
    return true;
}

// Expects out to be empty: segments and seeds are appended, the flood's first and then those of
// the points, and the empty test below would otherwise count older segments.
bool PathDataGather(const PathDataGatherInput& in, PathDataGathered* out) {
    PathFloodInput flood;
    flood.mapType          = in.mapType;
    flood.width            = in.width;
    flood.height           = in.height;
    flood.heights          = in.heights;
    flood.originX          = in.rect[0];
    flood.originY          = in.rect[3];
    flood.terrainFlag      = in.terrainFlag;
    flood.seedCount        = in.startCount;
    flood.seeds            = in.starts;
    flood.portalPointCount = in.portalPointCount;
    flood.portalPoints     = in.portalPoints;
    if (!PathFlood(flood, &out->segments))
        return false;
    if (out->segments.empty()) {
        LogMsg(LOG_ERROR, "Path flood of the terrain yields no segment");
        return false;
    }
    for (u32 i = 0; i < in.startCount; ++i) {
        PathSeedPoint seed{};
        if (!PathDataSeedFromStart(in.starts[i], &seed))
            return false;
        out->seeds.push_back(seed);
    }
    if (!PathDataConvertPoints(in.points, in.pointCount, &out->segments, &out->portals, &out->seeds))
        return false;
    // Copies the groups, so the result does not depend on the caller's array.
    out->planeProps.assign(in.groups, in.groups + in.groupCount);
    return true;
}

bool PathDataGatherLayers(u32 mapType, const f32 mapRect[4], u32 terrainFlag, u32 startCount, const float2* starts,
                          const TrnTerrain* terrain, Props* props, const CollSet* collision, PathDataGathered* out) {
    TArray<float>   heights(4096);
    const TrnDims   dims = TrnMapCopyHeights(terrain, &heights);
    TArray<float2>  portalPoints(64);
    std::vector<PathDataPoint> points;
    // The map's collision lines: plane 0, their portal numbers as pairs.
    if (collision) {
        TArray<CollEdge> edges(256);
        CollExportEdges(collision, &edges, &portalPoints);
        points.reserve(edges.Count());
        for (const CollEdge& e : edges)
            points.push_back({e.x, e.y, 0.0f, 0, e.flags, e.number, 0});
    }
    TArray<PrCollisionPoint> propPoints(1024);
    PrGetCollisionData(props, &propPoints, &portalPoints);
    for (const PrCollisionPoint& p : propPoints)
        points.push_back({p.x, p.y, p.z, p.group, p.flags, p.portal, p.otherGroup});
    u32        groupCount = 0;
    const u16* groups     = PrGetGroups(props, &groupCount);

    // The input only points into the local arrays, so it is filled once they have stopped growing
    // and is good only until this function returns.
    PathDataGatherInput in;
    in.mapType = mapType;
    // mapRect is a plain pointer here despite its [4], so the size has to come from the
    // destination.
    std::memcpy(in.rect, mapRect, sizeof in.rect);
    in.terrainFlag      = terrainFlag != 0;
    in.startCount       = startCount;
    in.starts           = starts;
    in.width            = dims.x;
    in.height           = dims.y;
    in.heights          = heights.Ptr();
    in.pointCount       = (u32)points.size();
    in.points           = points.data();
    in.portalPointCount = portalPoints.Count();
    in.portalPoints     = portalPoints.Ptr();
    in.groupCount       = groupCount;
    in.groups           = groups;
    // Tested before the flood gets the heights with these dimensions. The product is taken in 64
    // bits, since 65536 x 65536 would wrap to 0 in 32.
    if (heights.Count() != (u64)dims.x * dims.y) {
        LogMsg(LOG_ERROR, "Path: the terrain's height grid holds %u heights for %u x %u", heights.Count(), dims.x,
               dims.y);
        return false;
    }
    return PathDataGather(in, out);
}

// Appends a u32 count and then the planes' maps, built in order from plane 0. The three vectors
// are sorted in place.
bool PathDataBuildMaps(u32 stage, u32 planesExpected, std::vector<PathBspSegment>* segments,
                       std::vector<PathDataPortal>* portals, std::vector<PathSeedPoint>* seeds,
                       MsProgress* progress, TArray<u8>* out) {
    // Stable, because segments are inserted in the order given and portal numbers depend on the
    // order within a plane. Planes compare as u16: 40000 is held as a negative i16 but must sort
    // after 39999.
    std::stable_sort(segments->begin(), segments->end(),
                     [](const PathBspSegment& a, const PathBspSegment& b) { return (u16)a.map < (u16)b.map; });
    std::stable_sort(portals->begin(), portals->end(),
                     [](const PathDataPortal& a, const PathDataPortal& b) { return a.plane < b.plane; });
    std::stable_sort(seeds->begin(), seeds->end(),
                     [](const PathSeedPoint& a, const PathSeedPoint& b) { return (u16)a.plane < (u16)b.plane; });

    // Room for the count, filled in after the loop. An offset is kept rather than a pointer
    // because appending can move the array.
    const u32 countAt = out->Count();
    const u32 zero    = 0;
    out->Append((const u8*)&zero, sizeof(zero));
    PathPortalLinks links;
    links.reserve(8);

    size_t                       segmentSeek = 0, portalSeek = 0, seedSeek = 0;
    std::vector<PathBuildPortal> planePortals;
    u32                          built = 0;
    bool                         ok    = true;
    // Plane 0 is built even if it has no segments; a later plane is reached only if it has some.
    // The links are shared by all the builds, so the order of planes matters.
    for (u32 plane = 0;; ++plane) {
        const size_t segmentEnd = std::find_if(segments->begin() + (std::ptrdiff_t)segmentSeek, segments->end(),
                                               [&](const PathBspSegment& s) { return (u16)s.map != plane; }) -
                                  segments->begin();
        while (portalSeek < portals->size() && (*portals)[portalSeek].plane < plane)
            ++portalSeek;
        planePortals.clear();
        // Keeps the sorted order, so a segment's portal number indexes this list directly.
        for (; portalSeek < portals->size() && (*portals)[portalSeek].plane == plane; ++portalSeek) {
            const PathDataPortal& p = (*portals)[portalSeek];
            planePortals.push_back({p.other, p.pair, p.flags});
        }
        while (seedSeek < seeds->size() && (u16)(*seeds)[seedSeek].plane < plane)
            ++seedSeek;
        size_t seedEnd = seedSeek;
        while (seedEnd < seeds->size() && (u16)(*seeds)[seedEnd].plane == plane)
            ++seedEnd;

        if (progress)
            progress->Push(plane == 0 ? 1.0f : 0.0f);
        const bool planeOk = PathBuildMap(stage, plane, segments->data() + segmentSeek, (u32)(segmentEnd - segmentSeek),
                                          planePortals.data(), (u32)planePortals.size(), seeds->data() + seedSeek,
                                          (u32)(seedEnd - seedSeek), progress, &links, out);
        // Popped before the result is tested, so the push is matched on failure too.
        if (progress)
            progress->Pop();
        if (!planeOk) {
            LogMsg(LOG_ERROR, "Failed to build path map for map index %d", (int)plane);
            ok = false;
            break;
        }
        ++built;
        segmentSeek = segmentEnd;
        // With segments on planes 0, 1 and 3, the run stops after plane 1 with built at 2, and the
        // segments left over make the check below fail.
        seedSeek    = seedEnd;
        // A plane with no segments (a gap in the plane numbers) ends the run.
        if (segmentSeek >= segments->size() || (u16)(*segments)[segmentSeek].map != plane + 1)
            break;
    }
    // Written on failure too; it then counts the planes finished before the failing one.
    std::memcpy(out->Ptr() + countAt, &built, sizeof(built));
    // Skipped when a plane failed, which has already been logged.
    if (ok && (built < planesExpected || segmentSeek < segments->size())) {
        LogMsg(LOG_ERROR,
               "This map has %u pathable props but only %u pathing maps were built. This can happen when there are "
               "props that have nothing but degenerate pathing segments. Check for props that have been placed in "
               "ways that would invalidate their pathing.  For example a horizontal walkable plane that has been "
               "rotated making it vertical would cause this error.Check VezArev.log for the locations of the "
               "degenerate pathing data.",
               planesExpected, built);
        ok = false;
    }
    return ok;
}
