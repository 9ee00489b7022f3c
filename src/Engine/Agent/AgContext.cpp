/*
 * Holds the agent state of one context and the entry points that create, bind, move, query and
 * destroy agents. An id can have a copy in each of two worlds: the creation and destruction
 * notifications are queued for WORLD_SYNC copies, while the client's commands act on WORLD_ASYNC
 * copies. Calls reach this state through AgGetContext, which reads a property slot.
 * AgentSetWorldRect must have accepted a map rectangle before AgAgentCreate will make a copy.
 * Destruction has two stages: AgAgentDestroy unbinds and flags a copy, and its place in agentArray
 * is emptied only when the object is deleted.
 */
#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgPrivate.h"
#include "Engine/Map/MapPath.h"

#include <math.h>

// ---- Context and its property slot ----------------------------------------------------------

AgContext::AgContext() {
    for (AgWorld& w : world)
        w.map.SetDims({});
}

AgContext::~AgContext() {
    // Agents still alive (a context destroyed without AgentClearAll) go without notifications.
    // Every binding is undone before the first copy goes, so that no copy is reached through
    // another's bind array once deleted.
    for (AgWorld& w : world) {
        for (CAgent* agent : w.agentArray) {
            if (agent) {
                agent->m_bindSourceArray.Clear();
                agent->m_bindTarget = nullptr;
            }
        }
    }
    for (AgWorld& w : world) {
        // The index is tested before it is decremented, so a count of 4 visits ids 3, 2 and 1.
        // Slot 0 is skipped because AgAgentCreate refuses id 0. The agent's destructor only nulls
        // its slot, so the array keeps its length during the walk.
        for (u32 id = w.agentArray.Count(); id-- > 1;) {
            CAgent* agent = w.agentArray[id];
            if (!agent)
                continue;
            // The destructor asserts that a copy is flagged as destroying, out of the world and
            // unbound. AgAgentDestroy normally brings that about; here the flags are set by hand,
            // which queues no notification.
            agent->m_flags = (agent->m_flags | INTERNAL_FLAG_DESTROYING) & ~INTERNAL_FLAG_IN_WORLD;
            delete agent;
        }
    }
    for (CBitArray* bits : scratch)
        delete bits;
    // The tracking data goes last because each agent destructor above still calls
    // AgTrackRemoveAgent on this context.
    AgTrackFree(&track);
}

// Scratch sets work as a stack: scratchDepth counts those in use, and a new one is allocated only
// when all are taken. The contents are whatever the last user left, so a caller that needs an
// empty set must clear it.
CBitArray* AgContext::TakeScratch() {
    if (scratchDepth == scratch.Count())
        scratch.Add(new CBitArray(64));
    return scratch[scratchDepth++];
}

// Gives back the set taken last, whichever one the caller has in mind, so takes and releases must
// nest. The set stays allocated for the next TakeScratch, and its pointer must not be used after
// this.
void AgContext::ReleaseScratch() {
    ASSERT(scratchDepth);
    --scratchDepth;
}

static void* AgContextCreate() {
    return new AgContext;
}

static void AgContextFree(void* value) {
    delete (AgContext*)value;
}

// Kept beside AgGetContext so that whatever uses the layer links the slot's registration, the
// map core's call up to the agents and the server's message tables with it.
struct CAgentSlotRegistrar {
    // Runs during static initialisation as the constructor of s_agentSlotRegistrar, so nothing has
    // to call it.
    CAgentSlotRegistrar() {
        PropRegisterSlot(PROP_SLOT_AGENT, AgContextCreate);
        PropRegisterSlotFree(PROP_SLOT_AGENT, AgContextFree);
        MapAgentProcs procs{AgentSetWorldRect};
        MapSetAgentProcs(&procs);
        AgMsgLink();
    }
} s_agentSlotRegistrar;

// Never returns null: an empty slot is filled on first use and the same context is found from then
// on.
AgContext* AgGetContext() {
    AgContext* context = (AgContext*)PropGetSlot(PROP_SLOT_AGENT);
    if (!context) {
        // The default context has no creators: the layer fills its own slot there.
        context = (AgContext*)AgContextCreate();
        PropSetSlot(PROP_SLOT_AGENT, context);
    }
    return context;
}

