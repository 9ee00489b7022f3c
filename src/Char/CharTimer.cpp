/*
 * Picks the earliest selected due time on the wrapping agent clock and arms the timer with it.
 */
#include "Char/CharTimer.h"

void CharTimerScheduleEarliest(AgentTimer* timer, u32 mask, u32 count, const u32* times) {
    if (!mask) {
        AgentTimerClear(timer);
        return;
    }
    bool found = false;
    u32  kept = 0;
    for (u32 i = 0; i < count; ++i) {
        if (!(mask & (1u << (i & 31))))
            continue;
        // 0x10 counts as later than 0xFFFFFFF0, since their difference is +0x20.
        if (!found || (i32)(times[i] - kept) < 0)
            kept = times[i];
        found = true;
    }
    if (found)
        AgentTimerSet(timer, kept);
    else
        AgentTimerClear(timer);
}
