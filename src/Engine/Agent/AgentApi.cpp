/*
 * Checks that a frame's elapsed time is not negative; a clear request destroys nothing and is only
 * logged.
 */
#include "Engine/Agent/Agent.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

void AgentAdvance(u32 elapsedMs) {
    ASSERT((int)elapsedMs >= 0);
}

void AgentClearAll(u32 advanceFirst) {
    if (advanceFirst)
        AgentAdvance(0);
    LogMsg(LOG_DEBUG, "Agent: clear all (advance first %u): no agents in this build", advanceFirst);
}
