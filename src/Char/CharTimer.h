// Scheduling a character object's agent timer at the earliest of several due times.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Agent/AgentTimer.h"

// mask 0 takes the timer out of its queue. Otherwise times[i] with bit (i mod 32) of mask set
// are compared in wrap-around order (a later element wins when times[i] - kept is negative as a
// signed number) and the timer is set to the earliest of them.
void CharTimerScheduleEarliest(AgentTimer* timer, u32 mask, u32 count, const u32* times);
