// The map's path facts as the agent layer asks for them, and the map's call up to the agents.
//
//   MapIsPointOnPath        the path data locates the point and no obstacle holds it
//   MapQueryObstacleTime    seconds until a moving circle touches a path obstacle
//   MapTraceLine            where a straight move crosses the path data
//   MapFindPath             a walking path between two points
//   MapGetPathDistance      the walking distance between two points
//   MapSetAgentProcs        the agent layer's procedures the map calls (filled at start)
//   MapSetAgentWorldRect    hands a loaded map's rectangle to the agent layer
//
// Until the path data is loaded by the path layer, every query answers as over a map without
// path data: no point is on the path, no obstacle is met (+infinity), a trace crosses nothing,
// no path is found. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Map/Services/AgentPoint.h"

bool MapIsPointOnPath(const AgentPoint* point);

// Seconds until a circle of radius moving with velocity from point first touches a path
// obstacle found in rect {x0, y0, x1, y1}; +infinity when none, never negative. A finite
// result gives the obstacle's centre (never the point itself) and radius.
float MapQueryObstacleTime(const AgentPoint* point, const float2* velocity, float radius, const float4* rect,
                           float2* obstacleCentre, float* obstacleRadius);

// The points, with their planes, at which a straight move by displacement crosses the path
// data; at most maxCount (not 0) of them. mode is 1.
void MapTraceLine(const AgentPoint* point, const float2* displacement, u32 mode, u32 maxCount, u32* count,
                  AgentPoint* points);

// A walking path of at most maxCount points from a to b within maxDistance; count 0 when none.
void MapFindPath(const AgentPoint* a, const AgentPoint* b, float maxDistance, u32 maxCount, u32* count,
                 AgentPoint* points);

// Walking distance from a to b, capped at maxDistance + 1.
float MapGetPathDistance(const AgentPoint* a, const AgentPoint* b, float maxDistance, bool straight);

// The agent layer lies above the map core: it fills this table when its module starts.
struct MapAgentProcs {
    void (*setWorldRect)(const float4* mapRect);  // AgentSetWorldRect
};
void MapSetAgentProcs(const MapAgentProcs* procs);  // copied; null fields do nothing
void MapSetAgentWorldRect(const float4* mapRect);   // called by each map load with the map's rectangle
