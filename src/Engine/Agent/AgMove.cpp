// Movement of one agent copy: straight segments at constant velocity, turns at a constant
// rate, and the five event times (cell, obstacle, contact, arrival, end of rotation) whose
// earliest is the copy's place in its world's timer queue. Between events a position is a pure
// function of time; nothing is stepped per frame.
#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"
#include "Engine/Agent/AgPrivate.h"
#include "Engine/Map/MapPath.h"

#include <math.h>

#include <initializer_list>

static constexpr float AG_TWO_PI = 6.28318531f;

static float WrapPi(float angle) {  // one step of 2 pi towards [-pi, pi]
    // The difference of two angles within [-pi, pi] lies within [-2 pi, 2 pi], so a single step is
    // enough. For 3.0 - (-3.0) = 6.0 it gives about -0.283, the short way round. An infinite angle
    // stays infinite, which the endless turns rely on.
    if (angle > AG_PI)
        return angle - AG_TWO_PI;
    if (angle < -AG_PI)
        return angle + AG_TWO_PI;
    return angle;
}

static u32 NonZero(u32 time) {  // an event time of 0 means none
    // The clock is an unsigned counter that wraps, so a sum can land exactly on 0. Moving it to 1
    // costs one millisecond and keeps the event from reading as absent.
    return time ? time : 1;
}

// Whether the clock has reached the event time: the time is still ahead only when it lies less
// than half the clock's range after now. A time exactly half the range away (a server's time set
// can put one there) counts as passed, as the position reading PointAt relies on.
static bool Reached(u32 now, u32 time) {
    // The unsigned difference carries the comparison across the wrap of the clock: with now =
    // 0xFFFFFFFE and time = 5 it is 7, so the event is still ahead.
    return (i32)(time - now) <= 0;
}

static float2 Sub(const float2& a, const float2& b) {
    return {a.x - b.x, a.y - b.y};
}

static float Dot(const float2& a, const float2& b) {
    return a.x * b.x + a.y * b.y;
}

static float2 UnitFast(const float2& v) {  // table 1/sqrt; zero stays zero
    float2 out;
    MathNormalizeFast2d(&out, &v);
    return out;
}

// Milliseconds of an event ahead: ceil(min(ms, 60000)), at least 1.
static u32 HorizonMs(float ms) {
    // Written as a negated comparison so that infinity and NaN also end up at the horizon instead
    // of reaching the integer conversion. Callers must pass no negative value.
    if (!(ms < (float)AGENT_EVENT_HORIZON))
        ms = (float)AGENT_EVENT_HORIZON;
    // Rounding up puts the event at or after the moment it stands for: 12.3 ms becomes 13. An
    // event due now (0 ms) still gets 1, so a handler that plans one cannot be due again in the
    // same millisecond.
    u32 result = (u32)ceilf(ms);
    return result ? result : 1;
}

// A planned delay of whole milliseconds (floor), capped at the longest planned delay; a tiny
// speed or rate never converts an out-of-range float.
static u32 CappedDelay(float ms) {
    // Infinity and NaN, as from a division by a zero rate, fail the comparison too and take the
    // cap.
    if (!(ms < (float)AGENT_LONGEST_DELAY))
        return AGENT_LONGEST_DELAY;
    return ms > 0 ? (u32)floorf(ms) : 0;
}

// Walks the set bits in ascending order. The mask drops the bits of the word that were already
// visited: after = 36 gives next = 37, so the search starts in word 1 with bits 0 to 4 cleared.
static u32 NextSet(const CBitArray* bits, u32 after) {
    u32 next = after + 1;
    return bits->FindSet(next >> 5, ~0u << (next & 31));
}

static float2 ClampToDims(const AgContext* context, float2 p) {
    const float4& d = context->worldDims;
    p.x = p.x < d.x0 ? d.x0 : p.x > d.x1 ? d.x1 : p.x;
    p.y = p.y < d.y0 ? d.y0 : p.y > d.y1 ? d.y1 : p.y;
    return p;
}

// Seconds until two circles touch, from |rel + relVel * t|^2 = combinedRadiusSq, taking the
// smaller root. The circles must not overlap yet. With a distance of 100, a closing speed of 50
// and a combined radius of 20, dot is -5000, disc is 1000000 and t = (5000 - 1000) / 2500 = 1.6,
// which is the gap of 80 at 50 units/s.
float TimeToContact(float distSq, float relSpeedSq, float dot, float combinedRadiusSq) {
    if (relSpeedSq == 0)
        return AGENT_INFINITY;
    ASSERT_MSG(distSq - combinedRadiusSq >= 0, "c >= 0");
    float disc = dot * dot - relSpeedSq * (distSq - combinedRadiusSq);
    // No real root means that the paths miss each other; a mere graze (disc of 0) counts as a miss
    // too.
    if (disc <= 0)
        return AGENT_INFINITY;
    float t = (-dot - sqrtf(disc)) / relSpeedSq;
    // With the circles apart both roots have the same sign, so a negative one means the circles
    // are moving away from each other.
    return t < 0 ? AGENT_INFINITY : t;
}

AgWorld& CAgent::World() const {
    return m_context->world[m_world];
}

u32 CAgent::WorldTime() const {
    return World().timerQueue.GetTime();
}

float4 CAgent::LinkRectWorld(u32 link) const {
    const AgCellRect& r = m_cellRect[link];
    return {r.x0 * AG_CELL_SIZE, r.y0 * AG_CELL_SIZE, r.x1 * AG_CELL_SIZE, r.y1 * AG_CELL_SIZE};
}

// Only the copy in the async world queues a notification, but either copy clears the parameter. A
// caller's parameter therefore goes out at most once; a later report carries 0 until a new one is
// set.
void CAgent::Report(u32 code, const CAgent* other, u32* param) {
    if (m_world == WORLD_ASYNC)
        m_context->notifyQueue.Queue(code, this, other, *param);
    *param = 0;
}

// ---- Position and angle at a time ----------------------------------------------------------------

