#include "Engine/Map/MapPath.h"

#include "Base/Os/Err.h"
#include "Engine/Map/MapTest.h"

#include <math.h>

static MapTestPathRows s_testRows;
static bool            s_hasTestRows;
static MapAgentProcs   s_agentProcs;

void MapTestSetPathRows(const MapTestPathRows* rows) {
    s_hasTestRows = rows != nullptr;
    s_testRows = rows ? *rows : MapTestPathRows{};
}

bool MapIsPointOnPath(const AgentPoint* point) {
    ASSERT(point);
    if (!s_hasTestRows || !AgentPointIsValid(*point))
        return false;
    if (s_testRows.walkable && !s_testRows.walkable(point))
        return false;
    for (u32 i = 0; i < s_testRows.obstacleCount; ++i) {
        const Circle& c = s_testRows.obstacles[i];
        double dx = (double)point->position.x - c.cx, dy = (double)point->position.y - c.cy;
        if (dx * dx + dy * dy < (double)c.r * c.r)
            return false;
    }
    return true;
}

// First time t >= 0 at which |rel + v t| = reach while approaching; +infinity when never.
static double TouchTime(double relX, double relY, double vx, double vy, double reach) {
    double a = vx * vx + vy * vy;
    double b = relX * vx + relY * vy;
    if (a == 0 || b >= 0)
        return INFINITY;
    double c = relX * relX + relY * relY - reach * reach;
    if (c <= 0)
        return 0;
    double disc = b * b - a * c;
    if (disc < 0)
        return INFINITY;
    double t = (-b - sqrt(disc)) / a;
    return t < 0 ? 0 : t;
}

float MapQueryObstacleTime(const AgentPoint* point, const float2* velocity, float radius, const float4* rect,
                           float2* obstacleCentre, float* obstacleRadius) {
    ASSERT(point && velocity && rect && obstacleCentre && obstacleRadius);
    double best = INFINITY;
    if (!s_hasTestRows)
        return (float)best;
    for (u32 i = 0; i < s_testRows.obstacleCount; ++i) {
        const Circle& c = s_testRows.obstacles[i];
        if (c.cx + c.r < rect->x0 || c.cx - c.r > rect->x1 || c.cy + c.r < rect->y0 || c.cy - c.r > rect->y1)
            continue;
        if (c.cx == point->position.x && c.cy == point->position.y)
            continue;
        double t = TouchTime((double)point->position.x - c.cx, (double)point->position.y - c.cy, velocity->x,
                             velocity->y, (double)radius + c.r);
        if (t < best) {
            best = t;
            *obstacleCentre = {c.cx, c.cy};
            *obstacleRadius = c.r;
        }
    }
    return (float)best;
}

void MapTraceLine(const AgentPoint* point, const float2* displacement, u32 mode, u32 maxCount, u32* count,
                  AgentPoint* points) {
    ASSERT(point && displacement && count && points);
    ASSERT(maxCount);
    (void)mode;
    *count = 0;
}

static float TestRowsDistance(const AgentPoint* a, const AgentPoint* b, float maxDistance) {
    float distance;
    if (s_testRows.distance) {
        distance = s_testRows.distance(a, b);
    } else {
        const double dx = (double)b->position.x - a->position.x, dy = (double)b->position.y - a->position.y;
        distance = (float)sqrt(dx * dx + dy * dy);
    }
    return distance <= maxDistance ? distance : maxDistance + 1.0f;
}

void MapFindPath(const AgentPoint* a, const AgentPoint* b, float maxDistance, u32 maxCount, u32* count,
                 AgentPoint* points) {
    ASSERT(a && b && count && points);
    ASSERT(maxCount);
    *count = 0;
    if (s_hasTestRows && MapIsPointOnPath(b) && TestRowsDistance(a, b, maxDistance) <= maxDistance) {
        points[0] = {b->position, b->plane, nullptr};
        *count = 1;
    }
}

float MapGetPathDistance(const AgentPoint* a, const AgentPoint* b, float maxDistance, bool straight) {
    ASSERT(a && b);
    (void)straight;
    if (!s_hasTestRows)
        return maxDistance + 1.0f;
    return TestRowsDistance(a, b, maxDistance);
}

void MapSetAgentProcs(const MapAgentProcs* procs) {
    s_agentProcs = procs ? *procs : MapAgentProcs{};
}

void MapSetAgentWorldRect(const float4* mapRect) {
    if (s_agentProcs.setWorldRect)
        s_agentProcs.setWorldRect(mapRect);
}
