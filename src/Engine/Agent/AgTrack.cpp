// The smoothed world's clock and the position tracking that keeps its copies on the paths of
// their synchronised copies.
//
// The smoothed clock runs at rate/32 of the real elapsed time: 33 when it lags the server's
// clock by more than 250 ms, 31 when it runs more than 50 ms ahead, else 32; falling from 32 to
// 1 between 1,250 and 3,250 ms without a time step, and still after that. The server hears of
// the lag once when it begins and once when it ends.
//
// Tracking keeps a short history of each agent's synchronised copy (or, for the player's own
// agent, of its smoothed copy) in nodes taken from blocks of 256, and every frame compares each
// smoothed copy with where its synchronised copy was at the smoothed clock's time.
#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgMsg.h"
#include "Engine/Agent/AgPrivate.h"
#include "Engine/Map/MapPath.h"
#include "Net/Msg/MsgConn.h"

#include <math.h>

// ---- Clock -----------------------------------------------------------------------------------

static void SendLagMessage(AgContext* context, u32 id) {
    if (!context->connection)
        return;
    const u32 record = id;  // neither lag message has a field
    MsgConnSend(context->connection, sizeof(record), &record);
}

u32 AgClockStep(u32 elapsedMs) {
    AgContext* context = AgGetContext();
    AgTrack& track = context->track;
    const u32 lag = context->lag + elapsedMs < context->lag ? 0xFFFFFFFFu : context->lag + elapsedMs;
    context->lag = lag;

    u32 rate;
    if (lag >= AG_LAG_STOP)
        rate = 0;
    else if (lag >= AG_LAG_SLOW)
        rate = AG_RATE_DENOM - (AG_RATE_DENOM * lag - 40000) / 2000;
    else if (context->clockDiff > 250)
        rate = AG_RATE_DENOM + 1;
    else if (context->clockDiff < -50)
        rate = AG_RATE_DENOM - 1;
    else
        rate = AG_RATE_DENOM;
    ASSERT_MSG(rate <= AG_RATE_DENOM + 1, "rate <= RATE_DENOM + 1");

    const u64 scaled = (u64)rate * elapsedMs + track.rateRemainder;
    track.rateRemainder = (u32)(scaled % AG_RATE_DENOM);

    if (lag >= AG_LAG_SLOW && track.prevLag < AG_LAG_SLOW)
        SendLagMessage(context, AGENT_MSG_LAG_BEGIN);
    else if (lag < AG_LAG_SLOW && track.prevLag >= AG_LAG_SLOW)
        SendLagMessage(context, AGENT_MSG_LAG_END);
    track.prevLag = lag;
    return (u32)(scaled / AG_RATE_DENOM);
}

void AgClockTimeStep(u32 elapsedMs) {
    AgContext* context = AgGetContext();
    AgTimer& sync = context->world[WORLD_SYNC].timerQueue;
    AgTimer& async = context->world[WORLD_ASYNC].timerQueue;
    sync.Advance(elapsedMs);
    i32 diff = (i32)(sync.GetTime() - async.GetTime());
    context->lag = 0;
    if (diff < -10000) {
        async.Advance(0x7fffffff);  // every pending smoothed event runs
        diff = 0;
    } else if (diff > 1000) {
        async.Advance((u32)diff);
        diff = 0;
    }
    context->clockDiff = diff;
    context->notifyQueue.Deliver();
}

void AgClockTimeSet(u32 time) {
    AgContext* context = AgGetContext();
    context->clockDiff = 0;
    context->lag = 0;
    // The client objects' timers are entries of the smoothed world's time line: they move with
    // its clock as its agents do, each still due as far ahead as it was.
    const u32 step = time - context->world[WORLD_ASYNC].timerQueue.GetTime();
    TPriQ<AgentTimer, TPriorityTimeId>& timers = context->clientTimers.queue;
    for (u32 i = 0; i < timers.Count(); ++i) {
        AgentTimer* timer = timers.At(i);
        timer->link.m_value.time += step;  // the same step keeps the heap's order
        if (timer->moved)
            timer->moved(timer, step);
    }
    for (AgWorld& w : context->world)
        w.timerQueue.SetTime(time);
}