// Where the movement puts the copy at a time, before the world's edges hold it.
static float2 Extrapolate(const CAgent& agent, u32 time) {
    // The signed cast lets a time before m_pointTime extrapolate backwards and keeps the
    // difference right across the wrap of the clock. The factor turns milliseconds into seconds.
    const float dt = (float)(i32)(time - agent.m_pointTime) * 0.001f;
    return {agent.m_point.position.x + agent.m_velocity.x * dt, agent.m_point.position.y + agent.m_velocity.y * dt};
}

// Valid only up to the arrival time; GetPoint answers for times from the arrival on. The plane
// does not change along a segment, so it is that of the base point.
AgentPoint CAgent::PointAt(u32 time) const {
    ASSERT_MSG(AgentPointIsValid(m_point), "m_point.position != AGENT_INVALID_POSITION");
    ASSERT_MSG(!m_timeStopMovement || ((int)(m_timeStopMovement - time) >= 0),
               "!m_timeStopMovement || ((int)(m_timeStopMovement - time) >= 0)");
    return {ClampToDims(m_context, Extrapolate(*this, time)), m_point.plane, nullptr};
}

// The segment end once the arrival time is reached: at speeds above 1000 units/s the
// extrapolated point would end more than a unit short of it.
AgentPoint CAgent::GetPoint(u32 time) const {
    if (!AgentPointIsValid(m_point))
        return AgentPointNone();
    if (m_timeStopMovement && Reached(time, m_timeStopMovement))
        return {m_segmentPoint.position, m_segmentPoint.plane, nullptr};
    return PointAt(time);
}

// The angle at a time, extrapolated from m_facingAngle, which holds for m_pointTime.
// AGENT_INFINITY there marks an angle not yet derived from m_direction; it is computed on the
// first request and kept, which is why this method is not const.
float CAgent::CurrentAngle(u32 time) {
    float a = m_facingAngle;
    if (a == AGENT_INFINITY) {
        a = atan2f(m_direction.y, m_direction.x);
        m_facingAngle = a;
    }
    if (!m_timeStopRotation)
        return a;
    // The sign picks the shorter way round. An infinite target leaves d infinite, so its sign
    // alone gives the direction of an endless turn.
    const float d = WrapPi(m_targetAngle - a);
    const float sign = d < 0 ? -1.0f : 1.0f;
    // fmodf brings the sum within one full turn, so that the single step of WrapPi suffices
    // however long the turn has lasted. From 3.0 at 1 rad/s, 500 ms give 3.5, which wraps to about
    // -2.783.
    return WrapPi(fmodf(a + sign * m_rotationRate * (float)(i32)(time - m_pointTime) * 0.001f, AG_TWO_PI));
}

// Moves the base of the time functions to now: position, angle and m_pointTime change together.
// Call it before changing velocity, rate or target angle; otherwise the time already elapsed would
// be counted again at the new values. Velocity and event times stay as they are.
void CAgent::Rebase() {
    const u32 t = WorldTime();
    if (IsMoving()) {
        m_point = GetPoint(t);
        World().map.CheckPoint(m_point);
    }
    if (IsRotating()) {
        m_facingAngle = CurrentAngle(t);
        m_direction = {cosf(m_facingAngle), sinf(m_facingAngle)};
    }
    // Set last, since GetPoint and CurrentAngle above still extrapolate from the old base time.
    m_pointTime = t;
}

// ---- Segments ---------------------------------------------------------------------------------------

void CAgent::SetDirection(const float2& v, u32 mode) {
    float2 r;
    // For v = (1, 0) the modes face: 1 (1, 0), 2 along (2, -1), 3 along (2, 1), 4 (-1, 0), 5 along
    // (-1, -1), 6 along (-1, 1), 7 (0, -1) and 8 (0, 1). The diagonal ones need normalising; the
    // others keep the length of v, so v must be a unit vector. Any other mode, 0 included, leaves
    // the facing untouched.
    switch (mode) {
    case 1: r = v; break;
    case 2: r = UnitFast({2 * v.x + v.y, 2 * v.y - v.x}); break;
    case 3: r = UnitFast({2 * v.x - v.y, 2 * v.y + v.x}); break;
    case 4: r = {-v.x, -v.y}; break;
    case 5: r = UnitFast({-v.x + v.y, -v.y - v.x}); break;
    case 6: r = UnitFast({-v.x - v.y, -v.y + v.x}); break;
    case 7: r = {v.y, -v.x}; break;
    case 8: r = {-v.y, v.x}; break;
    default: return;
    }
    m_direction = r;
    // The kept angle belongs to the old direction; the marker makes CurrentAngle derive it afresh.
    m_facingAngle = AGENT_INFINITY;
}

