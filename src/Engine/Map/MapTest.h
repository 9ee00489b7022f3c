// Test control of the map core: fake path rows in place of path data.
//
//   MapTestPathRows       a walkable predicate and a list of obstacle circles
//   MapTestSetPathRows    installs them (null: back to a map without path data)
//   MapTestSetChunkInfo   fake handlers for a chunk kind
//   MapTestSetTerrainAltitude   the terrain's altitude query until the terrain answers it
//
// With rows installed, a point is on the path when the predicate says so and no obstacle
// circle holds it (distance below the radius); the obstacle time is the exact first touch of the
// moving circle with an approaching obstacle whose box meets the search rectangle (0 when it
// already touches and approaches); traces still cross nothing. The walking distance is the
// rows' distance function (the straight distance without one), capped at the maximum + 1; a path
// is the goal alone when it is on the path and within the maximum walking distance.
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

// The terrain altitude query MapQueryAltitude asks (null: nothing is found).
void MapTestSetTerrainAltitude(bool (*proc)(float x, float y, float radius, float* altitude, Vec3* normal));