// Returns null for an id past the end of the array or an empty slot. A copy that AgAgentDestroy
// has flagged is still returned until it is deleted, so callers that care must also test
// IsDestroying.
CAgent* AgFind(u32 world, AgentId id) {
    ASSERT(world < WORLD_COUNT);
    const TArray<CAgent*>& agents = AgGetContext()->world[world].agentArray;
    return id < agents.Count() ? agents[id] : nullptr;
}

// For callers that require the agent to exist: a missing copy is an assertion here, where AgFind
// returns null. Like AgFind it also returns copies already flagged as destroying.
CAgent* AgGet(u32 world, AgentId id) {
    ASSERT(world < WORLD_COUNT);
    const TArray<CAgent*>& agents = AgGetContext()->world[world].agentArray;
    CAgent* agent = agents[id];  // "index < m_count"
    ASSERT_MSG(agent, "ptr");
    return agent;
}

// ---- Kinds and the world rectangle ------------------------------------------------------------

void AgentRegisterDef(u32 kind, AgentClassFactory factory) {
    ASSERT_MSG(kind, "agentDef");
    ASSERT_MSG(kind < AGENT_MAX_DEF_COUNT, "agentDef < AGENT_MAX_DEF_COUNT");
    // The definition belongs to the context current at the call. Registering a kind again replaces
    // its factory and puts its spacing back to the default.
    AgContext* context = AgGetContext();
    context->def[kind].classFactoryFunc = factory;
    context->def[kind].spacing = AGENT_DEFAULT_SPACING;
}

void AgentSetWorldRect(const float4* mapRect) {
    ASSERT(mapRect);
    AgContext* context = AgGetContext();
    // The margin widens the world beyond the map on all four sides, and the sums are done in
    // double so that the range test below sees the cell numbers before they are narrowed to 16
    // bits.
    const double x0 = (double)mapRect->x0 - AGENT_WORLD_MARGIN, y0 = (double)mapRect->y0 - AGENT_WORLD_MARGIN;
    const double x1 = (double)mapRect->x1 + AGENT_WORLD_MARGIN, y1 = (double)mapRect->y1 + AGENT_WORLD_MARGIN;
    const double cx0 = floor(x0 / AG_CELL_SIZE), cy0 = floor(y0 / AG_CELL_SIZE);
    // The upper cell bounds are exclusive. If x1 lies exactly on the boundary where cell 5 starts,
    // floor gives 5 and cx1 becomes 6, so cell 5 is still part of the grid.
    const double cx1 = floor(x1 / AG_CELL_SIZE) + 1, cy1 = floor(y1 / AG_CELL_SIZE) + 1;
    // Map rectangles come from map files: cell coordinates must fit their 16 bits and the grid
    // must stay a sensible size.
    bool valid = isfinite(mapRect->x0) && isfinite(mapRect->y0) && isfinite(mapRect->x1) && isfinite(mapRect->y1) &&
                 mapRect->x1 >= mapRect->x0 && mapRect->y1 >= mapRect->y0 && cx0 >= -AG_CELL_MAX &&
                 cy0 >= -AG_CELL_MAX && cx1 <= AG_CELL_MAX && cy1 <= AG_CELL_MAX &&
                 (cx1 - cx0) * (cy1 - cy0) <= AG_CELLS_MAX;
    if (!valid) {
        LogMsg(LOG_ERROR, "Agent: map rectangle (%g, %g, %g, %g) refused", (double)mapRect->x0, (double)mapRect->y0,
               (double)mapRect->x1, (double)mapRect->y1);
        // A refused rectangle leaves the earlier worldDims, grids and agents as they were, but
        // AgAgentCreate makes no further copies until a valid rectangle arrives.
        context->hasWorldRect = false;
        return;
    }
    // These bounds include the margin, so AgentMoveTo accepts targets a little outside the map
    // rectangle itself.
    context->worldDims = {(float)x0, (float)y0, (float)x1, (float)y1};
    AgCellRect dims{(i16)cx0, (i16)cy0, (i16)cx1, (i16)cy1};
    for (AgWorld& w : context->world)
        w.map.SetDims(dims);
    context->hasWorldRect = true;
    // The server clears a left map's agents with its own event, which may come after the next
    // map's load; until then those outside the new world are held at its edge.
    u32 held = 0;
    for (AgWorld& w : context->world) {
        for (u32 id = 1; id < w.agentArray.Count(); ++id) {
            if (CAgent* agent = w.agentArray[id])
                held += agent->HoldInWorld() ? 1 : 0;
        }
    }
    if (held)
        LogMsg(LOG_ERROR, "Agent: %u agent copies lay outside the new map rectangle; held at its edge", held);
}

