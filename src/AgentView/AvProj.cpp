// Projectile flights.
#include "AgentView/AvProj.h"

#include "AgentView/AvMap.h"
#include "AgentView/AvSound.h"
#include "AgentView/AvStreak.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Model/Model.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Flies models along arcs computed in closed form from the time since the throw. AvProjCreate
// checks its input, takes a record from s_pool or the heap, has AvProjPlanFlight fill in the
// velocities and appends the record to s_active. AvProjRenderAll advances, places and draws the
// records, and sends finished ones through Retire back to the pool. A pointer from AvProjCreate is
// therefore good only until its flight ends, after which the record may carry another projectile.
TArray<Vec3> s_profile;  // the terrain under the flight, then (distance, 0, height) samples

// v times the reciprocal square root of its squared length; zero stays as it is.
Vec3 Normalised(Vec3 v) {
    float lengthSq = v.x * v.x + v.y * v.y + v.z * v.z;
    // Infinite, NaN and subnormal lengths return the vector unscaled too; the asserts in
    // AvProjGetOrientation then catch components that aren't finite.
    if (!(lengthSq > 0) || !std::isnormal(lengthSq))
        return v;
    MathRecipSqrt(&lengthSq);
    return {v.x * lengthSq, v.y * lengthSq, v.z * lengthSq};
}

bool IsZero(const Vec3& v) {
    return v.x == 0 && v.y == 0 && v.z == 0;
}

}  // namespace

struct CAvProjectile {
    HModel       model = nullptr;
    AvProjFlight flight{};
    u32          flags   = 0;
    f32          elapsed = 0;
    u32          streakClass = 0;  // 0: none
};

namespace {

std::vector<CAvProjectile*> s_active;  // in flight, in creation order
std::vector<CAvProjectile*> s_pool;    // records for reuse

void ProjPlace(CAvProjectile* p) {
    const Vec3 position = AvProjGetPosition(&p->flight, p->elapsed);
    const Vec3 velocity = AvProjGetVelocity(&p->flight, p->elapsed);
    Vec3       forward, up;
    AvProjGetOrientation(&velocity, (p->flags & AV_PROJ_FLAG_REVERSED) != 0, &forward, &up);
    ModelSetPosition(p->model, &position, &forward, &up);
}

// Leaves s_active alone, so the record must not be in it any more. Pooled records hold no model,
// which lets AvProjShutdown delete them without closing one.
void Retire(CAvProjectile* p) {
    HandleClose(p->model);
    p->model = nullptr;
    s_pool.push_back(p);
}

}  // namespace

