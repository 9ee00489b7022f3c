/*
 * Answers path questions about the loaded map, and reads, writes and vets the name lists of
 * dependency chunks. Point, obstacle and search queries use the installed test rows when there are
 * some, else the current map's path data through the MapGetFeatureProcs() table; a missing map or
 * procedure gives the empty answer. MapFindPath tries the path engine, a straight walk and the
 * search in turn, while MapGetPathDistance uses the search alone, so a loaded mesh does not change
 * its distances. Rows, their flag and the agent procedures are file-wide state without a lock; the
 * chunk functions use none of it.
 */
#include "Engine/Map/MapPath.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFeatures.h"
#include "Engine/Map/MapTest.h"

#include <float.h>
#include <math.h>

#include <algorithm>

#include <string>

static MapTestPathRows s_testRows;
// Rows without callbacks or obstacles are a valid setup (open ground), so this flag, not the
// content of s_testRows, tells whether rows are installed.
static bool            s_hasTestRows;
// Zeroed at start: a world rectangle handed over before the table is filled is dropped, not kept
// for later.
static MapAgentProcs   s_agentProcs;

// Null takes the rows away and sends the queries back to the loaded map.
void MapTestSetPathRows(const MapTestPathRows* rows) {
    s_hasTestRows = rows != nullptr;
    s_testRows = rows ? *rows : MapTestPathRows{};
}

// Having nothing to compare counts as a match. The test rows have no say here: this asks about the
// map even while they are installed.
u32 MapPathDataMatches() {
    MapContext*         map  = MapGet();
    const MapPathProcs& path = MapGetFeatureProcs().path;
    if (!map || !map->path || !path.isChecksumValid)
        return 1;
    return path.isChecksumValid(map->path) ? 1 : 0;
}

// Either source gives a plain yes or no; with rows, an absent walkable callback means that the
// ground is walkable everywhere and the obstacles alone decide.
bool MapIsPointOnPath(const AgentPoint* point) {
    ASSERT(point);
    if (!AgentPointIsValid(*point))
        return false;
    if (!s_hasTestRows) {
        MapContext*         map  = MapGet();
        const MapPathProcs& path = MapGetFeatureProcs().path;
        if (!map || !path.isPointClear)
            return false;
        const float rect[4] = {map->params.x0, map->params.y0, map->params.x1, map->params.y1};
        return path.isPointClear(map->path, rect, point) != 0;
    }
    if (s_testRows.walkable && !s_testRows.walkable(point))
        return false;
    for (u32 i = 0; i < s_testRows.obstacleCount; ++i) {
        const Circle& c = s_testRows.obstacles[i];
        double dx = (double)point->position.x - c.cx, dy = (double)point->position.y - c.cy;
        // Strictly inside counts as held: with r = 10, a point exactly 10 from the centre is still
        // on the path.
        if (dx * dx + dy * dy < (double)c.r * c.r)
            return false;
    }
    return true;
}

// First time t >= 0 at which |rel + v t| = reach while approaching; +infinity when never.
static double TouchTime(double relX, double relY, double vx, double vy, double reach) {
    double a = vx * vx + vy * vy;
    // The dot product of offset and velocity: negative while the distance shrinks.
    double b = relX * vx + relY * vy;
    // A circle at rest would divide by zero below. One that moves away or sideways gets no touch
    // time even when it already overlaps, so it can leave an obstacle.
    if (a == 0 || b >= 0)
        return INFINITY;
    double c = relX * relX + relY * relY - reach * reach;
    // Already touching and still closing in: the contact is now.
    if (c <= 0)
        return 0;
    // |rel + v t|^2 = reach^2 is a t^2 + 2 b t + c = 0, whose halved form needs no factor 4.
    // Example: rel (-10, 0), v (2, 0), reach 4 give a = 4, b = -20, c = 84, disc = 64 and t = (20
    // - 8) / 4 = 3, when the distance is 4.
    double disc = b * b - a * c;
    if (disc < 0)
        return INFINITY;
    // The smaller root is the moment of entry; the larger one would be the exit on the far side.
    double t = (-b - sqrt(disc)) / a;
    return t < 0 ? 0 : t;
}