bool AgentHasWorldRect() {
    return AgGetContext()->hasWorldRect;
}

const float4* AgentGetWorldDims() {
    return &AgGetContext()->worldDims;
}


// ---- Creation, binding, destruction ------------------------------------------------------------

CAgent::CAgent()
    : m_lastPathPoint(AgentPointNone()),
      m_point(AgentPointNone()),
      m_segmentPoint(AgentPointNone()),
      m_targetPoint(AgentPointNone()),
      m_facingAngle(AGENT_INFINITY) {}

// Undoes what AgAgentCreate registered: the timer entry, the notification entry, the slot and the
// tracking record. A copy without a context was never registered and has nothing to undo.
CAgent::~CAgent() {
    ASSERT(m_flags & INTERNAL_FLAG_DESTROYING);
    ASSERT(!(m_flags & INTERNAL_FLAG_IN_WORLD));
    ASSERT(!m_bindSourceArray.Count());
    ASSERT(!m_bindTarget);
    if (!m_context)
        return;
    AgWorld& w = m_context->world[m_world];
    w.timerQueue.Remove(this);
    m_context->notifyQueue.Unregister(m_id);
    ASSERT(w.agentArray[m_id] == this);
    w.agentArray[m_id] = nullptr;
    AgTrackRemoveAgent(m_context, m_id);
}

CAgent* AgAgentCreate(const AgentCreateParams& p) {
    ASSERT(p.world < WORLD_COUNT);
    AgContext* context = AgGetContext();
    if (!context->hasWorldRect) {
        LogMsg(LOG_ERROR, "Agent %u: no map rectangle, not created", p.id);
        return nullptr;
    }
    if (!p.id || p.id >= AGENT_ID_LIMIT) {
        LogMsg(LOG_ERROR, "Agent %u: id outside 1..%u, not created", p.id, AGENT_ID_LIMIT - 1);
        return nullptr;
    }
    AgWorld& w = context->world[p.world];
    ASSERT_MSG(p.kind < AGENT_MAX_DEF_COUNT, "agentDef < arrsize(context->def)");  // the kind's spacing is read in both worlds
    if (p.world == WORLD_SYNC) {
        ASSERT_MSG(context->def[p.kind].classFactoryFunc, "context->def[agentDef].classFactoryFunc");
    }

    CAgent* a = new CAgent;
    a->m_context = context;
    a->m_id = p.id;
    a->m_class = p.classValue;
    a->m_agentDef = p.kind;
    // Internal flags are stripped from the caller's value, since they record state that only this
    // layer may set, such as being in the world or being destroyed.
    a->m_flags = p.flags & ~INTERNAL_FLAGS_MASK;
    a->m_world = p.world;
    a->m_direction = p.direction;
    a->m_facing = p.facing & AGENT_FACING_MASK;
    a->m_maxSpeed = p.maxSpeed;
    a->m_moveSpeed = p.moveSpeed;
    a->m_boundingRadius = p.boundingRadius;
    a->m_teamToken = p.teamToken;
    a->m_teamRadius = p.teamRadius;
    a->m_pointTime = p.pointTime;
    ASSERT(a->m_teamRadius <= a->m_boundingRadius);

    // The slot must be empty. A copy destroyed by AgAgentDestroy but not yet deleted still fills
    // it, so its id cannot be used again in that world until the delete.
    CAgent** slot = w.agentArray.GrowTo(p.id, true);
    ASSERT_MSG(!*slot, "!array[agent]");
    *slot = a;
    AgTrackAddAgent(context, p.id);

    if (p.world == WORLD_SYNC) {
        AgentNotifyFunc notify = nullptr;
        u32 classData = 0;
        float radius[3]{};
        u32 mask[3]{};
        // The factory supplies the notify function and class data, which are registered under the
        // id before the created event is queued. The visibility radii it may write must stay zero.
        context->def[p.kind].classFactoryFunc(p.id, p.classValue, 0, &notify, &classData, radius, mask);
        ASSERT_MSG(!radius[0], "context->contextType.IsServer() || !visibilityRadius[0]");
        ASSERT_MSG(!radius[1] && !radius[2], "!visibilityRadius[arrsize(m_visibilityRadius)]");
        context->notifyQueue.Register(p.id, notify, classData);
        context->notifyQueue.Queue(AGENT_NOTIFY_CREATED, a, nullptr, 0);
    }

    // A copy without a valid position is still created and registered, but stays out of the world:
    // it is not filed in the grid and nothing is scheduled for it.
    if (AgentPointIsValid(p.position)) {
        a->m_flags |= INTERNAL_FLAG_IN_WORLD;
        a->m_point = p.position;
        a->m_lastPathPoint = p.position;
        // A stop time of zero means the agent stands still, and the movement values are then
        // ignored. Otherwise the copy joins a movement under way, and a segment point that differs
        // from the target marks it as detouring.
        if (p.stopTime) {
            a->m_detourCount = p.detourCount;
            a->m_velocity = p.velocity;
            a->m_segmentPoint = p.segmentPoint;
            a->m_targetPoint = p.targetPoint;
            a->m_targetAgent = p.targetAgent;
            a->m_timeStopMovement = p.stopTime;
            if (p.segmentPoint.position != p.targetPoint.position || p.segmentPoint.plane != p.targetPoint.plane)
                a->m_flags |= INTERNAL_FLAG_DETOURING;
        }
        if (p.rotationEndTime)
            a->m_timeStopRotation = p.rotationEndTime;

        const u32 t = w.timerQueue.GetTime();
        // The position is worked out for the current time, as a copy created in mid-movement may
        // no longer be at p.position. That point is used both for filing the copy in the grid and
        // for replanning the others.
        AgentPoint point = a->GetPoint(t);
        a->UpdateCells(t, point);
        // At world time 0 the value 1 is stored instead, so neither time is ever set to zero here.
        a->m_timeObstacleEvent = a->m_timeRadiusEvent = t ? t : 1;
        a->ReplanOthers(t, point, true, false);
        a->Schedule(t);
    }
    return a;
}

