#include "Engine/Map/MapPath.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapTest.h"

#include <math.h>

#include <string>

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

// ---- Dependency chunks ------------------------------------------------------------------------

namespace {

void LogInvalidName(const char16_t* name) {
    CFileLabel label(name);
    LogMsgW(LOG_ERROR, u"MapPath: Invalid filename '%s'", label.Str());
}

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
    const u32 entryCount = names->Count();
    const u32 chars      = (dataBytes - 5) / 2;
    auto      at         = [&](u32 i) { return (char16_t)(bytes[5 + 2 * i] | bytes[6 + 2 * i] << 8); };
    u32 start = 0;
    for (;;) {
        u32 end = start;
        while (end < chars && at(end))
            ++end;
        if (end >= chars)
            break;  // no terminator before the end of the chunk
        const u32 length = end - start;
        if (length == 0 || length > MAP_PATH_MAX_NAME) {
            std::u16string name;
            for (u32 i = start; i < end; ++i)
                name.push_back(at(i));
            LogInvalidName(name.c_str());
            names->Trim(entryCount);
            return false;
        }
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
    for (const char16_t* name = names; *name; name += NameLength(name) + 1) {
        const u32  length    = NameLength(name);
        const bool pathValid = length >= 1 && length <= MAP_PATH_MAX_NAME;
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
        if (end - part == 2 && part[0] == u'.' && part[1] == u'.')
            ok = false;
        part = *end ? end + 1 : end;
    }
    if (!ok)
        LogInvalidName(name);
    return ok;
}