// ---- States and blocks ------------------------------------------------------------------------

static AgTrackState* State(AgContext* context, AgentId id) {
    TArray<AgTrackState>& states = context->track.states;
    return id && id < states.Count() ? states.At(id) : nullptr;
}

static void DropHistory(AgTrackState* state) {
    state->history = nullptr;
}

void AgTrackFree(AgTrack* track) {
    for (AgTrackBlock* block : track->blocks)
        MemFree(block);
    track->blocks.Free();
    track->states.Free();
}

void AgTrackAddAgent(AgContext* context, AgentId id) {
    AgTrack& track = context->track;
    ASSERT(id && id < AGENT_ID_LIMIT);
    if (id >= track.states.Count()) {
        const u32 old = track.states.Count();
        track.states.GrowTo(id, true);
        for (u32 i = old; i < track.states.Count(); ++i)
            track.states[i] = {false, nullptr, AgentPointNone(), 0};
    }
    ++track.agentCount;
    if (track.lastControlled == id)
        track.lastControlled = 0;
}

void AgTrackRemoveAgent(AgContext* context, AgentId id) {
    AgTrack& track = context->track;
    if (AgTrackState* state = State(context, id))
        *state = {false, nullptr, AgentPointNone(), 0};
    ASSERT_MSG(track.agentCount, "m_agentCount");
    if (--track.agentCount)
        return;
    track.rateRemainder = 0;
    track.lastControlled = 0;
    track.prevLag = 0;
    AgTrackFree(&track);
}

void AgTrackMarkControlled(AgentId id) {
    AgContext* context = AgGetContext();
    AgTrackState* state = State(context, id);
    ASSERT(state);
    if (state->clientControlled)
        return;
    state->clientControlled = true;
    DropHistory(state);
    context->track.lastControlled = id;
}

void AgTrackReleaseControl(AgentId id) {
    AgTrackState* state = State(AgGetContext(), id);
    if (!state || !state->clientControlled)
        return;
    state->clientControlled = false;
    DropHistory(state);
}

bool AgTrackIsControlled(AgentId id) {
    const AgTrackState* state = State(AgGetContext(), id);
    return state && state->clientControlled;
}

AgentId AgTrackLastControlled() {
    return AgGetContext()->track.lastControlled;
}

static bool InBlock(const AgTrackBlock* block, const AgTrackNode* node) {
    return node >= block->nodes && node < block->nodes + AG_BLOCK_NODES;
}

// A fresh node; when the block in use is full the oldest block is reused once its newest node
// is older than the reuse age (every link into it cleared), else a new block is made. At the
// bound of blocks the oldest is reused at any age: a server that changes agents' paths without
// stepping its clock would otherwise have every change kept.
static AgTrackNode* NewNode(AgTrack* track, u32 time) {
    TArray<AgTrackBlock*>& blocks = track->blocks;
    if (blocks.Count() && blocks[blocks.Count() - 1]->used < AG_BLOCK_NODES) {
        AgTrackBlock* block = blocks[blocks.Count() - 1];
        return &block->nodes[block->used++];
    }
    AgTrackBlock* reuse = nullptr;
    if (blocks.Count()) {
        AgTrackBlock* oldest = blocks[0];
        if (!oldest->used || (i32)(time - oldest->nodes[oldest->used - 1].time) > (i32)AG_BLOCK_REUSE_AGE ||
            blocks.Count() >= AG_BLOCKS_MAX)
            reuse = oldest;
    }
    if (reuse) {
        for (AgTrackState& state : track->states)
            if (state.history && InBlock(reuse, state.history))
                state.history = nullptr;
        for (AgTrackBlock* block : blocks) {
            if (block == reuse)
                continue;
            for (u32 i = 0; i < block->used; ++i)
                if (block->nodes[i].older && InBlock(reuse, block->nodes[i].older))
                    block->nodes[i].older = nullptr;
        }
        blocks.DeleteOrdered(0);
        reuse->used = 0;
    } else {
        reuse = (AgTrackBlock*)MemAlloc(sizeof(AgTrackBlock), 0, __FILE__, __LINE__);
        reuse->used = 0;
    }
    blocks.Add(reuse);
    return &reuse->nodes[reuse->used++];
}