// Sets the course from the present position to a new end: velocity, arrival time, flags and
// facing. It plans no cell, obstacle or contact event and does not touch the timer for this agent;
// callers run those checks afterwards and then call Schedule.
void CAgent::StartSegment(const AgentPoint& endIn, bool detour, bool applyFacing) {
    const AgentPoint end = endIn;  // may be one of this agent's own points
    ASSERT_MSG(AgentPointIsValid(end), "segmentPoint.position != AGENT_INVALID_POSITION");
    ASSERT_MSG(AgentPointIsValid(m_point), "m_point.position != AGENT_INVALID_POSITION");
    World().map.CheckPoint(end);

    // Settles the old movement up to now, so that the distance below is measured from where the
    // agent is and the new times count from t0.
    Rebase();
    const u32 t0 = m_pointTime;
    if (MapIsPointOnPath(&m_point))
        m_lastPathPoint = m_point;
    // A move ends a turn in progress unless the agent may turn while moving.
    if (!(m_flags & AGENT_FLAG_ROTATE_WHILE_MOVING)) {
        m_rotationRate = 0;
        m_targetAngle = 0;
        m_timeStopRotation = 0;
    }
    // OnTimer reads this flag at the arrival to tell a waypoint from the target. Only a segment
    // that is no detour resets the counter, so detours taken one after another add up towards
    // AGENT_MAX_DETOURS.
    if (detour) {
        m_flags |= INTERNAL_FLAG_DETOURING;
    } else {
        m_flags &= ~INTERNAL_FLAG_DETOURING;
        m_detourCount = 0;
    }

    const float2 delta = Sub(end.position, m_point.position);
    const float distSq = Dot(delta, delta);
    if (distSq <= 1.0f) {
        // Within the arrival distance: on the end at once, arriving a millisecond later. The
        // segment end is kept too, since the arrival reads the position from it.
        m_point = end;
        m_segmentPoint = end;
        m_velocity = {0, 0};
        m_timeStopMovement = NonZero(t0 + 1);
        return;
    }
    m_segmentPoint = end;
    const float length = sqrtf(distSq);
    const float speed = m_maxSpeed * m_moveSpeed;
    if (!(speed > 0)) {
        // Standing still at speed 0: no arrival; the target stays for the next speed change.
        m_velocity = {0, 0};
        m_timeStopMovement = 0;
        AgTrackOnChange(this);
        return;
    }
    // The travel time is rounded down: 300 units at 288 units/s take 1041.67 ms, stored as 1041.
    // The point extrapolated to that time lies just short of the end, and GetPoint returns the end
    // itself from then on.
    m_timeStopMovement = NonZero(t0 + CappedDelay(length * 1000.0f / speed));
    m_velocity = {delta.x / length * speed, delta.y / length * speed};
    if (applyFacing)
        SetDirection({delta.x / length, delta.y / length}, m_facing);
    AgTrackOnChange(this);

    // Bound agents head for the same end from their own positions and keep their facing. They need
    // the target fields as well, because their own OnTimer compares the arrival point with
    // m_targetPoint. Each plans its own events here, since the caller does so only for this agent.
    for (u32 i = 0; i < m_bindSourceArray.Count(); ++i) {
        CAgent* bound = m_bindSourceArray[i];
        if (!bound->IsInWorld())
            continue;
        bound->m_segmentPoint = m_segmentPoint;
        bound->m_targetAgent = m_targetAgent;
        bound->m_targetPoint = m_targetPoint;
        bound->StartSegment(end, detour, false);
        bound->UpdateCells(t0, bound->m_point);
        bound->CheckObstacles(t0, bound->m_point);
        bound->CheckContacts(t0, bound->m_point, true, false);
        bound->Schedule(t0);
    }
}

// After a map load under agents of the map before: the kept points move to the new world's
// edge, so that the arrival, the next segment and the grid see points of this world. The
// movement keeps its velocity and times; the clamped segment end is where it now arrives.
bool CAgent::HoldInWorld() {
    bool held = false;
    // Points that are not set are skipped, so that the marker for no point is not clamped into a
    // real position.
    for (AgentPoint* point : {&m_point, &m_segmentPoint, &m_targetPoint}) {
        if (!AgentPointIsValid(*point))
            continue;
        const float2 inside = ClampToDims(m_context, point->position);
        if (inside != point->position) {
            *point = {inside, point->plane, nullptr};
            held = true;
        }
    }
    return held;
}

// Ends the movement on a given point and drops the target. The argument is copied first because
// callers pass m_point or m_targetPoint, both of which are overwritten here. The contact time and
// any turn are left alone; the caller reschedules.
void CAgent::HaltAt(const AgentPoint& pointIn) {
    const AgentPoint point = pointIn;
    ASSERT_MSG(AgentPointIsValid(point), "point.position != AGENT_INVALID_POSITION");
    // The position is replaced below, but the angle of a running turn and m_pointTime still have
    // to be brought up to now.
    Rebase();
    m_velocity = {0, 0};
    m_point = point;
    m_segmentPoint = AgentPointNone();
    m_targetPoint = AgentPointNone();
    m_targetAgent = 0;
    if (MapIsPointOnPath(&point))
        m_lastPathPoint = point;
    m_timeCellEvent = 0;
    m_timeObstacleEvent = 0;
    m_timeStopMovement = 0;
    // Halting recurses through the agents bound to the bound ones, so bindings must not form a
    // cycle.
    for (u32 i = 0; i < m_bindSourceArray.Count(); ++i) {
        CAgent* bound = m_bindSourceArray[i];
        if (!bound->IsInWorld())
            continue;
        bound->HaltAt(point);
        bound->CheckContacts(bound->m_pointTime, point, true, false);
        bound->Schedule(bound->m_pointTime);
    }
    AgTrackOnChange(this);
}

void CAgent::Stop() {
    if (!IsInWorld())
        return;
    Report(AGENT_NOTIFY_MOVE_STOPPED, nullptr, &m_moveNotifyParam);
    // Brings m_point up to now, so that the agent halts where it is and not where the segment
    // began.
    Rebase();
    HaltAt(m_point);
    // Agents nearby planned their contacts from the old velocity and need new times.
    ReplanOthers(m_pointTime, m_point, true, false);
    ASSERT_MSG(m_pointTime == WorldTime(), "time == context->world[m_world].timerQueue.GetTime()");
    Schedule(m_pointTime);
}

// Puts the agent on a point without travel, ending any movement. The cells are updated before the
// contact checks, because both checks search the grid by m_cellRect.
void CAgent::Teleport(const AgentPoint& pointIn) {
    const AgentPoint point = pointIn;
    const u32 t = WorldTime();
    // Read before HaltAt, which clears the movement this tests.
    const bool standing = !IsMoving();
    if (!standing) {
        HaltAt(point);
    } else {
        m_point = point;
        if (MapIsPointOnPath(&point))
            m_lastPathPoint = point;
        AgTrackOnChange(this);
    }
    UpdateCells(t, point);
    m_timeObstacleEvent = 0;
    // After a jump the velocities say nothing about whether two agents came closer, so approachAll
    // drops the test for approaching pairs.
    CheckContacts(t, point, true, true);
    ReplanOthers(t, point, true, true);
    Schedule(t);
    if (!standing)
        return;
    for (u32 i = 0; i < m_bindSourceArray.Count(); ++i) {
        CAgent* bound = m_bindSourceArray[i];
        if (!bound->IsInWorld())
            continue;
        bound->m_point = point;
        if (MapIsPointOnPath(&point))
            bound->m_lastPathPoint = point;
        bound->UpdateCells(t, point);
        bound->CheckContacts(t, point, true, true);
        bound->ReplanOthers(t, point, true, true);
        bound->Schedule(t);
    }
}