// obstacleCentre and obstacleRadius are written just for a finite result, so a caller must look at
// the time before using them.
float MapQueryObstacleTime(const AgentPoint* point, const float2* velocity, float radius, const float4* rect,
                           float2* obstacleCentre, float* obstacleRadius) {
    ASSERT(point && velocity && rect && obstacleCentre && obstacleRadius);
    double best = INFINITY;
    if (!s_hasTestRows) {
        MapContext*         map  = MapGet();
        const MapPathProcs& path = MapGetFeatureProcs().path;
        if (!map || !path.findObstacle)
            return (float)best;
        const float mapRect[4] = {map->params.x0, map->params.y0, map->params.x1, map->params.y1};
        // Locals take the procedure's output, so that the caller's variables stay as they were
        // when nothing is met.
        float2      centre     = {INFINITY, INFINITY};
        float       r          = 0.0f;
        const float t = path.findObstacle(map->path, mapRect, &point->position, velocity, radius, &rect->x0, &centre, &r);
        if (t < INFINITY) {
            *obstacleCentre = centre;
            *obstacleRadius = r;
        }
        return t;
    }
    for (u32 i = 0; i < s_testRows.obstacleCount; ++i) {
        const Circle& c = s_testRows.obstacles[i];
        // Compares the obstacle's bounding box with rect, edges included. The moving circle's
        // radius is not added, so rect alone settles which obstacles are considered.
        if (c.cx + c.r < rect->x0 || c.cx - c.r > rect->x1 || c.cy + c.r < rect->y0 || c.cy - c.r > rect->y1)
            continue;
        // The compare is exact: an obstacle centred a hair beside the point is considered.
        if (c.cx == point->position.x && c.cy == point->position.y)
            continue;
        // Adding the radii turns the two circles into a point moving towards one circle of the
        // combined size.
        double t = TouchTime((double)point->position.x - c.cx, (double)point->position.y - c.cy, velocity->x,
                             velocity->y, (double)radius + c.r);
        // With equal times the obstacle listed first is kept.
        if (t < best) {
            best = t;
            *obstacleCentre = {c.cx, c.cy};
            *obstacleRadius = c.r;
        }
    }
    return (float)best;
}

// MapWalkPath asserts that a map exists, so MapGet() is tested first and a trace without a map
// comes back empty. It also sets what a zero displacement returns: without a loaded mesh, the
// start point itself.
void MapTraceLine(const AgentPoint* point, const float2* displacement, u32 mode, u32 maxCount, u32* count,
                  AgentPoint* points) {
    ASSERT(point && displacement && count && points);
    ASSERT(maxCount);
    *count = 0;
    // The rows have no walls: a trace over them crosses nothing.
    if (!s_hasTestRows && MapGet())
        MapWalkPath(point, displacement, mode, maxCount, count, points);
}

// ---- The path data: the test rows when installed, else the map's path procedures ------------