bool AvProjCheckEnds(const Vec3* start, const Vec3* end) {
    if (!std::isfinite(start->x) || !std::isfinite(end->x))
        return false;
    const float dx = end->x - start->x, dy = end->y - start->y;
    const float distanceSq = dx * dx + dy * dy;
    // The squares of 12 and 5000. A NaN y fails both comparisons.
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
        // Rewrites the point in place as horizontal distance and height relative to the start, the
        // plane in which the arc is solved.
        p = {std::sqrt(dx * dx + dy * dy), 0.0f, p.z - f->start.z};
    }
    Vec3& last = s_profile[s_profile.Count() - 1];
    // z grows downwards, so the smaller value is the higher point: with ground at 40 and an end at
    // 60 the arc aims for 40.
    last.z     = std::min(last.z, f->end.z - f->start.z);

    const float T = f->flightTime, H = last.z, D = last.x;
    const float v = D / T;
    if (!(v != 0.0f) || !std::isfinite(v))
        return false;
    float g  = AV_PROJ_GRAVITY;
    // Height over time is g * t * t + vz * t, and this vz makes it reach H at T. With T = 1, H = 0
    // and g = 720, vz is -720 and the arc peaks 180 units up at t = 0.5.
    float vz = H / T - g * T;
    if (T > AV_PROJ_TERRAIN_TIME) {
        for (u32 i = 1; i + 1 < s_profile.Count(); ++i) {
            const float d = s_profile[i].x, h = s_profile[i].z;
            const float tau = d / v;
            const float div = d * T * (d - T * v);
            // A larger z than the ground's means the arc passes beneath it, so g is solved again
            // to go through that point: with T = 1, H = 0, v = 600, d = 300 and h = -250, g
            // becomes 1000 and vz -1000. A larger g lifts the whole arc between its ends, so
            // points cleared earlier stay cleared. div is 0 at either end of the flight, where g
            // has no influence on the height.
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
    // Derivative of AvProjGetPosition: that uses g * t * t without a half, so the vertical speed
    // changes by 2 * g per second.
    return {f->vx, f->vy, f->vz + 2.0f * f->g * t};
}

void AvProjGetOrientation(const Vec3* velocity, bool reversed, Vec3* forward, Vec3* up) {
    Vec3 f = Normalised(*velocity);
    if (reversed)
        f = {-f.x, -f.y, -f.z};
    ASSERT_MSG(std::fabs(f.x) < HUGE_VALF, "(float)fabs(forward.x) < (float)HUGE_VAL");
    ASSERT_MSG(std::fabs(f.y) < HUGE_VALF, "(float)fabs(forward.y) < (float)HUGE_VAL");
    ASSERT_MSG(std::fabs(f.z) < HUGE_VALF, "(float)fabs(forward.z) < (float)HUGE_VAL");
    if (IsZero(f)) {
        LogMsg(LOG_ERROR, "Projectile forward: (%g,%g,%g)", (double)f.x, (double)f.y, (double)f.z);
        // A unit diagonal, as 0.57735 is about 1 / sqrt(3), so that an up vector can be built
        // without a direction.
        f = {0.57735f, 0.57735f, 0.57735f};
    }
    const Vec3 u = Normalised({f.x * f.z, f.y * f.z, -(f.x * f.x + f.y * f.y)});
    const Vec3 n = Normalised({f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x});
    ASSERT(std::isfinite(n.y) && std::isfinite(n.z) && std::isfinite(u.y) && std::isfinite(u.z));
    *forward = {n.y, f.y, u.y};
    *up      = {n.z, f.z, u.z};
    // Flight straight up or down ends here: with f.x and f.y at 0, both u and n are zero.
    if (IsZero(*forward))
        LogMsg(LOG_ERROR, "Projectile forward: (%g,%g,%g)", (double)f.x, (double)f.y, (double)f.z);
}

CAvProjectile* AvProjCreate(const char16_t* modelFile, const f32 start[3], const f32 end[3], f32 flightTime, u32 flags) {
    if (!AvProjCheckFlightTime(flightTime) || !ModelPreload(modelFile))
        return nullptr;
    const Vec3 from{start[0], start[1], start[2]};
    Vec3       to{end[0], end[1], end[2]};
    if (!AvProjCheckEnds(&from, &to))
        return nullptr;
    CAvProjectile* p;
    if (s_pool.empty()) {
        p = new CAvProjectile;
    } else {
        p = s_pool.back();
        s_pool.pop_back();
    }
    p->model = ModelCreate(ModelDesc{modelFile, &from, 2, nullptr});
    if (to.x == from.x && to.y == from.y)
        to = {to.x + 1, to.y + 1, to.z + 1};
    p->flight  = {from, to, flightTime, 0, 0, 0, 0};
    p->elapsed = 0;
    p->flags   = flags;
    p->streakClass = 0;
    if (!AvProjPlanFlight(&p->flight)) {
        // The record hasn't entered s_active yet, so closing its model and pooling it is enough.
        Retire(p);
        return nullptr;
    }
    ModelPlaySequenceByKey(p->model, AV_PROJ_SEQ_FLIGHT, 6);
    s_active.push_back(p);
    return p;
}

void AvProjRenderAll(f32 seconds, TArray<HGrModel>* list) {
    for (size_t i = 0; i < s_active.size();) {
        CAvProjectile* p        = s_active[i];
        const f32      previous = p->elapsed;
        p->elapsed += seconds;
        const float T = p->flight.flightTime;
        if (p->elapsed > T) {
            // An impact overrun by a long frame stays silent: with T = 2, an elapsed 2.4 still
            // sounds and 3.5 does not.
            if (p->elapsed - T < AV_PROJ_IMPACT_LATE_MAX) {
                const Vec3 impact = AvProjGetPosition(&p->flight, T);
                AvSoundPlayModelSound(p->model, 0, &impact, false);
            }
            // i stays put, because erasing moves the next projectile into this slot.
            s_active.erase(s_active.begin() + (std::ptrdiff_t)i);
            Retire(p);
            continue;
        }
        ProjPlace(p);
        ModelRender(p->model, seconds, list, 0);
        if (previous == 0.0f && p->streakClass) {
            // Once: a first frame of no time would otherwise start a second streak.
            AvStreakCreate(p->streakClass, p->model, std::max(T - p->elapsed, 0.0f), AV_STREAK_FLAG_LIST_ONLY, true);
            p->streakClass = 0;
        }
        ++i;
    }
}

void AvProjSetStreakClass(CAvProjectile* projectile, u32 streakClass) {
    // The class comes with the server's attack: one past the table gives no streak.
    if (streakClass >= STREAK_CLASSES) {
        LogMsg(LOG_ERROR, "Agent view: projectile streak class %u refused", streakClass);
        streakClass = 0;
    }
    // Has to be set before the first update that passes time, as AvProjRenderAll starts a streak
    // only while the previous elapsed is 0.
    projectile->streakClass = streakClass;
}

u32 AvProjGetCount() {
    return (u32)s_active.size();
}

void AvProjShutdown() {
    for (CAvProjectile* p : s_active) {
        HandleClose(p->model);
        delete p;
    }
    for (CAvProjectile* p : s_pool)
        delete p;
    s_active.clear();
    s_pool.clear();
    s_profile.Free();
}
