// Grid culling. The outline of the projected volume is found from its silhouette edges: an
// edge whose two planes face opposite ways along z. Each such edge gives a line a x + b y + c
// <= 0 around the footprint; a row then spans what every line allows at the row's more generous
// edge, which keeps the answer conservative without clipping polygons.
#include "Engine/Gr/GrCull.h"

#include "Engine/Gr/Transform/GrTransform.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"

#include <algorithm>

namespace {

constexpr u32   MAX_LINE_COUNT = 5;
constexpr float CULL_TOLERANCE = 0.1f;

struct Line {
    float a, b, c;
};

// Planes: 0 left, 1 bottom, 2 right, 3 top, 4 far. Points: 0 eye, 1-4 the far corners LB, RB,
// RT, LT. a1/a2 and b1/b2 are the corners of planes a and b off the edge, which decide for a
// vertical plane whether this edge spans its whole projection.
struct Edge {
    u8 a, b, p, q, a1, a2, b1, b2;
};
constexpr Edge EDGES[8] = {
    {0, 1, 0, 1, 4, 4, 2, 2}, {1, 2, 0, 2, 1, 1, 3, 3}, {2, 3, 0, 3, 2, 2, 4, 4}, {3, 0, 0, 4, 3, 3, 1, 1},
    {0, 4, 1, 4, 0, 0, 3, 2}, {1, 4, 2, 1, 0, 0, 3, 4}, {2, 4, 3, 2, 0, 0, 1, 4}, {3, 4, 4, 3, 0, 0, 2, 1},
};

float DistanceSq(const Vec3& u, const Vec3& v) {
    const float dx = u.x - v.x, dy = u.y - v.y, dz = u.z - v.z;
    return dx * dx + dy * dy + dz * dz;
}

// A vertical plane projects onto a segment; only the edge reaching both of its ends stands for
// it (no other corner of the plane lies farther from either end point than the edge is long).
bool SpansVerticalPlane(const Vec3* points, const Edge& edge, u32 c1, u32 c2) {
    const Vec3& p = points[edge.p];
    const Vec3& q = points[edge.q];
    const float d = DistanceSq(p, q);
    return DistanceSq(p, points[c1]) <= d && DistanceSq(q, points[c1]) <= d && DistanceSq(p, points[c2]) <= d &&
           DistanceSq(q, points[c2]) <= d;
}

float Sign(float v) {
    return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}

u32 FootprintLines(const float (*planes)[4], const Vec3* points, Line* lines) {
    u32 lineCount = 0;
    for (const Edge& edge : EDGES) {
        const Vec3&  p  = points[edge.p];
        const Vec3&  q  = points[edge.q];
        const float* pa = planes[edge.a];
        const float* pb = planes[edge.b];
        if (p.x == q.x && p.y == q.y)
            continue;
        if ((pa[2] < 0.0f && pb[2] < 0.0f) || (pa[2] > 0.0f && pb[2] > 0.0f))
            continue;
        if (pa[2] == 0.0f && !SpansVerticalPlane(points, edge, edge.a1, edge.a2))
            continue;
        if (pb[2] == 0.0f && !SpansVerticalPlane(points, edge, edge.b1, edge.b2))
            continue;

        const float dx = q.x - p.x, dy = p.y - q.y;
        float       r  = dx * dx + dy * dy;
        MathRecipSqrt(&r);
        Line line{dy * r, dx * r, 0.0f};
        line.c = -(line.a * p.x + line.b * p.y);
        if (line.a == 0.0f)
            continue;

        // The line's outside must be the side the two planes face.
        const float sx = pa[0] + pb[0], sy = pa[1] + pb[1];
        const float ex = q.x - p.x, ey = q.y - p.y;
        if (Sign(sx * ey - sy * ex) != Sign(line.a * ey - line.b * ex))
            line = {-line.a, -line.b, -line.c};

        const bool known = std::any_of(lines, lines + lineCount, [&](const Line& l) {
            return l.a == line.a && l.b == line.b && l.c == line.c;
        });
        if (known)
            continue;
        ASSERT(lineCount < MAX_LINE_COUNT);
        lines[lineCount++] = line;
    }
    return lineCount;
}

}  // namespace

void GrCullGrid(const float gridStep[2], const s32 rowRange[2], s32 (*rowSpans)[2], s32 bounds[4]) {
    ASSERT_MSG(gridStep[0] > 0, "gridStep.x > 0");
    ASSERT_MSG(gridStep[1] > 0, "gridStep.y > 0");
    ASSERT_MSG(rowSpans || rowRange[0] == rowRange[1], "horzLineData || (horzLineRange.min == horzLineRange.max)");
    ASSERT_MSG(rowSpans || bounds, "horzLineData || overallBounds");

    const float(*planes)[4];
    const Vec3* points;
    GrTransformStateGetCull(GrTransformGetState(), &planes, &points);

    float minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (u32 i = 1; i < GR_TRANSFORM_STATE_POINTS; ++i) {
        minX = std::min(minX, points[i].x);
        maxX = std::max(maxX, points[i].x);
        minY = std::min(minY, points[i].y);
        maxY = std::max(maxY, points[i].y);
    }
    const float invX = 1.0f / gridStep[0];
    const float invY = 1.0f / gridStep[1];
    const s32   x0   = MathFloor(minX * invX);
    const s32   y0   = MathFloor(minY * invY);
    const s32   x1   = MathCeil(maxX * invX);
    const s32   y1   = MathCeil(maxY * invY);

    if (rowSpans) {
        Line      lines[MAX_LINE_COUNT];
        const u32 lineCount = FootprintLines(planes, points, lines);
        for (s32 row = rowRange[0]; row < rowRange[1]; ++row) {
            s32* span = rowSpans[row - rowRange[0]];
            if (row < y0 || row >= y1) {
                span[0] = span[1] = 0;
                continue;
            }
            const float yLow  = gridStep[1] * static_cast<float>(row);
            const float yHigh = yLow + gridStep[1];
            float       left = minX, right = maxX;
            for (u32 i = 0; i < lineCount; ++i) {
                const Line& line = lines[i];
                ASSERT_MSG(line.a != 0.0f, "curr->x");
                const float ys = line.b > 0.0f ? yLow : yHigh;
                const float x  = (-ys * line.b - line.c) / line.a;
                if (line.a < 0.0f)
                    left = std::max(left, x);
                else
                    right = std::min(right, x);
            }
            ASSERT_MSG(right + CULL_TOLERANCE >= left, "x1 + TOLERANCE >= x0");
            span[0] = MathFloor(left * invX);
            span[1] = MathCeil(right * invX);
        }
    }
    if (bounds) {
        bounds[0] = x0;
        bounds[1] = y0;
        bounds[2] = x1;
        bounds[3] = y1;
    }
}

namespace {

GrCullGridPlacement s_gridPlacement;

}  // namespace

void GrCullSetGrid(const float cellSize[2], const s32 firstCell[2], const void* grid, u32 flag) {
    s_gridPlacement = {{cellSize[0], cellSize[1]}, {firstCell[0], firstCell[1]}, grid, flag};
}

const GrCullGridPlacement* GrCullGetGrid() {
    return &s_gridPlacement;
}
