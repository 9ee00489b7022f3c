// The game server's agent messages: their layouts on the game protocol, registered here at static
// initialisation beside the handlers and the connection setters, and what each does to the two
// worlds. Every record is checked whole before either world changes.
#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgMsg.h"
#include "Engine/Agent/AgPrivate.h"
#include "Net/Msg/MsgChannel.h"

#include <math.h>
#include <string.h>

// ---- Layouts --------------------------------------------------------------------------------------

namespace {

// Each layout array is the message id followed by one word per field, and its order must match the
// AgMsg record that the handler reads. Integers take four bytes in the record whatever their wire
// width: s_direction gives id 4, agent 4, vector 8 and mode 4, the 20 bytes of AgMsgDirection.
constexpr u32 U8  = MsgFieldWord(MSG_FIELD_INT, 0, 1);
constexpr u32 U16 = MsgFieldWord(MSG_FIELD_INT, 0, 2);
constexpr u32 U32 = MsgFieldWord(MSG_FIELD_INT, 0, 4);
constexpr u32 F32 = MsgFieldWord(MSG_FIELD_U32B, 2, 1);
constexpr u32 V2  = MsgFieldWord(MSG_FIELD_U32X2, 2, 2);

const u32 s_lagBegin[] = {AGENT_MSG_LAG_BEGIN};
const u32 s_lagEnd[]   = {AGENT_MSG_LAG_END};

const u32 s_timeStep[]  = {AGENT_MSG_TIME_STEP, U32};
const u32 s_timeSet[]   = {AGENT_MSG_TIME_SET, U32};
// The order here is the order of AgMsgAdd. On the wire the fields add up to 97 bytes; decoded, 24
// words plus a second word for each of the five vectors make 29 words, or 116 bytes.
const u32 s_add[]       = {AGENT_MSG_ADD,
                           U32,  // agent
                           U32,  // class value
                           U8,   // kind
                           U8,   // flags
                           V2,   // position
                           U16,  // plane
                           V2,   // direction
                           U8,   // facing
                           F32,  // max speed
                           F32,  // move speed
                           U32,  // bounding radius (f32 bits)
                           U32,  // team token
                           U32,  // team radius (f32 bits)
                           U32,  // stop time
                           U32,  // rotation end time
                           U32,  // point time
                           U32,  // detour count
                           V2,   // velocity
                           V2,   // target point
                           U16,  // target plane
                           U32,  // target agent
                           V2,   // segment point
                           U16}; // segment plane
// This catches a missing or extra field but not two swapped ones, so compare the order with
// AgMsgAdd after an edit.
static_assert(sizeof(s_add) / sizeof(s_add[0]) == 24, "0x20 has 23 fields");
const u32 s_remove[]    = {AGENT_MSG_REMOVE, U32};
const u32 s_event[]     = {AGENT_MSG_EVENT, U32, U32};
const u32 s_syncCheck[] = {AGENT_MSG_SYNC_CHECK, U32, U32};
const u32 s_class[]     = {AGENT_MSG_CLASS, U32, U32};
const u32 s_direction[] = {AGENT_MSG_DIRECTION, U32, V2, U8};
const u32 s_flags[]     = {AGENT_MSG_FLAGS, U32, U8};
const u32 s_maxSpeed[]  = {AGENT_MSG_MAX_SPEED, U32, F32};
const u32 s_stop[]      = {AGENT_MSG_STOP, U32};
// Without the target agent this decodes to 24 bytes, four less than AgMsgMoveTo; OnMoveTo allows
// for that.
const u32 s_moveTo[]    = {AGENT_MSG_MOVE_TO, U32, V2, U16, U16};
const u32 s_moveToAgent[] = {AGENT_MSG_MOVE_TO_AGENT, U32, V2, U16, U16, U32};
const u32 s_speed[]     = {AGENT_MSG_SPEED, U32, F32, U8};
const u32 s_teleport[]  = {AGENT_MSG_TELEPORT, U32, V2, U16};
const u32 s_stopRotation[] = {AGENT_MSG_STOP_ROTATION, U32};
// Angle and rate travel as raw bits in integer fields, and OnRotate turns them into floats before
// checking them.
const u32 s_rotate[]    = {AGENT_MSG_ROTATE, U32, U32, U32};
const u32 s_team[]      = {AGENT_MSG_TEAM, U32, U32};

// ---- Checks ----------------------------------------------------------------------------------------

template <typename T>
T Read(const void* record) {
    // Copies sizeof(T) bytes, so the message's layout must decode to at least that many. The copy
    // also avoids reading the untyped record through a pointer of another type.
    T out;
    memcpy(&out, record, sizeof(out));
    return out;
}

// Reinterprets the bits and does not convert the number: 0x3f800000 becomes 1.0, not 1065353216.0.
float FromBits(u32 bits) {
    float out;
    memcpy(&out, &bits, 4);
    return out;
}

// The returned 1 is the same value a handled message gives, so handlers can return this call
// directly. Messages without an agent pass 0 for it.
int Drop(u32 id, AgentId agent, const char* field) {
    LogMsg(LOG_ERROR, "Agent message 0x%02x (agent %u) dropped: %s", id, agent, field);
    return 1;  // one bad message does not end the game
}

bool Finite2(const float2& v) {
    return isfinite(v.x) && isfinite(v.y);
}

// The edges count as inside. Without a world rectangle every point is refused, so no position gets
// through before a map is set.
bool InWorld(const AgContext* context, const float2& p) {
    const float4& d = context->worldDims;
    return context->hasWorldRect && Finite2(p) && p.x >= d.x0 && p.x <= d.x1 && p.y >= d.y0 && p.y <= d.y1;
}

// The copy of an agent the server may address: present, in the world and not being destroyed.
CAgent* Live(u32 world, AgentId id) {
    // An agent whose destruction has begun can still be found until its notification is delivered,
    // hence the flag tests after the lookup.
    if (id >= AGENT_ID_LIMIT)
        return nullptr;
    CAgent* agent = AgFind(world, id);
    return agent && !agent->IsDestroying() && agent->IsInWorld() ? agent : nullptr;
}

// Both copies, or a dropped message.
bool LiveBoth(u32 id, AgentId agent, CAgent** sync, CAgent** async) {
    *sync = Live(WORLD_SYNC, agent);
    *async = Live(WORLD_ASYNC, agent);
    // Both pointers are set even on failure and either may be null, so callers use them only after
    // true. The drop is already logged here; callers just return 1.
    if (*sync && *async)
        return true;
    Drop(id, agent, "no such agent");
    return false;
}

// Runs the notification functions for what the message queued, and deletes agents whose
// AGENT_NOTIFY_DESTROYED record goes out. Handlers call it last because agent pointers may be dead
// afterwards.
int Done() {
    AgGetContext()->notifyQueue.Deliver();
    return 1;
}

// The smoothed copy follows a direction or rotation unless the player drives the agent.
bool SmoothedFollows(AgentId agent) {
    // Two tests are needed: the agent last marked as controlled is left alone even when it is not
    // controlled at the moment.
    return !AgTrackIsControlled(agent) && agent != AgTrackLastControlled();
}

// A time of the synchronised clock moved to another world's clock; 0 (none) stays 0.
u32 MoveTime(u32 time, u32 offset) {
    // The offset is a wrapping difference, so it may stand for a step back: time 5000 with offset
    // -200 gives 4800. Time 200 with the same offset would give 0, which means none, so it becomes
    // 1.
    if (!time)
        return 0;
    const u32 moved = time + offset;
    return moved ? moved : 1;
}

// ---- Handlers ---------------------------------------------------------------------------------------

int OnTimeStep(const void* record, void*) {
    // Seen as signed, 0x80000000 and above are negative and are refused, which keeps a step within
    // half the range of the wrapping clock.
    const AgMsgTime m = Read<AgMsgTime>(record);
    if ((i32)m.value < 0)
        return Drop(m.id, 0, "elapsed time of 2^31 ms or more");
    AgClockTimeStep(m.value);
    return 1;
}

int OnTimeSet(const void* record, void*) {
    // Each Deliver makes at most two passes, so functions that keep queueing new records could
    // hold the queue non-empty for ever. After four tries the message is dropped and the clocks
    // stay as they were.
    const AgMsgTime m = Read<AgMsgTime>(record);
    AgContext* context = AgGetContext();
    // The clocks move only between deliveries: what an earlier message left queued (a clear by
    // event 0) goes out first.
    for (u32 pass = 0; pass < 4 && !context->notifyQueue.IsEmpty(); ++pass)
        context->notifyQueue.Deliver();
    if (!context->notifyQueue.IsEmpty())
        return Drop(m.id, 0, "notifications keep arriving");
    AgClockTimeSet(m.value);
    return 1;
}

// Returns the text of the first broken rule, or null when the record may be used. It changes
// nothing. The order matters: the id range comes before the lookup, and the kind's range before it
// indexes the definitions.
const char* CheckAdd(const AgContext* context, const AgMsgAdd& m) {
    if (!m.agent || m.agent >= AGENT_ID_LIMIT)
        return "agent id outside the id range";
    // One copy in either world is enough to refuse the id, since OnAdd creates both.
    if (AgFind(WORLD_SYNC, m.agent) || AgFind(WORLD_ASYNC, m.agent))
        return "agent id in use";
    if (!m.kind || m.kind >= AGENT_MAX_DEF_COUNT || !context->def[m.kind].classFactoryFunc)
        return "kind not registered";
    if (!context->hasWorldRect)
        return "no map";
    if (!InWorld(context, m.position))
        return "position outside the world";
    if (!Finite2(m.direction))
        return "direction not finite";
    if (m.facing > AGENT_FACING_MASK)
        return "facing above 15";
    if (!isfinite(m.maxSpeed) || m.maxSpeed < 0)
        return "max speed not finite or negative";
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too. The
    // bounding radius test below works the same way.
    if (!(m.moveSpeed >= AGENT_MIN_MOVE_SPEED && m.moveSpeed <= AGENT_MAX_MOVE_SPEED))
        return "move speed outside 0.01..1";
    const float bounding = FromBits(m.boundingRadiusBits), team = FromBits(m.teamRadiusBits);
    if (!(bounding >= 0 && bounding <= AGENT_MAX_BOUNDING_RADIUS))
        return "bounding radius negative, not finite or above 8192";
    if (!isfinite(team) || team > bounding)
        return "team radius not finite or above the bounding radius";
    // A non-zero stop time is what makes an agent count as moving (IsMoving), so the movement
    // fields are checked in that case.
    if (m.stopTime) {
        if (!Finite2(m.velocity))
            return "velocity not finite";
        if (!InWorld(context, m.targetPoint))
            return "target point outside the world";
        if (!InWorld(context, m.segmentPoint))
            return "segment point outside the world";
    }
    return nullptr;
}

// A copy of the agent that a clear (event 0) left to go with the next delivery.
bool HeldForDestruction(AgentId id) {
    // A destroyed copy keeps its array entry until DeliverArray has passed on its notification and
    // deleted it; until then the id is taken.
    for (u32 world = 0; world < WORLD_COUNT; ++world) {
        const CAgent* agent = AgFind(world, id);
        if (agent && agent->IsDestroying())
            return true;
    }
    return false;
}

int OnAdd(const void* record, void*) {
    const AgMsgAdd m = Read<AgMsgAdd>(record);
    AgContext* context = AgGetContext();
    // The server may give an id again as soon as it has removed its agent: copies a clear left
    // for the next delivery go first, as they would before any other message that delivers.
    if (m.agent && m.agent < AGENT_ID_LIMIT) {
        // If a copy is still held after four deliveries, CheckAdd finds the id in use and the
        // message is dropped.
        for (u32 pass = 0; pass < 4 && HeldForDestruction(m.agent); ++pass)
            context->notifyQueue.Deliver();
    }
    if (const char* field = CheckAdd(context, m))
        return Drop(m.id, m.agent, field);
    // The message's times are on the synchronised clock. With that clock at 10000 and the smoothed
    // one at 9900, the smoothed copy's offset is -100 and a stop time of 12000 becomes 11900; the
    // synchronised copy's offset is 0.
    const u32 syncTime = context->world[WORLD_SYNC].timerQueue.GetTime();
    for (u32 world = 0; world < WORLD_COUNT; ++world) {
        // Every time of the message moves to this world's clock. The point time too: left on
        // the synchronised clock, a smoothed copy made while the clocks differ would run ahead
        // of its segment and snap back at its arrival.
        const u32 offset = context->world[world].timerQueue.GetTime() - syncTime;
        AgentCreateParams p{};
        p.world = world;
        p.id = m.agent;
        p.classValue = m.classValue;
        p.kind = m.kind;
        // One byte on the wire, so the value cannot reach the internal flags at bits 16 to 21.
        p.flags = m.flags;
        p.position = AgentPointMake(m.position.x, m.position.y, m.plane);
        p.direction = m.direction;
        p.facing = m.facing;
        p.maxSpeed = m.maxSpeed;
        p.moveSpeed = m.moveSpeed;
        p.boundingRadius = FromBits(m.boundingRadiusBits);
        p.teamToken = m.teamToken;
        p.teamRadius = FromBits(m.teamRadiusBits);
        p.stopTime = MoveTime(m.stopTime, offset);
        p.rotationEndTime = MoveTime(m.rotationEndTime, offset);
        // A plain sum, unlike the two times above: 0 is not treated as none here.
        p.pointTime = m.pointTime + offset;
        p.detourCount = m.detourCount;
        p.velocity = m.velocity;
        p.targetPoint = AgentPointMake(m.targetPoint.x, m.targetPoint.y, m.targetPlane);
        p.targetAgent = m.targetAgent;
        p.segmentPoint = AgentPointMake(m.segmentPoint.x, m.segmentPoint.y, m.segmentPlane);
        CAgent* agent = AgAgentCreate(p);
        // The reasons for which AgAgentCreate returns null, no world rectangle or an id out of
        // range, were already refused by CheckAdd.
        ASSERT_MSG(agent && agent->IsInWorld(), "ptr->IsInWorld()");
    }
    return Done();
}

int OnRemove(const void* record, void*) {
    const AgMsgAgent m = Read<AgMsgAgent>(record);
    CAgent *sync, *async;
    if (!LiveBoth(m.id, m.agent, &sync, &async))
        return 1;
    // Destruction starts on both copies before Done, because a single AGENT_NOTIFY_DESTROYED
    // record makes DeliverArray delete the agent's copies in both worlds.
    AgAgentDestroy(sync);
    AgAgentDestroy(async);
    return Done();
}

int OnEvent(const void* record, void*) {
    const AgMsgAgentWord m = Read<AgMsgAgentWord>(record);
    // Agent 0 stands for all agents. This path skips Done, so the records stay queued; OnTimeSet
    // and OnAdd flush them when they need to.
    if (!m.agent) {
        AgentClearAll(false);  // the destructions go out with the next delivery
        return 1;
    }
    CAgent* sync = m.agent < AGENT_ID_LIMIT ? AgFind(WORLD_SYNC, m.agent) : nullptr;
    // The agent is passed as its own counterpart, so the notification's other fields carry its own
    // id, kind and class data, and the server's word goes through unread.
    if (sync && !sync->IsDestroying())
        AgGetContext()->notifyQueue.Queue(AGENT_NOTIFY_EVENT, sync, sync, m.word);
    return Done();
}

// Compares only: nothing is corrected on a mismatch and no notifications are delivered. The
// synchronised copy alone is tested, as the smoothed one may differ from it.
int OnSyncCheck(const void* record, void*) {
    const AgMsgAgentWord m = Read<AgMsgAgentWord>(record);
    CAgent* sync = Live(WORLD_SYNC, m.agent);
    if (!sync)
        return Drop(m.id, m.agent, "no such agent");
    if (sync->GetSyncCheck() != m.word && !AgGetContext()->syncWarningOff)
        LogMsg(LOG_ERROR, "Agent %u position out of sync with server", m.agent);
    return 1;
}

int OnClass(const void* record, void*) {
    const AgMsgAgentWord m = Read<AgMsgAgentWord>(record);
    CAgent *sync, *async;
    if (!LiveBoth(m.id, m.agent, &sync, &async))
        return 1;
    // The class value is stored as given in both copies, so a lookup in either world finds the
    // same one.
    sync->m_class = async->m_class = m.word;
    return Done();
}

// A coordinate of 1.2e38 is finite, but three times it passes the float maximum of about 3.4e38,
// so such a direction is dropped before either copy turns.
int OnDirection(const void* record, void*) {
    const AgMsgDirection m = Read<AgMsgDirection>(record);
    CAgent *sync, *async;
    if (!LiveBoth(m.id, m.agent, &sync, &async))
        return 1;
    // The facing modes that turn the vector add twice a coordinate to the other one before
    // normalising: three times each must stay a float.
    if (!Finite2({3 * m.direction.x, 3 * m.direction.y}))
        return Drop(m.id, m.agent, "direction not finite or beyond a third of the float range");
    sync->SetDirection(m.direction, m.mode);
    if (SmoothedFollows(m.agent))
        async->SetDirection(m.direction, m.mode);
    return Done();
}

int OnFlags(const void* record, void*) {
    const AgMsgAgentWord m = Read<AgMsgAgentWord>(record);
    CAgent *sync, *async;
    if (!LiveBoth(m.id, m.agent, &sync, &async))
        return 1;
    sync->SetFlags(m.word);
    async->SetFlags(m.word);
    return Done();
}

int OnMaxSpeed(const void* record, void*) {
    const AgMsgMaxSpeed m = Read<AgMsgMaxSpeed>(record);
    CAgent *sync, *async;
    if (!LiveBoth(m.id, m.agent, &sync, &async))
        return 1;
    // Zero is accepted. The agent is looked up first, so a message wrong in both ways is logged
    // for the missing agent.
    if (!isfinite(m.maxSpeed) || m.maxSpeed < 0)
        return Drop(m.id, m.agent, "max speed not finite or negative");
    sync->SetMaxSpeed(m.maxSpeed);
    async->SetMaxSpeed(m.maxSpeed);
    return Done();
}

int OnStop(const void* record, void*) {
    const AgMsgAgent m = Read<AgMsgAgent>(record);
    CAgent *sync, *async;
    if (!LiveBoth(m.id, m.agent, &sync, &async))
        return 1;
    // Both copies stop even when the player drives the agent; SmoothedFollows guards only
    // direction and rotation.
    sync->Stop();
    async->Stop();
    return Done();
}

// Shared by 0x29 and 0x2a. Only the synchronised copy gets the order, so a missing smoothed copy
// does not drop the message.
int MoveTo(const AgMsgMoveTo& m, AgentId targetAgent) {
    CAgent* sync = Live(WORLD_SYNC, m.agent);
    if (!sync)
        return Drop(m.id, m.agent, "no such agent");
    if (!InWorld(AgGetContext(), m.target))
        return Drop(m.id, m.agent, "target outside the world");
    sync->MoveTo(AgentPointMake(m.target.x, m.target.y, m.targetPlane), targetAgent, m.currentPlane);
    return Done();
}

int OnMoveTo(const void* record, void*) {
    // The 0x29 record ends before targetAgent, so 28 - 4 = 24 bytes are copied and the zeroed
    // field stays 0. This needs targetAgent to remain the last member of AgMsgMoveTo.
    AgMsgMoveTo m{};
    memcpy(&m, record, sizeof(m) - sizeof(m.targetAgent));
    return MoveTo(m, 0);
}

int OnMoveToAgent(const void* record, void*) {
    const AgMsgMoveTo m = Read<AgMsgMoveTo>(record);
    return MoveTo(m, m.targetAgent);
}

int OnSpeed(const void* record, void*) {
    const AgMsgSpeed m = Read<AgMsgSpeed>(record);
    CAgent* sync = Live(WORLD_SYNC, m.agent);
    if (!sync)
        return Drop(m.id, m.agent, "no such agent");
    // Speed and facing are both checked before SetSpeedAndFacing, so a bad facing does not leave a
    // new speed behind.
    if (!(m.moveSpeed >= AGENT_MIN_MOVE_SPEED && m.moveSpeed <= AGENT_MAX_MOVE_SPEED))
        return Drop(m.id, m.agent, "move speed outside 0.01..1");
    if (m.facing > AGENT_FACING_MASK)
        return Drop(m.id, m.agent, "facing above 15");
    sync->SetSpeedAndFacing(m.moveSpeed, m.facing);
    return Done();
}

int OnTeleport(const void* record, void*) {
    const AgMsgTeleport m = Read<AgMsgTeleport>(record);
    CAgent *sync, *async;
    if (!LiveBoth(m.id, m.agent, &sync, &async))
        return 1;
    if (!InWorld(AgGetContext(), m.position))
        return Drop(m.id, m.agent, "position outside the world");
    // Control is released only after the checks, so a dropped teleport leaves it unchanged.
    AgTrackReleaseControl(m.agent);
    const AgentPoint point = AgentPointMake(m.position.x, m.position.y, m.plane);
    sync->Teleport(point);
    async->Teleport(point);
    return Done();
}

int OnStopRotation(const void* record, void*) {
    const AgMsgAgent m = Read<AgMsgAgent>(record);
    CAgent *sync, *async;
    if (!LiveBoth(m.id, m.agent, &sync, &async))
        return 1;
    sync->StopRotation();
    if (SmoothedFollows(m.agent))
        async->StopRotation();
    return Done();
}

int OnRotate(const void* record, void*) {
    const AgMsgRotate m = Read<AgMsgRotate>(record);
    CAgent *sync, *async;
    if (!LiveBoth(m.id, m.agent, &sync, &async))
        return 1;
    const float angle = FromBits(m.targetAngleBits), rate = FromBits(m.rateBits);
    // An infinite angle of either sign is let through on purpose of this test, while a NaN fails
    // both halves and is dropped.
    if (!(isinf(angle) || (angle >= -AG_PI && angle <= AG_PI)))
        return Drop(m.id, m.agent, "target angle outside -pi..pi");
    // The test after this one limits large rates: 1e29 times 2^31 is about 2.1e38 and passes,
    // while 1e30 gives about 2.1e39, beyond a float, and is dropped.
    if (!isfinite(rate) || !(rate > 0))
        return Drop(m.id, m.agent, "rotation rate not finite and above 0");
    // The angle at a time is the rate times the milliseconds since the turn began, which the
    // wrapping clock holds up to 2^31 either way: that product must stay a float.
    if (!isfinite(rate * 2147483648.0f))
        return Drop(m.id, m.agent, "rotation rate whose turn passes the float range");
    sync->Rotate(angle, rate);
    if (SmoothedFollows(m.agent))
        async->Rotate(angle, rate);
    return Done();
}

int OnTeam(const void* record, void*) {
    const AgMsgAgentWord m = Read<AgMsgAgentWord>(record);
    CAgent *sync, *async;
    if (!LiveBoth(m.id, m.agent, &sync, &async))
        return 1;
    sync->SetTeamToken(m.word);
    async->SetTeamToken(m.word);
    return Done();
}

// Expands to two initialisers, the array and its element count, with the id word counted. It needs
// a real array; a pointer would give a wrong count.
#define AG_LAYOUT(fields) fields, (u32)(sizeof(fields) / sizeof(fields[0]))

const MsgSendDef s_sendDefs[] = {{AG_LAYOUT(s_lagBegin)}, {AG_LAYOUT(s_lagEnd)}};

// One row per id from 0x1e to 0x2f, in order. An extra row fails to compile, but a missing one
// would silently leave a zeroed entry at the end, so change AGENT_MSG_RECV_COUNT together with the
// rows.
const MsgRecvDef s_recvDefs[AGENT_MSG_RECV_COUNT] = {
    {AG_LAYOUT(s_timeStep), OnTimeStep},       {AG_LAYOUT(s_timeSet), OnTimeSet},
    {AG_LAYOUT(s_add), OnAdd},                 {AG_LAYOUT(s_remove), OnRemove},
    {AG_LAYOUT(s_event), OnEvent},             {AG_LAYOUT(s_syncCheck), OnSyncCheck},
    {AG_LAYOUT(s_class), OnClass},             {AG_LAYOUT(s_direction), OnDirection},
    {AG_LAYOUT(s_flags), OnFlags},             {AG_LAYOUT(s_maxSpeed), OnMaxSpeed},
    {AG_LAYOUT(s_stop), OnStop},               {AG_LAYOUT(s_moveTo), OnMoveTo},
    {AG_LAYOUT(s_moveToAgent), OnMoveToAgent}, {AG_LAYOUT(s_speed), OnSpeed},
    {AG_LAYOUT(s_teleport), OnTeleport},       {AG_LAYOUT(s_stopRotation), OnStopRotation},
    {AG_LAYOUT(s_rotate), OnRotate},           {AG_LAYOUT(s_team), OnTeam},
};

// Its constructor does the registration, so the object stands below the tables: within one file,
// initialisation runs from top to bottom. The send count is a literal 2 and must follow
// s_sendDefs.
struct CAgentMsgRegistrar {
    CAgentMsgRegistrar() {
        MsgChannelRegister(MSG_PROTOCOL_GAME, nullptr, s_sendDefs, 2, s_recvDefs, AGENT_MSG_RECV_COUNT);
    }
} s_agentMsgRegistrar;

}  // namespace

// ---- Connection ---------------------------------------------------------------------------------

u32 CAgent::GetSyncCheck() const {
    // The raw bits are combined, so the floats must match exactly; even 0.0 and -0.0 differ. Equal
    // words cancel: x and y both 1.0, plane 3 and no velocity give 3.
    u32 words[5];
    memcpy(&words[0], &m_point.position.x, 4);
    memcpy(&words[1], &m_point.position.y, 4);
    words[2] = m_point.plane;
    memcpy(&words[3], &m_velocity.x, 4);
    memcpy(&words[4], &m_velocity.y, 4);
    return words[0] ^ words[1] ^ words[2] ^ words[3] ^ words[4];
}

// The call matters, not the body: a linker takes an object file from a library only when something
// refers to it, and without that the registrar would not run.
void AgMsgLink() {}

void AgentSetConnection(MsgConn* connection) {
    AgGetContext()->connection = connection;
}

void AgentSetMsgConn(MsgConn* connection) {
    AgentSetConnection(connection);
}

// Silences only the mismatch line of OnSyncCheck; a check for an unknown agent is still logged.
void AgentSuppressSyncWarning() {
    AgGetContext()->syncWarningOff = true;
}
