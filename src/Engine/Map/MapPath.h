// The map's path facts as the agent layer asks for them, and the map's call up to the agents.
//
//   MapIsPointOnPath        the path data locates the point and no obstacle holds it
//   MapQueryObstacleTime    seconds until a moving circle touches a path obstacle
//   MapTraceLine            where a straight move crosses the path data
//   MapFindPath             a walking path between two points
//   MapGetPathDistance      the walking distance between two points
//   MapSetAgentProcs        the agent layer's procedures the map calls (filled at start)
//   MapSetAgentWorldRect    hands a loaded map's rectangle to the agent layer
//   MapPathRead             reads a map file's dependency chunk (the files a chunk kind needs)
//   MapPathWrite            writes one
//   MapPathIsClientName     whether a dependency name may stand in a client map
//
// Every query goes to the map's path data and path engine through the path procedures of
// MapFeatures.h, which the path layer fills at its start; without them (or without a map) a
// query answers as over a map without path data: no point is on the path, no obstacle is met
// (+infinity), a trace crosses nothing, no path is found. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Map/Services/AgentPoint.h"

bool MapIsPointOnPath(const AgentPoint* point);  // PathIsPointClear of the loaded map's path data

// 1 unless the loaded map's path data, rebuilt from its layers, differs from the server's
// (PathIsChecksumValid); 1 without a map or path data.
u32 MapPathDataMatches();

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
// b alone when a and b coincide in x and y; else the path engine's search when a mesh is
// loaded, else a straight walk that reaches b's plane, else the path data's search.
void MapFindPath(const AgentPoint* a, const AgentPoint* b, float maxDistance, u32 maxCount, u32* count,
                 AgentPoint* points);

// Walking distance from a to b, capped at maxDistance + 1 (also when no path is found): the
// straight distance when straight is set or the points lie within 1 unit on one plane, else the
// length of the path data's route of at most MAP_PATH_DISTANCE_WAYPOINTS waypoints. Symmetric.
constexpr u32 MAP_PATH_DISTANCE_WAYPOINTS = 20;
float MapGetPathDistance(const AgentPoint* a, const AgentPoint* b, float maxDistance, bool straight);

// The agent layer lies above the map core: it fills this table when its module starts.
struct MapAgentProcs {
    void (*setWorldRect)(const float4* mapRect);  // AgentSetWorldRect
};
void MapSetAgentProcs(const MapAgentProcs* procs);  // copied; null fields do nothing
void MapSetAgentWorldRect(const float4* mapRect);   // called by each map load with the map's rectangle

// ---- Dependency chunks ------------------------------------------------------------------------
// u32 signature MAP_PATH_SIGNATURE (MAP_PATH_SIGNATURE_OLD is read too), u8 version 1, then
// names of 1 to MAP_PATH_MAX_NAME UTF-16LE characters, each with its terminator, to the end. In
// memory a name list holds each name with its terminator and one more zero after the last.
constexpr u32 MAP_PATH_SIGNATURE     = 0x29939830;
constexpr u32 MAP_PATH_SIGNATURE_OLD = 0x76981124;
constexpr u8  MAP_PATH_VERSION       = 1;
constexpr u32 MAP_PATH_MAX_NAME      = 259;

// Appends the chunk's names (with their terminators, not the closing zero) to names. False, with
// an Error message and names as on entry, for fewer than 5 bytes, another signature or version,
// or a name of 0 or more than MAP_PATH_MAX_NAME characters. Bytes after the last terminator are
// ignored.
bool MapPathRead(u32 dataBytes, const void* data, TArray<char16_t>* names);
// Appends the chunk for a name list (up to its empty name); every name must be valid ("pathValid").
void MapPathWrite(const char16_t* names, TArray<u8>* buffer);
// Client maps are downloaded: a name is an archive file-id path or a relative path without a
// ".." part, a drive or a leading separator. A refused name is logged ("MapPath: Invalid
// filename '%s'").
bool MapPathIsClientName(const char16_t* name);