// Starts a move to a new target and plans all its events; returns whether any event is due. The
// point is copied because SetMaxSpeed passes m_targetPoint itself.
bool CAgent::MoveTo(const AgentPoint& pointIn, AgentId targetAgent, u32 plane) {
    const AgentPoint point = pointIn;
    ASSERT_MSG(m_flags & INTERNAL_FLAG_IN_WORLD, "m_flags & INTERNAL_FLAG_IN_WORLD");
    m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
    // The plane is given to the present position, not to the target.
    if (plane != AGENT_KEEP_PLANE)
        m_point.plane = plane;
    m_segmentPoint = point;
    m_targetPoint = point;
    m_targetAgent = targetAgent;
    StartSegment(point, false, true);
    const u32 t = m_pointTime;
    // The order matters: the obstacle query uses the collision rectangle and the contact query the
    // visibility rectangle, both set by UpdateCells. Either check may halt or divert the agent, so
    // the neighbours are told afterwards and the timer is set last.
    UpdateCells(t, m_point);
    CheckObstacles(t, m_point);
    CheckContacts(t, m_point, true, false);
    ReplanOthers(t, m_point, true, false);
    return Schedule(t);
}

// Only stores the values and marks the movement stale. The velocity changes with the next
// StartSegment; MoveTo clears the mark.
void CAgent::SetSpeedAndFacing(float moveSpeed, u32 facing) {
    ASSERT_MSG(moveSpeed >= AGENT_MIN_MOVE_SPEED, "moveSpeed >= AGENT_MIN_MOVE_SPEED");
    ASSERT_MSG(moveSpeed <= AGENT_MAX_MOVE_SPEED, "moveSpeed <= AGENT_MAX_MOVE_SPEED");
    ASSERT(facing <= AGENT_FACING_MASK);
    ASSERT_MSG(m_flags & INTERNAL_FLAG_IN_WORLD, "m_flags & INTERNAL_FLAG_IN_WORLD");
    m_moveSpeed = moveSpeed;
    m_facing = facing;
    m_flags |= INTERNAL_FLAG_MOVEMENT_STALE;
}

void CAgent::SetMaxSpeed(float maxSpeed) {
    ASSERT(maxSpeed >= 0);
    Rebase();
    m_maxSpeed = maxSpeed;
    // Issues the move again at the new speed. At speed 0 StartSegment keeps the target without an
    // arrival, so a later speed above 0 finds it here and the agent sets off again.
    if (IsInWorld() && AgentPointIsValid(m_targetPoint))
        MoveTo(m_targetPoint, m_targetAgent, AGENT_KEEP_PLANE);
}

void CAgent::SetFlags(u32 flags) {
    // The caller's bits replace only those outside INTERNAL_FLAGS_MASK; state such as being in the
    // world or detouring survives.
    const u32 next = (m_flags & INTERNAL_FLAGS_MASK) | (flags & ~INTERNAL_FLAGS_MASK);
    const bool visibility = ((m_flags ^ next) & AGENT_FLAG_INVISIBLE) && IsInWorld();
    // A moving agent whose visibility changes halts first, under its old flags: the halt runs
    // the checks of the agents bound to it, whose neighbour scans require the grid's collision
    // link to hold visible agents only, and the links follow the new flags only at the teleport.
    if (visibility && IsMoving())
        HaltAt(GetPoint(WorldTime()));
    m_flags = next;
    if (visibility)
        Teleport(m_point);  // the grid links follow the new flags
}

void CAgent::SetTeamToken(u32 token) {
    m_teamToken = token;
    // Passes the local parameter, so the clearing in Report does not touch m_teamToken.
    Report(AGENT_NOTIFY_TEAM, nullptr, &token);
}

// ---- Rotation ------------------------------------------------------------------------------------

void CAgent::Rotate(float targetAngle, float rate) {
    if (!IsInWorld())
        return;
    if (IsMoving() && !(m_flags & AGENT_FLAG_ROTATE_WHILE_MOVING))
        return;
    // The turn so far is settled at the old rate and target before the new ones apply.
    Rebase();
    m_targetAngle = targetAngle;
    m_rotationRate = rate;
    const u32 t0 = m_pointTime;
    // An infinite target turns in the direction of its sign for the longest planned delay; OnTimer
    // then keeps the angle reached.
    if (isinf(targetAngle)) {
        m_timeStopRotation = NonZero(t0 + AGENT_LONGEST_DELAY);
    } else {
        float a = m_facingAngle;
        if (a == AGENT_INFINITY) {
            a = atan2f(m_direction.y, m_direction.x);
            m_facingAngle = a;
        }
        const float d = WrapPi(targetAngle - a);
        // Time for the shorter way round: from 3.0 to -3.0 at 2 rad/s the turn is about 0.283, so
        // 141 ms.
        m_timeStopRotation = NonZero(t0 + CappedDelay(fabsf(d) * 1000.0f / rate));
    }
    Schedule(t0);
}

void CAgent::StopRotation() {
    if (!IsInWorld())
        return;
    Report(AGENT_NOTIFY_ROTATE_STOPPED, nullptr, &m_rotateNotifyParam);
    // Needs the old rate and target to find the angle reached, so it comes before they are
    // cleared.
    Rebase();
    m_rotationRate = 0;
    m_targetAngle = 0;
    m_timeStopRotation = 0;
    Schedule(m_pointTime);
}

// ---- Scheduling and the timer ----------------------------------------------------------------------