// ---- Recording ------------------------------------------------------------------------------------

static bool SamePoint(const AgentPoint& a, const AgentPoint& b) {
    return a.position == b.position && a.plane == b.plane;
}

static void Record(AgTrackState* state, CAgent* agent) {
    if (!AgentPointIsValid(agent->m_point))
        return;
    AgTrack& track = agent->m_context->track;
    const u32 t = agent->WorldTime();
    const AgentPoint point = agent->GetPoint(t);
    const bool moving = agent->IsMoving();
    const AgentPoint end = moving ? agent->m_segmentPoint : point;
    const u32 endTime = moving ? agent->m_timeStopMovement : t;
    const AgTrackNode* newest = state->history;
    if (newest && (i32)(t - newest->time) <= (i32)AG_REPEAT_SUPPRESS && SamePoint(state->endPoint, end) &&
        newest->velocity == agent->m_velocity && newest->maxSpeed == agent->m_maxSpeed &&
        newest->moveSpeed == agent->m_moveSpeed && newest->facing == agent->m_facing) {
        if (moving)
            return;
        ASSERT_MSG(!newest->velocity.x, "!state->history->velocity.x");
        ASSERT_MSG(!newest->velocity.y, "!state->history->velocity.y");
        state->endPoint = end;
        state->endTime = endTime;
        return;
    }
    state->endPoint = end;
    state->endTime = endTime;
    AgTrackNode* node = NewNode(&track, t);
    *node = {t, state->history, {point.position, point.plane, nullptr}, agent->m_velocity, agent->m_maxSpeed,
             agent->m_moveSpeed, agent->m_facing};
    state->history = node;
}

// ---- The player's own agent ----------------------------------------------------------------------

// The server moved the synchronised copy S of the client-controlled agent: accepted while S stays
// near the client's own recent path, or within a short walk of the smoothed copy; otherwise every
// smoothed copy takes its synchronised copy's state.
static void ControlledCheck(AgTrackState* state, CAgent* sync) {
    if ((sync->IsMoving() && sync->m_facing == 9) || !AgentPointIsValid(sync->m_point))
        return;
    const AgentPoint s = sync->GetPoint(sync->WorldTime());
    AgentPoint prev = state->endPoint;
    for (AgTrackNode* node = state->history; node; prev = node->point, node = node->older) {
        if (!AgentPointIsValid(prev))
            continue;
        float fraction = 0;
        const float distSq = MathSegmentDistSqT2d(&s.position, &node->point.position, &prev.position, &fraction);
        if (!(distSq < AG_CONTROLLED_NEAR * AG_CONTROLLED_NEAR))
            continue;
        bool near = true;
        if (node->point.position != prev.position) {
            AgentPoint nearest = prev;
            if (fraction < 0.99f) {
                const float2& a = node->point.position;
                nearest = AgentPointMake(a.x + (prev.position.x - a.x) * fraction,
                                         a.y + (prev.position.y - a.y) * fraction, node->point.plane);
            }
            near = MapGetPathDistance(&s, &nearest, AG_CONTROLLED_NEAR, false) <= AG_CONTROLLED_NEAR;
        }
        if (near) {
            node->older = nullptr;
            return;
        }
    }
    if (CAgent* smoothed = AgFind(WORLD_ASYNC, sync->m_id)) {
        const AgentPoint a = smoothed->GetPoint(smoothed->WorldTime());
        if (AgentPointIsValid(a) && MapGetPathDistance(&s, &a, AG_CONTROLLED_FAR, true) <= AG_CONTROLLED_FAR) {
            AgentPoint path[4];
            u32 count = 0;
            MapFindPath(&s, &a, AG_CONTROLLED_FAR, 4, &count, path);
            if (count && sync->CanMoveTo(s, path[0]))
                return;
        }
    }
    LogMsg(LOG_DEBUG, "Agent %u: the server moved the player's agent away from its own path; every copy resyncs",
           sync->m_id);
    state->clientControlled = false;
    DropHistory(state);
    Record(state, sync);
    AgentResyncAll();
}

