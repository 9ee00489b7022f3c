// Private to the event system: the context record, the module's shared state and the steps the
// source files of the module call in each other.
//
//   EventContext            the context: flags, handler lists, queues, timers, scheduler entry,
//                           render counters, clocks, recorder and replay state
//   EvtHandlerNode, EvtTimerNode   intrusive nodes of the handler lists and the timer queue
//   s_eventLock and the globals it guards (count, quit-all, scheduler queue, teardown hook)
//   EvtDispatch, EvtHandleRecord, EvtRunTimers, EvtReplay, EvtWake, EvtWakeAllLocked
//   EvtTestReset, EvtSetGrApplyProc   for tests only
#pragma once

#include "Engine/Event/Event.h"
#include "Engine/Event/EvtQueue.h"

#include "Base/Os/CritSect.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/PriQ.h"

#include <atomic>

struct PropContext;
class EventRecorder;
class EventPlaybackFile;

struct EvtHandlerNode {
    u32                  isMarker;  // 1 for the place of a dispatch in progress
    EventHandler         handler;
    i32                  priority;
    TLink<EvtHandlerNode> link;
};

struct EvtTimerNode {
    EventHandler  handler;
    u32           param;
    u32           start;     // game time when set
    TPriorityTime priority;  // due game time; earliest first
};

struct EventContext {
    EventContext();
    ~EventContext();

    u32          flags;          // EVENT_CONTEXT_*; written by the pump thread only
    bool         playback;       // fixed at creation, read by producers on any thread
    bool         published;      // handed to the scheduler (or destroyed as such)
    PropContext* prop;

    TList<EvtHandlerNode> handler[EVENTS];
    EventQueue            input;
    EventQueue            replay;
    TPriQ<EvtTimerNode, TPriorityTime> timers;

    // Scheduler entry: {due time in real ms, sequence number}; the bound worker; the frame start.
    TPriorityTimeId schedule;
    u32             threadId;
    u64             frameStart;   // pacing clock, microseconds
    bool            wakePending;  // a wake-up came while the pump ran
    u32             wakeTime;

    u32 renderCounters[2];
    u32 waitLimit;
    u32 lastPumpTime;
    u32 createTime;
    u32 gameTime;
    u32 gameStart;
    u32 mapId;

    EventRecorder*     recorder;   // null unless recording
    char16_t           recordPath[EVENT_PATH_CHARS];
    EventPlaybackFile* source;     // replay source; null once exhausted
    CBitArray          signals;    // raised signal ids, under signalLock
    std::atomic<u32>   awaited;    // signal id the replay waits for; 0 = none
    CCritSect          signalLock;
    TArray<u32>        doneSequences;  // EventSetSequenceDone's set, sorted, under signalLock
};

// ---- Module state (EvtApi.cpp), guarded by s_eventLock -------------------------------------------
extern CCritSect                            s_eventLock;
extern u32                                  s_contextCount;
extern std::atomic<u32>                     s_quitAll;
extern std::atomic<u32>                     s_sequence;       // locked increments
extern u32                                  s_frameRate;
extern u64                                  s_frameIntervalUs;  // 0 = unpaced
extern void                                 (*s_teardownHook)();
extern TPriQ<EventContext, TPriorityTimeId> s_schedQueue;
extern std::atomic<EventInputCollectProc>   s_inputCollect;
extern std::atomic<EventInputStateProc>     s_inputState;

inline u32 EvtNextSequence() {
    return s_sequence.fetch_add(1, std::memory_order_acq_rel) + 1;
}

EventContext* EvtActive();  // the active context; asserts "context"

// ---- Dispatch (EvtDispatch.cpp) ------------------------------------------------------------------
void EvtRegister(EventContext* context, u32 id, EventHandler handler, i32 priority);
void EvtDispatch(EventContext* context, u32 infoFlags, u32 id, u32 bytes, const void* payload, void* param);
void EvtFreeHandlers(EventContext* context);

// ---- Records (EvtApi.cpp) ------------------------------------------------------------------------
void EvtHandleRecord(EventContext* context, u32 id, u32 bytes, const void* payload, int replayed, int source);
void EvtHandleInputQueue(EventContext* context);

// ---- Timers (EvtTimer.cpp) -----------------------------------------------------------------------
void EvtRunTimers(EventContext* context, u32 now);
void EvtFreeTimers(EventContext* context);

// ---- Replay (EvtReplay.cpp) ----------------------------------------------------------------------
void EvtReplay(EventContext* context);
bool EvtReplayHasData(EventContext* context);  // a source or queued replay records remain

// ---- Scheduler (EvtSched.cpp) --------------------------------------------------------------------
void EvtWake(EventContext* context, u32 due);      // takes s_eventLock
void EvtWakeLocked(EventContext* context, u32 due);
void EvtWakeAllLocked(u32 due);
void EvtScheduleLocked(EventContext* context);    // first entry into the queue

// ---- Tests only ----------------------------------------------------------------------------------
// Clears the quit-all flag and the small windows' quit (OsWindowPostQuit); no context may exist.
void EvtTestReset();
// Contexts created from now on are bound to this worker id before the scheduler sees them, so a
// test drives them alone (0 = bound by their first scheduler run, as in the program).
void EvtTestSetCreateBinding(u32 threadId);
HGrDevice EvtGetGrDevice();                   // the bound device reference, or null