bool CAgent::Schedule(u32 time) {
    // Turns each pending event time into a delay from the given time, takes the smallest and sets
    // the single timer of this agent. Times already passed count as 0. Every change of an event
    // time must be followed by this call to take effect.
    u32 delay = 0xFFFFFFFF;
    bool any = false;
    auto consider = [&](u32 eventTime, u32 cap) {
        u32 d = (i32)(eventTime - time) > 0 ? eventTime - time : 0;
        if (d > cap)
            d = cap;
        if (d < delay)
            delay = d;
        any = true;
    };
    if (m_timeStopMovement)
        consider(m_timeStopMovement, AGENT_LONGEST_DELAY);
    if (m_timeStopRotation)
        consider(m_timeStopRotation, 0xFFFFFFFF);
    for (u32 eventTime : {m_timeCellEvent, m_timeObstacleEvent, m_timeRadiusEvent}) {
        // Setting the slot bits can only move the time later, so events in the same slot share one
        // timer call, and by then each has passed its exact time as OnTimer tests it. Arrival and
        // the end of a turn are not rounded this way.
        if (eventTime)
            consider(eventTime | AGENT_EVENT_SLOT_MASK, 0xFFFFFFFF);
    }
    if (!any) {
        World().timerQueue.Remove(this);
        return false;
    }
    World().timerQueue.Schedule(this, time + delay);
    return true;
}

// Handles what is due at the timer's time: first the arrival and the end of a turn, then cells,
// obstacles and contacts, then the neighbours. It leaves through Schedule, so the next event is
// queued again.
void CAgent::OnTimer() {
    const u32 t = TimerTarget();
    AgentPoint point = GetPoint(t);
    const u32 stop = m_timeStopMovement;
    const bool arrival = stop && Reached(t, stop);

    if (arrival) {
        ASSERT(AgentPointIsValid(point) && AgentPointIsValid(m_segmentPoint) && AgentPointIsValid(m_targetPoint));
        // The end of a detour is only a waypoint: the agent heads for its real target again, and
        // the detour count starts anew.
        if (m_flags & INTERNAL_FLAG_DETOURING) {
            StartSegment(m_targetPoint, false, false);
        } else {
            const float2 miss = Sub(m_targetPoint.position, point.position);
            ASSERT_MSG(Dot(miss, miss) <= 1.0f, "MathMagnitudeSq(m_targetPoint.position - point.position) <= SQ(1.0f)");
            HaltAt(m_targetPoint);
            Report(AGENT_NOTIFY_ARRIVED, nullptr, &m_moveNotifyParam);
        }
        // The arrival replaced m_point, so the checks below must work from the new one.
        point = m_point;
    }

    if (m_timeStopRotation && Reached(t, m_timeStopRotation)) {
        // Read while m_timeStopRotation is still set, since CurrentAngle returns the base angle
        // without a turn. A finite target is taken as it is, so the rounded-down time leaves no
        // error in the angle.
        const float end = isinf(m_targetAngle) ? CurrentAngle(t) : m_targetAngle;
        m_timeStopRotation = 0;
        Rebase();
        m_facingAngle = end;
        m_direction = {cosf(end), sinf(end)};
        m_rotationRate = 0;
        m_targetAngle = 0;
        Report(AGENT_NOTIFY_ROTATED, nullptr, &m_rotateNotifyParam);
    }

    // Each stage can force the next: new cells change the rectangle the obstacle query covers, and
    // a halt or detour changes the velocity that contacts were planned from.
    bool cells = false, obstacles = false, contacts = false;
    if ((m_timeCellEvent && Reached(t, m_timeCellEvent)) || arrival)
        cells = UpdateCells(t, point);
    if ((m_timeObstacleEvent && Reached(t, m_timeObstacleEvent)) || arrival || cells)
        obstacles = CheckObstacles(t, point);
    if ((m_timeRadiusEvent && Reached(t, m_timeRadiusEvent)) || arrival) {
        contacts = CheckContacts(t, point, true, false);
    } else if (cells || obstacles) {
        // A changed course voids the old contact time, so it is recomputed. If only the cells
        // changed, the planned time still holds and the scan merely looks for an earlier one.
        contacts = CheckContacts(t, point, obstacles, false);
    } else {
        Schedule(t);
        return;
    }
    if (arrival)
        ReplanOthers(t, point, true, false);
    else if (cells || obstacles || contacts)
        ReplanOthers(t, point, obstacles || contacts, false);
    Schedule(t);
}

// ---- Grid cells ------------------------------------------------------------------------------------

bool CAgent::UpdateCells(u32 time, const AgentPoint& point) {
    AgMap& map = World().map;
    m_timeCellEvent = 0;
    // Link 0 covers the agent's own extent (r0), link 1 how far it looks (r1, or r0 without a
    // visibility radius). CheckContacts searches link 0 within its own link 1 rectangle, for
    // agents in reach; ReplanOthers searches link 1 within its link 0 rectangle, for agents that
    // reach this one.
    const float r0 = m_context->def[m_agentDef].spacing / 2 + m_boundingRadius;
    const float r1 = m_visibilityRadiusCount > 0 ? m_visibilityRadius[0] : r0;
    const bool visible = !(m_flags & AGENT_FLAG_INVISIBLE);
    // A rectangle left empty stands for a link the agent is not in: both when it is outside the
    // world or has no point, link 0 when it is invisible.
    AgCellRect rect0{}, rect1{};
    if (IsInWorld() && AgentPointIsValid(point)) {
        rect1 = AgMap::CellRect(point.position, r1);
        if (visible)
            rect0 = AgMap::CellRect(point.position, r0);
    }
    bool changed = map.Update(0, m_id, &m_cellRect[0], rect0);
    changed |= map.Update(1, m_id, &m_cellRect[1], rect1);
    if (!IsInWorld() || !AgentPointIsValid(point))
        return changed;

    // A point the world's edges hold (its movement lies beyond them; a point time ahead of the
    // clock extrapolates backwards) moves on only where its movement is: towards the edge that
    // holds it it enters no cell before its arrival, and from beyond the other edge it comes
    // back only when its movement gets there. Its held point would plan an event at every slot.
    float2 along = point.position;
    if (IsMoving() && !Reached(time, m_timeStopMovement)) {
        const float2 ahead = Extrapolate(*this, time);
        if (ClampToDims(m_context, ahead) == point.position)
            along = ahead;
    }
    const float4& dims = m_context->worldDims;
    u32 best = 0;
    // Each axis is taken on its own; the earliest crossing wins. An axis without movement, or one
    // already at the world's edge it moves towards, has none.
    const float pos[2] = {along.x, along.y};
    const float vel[2] = {m_velocity.x, m_velocity.y};
    for (u32 axis = 0; axis < 2; ++axis) {
        const float v = vel[axis];
        if (v == 0 || (v > 0 ? pos[axis] >= (axis ? dims.y1 : dims.x1) : pos[axis] <= (axis ? dims.y0 : dims.x0)))
            continue;
        float distance = AGENT_INFINITY;
        const AgCellRect& grid = map.Dims();
        for (u32 link = visible ? 0 : 1; link < AG_LINKS; ++link) {
            const AgCellRect& rc = m_cellRect[link];
            // A rectangle that reaches the grid's edge on the side the agent moves to has no cell
            // left to enter there (an update clamps it to the same edge); once the circle passed
            // the edge, its distance to it would plan an event at every slot until the arrival.
            if (v > 0 ? (axis ? rc.y1 >= grid.y1 : rc.x1 >= grid.x1) : (axis ? rc.y0 <= grid.y0 : rc.x0 <= grid.x0))
                continue;
            const float r = link ? r1 : r0;
            const float lo = (axis ? rc.y0 : rc.x0) * AG_CELL_SIZE, hi = (axis ? rc.y1 : rc.x1) * AG_CELL_SIZE;
            // The distance from the leading side of the circle to the border of its rectangle.
            // Moving up the axis at 50 with pos = 70, r = 20 and hi = 100, it is 10, which gives
            // 200 ms.
            const float d = v > 0 ? hi - (pos[axis] + r) : (pos[axis] - r) - lo;
            if (d < distance)
                distance = d;
        }
        // Negative when the circle is already past the border; the event then falls one
        // millisecond ahead.
        if (distance < 0)
            distance = 0;
        const u32 ms = HorizonMs(distance * 1000.0f / fabsf(v));
        // 0 can stand for none here because HorizonMs returns at least 1.
        if (!best || ms < best)
            best = ms;
    }
    if (best)
        m_timeCellEvent = NonZero(time + best);
    return changed;
}