void AgBind(CAgent* source, CAgent* target) {
    ASSERT(source && target && source != target);
    ASSERT(source->m_world == target->m_world);
    ASSERT(!source->m_bindTarget);
    ASSERT(!source->IsDestroying() && !target->IsDestroying());
    // A ring of bindings would make every segment start follow itself for ever.
    for (const CAgent* leader = target; leader; leader = leader->m_bindTarget)
        ASSERT_MSG(leader != source, "no ring of bound agents");
    // Both ends are recorded and must change together: the source holds its one target, and the
    // target lists all its sources. AgAgentDestroy relies on this to clear the links from either
    // side.
    source->m_bindTarget = target;
    target->m_bindSourceArray.Add(source);
}

// Does not free the object; the pointer and the slot stay valid until it is deleted. Calling it
// twice is harmless, as the second call returns at once.
void AgAgentDestroy(CAgent* a) {
    if (a->IsDestroying())
        return;
    for (CAgent* source : a->m_bindSourceArray) {
        source->Stop();
        source->m_bindTarget = nullptr;
    }
    a->m_bindSourceArray.Clear();
    if (CAgent* target = a->m_bindTarget) {
        TArray<CAgent*>& sources = target->m_bindSourceArray;
        for (u32 i = 0; i < sources.Count(); ++i) {
            if (sources[i] == a) {
                // The order of the sources is not kept. One removal is enough, because AgBind
                // refuses a source that already has a target.
                sources.DeleteUnordered(i);
                break;
            }
        }
        a->m_bindTarget = nullptr;
    }
    AgWorld& w = a->m_context->world[a->m_world];
    if (a->IsInWorld()) {
        // The current point is computed while the copy still counts as in the world; Teleport then
        // runs with the flag already cleared.
        a->m_point = a->GetPoint(w.timerQueue.GetTime());
        a->m_flags &= ~INTERNAL_FLAG_IN_WORLD;
        a->Teleport(a->m_point);
    }
    if (a->m_world == WORLD_SYNC)
        a->m_context->notifyQueue.Queue(AGENT_NOTIFY_DESTROYED, a, nullptr, 0);
    a->m_flags |= INTERNAL_FLAG_DESTROYING;
    w.timerQueue.Remove(a);  // a copy being destroyed has nothing left to do
}

