/*
 * Turns characters toward other agents and keeps one follow source with a valid flag. Setting the
 * source also turns the controlled character; clearing the flag leaves the agent id readable,
 * while forgetting zeroes both.
 */
#include "Char/Cli/ChCliPresent.h"

#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliContext.h"
#include "Engine/Agent/Agent.h"

#include <cmath>

namespace {

constexpr u32 BASE_FLAG_NO_FACE = 0x20;

// One pair per program: written and read on the game thread only.
ChCliFollowSource s_follow;

}  // namespace

void ChCliFaceAgent(CChCliBase* base, u32 source) {
    if (!base || !AgentIsValid(source) || (base->m_flags & BASE_FLAG_NO_FACE))
        return;
    float x, y, sx, sy;
    AgentGetPosition(&x, &y, base->m_agent);
    AgentGetPosition(&sx, &sy, source);
    // At equal positions both differences are zero, so there is no direction to turn to.
    if (x == sx && y == sy)
        return;
    AgentRotate(base->m_agent, std::atan2(sy - y, sx - x), CHAR_FACE_RATE, 0);
}

void CharCliFaceAgent(u32 classData, u32 source) {
    ChCliFaceAgent(ChCliBaseOfClassData(classData), source);
}

void CharCliSetFollowSource(u32 agent) {
    ChCliContext* context = ChCliGetContext();
    // The source is recorded below even when there is no controlled character or the turn is
    // refused.
    if (context->playerControlledChar)
        ChCliFaceAgent(context->playerControlledChar, agent);
    s_follow = {agent, 1};
}

ChCliFollowSource ChCliGetFollowSource() {
    return s_follow;
}

void ChCliClearFollowValid() {
    s_follow.valid = 0;
}

void ChCliForgetFollowSource() {
    s_follow = {};
}
