// A test agent as the agent layer makes one for the server: created in every world at (x, y),
// facing dir, at the world's present time, with a walking agent's speed and size; then the layer's
// notifications of the creation are run (the clients' records and views are made there).
#pragma once

#include "Engine/Agent/AgPrivate.h"
#include "Engine/Agent/Agent.h"

// False when a world refused the agent (the layer logs why).
inline bool SpawnTestAgent(AgentId id, u32 kind, u32 classValue, float x, float y, float2 dir = {1, 0},
                           u32 teamToken = 0) {
    bool created = true;
    for (u32 world = 0; world < WORLD_COUNT; ++world) {
        AgentCreateParams p{};
        p.world          = world;
        p.id             = id;
        p.kind           = kind;
        p.classValue     = classValue;
        p.position       = AgentPointMake(x, y);
        p.direction      = dir;
        p.maxSpeed       = 100;
        p.moveSpeed      = 1;
        p.boundingRadius = 20;
        p.teamToken      = teamToken;
        p.pointTime      = AgGetContext()->world[world].timerQueue.GetTime();
        p.targetPoint    = AgentPointNone();
        p.segmentPoint   = AgentPointNone();
        created &= AgAgentCreate(p) != nullptr;
    }
    AgentAdvance(0);
    return created;
}
