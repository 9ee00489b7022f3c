// The agent layer: the moving objects of the world (characters, gadgets, items, the cinematic
// agent), mirrored twice from the game server's messages.
//
//   Kinds        AgentRegisterDef, AGENT_DEF_*, AgentClassFactory, AgentNotification, AGENT_NOTIFY_*
//   Frame        AgentAdvance, AgentClearAll
//   Map          AgentSetWorldRect (reached by the map core through its agent table)
//   Connection   AgentSetConnection (AgentSetMsgConn), AgentSuppressSyncWarning
//   Messages     the game server's agent messages 0x1e-0x2f arrive through the message layer's
//                game channel (registered by the layer itself); it sends 0x0c and 0x0d
//   Queries      AgentIsValid, AgentGetClassData, AgentGetPoint, AgentGetPosition, AgentGetDirection,
//                AgentGetVelocity, AgentGetTeamToken, AgentGetSyncTime
//   Commands     AgentMoveTo, AgentRotate, AgentSetFacing, AgentStopMovement, AgentStopRotation,
//                AgentReleaseControl, AgentResyncAll
//
// The synchronised world holds the agents exactly as the server describes them; the smoothed
// world runs a copy of each on the client's clock, and every query below reads the smoothed
// copy unless it says otherwise. The layer's state lives in property slot 2. Game thread only;
// a query or command naming an id that holds no agent is a broken invariant of the caller.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Map/Services/AgentPoint.h"

using AgentId = u32;  // index in each world's agent array; 0 is none

constexpr u32 AGENT_DEF_CHAR          = 1;
constexpr u32 AGENT_DEF_GADGET        = 2;
constexpr u32 AGENT_DEF_GADGET_NODATA = 3;
constexpr u32 AGENT_DEF_ITEM          = 4;
constexpr u32 AGENT_DEF_CINEMATIC     = 5;
constexpr u32 AGENT_MAX_DEF_COUNT     = 9;  // kinds 1..8; 6..8 have no owner

// Ids from this one on are refused: arrays indexed by id never grow past it.
constexpr AgentId AGENT_ID_LIMIT = 1u << 20;

constexpr u32 AGENT_FACING_MASK = 15;

// Notification codes, with the other agent and the word they carry.
constexpr u32 AGENT_NOTIFY_CREATED        = 0;  // none; 0
constexpr u32 AGENT_NOTIFY_DESTROYED      = 1;  // none; 0
constexpr u32 AGENT_NOTIFY_EVENT          = 2;  // the agent itself; the server's word
constexpr u32 AGENT_NOTIFY_TEAM           = 3;  // none; the new team token
constexpr u32 AGENT_NOTIFY_MOVE_STOPPED   = 4;  // none; the move notify word
constexpr u32 AGENT_NOTIFY_ARRIVED        = 5;  // none or the target agent; the move notify word
constexpr u32 AGENT_NOTIFY_ROTATE_STOPPED = 6;  // none; the rotate notify word
constexpr u32 AGENT_NOTIFY_ROTATED        = 7;  // none; the rotate notify word

// What a kind's notification function sees; the other agent's words are 0 without one.
struct AgentNotification {
    u32 code;
    u32 agent;
    u32 agentKind;
    u32 classData;
    u32 other;
    u32 otherKind;
    u32 otherClassData;
    u32 word;
};
static_assert(sizeof(AgentNotification) == 32);

using AgentNotifyFunc = u32 (*)(const AgentNotification* notification);  // result ignored

// Called once per agent created in the synchronised world: gives the agent's notification
// function and class data word; the visibility arrays arrive zero-filled and must stay zero.
using AgentClassFactory = void (*)(AgentId agent, u32 classValue, u32 zero, AgentNotifyFunc* notify,
                                   u32* classData, float visibilityRadius[3], u32 visibilityDefMask[3]);

// Kind 1..8; before any agent of the kind arrives. Sets the kind's spacing to 56.
void AgentRegisterDef(u32 kind, AgentClassFactory factory);

// Per frame, with the milliseconds since the last frame (>= 0): advances the smoothed world's
// clock and runs its due agents. Returns -1.
i32 AgentAdvance(i32 elapsedMs);
// Destroys every agent of both worlds; with advanceFirst the notifications go out and the
// objects are deleted at once (AgentAdvance(0) before and after), else at the next delivery.
void AgentClearAll(bool advanceFirst);

// The map rectangle {x0, y0, x1, y1}: worldDims becomes it grown by 1024 on every side and both
// worlds' grids cover it. A non-finite rectangle, or one whose cells pass +-32767, is refused
// with an Error line and the worlds are left without a rectangle. Agents still alive (the
// server clears a left map's agents after the next load) keep their points, those outside the
// new world moved to its edge (one Error line counts them).
void AgentSetWorldRect(const float4* mapRect);
bool AgentHasWorldRect();                  // a valid rectangle is set: agents can be created
const float4* AgentGetWorldDims();         // the grown rectangle

struct MsgConn;
// The game connection on which the lag messages go (0x0c when 1,250 ms pass without a server
// time step, 0x0d when the steps come again), or null: without one nothing is sent.
void AgentSetConnection(MsgConn* connection);
void AgentSetMsgConn(MsgConn* connection);  // the same; the game connection's name for it
void AgentSuppressSyncWarning();

bool AgentIsValid(AgentId id);  // exists and is not being destroyed; false for any other id
bool AgentGetClassData(AgentId id, u32* kind, u32* classData);  // synchronised world; false (0, 0) without
void AgentGetPoint(AgentPoint* point, AgentId id);
void AgentGetPosition(float* x, float* y, AgentId id);
void AgentGetDirection(float* x, float* y, AgentId id);
void AgentGetVelocity(float* x, float* y, AgentId id);
u32  AgentGetTeamToken(AgentId id);
u32  AgentGetSyncTime();  // the synchronised world's clock

// The player's own agent. moveSpeed 0.01..1.0; the low 4 bits of facing are used. Returns
// whether the agent has a timer event afterwards. A target outside the world (a point of the map
// before) is refused with an Error line: false, the agent unchanged.
bool AgentMoveTo(AgentId id, const AgentPoint* target, float moveSpeed, u32 facing, u32 notifyParam);
// targetAngle in [-pi, pi] or +-infinity (turn without end); rate > 0, clamped to 0.03141593..62.831856.
void AgentRotate(AgentId id, float targetAngle, float rotationRate, u32 notifyParam);
void AgentSetFacing(AgentId id, const float2* direction, u32 mode);  // mode <= 15
void AgentStopMovement(AgentId id, u32 notifyParam);
void AgentStopRotation(AgentId id, u32 notifyParam);
void AgentReleaseControl(AgentId id);
void AgentResyncAll();  // every smoothed copy takes its synchronised copy's state
