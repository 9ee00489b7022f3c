// The path data's assembly from the map's layers: the collision points of the map and the props
// turned into segments, portals and seed points per plane, the start points turned into the
// ground's seed points, and every plane built in order into the maps record.
//
//   PathDataPoint          a collision point record of the map or a prop (24 bytes)
//   PathDataPortal         a portal with the plane that owns it
//   PathDataSeedFromStart  a start point as the ground's seed point
//   PathDataSegment        the segment between two points, started at the upper one
//   PathDataConvertPoints  point records to segments, portals and seed points
//   PathDataGather         the segments, portals, seeds and plane props of what the layers hold
//   PathDataGatherLayers   the same read from the terrain, props and collision layers themselves
//   PathDataBuildMaps      every plane built in order, after the plane count
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Map/Path/PathBsp.h"
#include "Engine/Map/Path/PathBuildMap.h"
#include "Engine/Map/Services/MsProgress.h"

#include <vector>

struct CollSet;
struct Props;
struct TrnTerrain;

enum : u32 {
    PATH_POINT_SEED   = 0x01,  // a seed point; no segment starts here
    PATH_POINT_LAST   = 0x02,  // the last point of a polyline
    PATH_POINT_PORTAL = 0x04,  // the segment to the next point is a portal
    PATH_POINT_SIDE_A = 0x08,  // portal side marks
    PATH_POINT_SIDE_B = 0x10,
};

struct PathDataPoint {
    float x, y, z;
    u32   group;  // the plane
    u32   flags;  // PATH_POINT_*
    u16   pair;   // the portal's pair number
    u16   other;  // the plane on the portal's far side
};
static_assert(sizeof(PathDataPoint) == 24);

struct PathDataPortal {
    u16 plane;  // owner
    u16 other;
    u16 pair;
    u8  flags;
};

// Rounds (halves away from zero), divides by 4 truncating and multiplies by 4. False after an
// Error line when a coordinate does not lie strictly within +-131071.
bool PathDataSeedFromStart(const float2& start, PathSeedPoint* out);

// The segment from p to q on a plane (no portal) started at the upper end: the point with the
// larger y, of equal y the larger x, of equal points q. True when that is q (the segment runs
// reversed). The vector is taken in double precision from the single-precision points. Both
// the ground's outlines and the collision points are cut into segments by it.
bool PathDataSegment(float px, float py, float qx, float qy, i16 plane, PathBspSegment* out);

// Appends the segments (start the upper end; a portal's index counts the portals of its plane),
// portals and seed points of the records in order. A zero-length segment is dropped with a Debug
// line. False after an Error line when a point is not finite or a polyline runs past the last
// record.
bool PathDataConvertPoints(const PathDataPoint* points, u32 count, std::vector<PathBspSegment>* segments,
                           std::vector<PathDataPortal>* portals, std::vector<PathSeedPoint>* seeds);

// What the gathering reads, taken from the map's layers by the caller: the terrain's height grid,
// the collision point records (the map's collision lines as plane-0 points, then the props'
// points) and the portal points of both, and the props' group table.
struct PathDataGatherInput {
    u32                  mapType = 0;
    float                rect[4] = {};  // the map rectangle x0, y0, x1, y1 (y1 the top)
    bool                 terrainFlag = false;
    u32                  startCount = 0;
    const float2*        starts = nullptr;
    u32                  width = 0, height = 0;
    const float*         heights = nullptr;
    u32                  pointCount = 0;
    const PathDataPoint* points = nullptr;
    u32                  portalPointCount = 0;
    const float2*        portalPoints = nullptr;
    u32                  groupCount = 0;  // the planes expected
    const u16*           groups = nullptr;  // one prop index per group
};

struct PathDataGathered {
    std::vector<PathBspSegment> segments;  // the ground's (shuffled), then the points'
    std::vector<PathDataPortal> portals;
    std::vector<PathSeedPoint>  seeds;  // the start points', then the points'
    std::vector<u16>            planeProps;
};

// Floods the terrain from the start points, then adds their seeds, the points' segments,
// portals and seeds and the group table. False after an Error line when the flood refuses its
// input or yields no segment, a start point lies outside +-131071, or a point is refused.
bool PathDataGather(const PathDataGatherInput& in, PathDataGathered* out);

// PathDataGather over the map's layers: the terrain's height grid, the map's collision lines as
// plane-0 points (their portal lines' ends as portal points), then the props' collision and
// portal points and their group table. collision may be null (no lines); terrainFlag: a nonzero
// word sets the flag.
bool PathDataGatherLayers(u32 mapType, const f32 mapRect[4], u32 terrainFlag, u32 startCount, const float2* starts,
                          const TrnTerrain* terrain, Props* props, const CollSet* collision, PathDataGathered* out);

// Builds planes 0, 1, ... from the runs of each plane (segments, portals and seeds are sorted
// stably by plane first; the order inside a plane is kept) and writes the count of built planes
// before them. False after an Error line when a plane fails, or when fewer planes than expected
// were built (a plane without segments ends the run).
bool PathDataBuildMaps(u32 stage, u32 planesExpected, std::vector<PathBspSegment>* segments,
                       std::vector<PathDataPortal>* portals, std::vector<PathSeedPoint>* seeds,
                       MsProgress* progress, TArray<u8>* out);