// ---- Obstacles and detours ------------------------------------------------------------------------------

bool CAgent::CheckObstacles(u32 time, AgentPoint point) {
    // Without movement or collision no obstacle matters. The point comes by value because the
    // halts and detours below overwrite m_point, which callers may pass. Returns whether the
    // course changed or an obstacle was met.
    if ((m_velocity.x == 0 && m_velocity.y == 0) || !(m_flags & AGENT_FLAG_COLLIDE)) {
        m_timeObstacleEvent = 0;
        return false;
    }
    bool result = false;
    // After a halt or a detour the new course is queried again. The loop ends because a halt
    // clears the velocity and the count limits the detours.
    for (;;) {
        if (m_velocity.x == 0 && m_velocity.y == 0) {  // halted below
            m_timeObstacleEvent = 0;
            return result;
        }
        const float4 rect = LinkRectWorld(0);
        float2 centre{};
        float radius = 0;
        const float timeToEvent = MapQueryObstacleTime(&point, &m_velocity, m_boundingRadius, &rect, &centre, &radius);
        ASSERT(timeToEvent >= 0);
        // Seconds are rounded to milliseconds, so an obstacle 0.4 ms away counts as met now. One
        // beyond the horizon gets the longest delay, which the next step stores as no event.
        const u32 delay = timeToEvent > AGENT_OBSTACLE_HORIZON ? AGENT_LONGEST_DELAY : (u32)MathRound(timeToEvent * 1000.0f);
        if (delay > 0) {
            m_timeObstacleEvent = delay == AGENT_LONGEST_DELAY ? 0 : NonZero(time + delay);
            return result;
        }
        result = true;
        const float reach = m_boundingRadius + radius;
        if (!(m_flags & AGENT_FLAG_PASS_OBSTACLES) && AgentPointIsValid(m_targetPoint)) {
            const float2 toTarget = Sub(m_targetPoint.position, centre);
            if (Dot(toTarget, toTarget) < reach * reach) {
                // The target lies by the obstacle: going round it would not get there.
                Report(AGENT_NOTIFY_MOVE_STOPPED, nullptr, &m_moveNotifyParam);
                HaltAt(point);
                continue;
            }
        }
        // Counts attempts, so a search that finds no way round uses one up too.
        if (m_detourCount++ < AGENT_MAX_DETOURS) {
            const AgentPoint detour = FindDetour(point, centre, reach * reach);
            if (AgentPointIsValid(detour)) {
                StartSegment(detour, true, false);
                UpdateCells(time, point);
                continue;
            }
        }
        m_timeObstacleEvent = 0;  // keeps its course
        return result;
    }
}

// Looks for a waypoint straight to one side, away from the centre, from which a line parallel to
// the old course clears the circle. Returns no point if the obstacle is not in the way, the target
// lies within it, or the waypoint cannot be reached.
AgentPoint CAgent::FindDetour(const AgentPoint& point, const float2& centre, float combinedRadiusSq) {
    // The callers only look for a way round while a target lies ahead of the point.
    if (!AgentPointIsValid(m_targetPoint) || m_targetPoint.position == point.position)
        return AgentPointNone();
    const float2 targetFromCentre = Sub(m_targetPoint.position, centre);
    if (Dot(targetFromCentre, targetFromCentre) < combinedRadiusSq)
        return AgentPointNone();
    const float2 u = UnitFast(Sub(m_targetPoint.position, point.position));
    const float2 c = Sub(centre, point.position);
    // The signed distance of the centre from the line to the target. For u = (1, 0) and c = (50,
    // 10) it is -10, so the step goes to (0, -1) for a velocity along x, away from the centre.
    const float fromLine = c.x * u.y - c.y * u.x;
    float reach = combinedRadiusSq;
    if (reach > 0)
        MathSqrt(&reach);
    if (fabsf(fromLine) > reach + 1.0f)
        return AgentPointNone();  // not beside the line of travel: nothing to go round
    // The step makes up what is lacking: with a reach of 30 and the centre 10 off the line, it is
    // 20 plus the margin, which leaves the centre 30 plus the margin from the parallel line.
    const float margin = reach + AGENT_DETOUR_MARGIN - fabsf(fromLine);
    const float2 side = fromLine >= 0 ? UnitFast({-m_velocity.y, m_velocity.x}) : UnitFast({m_velocity.y, -m_velocity.x});
    AgentPoint detour{{point.position.x + side.x * margin, point.position.y + side.y * margin}, point.plane, nullptr};
    const float4& dims = m_context->worldDims;
    if (!(detour.position.x >= dims.x0 && detour.position.x <= dims.x1 && detour.position.y >= dims.y0 &&
          detour.position.y <= dims.y1))
        return AgentPointNone();
    if (!MapIsPointOnPath(&detour) || !CanMoveTo(point, detour))
        return AgentPointNone();
    // The straight way to the waypoint must stay on the plane of the point; one crossing on
    // another plane rejects it.
    AgentPoint crossings[4];
    u32 count = 0;
    const float2 displacement = Sub(detour.position, point.position);
    MapTraceLine(&point, &displacement, 1, 4, &count, crossings);
    for (u32 i = 0; i < count && i < 4; ++i) {
        if (crossings[i].plane != point.plane)
            return AgentPointNone();
    }
    return detour;
}

