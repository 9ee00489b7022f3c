/*
 * Answers time queries from one of two sources: the clock kept in a property-context slot, or the
 * live clock of the process. A process-wide mode picks the source; both the initial and the live
 * mode read the live clock. Reads use the context that GetContextSafe returns, while start and
 * advance work on the one from PropContextGet. A context clock has to be started before it is
 * advanced, or read in contexts mode; asserts check both.
 */
#include "Base/Rtl/Time.h"

#include <atomic>

#include "Base/Os/Err.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Prop.h"

namespace {

enum : u32 {
    TIME_MODE_INITIAL  = 0,
    TIME_MODE_CONTEXTS = 1,
    TIME_MODE_LIVE     = 2,
};

// Written by the event system under its lock; read without one by every thread.
std::atomic<u32> s_mode{TIME_MODE_INITIAL};

void* TimeContextCreate() {
    return MemAlloc(sizeof(TimeContext), MEM_FLAG_ZERO, __FILE__, __LINE__);
}

void TimeContextFree(void* value) {
    MemFree(value);
}

// Kept in this file so that every program reading the time links the slot's registration.
struct CTimeSlotRegistrar {
    CTimeSlotRegistrar() {
        PropRegisterSlot(PROP_SLOT_TIME, TimeContextCreate);
        PropRegisterSlotFree(PROP_SLOT_TIME, TimeContextFree);
    }
} s_timeSlotRegistrar;

// The thread's own time context, for the calls that feed it.
TimeContext* TimeContextOwn() {
    PropContext* prop = PropContextGet();
    ASSERT_MSG(prop, "PropContextGet()");
    auto* context = (TimeContext*)prop->slot[PROP_SLOT_TIME];
    ASSERT(context);
    return context;
}

// The context clock to read, or null for the live clock.
const TimeContext* TimeContextCurrent() {
    // Relaxed order makes the read atomic and nothing more: after a switch a thread may use the
    // old source a moment longer.
    if (s_mode.load(std::memory_order_relaxed) != TIME_MODE_CONTEXTS)
        return nullptr;
    auto* context = (const TimeContext*)GetContextSafe()->slot[PROP_SLOT_TIME];
    if (!context)
        return nullptr;
    ASSERT(context->realTime);
    return context;
}

}  // namespace

void TimeUseContexts() {
    s_mode.store(TIME_MODE_CONTEXTS, std::memory_order_relaxed);
}

void TimeUseLiveClock() {
    s_mode.store(TIME_MODE_LIVE, std::memory_order_relaxed);
}

void TimeContextStart(u64 realTime, u32 ms) {
    TimeContext* context = TimeContextOwn();
    ASSERT(realTime);
    ASSERT(!context->realTime);
    context->realTime = realTime;
    context->ms = ms;
}

u32 TimeContextAdvance(u32 elapsedMs) {
    TimeContext* context = TimeContextOwn();
    ASSERT(context->realTime);
    // A step of 16 ms adds 160000 file-time units here and 16 to the counter, so both scales move
    // by the same span.
    context->realTime += (u64)elapsedMs * TIME_FILETIME_PER_MS;
    context->ms += elapsedMs;
    return context->ms;
}

u64 TimeGetFileTime() {
    const TimeContext* context = TimeContextCurrent();
    return context ? context->realTime : ExeTimeGetFileTime();
}

u32 TimeGetMs() {
    const TimeContext* context = TimeContextCurrent();
    return context ? context->ms : ExeTimeGetMs();
}

u32 TimeGetMsLive() {
    return ExeTimeGetMs();
}

u32 TimeGetSeconds() {
    return TimeFileTimeToSeconds(TimeGetFileTime());
}

u32 TimeGetMinutes() {
    // 2001 began on a whole minute of the 1601 scale, so dividing before subtracting loses
    // nothing: 90 seconds into 2001 gives 1.
    return (u32)(TimeGetFileTime() / TIME_FILETIME_PER_MINUTE - TIME_2001_MINUTE);
}

u64 TimeSecondsToFileTime(u32 seconds) {
    return (u64)seconds * TIME_FILETIME_PER_SECOND + TIME_2001_FILETIME;
}

u32 TimeFileTimeToSeconds(u64 fileTime) {
    return (u32)((fileTime - TIME_2001_FILETIME) / TIME_FILETIME_PER_SECOND);
}

void TimeSplitDuration(u32 seconds, TimeDuration* out) {
    static constexpr u32 s_unitSeconds[] = {1, 60, 3600, 86400, 604800, 2629744, 31556926};
    ASSERT(out);
    u32 unit = TIME_UNIT_YEARS;
    // Walks down from years to the first unit that fits: 7200 gives 2 hours, 90000 gives 1 day
    // with the rest dropped, and 0 ends at 0 seconds.
    while (unit > TIME_UNIT_SECONDS && seconds < s_unitSeconds[unit])
        --unit;
    out->unit = unit;
    out->count = seconds / s_unitSeconds[unit];
}