void AgTrackOnChange(CAgent* agent) {
    AgContext* context = agent->m_context;
    AgTrackState* state = State(context, agent->m_id);
    if (!state)
        return;
    if (state->clientControlled) {
        if (agent->m_world == WORLD_SYNC)
            ControlledCheck(state, agent);
        else
            Record(state, agent);
    } else if (agent->m_world == WORLD_SYNC) {
        Record(state, agent);
    }
}

// ---- History search and correction -----------------------------------------------------------------

struct SHistoryHit {
    AgTrackNode* node;   // null when the state's end point answered
    AgentPoint   point;  // where the recorded copy was at the compare time
    AgentPoint   next;   // where it was heading, or no point
};

static AgentPoint NodePointAt(const AgTrackNode* node, u32 time, bool hasNext) {
    if (!hasNext)
        return node->point;
    const float dt = (float)(i32)(time - node->time) * 0.001f;
    return {{node->point.position.x + node->velocity.x * dt, node->point.position.y + node->velocity.y * dt},
            node->point.plane, nullptr};
}

static bool Moved(const AgTrackNode* node) {
    return node->velocity.x != 0 || node->velocity.y != 0;
}

// False when the history's times do not fit together (the server set its clock back or
// stepped it by nothing while a copy moved): the caller drops the history.
static bool SearchHistory(const AgTrackState* state, u32 t, const AgentPoint& a, const float2& va, SHistoryHit* hit) {
    u32 f = state->endTime;
    AgentPoint cur = state->endPoint;
    if ((i32)(t - f) >= (i32)AG_TOLERANCE_TIME + 1) {
        *hit = {nullptr, AgentPointIsValid(cur) ? cur : state->history->point, AgentPointNone()};
        return true;
    }
    AgTrackNode* node = state->history;
    while ((i32)(node->time - (t + AG_TOLERANCE_TIME)) > 0) {
        if (!node->older) {
            *hit = {node, node->point, AgentPointNone()};
            return true;
        }
        cur = node->point;
        f = node->time;
        node = node->older;
    }
    bool found = false, matched = false;
    float best = AG_CORRECT_DISTANCE * AG_CORRECT_DISTANCE;
    for (; node; cur = node->point, f = node->time, node = node->older) {
        u32 w = t;
        if (f) {
            if ((i32)(t - node->time) < 0)
                w = node->time;
            else if ((i32)(t - f) > 0)
                w = f;
        }
        if (abs((i32)(w - t)) > (i32)AG_TOLERANCE_TIME)
            return false;
        const bool hasNext = AgentPointIsValid(cur);
        if (!matched && (!found || !f || (i32)(f - t) >= 0)) {
            *hit = {node, NodePointAt(node, w, hasNext), Moved(node) ? cur : AgentPointNone()};
            found = true;
        }
        if (Moved(node)) {
            if (f && hasNext && (i32)(f - node->time) >= 0) {
                float q = 0;
                const float2 seg{cur.position.x - node->point.position.x, cur.position.y - node->point.position.y};
                const float lenSq = seg.x * seg.x + seg.y * seg.y;
                if (lenSq >= 1.0f) {
                    q = ((a.position.x - node->point.position.x) * seg.x + (a.position.y - node->point.position.y) * seg.y) /
                        lenSq;
                    q = q < 0 ? 0 : q > 1 ? 1 : q;
                }
                u32 l = node->time + (u32)lroundf(q * (float)(f - node->time));
                if ((i32)(l - (t - AG_TOLERANCE_TIME)) < 0)
                    l = t - AG_TOLERANCE_TIME;
                if ((i32)(l - (t + AG_TOLERANCE_TIME)) > 0)
                    l = t + AG_TOLERANCE_TIME;
                if ((i32)(l - node->time) >= 0 && (i32)(f - l) >= 0) {
                    const AgentPoint p = NodePointAt(node, l, true);
                    const float dx = p.position.x - a.position.x, dy = p.position.y - a.position.y;
                    if (dx * dx + dy * dy <= best) {
                        best = dx * dx + dy * dy;
                        *hit = {node, p, cur};
                        found = matched = true;
                    }
                }
            }
        } else {
            const float dx = node->point.position.x - a.position.x, dy = node->point.position.y - a.position.y;
            if (dx * dx + dy * dy <= best) {
                best = dx * dx + dy * dy;
                *hit = {node, node->point, AgentPointNone()};
                found = matched = true;
            }
        }
        if ((matched && !va.x && !va.y) || (i32)(t - node->time) > (i32)AG_TOLERANCE_TIME)
            break;
    }
    if (!found)
        return false;
    if (hit->node)
        hit->node->older = nullptr;
    return true;
}

