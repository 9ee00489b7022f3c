// Test control of the map core: fake path rows in place of path data.
//
//   MapTestPathRows       a walkable predicate and a list of obstacle circles
//   MapTestSetPathRows    installs them (null: back to a map without path data)
//   MapTestSetChunkInfo   fake handlers for a chunk kind
//
// With rows installed, a point is on the path when the predicate says so and no obstacle
// circle holds it (distance below the radius); the obstacle time is the exact first touch of the
// moving circle with an approaching obstacle whose box meets the search rectangle (0 when it
// already touches and approaches); traces and straight walks cross nothing. The rows stand for
// the path data's search: when the goal is on the path and its walking distance (the rows'
// distance function, the straight distance without one) is within the search's limit, the route
// is the goal, after a corner point off the middle of the straight line when the walking
// distance is longer, so that the route's legs add up to it.
#pragma once

#include "Engine/Map/MapPath.h"

struct MapTestPathRows {
    bool (*walkable)(const AgentPoint* point);  // null: every point is walkable
    const Circle* obstacles;
    u32           obstacleCount;
    float (*distance)(const AgentPoint* a, const AgentPoint* b);  // null: the straight distance
};

void MapTestSetPathRows(const MapTestPathRows* rows);  // the rows must outlive their use

// Replaces the handler row of a chunk kind (kind < MAP_CHUNK_KINDS); null restores the built-in
// row. Tests give fake handlers to the kinds whose modules are not built yet.
struct MapChunkInfo;
void MapTestSetChunkInfo(u32 kind, const MapChunkInfo* row);


// The visibility grid's pair table: bit k of entry j is set when bit 2k or 2k + 1 of j is.
u16 MapVisPairForTest(u32 index);  // index < 65536