namespace {

// Planes are ignored: two points above each other are 0 apart.
float Distance2d(const AgentPoint& a, const AgentPoint& b) {
    const float dx = b.position.x - a.position.x, dy = b.position.y - a.position.y;
    return sqrtf(dx * dx + dy * dy);
}

// The rows' search: the goal when it is on the path within maxCost of walking; a walking
// distance longer than the straight one goes round a corner off the middle of the straight line,
// so that the legs add up to it.
void RowsFindPath(const AgentPoint* start, const AgentPoint* goal, float maxCost, u32 maxCount, u32* count,
                  AgentPoint* points) {
    *count = 0;
    // The goal is tested but the start is not, so a search may begin off the path.
    if (!MapIsPointOnPath(goal))
        return;
    const float straight = Distance2d(*start, *goal);
    const float walk     = s_testRows.distance ? s_testRows.distance(start, goal) : straight;
    // Written as a negation so that a NaN distance is refused too.
    if (!(walk <= maxCost))
        return;
    // The corner needs a slot besides the goal's; with maxCount 1 the goal is returned alone and
    // the legs no longer add up to the walking distance.
    if (walk > straight && maxCount >= 2) {
        const double half = walk / 2.0, chord = straight / 2.0;
        // Half the walk is the hypotenuse and half the line one side of a right triangle. Example:
        // straight 6 and walk 10 give sqrt(25 - 9) = 4 off the middle, and two legs of 5 each.
        const double off  = sqrt(half * half - chord * chord);
        const double dx = (double)goal->position.x - start->position.x, dy = (double)goal->position.y - start->position.y;
        const double len = sqrt(dx * dx + dy * dy);
        // A normal to the line (any one when start and goal coincide).
        const double nx = len > 0 ? -dy / len : 1.0, ny = len > 0 ? dx / len : 0.0;
        points[0] = {{(float)((double)start->position.x + dx / 2 + nx * off),
                      (float)((double)start->position.y + dy / 2 + ny * off)},
                     goal->plane, nullptr};
        ++*count;
    }
    // Slot 0 or 1, depending on whether a corner went in before.
    points[*count] = {goal->position, goal->plane, nullptr};
    ++*count;
}

// Installed rows have the last word: a search that fails over them does not go on to the map.
void PathSearch(const AgentPoint* start, const AgentPoint* goal, float maxCost, u32 maxCount, u32* count,
                AgentPoint* points) {
    *count = 0;
    if (s_hasTestRows) {
        RowsFindPath(start, goal, maxCost, maxCount, count, points);
        return;
    }
    MapContext* map = MapGet();
    const MapPathProcs& path = MapGetFeatureProcs().path;
    if (map && path.findPath)
        path.findPath(map->path, start, goal, maxCost, maxCount, count, points);
}

// The rows have no walls to walk into: their straight walks find nothing.
void PathWalk(const AgentPoint* start, const float2* dir, float distance, u32 mode, u32 maxCount, u32* count,
              AgentPoint* points) {
    *count = 0;
    // Whatever is missing here leaves count at 0, which sends MapFindPath on to its search.
    MapContext* map = MapGet();
    const MapPathProcs& path = MapGetFeatureProcs().path;
    if (!s_hasTestRows && map && path.walkDir)
        path.walkDir(map->path, start, dir, distance, mode, maxCount, count, points);
}

// The engine to ask, or null when rows are installed, no map exists or no mesh is loaded. Testing
// the rows here keeps a loaded mesh from overruling them.
void* ActivePathEngine() {
    MapContext* map = MapGet();
    const MapPathEngineProcs& pe = MapGetFeatureProcs().pathEngine;
    return !s_hasTestRows && map && map->pathEngine && pe.isLoaded && pe.isLoaded(map->pathEngine) ? map->pathEngine
                                                                                                     : nullptr;
}

}  // namespace

void MapFindPath(const AgentPoint* a, const AgentPoint* b, float maxDistance, u32 maxCount, u32* count,
                 AgentPoint* points) {
    ASSERT(a && b && count && points);
    ASSERT(maxCount);
    *count = 0;
    const float dx = b->position.x - a->position.x, dy = b->position.y - a->position.y;
    const float d2 = dx * dx + dy * dy;
    // Compares a squared distance: FLT_EPSILON is about 1.2e-7, so points less than about 0.00035
    // units apart coincide, whatever their planes. This also keeps the division by length below
    // away from zero.
    if (d2 <= FLT_EPSILON) {
        points[0] = {b->position, b->plane, nullptr};
        *count    = 1;
        return;
    }
    // With a mesh loaded the engine's answer is final: an empty result does not fall back to the
    // walk or the search. maxDistance is not passed on to it.
    if (void* pe = ActivePathEngine()) {
        if (MapGetFeatureProcs().pathEngine.findPath)
            MapGetFeatureProcs().pathEngine.findPath(pe, a, b, 1, maxCount, count, points);
        return;
    }
    // A straight walk first: when it gets all the way on the goal's plane, the goal ends it.
    const float  length = sqrtf(d2);
    const float2 dir    = {dx / length, dy / length};
    // The extra half unit carries the walk past the goal, so that rounding does not leave its last
    // point just short of the length required below.
    PathWalk(a, &dir, length + 0.5f, 1, maxCount, count, points);
    if (*count) {
        const AgentPoint& last = points[*count - 1];
        // A walk that was stopped early, ended on another plane or leads to a blocked goal is
        // discarded; PathSearch then resets count and overwrites the points.
        if (Distance2d(*a, last) >= length && last.plane == b->plane && MapIsPointOnPath(b)) {
            // The overshooting last point gives way to the goal, and points already at the goal's
            // position go too, so that it appears once. Example: {p, b, end} has n = 2, then 1,
            // and becomes {p, b}.
            u32 n = *count - 1;
            while (n > 0 && points[n - 1].position == b->position)
                --n;
            points[n] = {b->position, b->plane, nullptr};
            *count    = n + 1;
            return;
        }
    }
    PathSearch(a, b, maxDistance, maxCount, count, points);
}