// ---- Frame step and clearing -------------------------------------------------------------------

i32 AgentAdvance(i32 elapsedMs) {
    ASSERT((int)elapsedMs >= 0);
    AgContext* context = AgGetContext();
    // The time handed on is what AgClockStep returns, which may differ from elapsedMs. Tracking is
    // updated before the timers and agents advance.
    u32 scaled = AgClockStep((u32)elapsedMs);
    AgTrackUpdate();
    AgAdvanceWithClientTimers(context, scaled);
    return -1;
}

void AgentClearAll(bool advanceFirst) {
    if (advanceFirst)
        AgentAdvance(0);
    AgContext* context = AgGetContext();
    u32 count = 0;
    for (AgWorld& w : context->world) {
        for (u32 id = w.agentArray.Count(); id-- > 1;) {
            CAgent* agent = w.agentArray[id];
            // Copies already flagged by an earlier destroy are passed over, so the count covers
            // only those destroyed by this call.
            if (agent && !agent->IsDestroying()) {
                AgAgentDestroy(agent);
                ++count;
            }
        }
    }
    LogMsg(LOG_DEBUG, "Agent: clear all (advance first %u): %u copies", advanceFirst ? 1u : 0u, count);
    if (advanceFirst)
        AgentAdvance(0);
}

// ---- Queries ------------------------------------------------------------------------------------

static void CheckInWorldDims(const AgContext* context, const float2& pos) {
    ASSERT_MSG(pos.x >= context->worldDims.x0, "pos.x >= worldDims.x0");
    ASSERT_MSG(pos.x <= context->worldDims.x1, "pos.x <= worldDims.x1");
    ASSERT_MSG(pos.y >= context->worldDims.y0, "pos.y >= worldDims.y0");
    ASSERT_MSG(pos.y <= context->worldDims.y1, "pos.y <= worldDims.y1");
}

bool AgentIsValid(AgentId id) {
    CAgent* agent = AgFind(WORLD_ASYNC, id);
    return agent && !agent->IsDestroying();
}

// Reads the sync copy, so it can succeed for an id that has no async copy. Without one both
// outputs are zeroed and the result is false.
bool AgentGetClassData(AgentId id, u32* kind, u32* classData) {
    CAgent* agent = AgFind(WORLD_SYNC, id);
    if (!agent) {
        *kind = *classData = 0;
        return false;
    }
    const AgNotifyEntry* entry = agent->m_context->notifyQueue.Entry(id);
    *kind = agent->m_agentDef;
    *classData = entry ? entry->classData : 0;
    return true;
}

void AgentGetPoint(AgentPoint* point, AgentId id) {
    CAgent* agent = AgGet(WORLD_ASYNC, id);
    *point = agent->GetPoint(agent->WorldTime());
    CheckInWorldDims(agent->m_context, point->position);
}

void AgentGetPosition(float* x, float* y, AgentId id) {
    AgentPoint point;
    AgentGetPoint(&point, id);
    *x = point.position.x;
    *y = point.position.y;
}

void AgentGetDirection(float* x, float* y, AgentId id) {
    CAgent* agent = AgGet(WORLD_ASYNC, id);
    if (agent->IsRotating()) {
        u32 t = agent->WorldTime();
        // The signed difference keeps the comparison right when the clock wraps: with t at 5 and a
        // stop time of 0xFFFFFFFB it is 10, so the stop time counts as past. The angle is then
        // taken at the stop time and does not turn beyond it.
        if ((i32)(t - agent->m_timeStopRotation) > 0)
            t = agent->m_timeStopRotation;
        float angle = agent->CurrentAngle(t);
        *x = cosf(angle);
        *y = sinf(angle);
        return;
    }
    *x = agent->m_direction.x;
    *y = agent->m_direction.y;
}

void AgentGetVelocity(float* x, float* y, AgentId id) {
    CAgent* agent = AgGet(WORLD_ASYNC, id);
    *x = agent->m_velocity.x;
    *y = agent->m_velocity.y;
}

u32 AgentGetTeamToken(AgentId id) {
    return AgGet(WORLD_ASYNC, id)->m_teamToken;
}

u32 AgentGetSyncTime() {
    return AgGetContext()->world[WORLD_SYNC].timerQueue.GetTime();
}

// ---- Commands of the client --------------------------------------------------------------------

