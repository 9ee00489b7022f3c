// The game server's agent messages in their record form: the message id as a u32, then each
// field as the message layer decodes it (integers widened to u32, f32 and vec2 as 4 and 8 bytes).
// One record per message serves the decoder and the tests that drive the handlers.
//
//   AGENT_MSG_*          the ids: 0x0c-0x0d sent, 0x1e-0x2f received
//   AgMsg*               the records of the received messages
//
// The tables are registered on the game protocol at static initialisation by the file that
// holds the handlers and the connection setters (AgentSetConnection), so the program links them
// with the game connection's first call.
//
// A record that breaks the protocol (an unknown or used agent id, a kind no module registered, a
// number that is not finite, a point outside the world, a value out of its range) is dropped
// whole with an Error line naming the message and the field; neither world changes and the
// connection stays open.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"

// Client to server; neither carries a field.
constexpr u32 AGENT_MSG_LAG_BEGIN = 0x0c;
constexpr u32 AGENT_MSG_LAG_END   = 0x0d;

// Server to client.
constexpr u32 AGENT_MSG_TIME_STEP        = 0x1e;
constexpr u32 AGENT_MSG_TIME_SET         = 0x1f;
constexpr u32 AGENT_MSG_ADD              = 0x20;
constexpr u32 AGENT_MSG_REMOVE           = 0x21;
constexpr u32 AGENT_MSG_EVENT            = 0x22;
constexpr u32 AGENT_MSG_SYNC_CHECK       = 0x23;
constexpr u32 AGENT_MSG_CLASS            = 0x24;
constexpr u32 AGENT_MSG_DIRECTION        = 0x25;
constexpr u32 AGENT_MSG_FLAGS            = 0x26;
constexpr u32 AGENT_MSG_MAX_SPEED        = 0x27;
constexpr u32 AGENT_MSG_STOP             = 0x28;
constexpr u32 AGENT_MSG_MOVE_TO          = 0x29;
constexpr u32 AGENT_MSG_MOVE_TO_AGENT    = 0x2a;
constexpr u32 AGENT_MSG_SPEED            = 0x2b;
constexpr u32 AGENT_MSG_TELEPORT         = 0x2c;
constexpr u32 AGENT_MSG_STOP_ROTATION    = 0x2d;
constexpr u32 AGENT_MSG_ROTATE           = 0x2e;
constexpr u32 AGENT_MSG_TEAM             = 0x2f;
constexpr u32 AGENT_MSG_RECV_FIRST       = AGENT_MSG_TIME_STEP;
constexpr u32 AGENT_MSG_RECV_COUNT       = 18;

// 0x1e (elapsed ms) and 0x1f (time).
struct AgMsgTime {
    u32 id;
    u32 value;
};

// 0x20: 97 bytes after the id on the wire.
struct AgMsgAdd {
    u32    id;
    u32    agent;
    u32    classValue;
    u32    kind;
    u32    flags;
    float2 position;
    u32    plane;
    float2 direction;
    u32    facing;
    float  maxSpeed;
    float  moveSpeed;
    u32    boundingRadiusBits;  // the f32's bits
    u32    teamToken;
    u32    teamRadiusBits;      // the f32's bits
    u32    stopTime;
    u32    rotationEndTime;
    u32    pointTime;
    u32    detourCount;
    float2 velocity;
    float2 targetPoint;
    u32    targetPlane;
    u32    targetAgent;
    float2 segmentPoint;
    u32    segmentPlane;
};
static_assert(sizeof(AgMsgAdd) == 116, "the decoded layout of 0x20: the id and 23 fields");

// 0x21, 0x28, 0x2d: the agent alone.
struct AgMsgAgent {
    u32 id;
    u32 agent;
};

// 0x22 (notify word), 0x23 (check value), 0x24 (class value), 0x26 (flags), 0x2f (team token).
struct AgMsgAgentWord {
    u32 id;
    u32 agent;
    u32 word;
};

struct AgMsgDirection {  // 0x25
    u32    id;
    u32    agent;
    float2 direction;
    u32    mode;
};

struct AgMsgMaxSpeed {  // 0x27
    u32   id;
    u32   agent;
    float maxSpeed;
};

struct AgMsgMoveTo {  // 0x29; 0x2a adds the target agent
    u32    id;
    u32    agent;
    float2 target;
    u32    targetPlane;
    u32    currentPlane;
    u32    targetAgent;
};

struct AgMsgSpeed {  // 0x2b
    u32   id;
    u32   agent;
    float moveSpeed;
    u32   facing;
};

struct AgMsgTeleport {  // 0x2c
    u32    id;
    u32    agent;
    float2 position;
    u32    plane;
};

struct AgMsgRotate {  // 0x2e
    u32 id;
    u32 agent;
    u32 targetAngleBits;  // the f32's bits
    u32 rateBits;         // the f32's bits
};

static_assert(sizeof(AgMsgDirection) == 20 && sizeof(AgMsgMoveTo) == 28 && sizeof(AgMsgTeleport) == 20 &&
              sizeof(AgMsgRotate) == 16 && sizeof(AgMsgSpeed) == 16 && sizeof(AgMsgMaxSpeed) == 12);
