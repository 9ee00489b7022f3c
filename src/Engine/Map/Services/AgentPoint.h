// A point of the map as agents and path queries see it.
//
//   AgentPoint                 {position, plane, location}
//   AGENT_INVALID_POSITION     (+inf, +inf): no point
//   AgentPointIsValid          false for no point
//   AgentPointMake             a point with a null location
//
// The plane indexes the path planes (0 the ground, further planes the walkable surfaces of
// props); the location is the path data's cell that holds the point, or null when not known
// (always null for points that come from server messages).
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"

#include <limits>

struct AgentPoint {
    float2      position;
    u32         plane;
    const void* location;
};

constexpr float  AGENT_INFINITY         = std::numeric_limits<float>::infinity();
constexpr float2 AGENT_INVALID_POSITION = {AGENT_INFINITY, AGENT_INFINITY};

inline bool operator==(const float2& a, const float2& b) { return a.x == b.x && a.y == b.y; }
inline bool operator!=(const float2& a, const float2& b) { return !(a == b); }

// A point whose x and y are both +infinity is no point.
inline bool AgentPointIsValid(const AgentPoint& point) { return point.position != AGENT_INVALID_POSITION; }

inline AgentPoint AgentPointMake(float x, float y, u32 plane = 0) { return {{x, y}, plane, nullptr}; }
inline AgentPoint AgentPointNone() { return {AGENT_INVALID_POSITION, 0, nullptr}; }