float MapGetPathDistance(const AgentPoint* a, const AgentPoint* b, float maxDistance, bool straight) {
    ASSERT(a && b);
    // One order whichever way round the points come, so that the distance is symmetric.
    bool aFirst = a->plane != b->plane ? a->plane > b->plane
                  : a->position.y != b->position.y ? a->position.y > b->position.y
                                                   : a->position.x > b->position.x;
    // The route starts at the point with the higher plane number, then the greater y, then the
    // greater x.
    const AgentPoint* start = aFirst ? a : b;
    const AgentPoint* goal  = aFirst ? b : a;
    const float dx = goal->position.x - start->position.x, dy = goal->position.y - start->position.y;
    const float d2 = dx * dx + dy * dy;
    float result;
    // A straight request skips the search even between planes.
    if ((start->plane == goal->plane && d2 <= 1.0f) || straight) {
        result = sqrtf(d2);
    } else {
        AgentPoint waypoints[MAP_PATH_DISTANCE_WAYPOINTS];
        u32        count = 0;
        // The search may go 500 past the limit, but the clamp at the end hides such routes: with
        // maxDistance 1000, a route of 1200 returns 1001, the same as no route.
        PathSearch(start, goal, maxDistance + 500.0f, MAP_PATH_DISTANCE_WAYPOINTS, &count, waypoints);
        if (!count) {
            result = maxDistance + 1.0f;
        } else {
            // Begins with the leg from the last waypoint to the goal: 0 when the route ends there,
            // and the missing rest when it stops short.
            result = Distance2d(waypoints[count - 1], *goal);
            const AgentPoint* from = start;
            for (u32 i = 0; i < count; ++i) {
                result += Distance2d(*from, waypoints[i]);
                from = &waypoints[i];
            }
        }
    }
    // The clamp holds for straight distances too: points 300 apart with maxDistance 100 give 101.
    // A result above maxDistance therefore means out of reach.
    return std::min(result, maxDistance + 1.0f);
}

void MapSetAgentProcs(const MapAgentProcs* procs) {
    s_agentProcs = procs ? *procs : MapAgentProcs{};
}

void MapSetAgentWorldRect(const float4* mapRect) {
    if (s_agentProcs.setWorldRect)
        s_agentProcs.setWorldRect(mapRect);
}

// ---- Dependency chunks ------------------------------------------------------------------------

namespace {

void LogInvalidName(const char16_t* name) {
    CFileLabel label(name);
    LogMsgW(LOG_ERROR, u"MapPath: Invalid filename '%s'", label.Str());
}

// Counts 16-bit units without the terminator; 0 for the empty name that closes a list.
u32 NameLength(const char16_t* name) {
    u32 length = 0;
    while (name[length])
        ++length;
    return length;
}

}  // namespace

