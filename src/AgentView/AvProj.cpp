// Projectile flights.
#include "AgentView/AvProj.h"

#include "AgentView/AvMap.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"

#include <cmath>

namespace {

TArray<Vec3> s_profile;  // the terrain under the flight, then (distance, 0, height) samples

}  // namespace

bool AvProjCheckEnds(const Vec3* start, const Vec3* end) {
    if (!std::isfinite(start->x) || !std::isfinite(end->x))
        return false;
    const float dx = end->x - start->x, dy = end->y - start->y;
    const float distanceSq = dx * dx + dy * dy;
    return distanceSq >= 144.0f && distanceSq <= 25000000.0f;
}

bool AvProjCheckFlightTime(float flightTime) {
    if (flightTime == 0.0f)
        return false;  // no flight asked for
    if (!std::isfinite(flightTime) || flightTime < 0.0f || flightTime >= AV_PROJ_FLIGHT_TIME_MAX) {
        LogMsg(LOG_ERROR, "Agent view: projectile flight time %g s refused", (double)flightTime);
        return false;
    }
    return true;
}

bool AvProjPlanFlight(AvProjFlight* f) {
    ASSERT_MSG(f->end.x != f->start.x || f->end.y != f->start.y || f->end.z != f->start.z,
               "proj->end != proj->start");
    s_profile.Clear();
    if (!AvMap().queryLine(&f->start, &f->end, &s_profile) || !s_profile.Count())
        return false;
    for (u32 i = 0; i < s_profile.Count(); ++i) {
        Vec3&       p  = s_profile[i];
        const float dx = p.x - f->start.x, dy = p.y - f->start.y;
        p = {std::sqrt(dx * dx + dy * dy), 0.0f, p.z - f->start.z};
    }
    Vec3& last = s_profile[s_profile.Count() - 1];
    last.z     = std::min(last.z, f->end.z - f->start.z);

    const float T = f->flightTime, H = last.z, D = last.x;
    const float v = D / T;
    if (!(v != 0.0f) || !std::isfinite(v))
        return false;
    float g  = AV_PROJ_GRAVITY;
    float vz = H / T - g * T;
    if (T > AV_PROJ_TERRAIN_TIME) {
        for (u32 i = 1; i + 1 < s_profile.Count(); ++i) {
            const float d = s_profile[i].x, h = s_profile[i].z;
            const float tau = d / v;
            const float div = d * T * (d - T * v);
            if ((g * tau + vz) * tau > h && div != 0.0f) {
                g  = std::min((h * v * T - H * d) * v / div, AV_PROJ_GRAVITY_MAX);
                vz = H / T - g * T;
            }
        }
    }
    const float angle = std::atan2(f->end.y - f->start.y, f->end.x - f->start.x);
    f->vx = std::cos(angle) * v;
    f->vy = std::sin(angle) * v;
    f->vz = vz;
    f->g  = g;
    return (f->vx != 0.0f || f->vy != 0.0f) && std::fabs(g) <= AV_PROJ_GRAVITY_MAX &&
           std::fabs(vz) <= AV_PROJ_LIFT_MAX;
}

Vec3 AvProjGetPosition(const AvProjFlight* f, float t) {
    return {f->start.x + f->vx * t, f->start.y + f->vy * t, f->start.z + (f->g * t + f->vz) * t};
}

Vec3 AvProjGetVelocity(const AvProjFlight* f, float t) {
    return {f->vx, f->vy, f->vz + 2.0f * f->g * t};
}

void AvProjShutdown() {
    s_profile.Free();
}
