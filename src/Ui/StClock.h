// The clock label of the game view's corner: the time of day by the account preference
// "ClockMode" (0 off, 1 local time, 2 the game server's time in universal time), refreshed once a
// second and at once when the preference changes.
//
//   StClockProc   frame procedure (layout name "StClock"); child 0 is the text label
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/Frame.h"

constexpr u32 STCLOCK_CHILD_LABEL = 0;
constexpr u32 STCLOCK_TIMER       = 0;

constexpr u32 STCLOCK_MODE_OFF    = 0;
constexpr u32 STCLOCK_MODE_LOCAL  = 1;
constexpr u32 STCLOCK_MODE_SERVER = 2;

u32 StClockProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// The clocks the label reads: the local system time and the game server's time (file times);
// the default calls the real ones. Tests install their own.
struct StClockSources {
    u64 (*localTime)();
    u64 (*serverTime)();
};
void StClockSetSourcesForTest(const StClockSources* sources);  // null: the real ones