bool MapPathRead(u32 dataBytes, const void* data, TArray<char16_t>* names) {
    ASSERT(data || !dataBytes);
    ASSERT(names);
    // Comes before the first read, and also covers null data, which the assert allows for 0 bytes.
    if (dataBytes < 5) {
        LogMsg(LOG_ERROR, "MapPath: Invalid size");
        return false;
    }
    const u8* bytes = (const u8*)data;
    const u32 signature = (u32)bytes[0] | (u32)bytes[1] << 8 | (u32)bytes[2] << 16 | (u32)bytes[3] << 24;
    if (signature != MAP_PATH_SIGNATURE && signature != MAP_PATH_SIGNATURE_OLD) {
        LogMsg(LOG_ERROR, "MapPath: Invalid signature (expected %x, found %x)", MAP_PATH_SIGNATURE, signature);
        return false;
    }
    if (bytes[4] != MAP_PATH_VERSION) {
        LogMsg(LOG_ERROR, "MapPath: Invalid version (found %u, expected %u)", (u32)bytes[4], (u32)MAP_PATH_VERSION);
        return false;
    }
    // Where the caller's own names end, the point to roll back to when a later name is refused.
    const u32 entryCount = names->Count();
    // Rounds down, so an odd last byte is ignored: 14 bytes hold 4 characters and one byte left
    // over.
    const u32 chars      = (dataBytes - 5) / 2;
    auto      at         = [&](u32 i) { return (char16_t)(bytes[5 + 2 * i] | bytes[6 + 2 * i] << 8); };
    u32 start = 0;
    for (;;) {
        u32 end = start;
        while (end < chars && at(end))
            ++end;
        // A chunk with just the header gets here at once and succeeds without names.
        if (end >= chars)
            break;  // no terminator before the end of the chunk
        const u32 length = end - start;
        // Two zeros in a row make an empty name, so a closing zero inside the chunk is refused as
        // well.
        if (length == 0 || length > MAP_PATH_MAX_NAME) {
            // A terminated, aligned copy for the message, as the chunk's characters start at an
            // odd offset.
            std::u16string name;
            for (u32 i = start; i < end; ++i)
                name.push_back(at(i));
            LogInvalidName(name.c_str());
            names->Trim(entryCount);
            return false;
        }
        // Includes the terminator at end, which separates the names in the list.
        for (u32 i = start; i <= end; ++i)
            names->Add(at(i));
        start = end + 1;
    }
    return true;
}

void MapPathWrite(const char16_t* names, TArray<u8>* buffer) {
    ASSERT(names);
    ASSERT(buffer);
    const u8 header[5] = {(u8)MAP_PATH_SIGNATURE, (u8)(MAP_PATH_SIGNATURE >> 8), (u8)(MAP_PATH_SIGNATURE >> 16),
                          (u8)(MAP_PATH_SIGNATURE >> 24), MAP_PATH_VERSION};
    buffer->Append(header, 5);
    // Each step passes a name and its terminator, and the empty name stops the loop. Example: the
    // list a, b gives 5 + 4 + 4 = 13 bytes. The closing zero is not written, because MapPathRead
    // would refuse it.
    for (const char16_t* name = names; *name; name += NameLength(name) + 1) {
        const u32  length    = NameLength(name);
        const bool pathValid = length >= 1 && length <= MAP_PATH_MAX_NAME;
        // Logged ahead of the assert, so that the message names the culprit.
        if (!pathValid)
            LogInvalidName(name);
        ASSERT(pathValid);
        for (u32 i = 0; i <= length; ++i) {
            const u8 pair[2] = {(u8)name[i], (u8)(name[i] >> 8)};
            buffer->Append(pair, 2);
        }
    }
}

bool MapPathIsClientName(const char16_t* name) {
    ASSERT(name);
    // A file-id path is accepted as it stands, without the checks on parts below.
    if (ExtractArchiveFileId(name, nullptr))
        return true;
    bool ok = name[0] != u'/' && name[0] != u'\\';
    // Each part between separators: no "..", and no drive or stream colon anywhere.
    for (const char16_t* part = name; ok && *part;) {
        const char16_t* end = part;
        while (*end && *end != u'/' && *end != u'\\') {
            if (*end == u':')
                ok = false;
            ++end;
        }
        // Refuses a part that is exactly "..", as in "a/../b"; dots within a longer part, as in
        // "a..b", are allowed.
        if (end - part == 2 && part[0] == u'.' && part[1] == u'.')
            ok = false;
        part = *end ? end + 1 : end;
    }
    if (!ok)
        LogInvalidName(name);
    return ok;
}