bool AgentMoveTo(AgentId id, const AgentPoint* target, float moveSpeed, u32 facing, u32 notifyParam) {
    ASSERT_MSG(AgentPointIsValid(*target), "targetPoint.position != AGENT_INVALID_POSITION");
    ASSERT(moveSpeed >= AGENT_MIN_MOVE_SPEED);
    ASSERT(moveSpeed <= AGENT_MAX_MOVE_SPEED);
    CAgent* agent = AgGet(WORLD_ASYNC, id);
    // A point found on the map before (the next leg of a path when the server loaded another
    // map first) may lie outside this world.
    const float4& d = agent->m_context->worldDims;
    const float2& p = target->position;
    // Written as a negated inside test so that a NaN coordinate, for which every comparison is
    // false, is refused as well. The test comes before any change, so a refused move leaves the
    // agent's speed, facing and notify parameter alone.
    if (!(p.x >= d.x0 && p.x <= d.x1 && p.y >= d.y0 && p.y <= d.y1)) {
        LogMsg(LOG_ERROR, "Agent %u: move target (%g, %g) outside the world, not moved", id, (double)p.x, (double)p.y);
        return false;
    }
    facing &= AGENT_FACING_MASK;
    AgTrackMarkControlled(id);
    if (moveSpeed != agent->m_moveSpeed || facing != agent->m_facing)
        agent->SetSpeedAndFacing(moveSpeed, facing);
    agent->m_moveNotifyParam = notifyParam;
    return agent->MoveTo(*target, 0, AGENT_KEEP_PLANE);
}

void AgentRotate(AgentId id, float targetAngle, float rotationRate, u32 notifyParam) {
    // An infinite angle asks for a rotation without a target and is exempt from the range checks;
    // finite angles must lie within -PI to PI. The rate is clamped to its limits, but zero or less
    // is an assertion.
    const bool endless = isinf(targetAngle);
    ASSERT_MSG(endless || targetAngle >= -3.14159265f, "infinity || (targetAngle >= -PI)");
    ASSERT_MSG(endless || targetAngle <= 3.14159265f, "infinity || (targetAngle <= PI)");
    ASSERT(rotationRate > 0);
    if (rotationRate < AGENT_MIN_ROTATION_RATE)
        rotationRate = AGENT_MIN_ROTATION_RATE;
    if (rotationRate > AGENT_MAX_ROTATION_RATE)
        rotationRate = AGENT_MAX_ROTATION_RATE;
    CAgent* agent = AgGet(WORLD_ASYNC, id);
    agent->m_rotateNotifyParam = notifyParam;
    agent->Rotate(targetAngle, rotationRate);
}

void AgentSetFacing(AgentId id, const float2* direction, u32 mode) {
    ASSERT_MSG(!(mode & ~AGENT_FACING_MASK), "!(facing & ~AGENT_FACING_MASK)");
    CAgent* agent = AgGet(WORLD_ASYNC, id);
    AgTrackMarkControlled(id);
    agent->SetDirection(*direction, mode);
}

void AgentStopMovement(AgentId id, u32 notifyParam) {
    CAgent* agent = AgGet(WORLD_ASYNC, id);
    agent->m_moveNotifyParam = notifyParam;
    agent->Stop();
}

void AgentStopRotation(AgentId id, u32 notifyParam) {
    CAgent* agent = AgGet(WORLD_ASYNC, id);
    agent->m_rotateNotifyParam = notifyParam;
    agent->StopRotation();
}

void AgentReleaseControl(AgentId id) {
    AgTrackReleaseControl(id);
}

void AgentResyncAll() {
    AgContext* context = AgGetContext();
    TArray<CAgent*>& agents = context->world[WORLD_ASYNC].agentArray;
    for (u32 id = 1; id < agents.Count(); ++id) {
        CAgent* agent = agents[id];
        if (!agent || agent->IsDestroying())
            continue;
        // Control is released before the copy is overwritten from its sync counterpart, which must
        // exist. The second argument of CopyFromSync is false only for the agent that
        // AgTrackLastControlled names.
        AgTrackReleaseControl(id);
        CAgent* sync = AgFind(WORLD_SYNC, id);
        ASSERT_MSG(sync, "syncPtr");
        agent->CopyFromSync(sync, id != AgTrackLastControlled());
    }
}