static bool SkipCopy(const CAgent* smoothed, const CAgent* sync) {
    return !smoothed || smoothed->IsDestroying() || !sync || sync->IsDestroying() || !smoothed->IsInWorld();
}

void AgTrackUpdate() {
    AgContext* context = AgGetContext();
    const u32 t = context->world[WORLD_ASYNC].timerQueue.GetTime();
    TArray<AgTrackState>& states = context->track.states;
    for (AgentId id = 1; id < states.Count(); ++id) {
        AgTrackState* state = states.At(id);
        if (!state->history || state->clientControlled)
            continue;
        CAgent* smoothed = AgFind(WORLD_ASYNC, id);
        if (SkipCopy(smoothed, AgFind(WORLD_SYNC, id)))
            continue;
        const AgentPoint a = smoothed->GetPoint(t);
        SHistoryHit hit;
        if (!SearchHistory(state, t, a, smoothed->m_velocity, &hit) || !AgentPointIsValid(hit.point)) {
            LogMsg(LOG_DEBUG, "Agent %u: position history out of step with the clock at %u ms; dropped", id, t);
            DropHistory(state);
            continue;
        }
        // A node moved along its velocity over a span that a time set stretched lands beyond the
        // world, as far as infinity at a server's max speed: the copy is held at the world's edge
        // there, as its own position reading holds it. Nodes recorded on the map before (a map
        // loaded before the server cleared its agents) may lie beyond the new world: the next one
        // is held there too.
        const float4& dims = context->worldDims;
        AgentPoint h = hit.point;
        h.position = {fminf(fmaxf(h.position.x, dims.x0), dims.x1), fminf(fmaxf(h.position.y, dims.y0), dims.y1)};
        AgentPoint n = hit.next;
        if (AgentPointIsValid(n))
            n.position = {fminf(fmaxf(n.position.x, dims.x0), dims.x1), fminf(fmaxf(n.position.y, dims.y0), dims.y1)};
        bool correct;
        if (MapGetPathDistance(&h, &a, AG_CORRECT_DISTANCE, false) <= AG_CORRECT_DISTANCE) {
            correct = AgentPointIsValid(n) && n.position != a.position && n.position != smoothed->m_targetPoint.position;
        } else {
            smoothed->Teleport(h);
            correct = AgentPointIsValid(n) && n.position != h.position;
        }
        if (correct && hit.node) {
            smoothed->SetSpeedAndFacing(hit.node->moveSpeed, hit.node->facing);
            smoothed->MoveTo(n, 0, AGENT_KEEP_PLANE);
        }
    }
    for (AgentId id = 1; id < states.Count(); ++id) {
        AgTrackState* state = states.At(id);
        if (!state->history)
            continue;
        CAgent* smoothed = AgFind(WORLD_ASYNC, id);
        CAgent* sync = AgFind(WORLD_SYNC, id);
        if (SkipCopy(smoothed, sync))
            continue;
        if ((i32)(t - state->history->time) > (i32)AG_HISTORY_REFRESH)
            Record(state, state->clientControlled ? smoothed : sync);
    }
}
