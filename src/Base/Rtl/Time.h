// Game time: the clock of the calling thread's event context, or the live clock outside
// event contexts, and the conversions between the program's time scales.
//
//   TimeGetMs, TimeGetFileTime, TimeGetSeconds, TimeGetMinutes   the current time
//   TimeGetMsLive                                                always the live counter
//   TimeSecondsToFileTime, TimeFileTimeToSeconds, TimeSplitDuration   conversions
//
// Scales: file time = 100-ns units since 1601-01-01 UTC; seconds and minutes since
// 2001-01-01 00:00 UTC; a 32-bit millisecond counter compared by signed difference.
#pragma once

#include "Base/Os/Types.h"

u32 TimeGetMs();      // the context's game milliseconds, else the live counter
u32 TimeGetMsLive();  // always the live counter (ExeTimeGetMs)
