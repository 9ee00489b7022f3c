// One plane's path map from its segments, portals and seed points, written as the plane's records
// of the Bloated path data.
//
//   PathBuildPortal   a portal of the plane: the plane on its far side, the pair id both sides
//                     share, its flags (bits 0 and 1 from the map data; PATH_PORTAL_CLOSED set here)
//   PathSeedPoint     a point of walkable space
//   PathPortalLink    the extent of a portal on a plane built earlier, for the later planes
//   PathPortalLinks   the links of one path chunk, by (plane << 16) | pair
//   PathBuildMap      builds the plane and appends its ten records
//
// The build inserts the segments (PathBuilder), removes zero-height slivers and everything not
// reached from a seed point, trims portal edges to the stretch the plane on the far side shares,
// gathers the trapezoids along each portal, numbers the rest and writes it. The bytes depend
// only on the input, in its order.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Map/Path/PathBsp.h"
#include "Engine/Map/Services/MsProgress.h"

#include <unordered_map>

struct PathBuildPortal {
    u16 otherMap;
    u16 pair;
    u8  flags;
};

struct PathSeedPoint {
    double x, y;
    i16    plane;
};

struct PathPortalLink {
    double top[2];
    double bottom[2];
};

using PathPortalLinks = std::unordered_map<u32, PathPortalLink>;

// Segments start at their upper end; a segment's portal indexes portals (0xFFFF: a wall).
// progress (optional) hears the phases. False after an Error line: a segment the builder could not
// thread through its map, a portal reaching the plane from both sides of another plane, a plane no
// seed reaches, a portal side of 1024 trapezoids or more (nothing written), or unbounded space
// reached from a seed (the records are complete).
bool PathBuildMap(u32 stage, u32 plane, const PathBspSegment* segments, u32 segmentCount,
                  const PathBuildPortal* portals, u32 portalCount, const PathSeedPoint* seeds, u32 seedCount,
                  MsProgress* progress, PathPortalLinks* links, TArray<u8>* out);