// Tests only the start of the way: no agent may already overlap this one in that direction, and no
// obstacle may be met within AGENT_IMMEDIATE_OBSTACLE seconds. What lies further on is left to the
// checks after the segment starts.
bool CAgent::CanMoveTo(const AgentPoint& from, const AgentPoint& to) {
    const float2 u = UnitFast(Sub(to.position, from.position));
    const u32 now = WorldTime();
    bool blocked = false;
    CBitArray* bits = m_context->TakeScratch();
    World().map.Query(bits, 0, m_cellRect[0]);
    for (u32 id = bits->FindSet(0, ~0u); id != BITARRAY_NONE && !blocked; id = NextSet(bits, id)) {
        if (id == m_id)
            continue;
        CAgent* other = World().agentArray[id];
        ASSERT_MSG(!(other->m_flags & AGENT_FLAG_INVISIBLE), "!(checkPtr->m_flags & AGENT_FLAG_INVISIBLE)");
        const float2 q = ClampToDims(m_context, other->GetPoint(now).position);
        const float2 rel = Sub(q, from.position);
        if (Dot(UnitFast(rel), u) > AGENT_AHEAD_COSINE && CombinedRadiusSq(other) >= Dot(rel, rel))
            blocked = true;
    }
    m_context->ReleaseScratch();
    if (blocked)
        return false;
    // The speed the detour would have; m_velocity still belongs to the old course.
    const float speed = m_maxSpeed * m_moveSpeed;
    const float2 velocity{u.x * speed, u.y * speed};
    const float4 rect = LinkRectWorld(0);
    float2 centre{};
    float radius = 0;
    return MapQueryObstacleTime(&from, &velocity, m_boundingRadius, &rect, &centre, &radius) >= AGENT_IMMEDIATE_OBSTACLE;
}

// ---- Contacts between agents ------------------------------------------------------------------------

float CAgent::CombinedRadiusSq(const CAgent* other) const {
    // The distance, squared, at which two agents count as touching. It comes out the same from
    // either side, so both plan the same contact. A team token of 0 means no team.
    if (other->m_agentDef == m_agentDef) {
        if (m_teamToken && m_teamToken == other->m_teamToken && m_targetAgent != other->m_id &&
            other->m_targetAgent != m_id) {
            // Members of one team, neither targeting the other, may come as close as twice the
            // smaller team radius: 10 and 14 give 20, so 400.
            const float r = 2 * (m_teamRadius < other->m_teamRadius ? m_teamRadius : other->m_teamRadius);
            return r * r;
        }
        const float r = m_boundingRadius + other->m_boundingRadius + m_context->def[m_agentDef].spacing;
        return r * r;
    }
    const float r = m_boundingRadius + other->m_boundingRadius;
    return r * r;
}

// Finds the earliest contact with agents ahead and acts on those already touching by arriving,
// halting or going round. With recalcAll false the planned time is kept unless an earlier one is
// found, so it must still lie ahead. Returns whether the course changed.
bool CAgent::CheckContacts(u32 time, AgentPoint point, bool recalcAll, bool approachAll) {
    ASSERT_MSG(recalcAll || !m_timeRadiusEvent || ((int)(m_timeRadiusEvent - time) > 0),
               "recalcAll || !m_timeRadiusEvent || ((int)(m_timeRadiusEvent - time) > 0)");
    float best = (float)AGENT_LONGEST_DELAY;
    u32 bestMs = AGENT_LONGEST_DELAY;
    if (m_timeRadiusEvent && !recalcAll) {
        bestMs = m_timeRadiusEvent - time;
        best = (float)bestMs;
    }
    bool result = false;
    // The set stays taken while FindDetour and the halts of bound agents take sets of their own,
    // so nested calls must get distinct ones, and each is released exactly once.
    CBitArray* bits = m_context->TakeScratch();
    World().map.Query(bits, 0, m_cellRect[1]);
    TArray<CAgent*>& agents = World().agentArray;
restart:
    for (u32 id = bits->FindSet(0, ~0u); id != BITARRAY_NONE; id = NextSet(bits, id)) {
        if (id == m_id)
            continue;
        CAgent* other = agents[id];
        if (!other || (other->m_flags & AGENT_FLAG_INVISIBLE))
            continue;
        const float2 q = ClampToDims(m_context, other->GetPoint(time).position);
        const float2 rel = Sub(q, point.position);
        const float2 relVel = Sub(other->m_velocity, m_velocity);
        const float distSq = Dot(rel, rel);
        // Negative while the two approach: rel = (100, 0) with relVel = (-50, 0) gives -5000.
        const float dot = Dot(rel, relVel);
        if (!((dot <= 0 || approachAll) && IsMoving() && (m_flags & AGENT_FLAG_COLLIDE) &&
              (other->m_flags & AGENT_FLAG_COLLIDE) && q != point.position))
            continue;
        if (!(Dot(UnitFast(m_velocity), UnitFast(rel)) > AGENT_AHEAD_COSINE))
            continue;
        const float combinedSq = other->CombinedRadiusSq(this);
        if (combinedSq >= distSq) {
            // Touching the agent being targeted is the arrival, even though the target point
            // itself is not reached.
            if (other->m_id == m_targetAgent) {
                Report(AGENT_NOTIFY_ARRIVED, other, &m_moveNotifyParam);
                HaltAt(point);
            } else {
                AgentPoint detour = AgentPointNone();
                // The same counter and limit as in CheckObstacles. The order counts: the counter
                // rises only when the target lies elsewhere, and a waypoint is sought only while
                // the limit allows it.
                if (m_targetPoint.position == m_point.position || m_detourCount++ > AGENT_MAX_DETOURS - 1 ||
                    !AgentPointIsValid(detour = FindDetour(point, q, combinedSq))) {
                    Report(AGENT_NOTIFY_MOVE_STOPPED, nullptr, &m_moveNotifyParam);
                    HaltAt(point);
                } else {
                    StartSegment(detour, true, false);
                    CheckObstacles(time, point);
                    UpdateCells(time, point);
                }
            }
            result = true;
            // The velocity has changed, so the agents already passed over must be looked at again.
            // This ends because a halted agent skips them all and detours are limited.
            goto restart;
        }
        const float tc = TimeToContact(distSq, Dot(relVel, relVel), dot, combinedSq) * 1000.0f;
        if (tc < best) {
            bestMs = HorizonMs(tc);
            best = (float)bestMs;
        }
    }
    m_context->ReleaseScratch();
    m_timeRadiusEvent = bestMs == AGENT_LONGEST_DELAY ? 0 : NonZero(time + bestMs);
    return result;
}

