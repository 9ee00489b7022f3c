// The recharge clock's wedge.
#include "Ui/Game/Controls/GmClock.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr u32 GM_CLOCK_MATERIAL_FLAGS = 0x20003E0;

// One stop of the clockwise walk round the rectangle: the edge walked along and the angle at which
// that stretch ends, with the tangent of that angle to find the end point.
struct Corner {
    float angleLimit;  // radians from the top, clockwise
    float tangent;
    u32   edge;        // 0 left, 1 bottom, 2 right, 3 top
};
constexpr float CLOCK_PI = std::numbers::pi_v<float>;
// In order: top right, bottom right, bottom left, top left and the middle of the top edge again.
// The top edge appears twice because the turn starts and ends at its middle.
constexpr Corner s_corners[5] = {
    {CLOCK_PI / 4, 1, 3},
    {3 * CLOCK_PI / 4, -1, 2},
    {5 * CLOCK_PI / 4, 1, 1},
    {7 * CLOCK_PI / 4, -1, 0},
    {2 * CLOCK_PI, 0, 3},
};

HGrMaterial s_material = nullptr;
// Number of live clocks; s_material exists exactly while this is above 0.
u32         s_count    = 0;

// The point where the ray from the centre whose direction has tangent t meets the edge.
void EdgePoint(const float4& rect, u32 side, float t, float* x, float* y) {
    ASSERT_MSG(MathRectIsValid(&rect), "MathRectIsValid(rect)");
    const float hx = (rect.x1 - rect.x0) / 2;
    const float hy = (rect.y1 - rect.y0) / 2;
    // The angle runs from the top, so t is dx / dy and y1 is the top edge. Dividing by t happens
    // only on the left and right edges, where the angle ranges in s_corners keep t away from 0.
    switch (side) {
        case 0: *x = rect.x0, *y = rect.y0 + hy - hx / t; break;
        case 1: *x = rect.x0 + hx - hy * t, *y = rect.y0; break;
        case 2: *x = rect.x1, *y = rect.y0 + hy + hx / t; break;
        case 3: *x = rect.x0 + hx + hy * t, *y = rect.y1; break;
        default: ASSERT_MSG(false, "No valid case for switch variable 'side'");
    }
}

void Put(GmClockVertex* v, float x, float y) {
    *v = GmClockVertex{x, y, 0, 0xFFFFFFFF, 0.5f, 0.5f};
}

// Fills the dynaset with a triangle fan, written as separate triangles, from the current angle
// clockwise to the top. Example: 2 of 8 seconds give a = pi / 2, so row = 1 and 4 triangles (12
// vertices), the first starting at the middle of the right edge.
void Rebuild(GmClock* clock) {
    const float a = clock->m_elapsedSeconds / clock->m_seconds * (2 * CLOCK_PI);
    u32         row = 0;
    // The negated test also lets a NaN angle, from 0 / 0 with a zero duration, run through to row
    // 5 and leave without touching the vertices.
    while (row < 5 && !(a < s_corners[row].angleLimit))
        ++row;
    if (row == 5)
        return;  // the turn is complete: the last wedge stays until the caller drops the clock

    const float4& rect = clock->m_rect;
    auto* v = (GmClockVertex*)GrDynasetLockVertices(clock->m_geometry, 3 * (5 - row));
    const float cx = (rect.x0 + rect.x1) / 2, cy = (rect.y0 + rect.y1) / 2;
    float px, py;
    EdgePoint(rect, s_corners[row].edge, std::sin(a) / std::cos(a), &px, &py);
    for (u32 k = row; k < 5; ++k) {
        float qx, qy;
        EdgePoint(rect, s_corners[k].edge, s_corners[k].tangent, &qx, &qy);
        Put(v++, cx, cy);
        Put(v++, px, py);
        Put(v++, qx, qy);
        // Each triangle starts where the last one ended, which keeps the wedge free of gaps.
        px = qx, py = qy;
    }
    const Vec3 min{rect.x0, rect.y0, 0}, max{rect.x1, rect.y1, 0};
    GrDynasetUnlockVertices(clock->m_geometry, &min, &max);
}

}  // namespace

GmClock::GmClock(float seconds) : m_seconds(seconds) {
    m_geometry = GrDynasetCreate(GM_CLOCK_FVF, 0);
    // The first clock creates the shared material and the last one destroyed closes it.
    if (!s_count++) {
        const u32 color = GM_CLOCK_COLOR;
        s_material      = GrMaterialCreateColor(&color, GM_CLOCK_MATERIAL_FLAGS, 0);
    }
}

GmClock::~GmClock() {
    HandleClose(m_geometry);
    ASSERT_MSG(s_count, "s_count");
    if (!--s_count) {
        HandleClose(s_material);
        s_material = nullptr;
    }
}

HGrModel GmClockCreateModel(GmClock* clock, const float4* rect) {
    clock->m_rect = *rect;
    // The rectangle must be stored first, since Rebuild reads it from the clock. The model uses
    // the clock's own dynaset, so later calls to GmClockSet and GmClockAdvance refill the same
    // geometry.
    Rebuild(clock);
    const HGrGeoset geometry = (HGrGeoset)clock->m_geometry;
    HGrModel        model    = GrModelCreate(1, &geometry, &s_material, nullptr, nullptr);
    GrTransformPush(GR_TRANSFORM_WORLD);
    // GrModelSetTransform is given no matrix, so identity is made the current world transform
    // around the call and the caller's is restored after it.
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetCategory(model, GM_CLOCK_CATEGORY);
    return model;
}

void GmClockSet(GmClock* clock, float elapsedSeconds, float seconds) {
    ASSERT_MSG(elapsedSeconds <= seconds, "elapsedSeconds <= seconds");
    clock->m_elapsedSeconds = elapsedSeconds;
    clock->m_seconds        = seconds;
    Rebuild(clock);
}

int GmClockAdvance(GmClock* clock, float deltaSeconds) {
    // Clamping keeps the elapsed time within the duration. Example: 9.9 + 0.2 of 10 seconds stops
    // at 10, and the call returns 0.
    clock->m_elapsedSeconds = std::min(clock->m_elapsedSeconds + deltaSeconds, clock->m_seconds);
    Rebuild(clock);
    return clock->m_seconds > clock->m_elapsedSeconds ? 1 : 0;
}
