#include "Engine/Services/Polygon.h"

#include <cmath>

namespace {

// The sign of the side test after truncation towards zero (what a 32-bit integer conversion
// keeps), without converting values that do not fit.
int TruncatedSign(float isLeft) {
    if (isLeft >= 1.0f)
        return 1;
    if (isLeft <= -1.0f)
        return -1;
    return 0;
}

}  // namespace

bool PolygonContainsPoint(const float2& p, const float2* polygon, u32 count) {
    int winding = 0;
    for (u32 i = 0; i < count; ++i) {
        const float2& a = polygon[i];
        const float2& b = polygon[i + 1 < count ? i + 1 : 0];
        const float isLeft = (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y);
        if (a.y <= p.y) {
            if (b.y > p.y && TruncatedSign(isLeft) > 0)
                ++winding;
        } else if (b.y <= p.y && TruncatedSign(isLeft) < 0) {
            --winding;
        }
    }
    return winding != 0;
}

void PolygonBoundingCircle(const float2* points, u32 count, float2* centre, float* radiusSq) {
    // The sums in double: points near the ends of the float range would add up past it, an
    // infinite centre that no point lies near.
    float2 c = {0.0f, 0.0f};
    if (count) {
        double x = 0.0, y = 0.0;
        for (u32 i = 0; i < count; ++i) {
            x += points[i].x;
            y += points[i].y;
        }
        c = {(float)(x / count), (float)(y / count)};
    }
    float best = 0.0f;
    for (u32 i = 0; i < count; ++i) {
        const float dx = points[i].x - c.x, dy = points[i].y - c.y;
        best = std::fmax(best, dx * dx + dy * dy);
    }
    *centre   = c;
    *radiusSq = best;
}