// The other side of CheckContacts: agents whose visibility cells meet this one's extent get an
// earlier contact time if its new course calls for one. Times are only brought forward here, never
// cleared or put off.
void CAgent::ReplanOthers(u32 time, const AgentPoint& point, bool recalcAll, bool approachAll) {
    if ((m_flags & AGENT_FLAG_INVISIBLE) && !recalcAll)
        return;
    CBitArray* bits = m_context->TakeScratch();
    World().map.Query(bits, 1, m_cellRect[0]);
    TArray<CAgent*>& agents = World().agentArray;
    for (u32 id = bits->FindSet(0, ~0u); id != BITARRAY_NONE; id = NextSet(bits, id)) {
        if (id == m_id)
            continue;
        CAgent* other = agents[id];
        if (!other)
            continue;
        const float2 q = ClampToDims(m_context, other->GetPoint(time).position);
        const float2 rel = Sub(point.position, q);
        const float2 relVel = Sub(m_velocity, other->m_velocity);
        const float distSq = Dot(rel, rel);
        const float dot = Dot(rel, relVel);
        if (!((dot <= 0 || approachAll) && other->IsMoving() && (m_flags & AGENT_FLAG_COLLIDE) &&
              (other->m_flags & AGENT_FLAG_COLLIDE) && q != point.position))
            continue;
        const float combinedSq = CombinedRadiusSq(other);
        // An overlap gives 0, which becomes an event one millisecond ahead, so the other agent
        // reacts in its own OnTimer and not inside this loop.
        const float tc = combinedSq >= distSq ? 0 : TimeToContact(distSq, Dot(relVel, relVel), dot, combinedSq);
        if (tc == AGENT_INFINITY)
            continue;
        const bool earlier = !other->m_timeRadiusEvent || tc * 1000.0f < (float)(i32)(other->m_timeRadiusEvent - time);
        if (earlier) {
            other->m_timeRadiusEvent = NonZero(time + HorizonMs(tc * 1000.0f));
            other->Schedule(time);
        }
    }
    m_context->ReleaseScratch();
}

// ---- Copy of the synchronised state --------------------------------------------------------------------

void CAgent::CopyFromSync(CAgent* sync, bool copyRotation) {
    // Brings the async copy to the state of the sync copy: position first, then the move, then the
    // turn. Both movements are read at the async clock t, while ts tells how far the sync world
    // has got.
    ASSERT(m_world == WORLD_ASYNC && sync->m_world == WORLD_SYNC);
    const u32 t = WorldTime();
    const u32 ts = sync->WorldTime();
    if (IsMoving())
        Stop();
    const AgentPoint syncPoint = sync->GetPoint(t);
    ASSERT_MSG(AgentPointIsValid(syncPoint), "syncPoint.position != AGENT_INVALID_POSITION");
    Teleport(syncPoint);
    // The move is taken up only if the sync clock is not ahead of t and the arrival is not yet
    // past at t; otherwise the copy stays on the point just set.
    if (sync->IsMoving() && (i32)(t - ts) >= 0 && (i32)(sync->m_timeStopMovement - t) >= 0) {
        SetSpeedAndFacing(sync->m_moveSpeed, sync->m_facing);
        MoveTo(sync->m_targetPoint, sync->m_targetAgent, AGENT_KEEP_PLANE);
    }
    if (!copyRotation)
        return;
    // The move just started would carry on this copy's own turn; it is ended here before the angle
    // is taken over.
    if (IsMoving() && IsInWorld()) {
        Report(AGENT_NOTIFY_ROTATE_STOPPED, nullptr, &m_rotateNotifyParam);
        Rebase();
        m_rotationRate = 0;
        m_targetAngle = 0;
        m_timeStopRotation = 0;
    }
    // A turn already over at t is read at its end, since extrapolating further would run past the
    // target angle.
    u32 angleTime = t;
    if (sync->IsRotating() && (i32)(sync->m_timeStopRotation - t) < 0)
        angleTime = sync->m_timeStopRotation;
    const float angle = sync->CurrentAngle(angleTime);
    Rebase();
    m_facingAngle = angle;
    m_direction = {cosf(angle), sinf(angle)};
    // Carries on the rest of the turn from the angle just set. Rotate declines while the copy
    // moves without AGENT_FLAG_ROTATE_WHILE_MOVING, so the timer is set below in either case.
    if (sync->IsRotating() && (i32)(t - ts) >= 0 && (i32)(sync->m_timeStopRotation - t) >= 0)
        Rotate(sync->m_targetAngle, sync->m_rotationRate);
    Schedule(t);
}
