// Event contexts: where all game work runs, one paced pump per frame on a worker of the I/O pool.
//
//   EventContext                  opaque; owned by its property context (slot PROP_SLOT_EVENT)
//   EventInfo, EventHandler       what every handler and timer receives; EVENT_INFO_* flags
//   Contexts    EventContextCreate, EventContextCreatePlayback, EventContextGetActive,
//               EventContextIsPlayback, EventContextSetMapId, EventContextClose, EventPostQuit
//   Handlers    EventRegisterHandler, EventUnregisterHandler
//   Producers   EventPost, EventSignal, EventSetSequenceDone (any thread), EventIsSequenceDone
//   Timers      EventTimerAdd, EventTimerRemove (one-shot, in game time)
//   Pacing      EventSetFrameRate, EventSchedulerIdleProc, EventContextPump
//   Graphics    EventBindGrDevice, EventSetGrApplyProc
//   Input layer EventSetInputCollectProc, EventSetInputStateProc (hooks; the state hook starts
//               as the dispatched input state of EvtOs.h)
//   Crash text  EventFormatGameContext
//
// Every call but EventPost, EventSignal and EventPostQuit acts on the active context, the one of
// the calling thread's property context, and asserts "context" without one. A context's pump,
// handlers and timers all run on the one worker the context is bound to.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Event/EvtIds.h"

HANDLE_DECLARE(HGrDevice);

struct EventContext;

constexpr u32 EVENT_INFO_REPLAYED = 1;  // the event comes from a replayed event log
constexpr u32 EVENT_INFO_SOURCE   = 2;  // live input, a live post or the context's own live pump

// Flag word of a context (shown in crash reports).
constexpr u32 EVENT_CONTEXT_INTERACTIVE   = 0x1;     // reads OS input, bound to one worker, paced
constexpr u32 EVENT_CONTEXT_PLAYBACK      = 0x4;     // replays an event log
constexpr u32 EVENT_CONTEXT_QUIT_AT_END   = 0x10;    // quits when the replayed log ends
constexpr u32 EVENT_CONTEXT_STARTED       = 0x40;    // EVENT_START handled
constexpr u32 EVENT_CONTEXT_QUITTING      = 0x80;    // EVENT_QUIT handled: destroyed after this pump
constexpr u32 EVENT_CONTEXT_CUR_REPLAYED  = 0x100;   // the event dispatched last was replayed
constexpr u32 EVENT_CONTEXT_CUR_SOURCE    = 0x200;   // the event dispatched last carried the source mark
constexpr u32 EVENT_CONTEXT_LOG_ATTACHED  = 0x1000;  // a replay file is attached

constexpr u32 EVENT_ELAPSED_MAX_MS     = 600000;      // one pump never reports more (ten minutes)
constexpr u32 EVENT_SCHED_NO_CONTEXT   = 0xFFFFFFFF;  // EventSchedulerIdleProc: no context exists
constexpr u32 EVENT_SPIN_US            = 250;         // the end of a frame interval that is spun
constexpr u32 EVENT_PATH_CHARS         = 260;         // record and playback paths, terminator included
constexpr u32 EVENT_GAME_CONTEXT_CHARS = 64;          // the "Game Context" crash text

struct EventInfo {
    u32   flags;  // EVENT_INFO_*
    u32   id;     // event id
    u32   bytes;  // payload size
    int*  stop;   // store nonzero to end the dispatch; null for timers
    void* param;  // EVENT_RENDER: the context's two u32 render counters; else null
};

// Handlers and timer handlers alike.
using EventHandler = void (*)(const EventInfo* info, const void* payload);

// ---- Contexts ----------------------------------------------------------------------------------
// Creates an interactive context and queues EVENT_START {file time, creation ms, extra bytes} +
// extra; startHandler handles it in the first pump. recordPath (or null) records every handled
// event and saves the log when the context ends. Asserts "!PropContextGet()" and
// "createHandler". Returns the context, already owned by the scheduler (it may end at any pump);
// null when the quit-all flag was set: the context is then destroyed at once.
EventContext* EventContextCreate(EventHandler startHandler, u32 startExtraBytes, const void* startExtraData,
                                 const char16_t* recordPath);
// Creates an interactive context that replays the event log at playbackPath. Asserts
// "PropIsDefault()", "createHandler" and "recordFilename". A file that cannot be opened, is not
// an event log or comes from another build is rejected: the reason is logged as an error
// ("Failed to open playback file '%S'", "Invalid playback file '%S'", "Incorrect build id for
// playback file '%S': found %u, expected %u"), nothing is created and the result is null. Null
// also when the quit-all flag is already set (the context is destroyed at once).
EventContext* EventContextCreatePlayback(EventHandler startHandler, const char16_t* playbackPath);
EventContext* EventContextGetActive();          // the calling thread's context; asserts "PropContextGet()"
u32  EventContextIsPlayback();                  // 1 while the active context replays a log
void EventContextSetMapId(u32 mapId);           // shown in crash reports
void EventContextClose();                       // queues EVENT_QUIT and makes the context due now
// Ends every context (ignored on a playback context's thread); with no context alive it ends
// the I/O pool's IoRun at once. The small windows' modal loops end too (OsWindowPostQuit).
void EventPostQuit();
bool EventIsQuitPosted();  // EventPostQuit was called (a loop outside the contexts stops then)

// ---- Handlers ----------------------------------------------------------------------------------
// Higher priorities run first; equal ones in registration order. Both assert "id < EVENTS",
// "id != EVENT_TIMER" and "handler". Unregistering removes the first match; none is no error.
void EventRegisterHandler(u32 id, EventHandler handler, i32 priority);
void EventUnregisterHandler(u32 id, EventHandler handler);

// ---- Producers (any thread) ----------------------------------------------------------------------
// Queues EVENT_POST {code, target, bytes} + data for the context's next pump. Returns 0 when
// the queue is closed (EVENT_QUIT queued), else 1; a playback context drops target 0 and
// returns 1. Asserts "context"; bytes + 12 must stay below 65,536.
u32 EventPost(EventContext* context, u32 target, u32 code, const void* data, u32 bytes);
// EventPost for a record with a secret in data[secretOffset, secretOffset + secretBytes):
// handlers get the record as it is, a recorded event log holds zeros there, and the queued copy
// is wiped once handled. Asserts "secretOffset + secretBytes <= bytes" and "bytes < 65,536".
u32 EventPostSecret(EventContext* context, u32 target, u32 code, const void* data, u32 bytes, u32 secretOffset,
                    u32 secretBytes);
// A live context records EVENT_SIGNAL {signalId} (not dispatched); a playback context raises the
// signal its replay may be waiting for. Asserts "context".
void EventSignal(EventContext* context, u32 signalId);
// Marks a request sequence (a file-client task) done in the context's set and signals it as
// EventSignal does. Asserts "context". O(log n + n) in the set's size.
void EventSetSequenceDone(EventContext* context, u32 sequence);
// 1 when EventSetSequenceDone marked the sequence in this context. Asserts "context".
u32  EventIsSequenceDone(EventContext* context, u32 sequence);

// ---- Timers (active context, game time) --------------------------------------------------------
// One-shot: handler gets EVENT_TIMER {param, float seconds since set} at the first render whose
// game time reaches now + seconds. Asserts "handler".
void EventTimerAdd(float seconds, EventHandler handler, u32 param);
void EventTimerRemove(EventHandler handler, u32 param);  // first node with both equal; none is no error

// ---- Pacing ------------------------------------------------------------------------------------
void EventSetFrameRate(u32 framesPerSecond);  // all contexts; 0 = unpaced
u32  EventGetFrameRate();                     // the rate last set
// The scheduler, an idle procedure of the I/O pool: runs each due context's pump once. Returns
// 0 to the bound worker (which sleeps and spins inside), 1 to a worker that finds the context
// bound elsewhere, EVENT_SCHED_NO_CONTEXT with no context. Asserts "threadId".
u32 EventSchedulerIdleProc(u32 now, u32 threadId);
// One pump of the context at real time now (ms): input, queued records, update, timers, render.
// Returns 0 when the context quit and was destroyed, else 1. Only the scheduler and tests call it.
u32 EventContextPump(EventContext* context, u32 now);

// ---- Graphics ------------------------------------------------------------------------------------
// Keeps a reference to the device until the interactive context ends and applies its settings.
// Asserts "device", "!s_grDevice", "apply" (no graphics core installed its hook) and "Failed to
// validate Gr device".
void EventBindGrDevice(HGrDevice device);
// What binding does with the device: applies its settings and answers nonzero when the back end
// accepted them. The graphics core installs it; null removes it.
using EventGrApplyProc = u32 (*)(HGrDevice device);
void EventSetGrApplyProc(EventGrApplyProc proc);

// ---- Input layer hooks -------------------------------------------------------------------------
// Collects the operating-system input of an interactive context into its queue (pump step 3).
using EventInputCollectProc = void (*)(EventContext* context);
// Sees every handled record before its handlers: the dispatched-input state.
using EventInputStateProc = void (*)(u32 id, const void* payload, u32 bytes);
void EventSetInputCollectProc(EventInputCollectProc proc);  // null = no input
void EventSetInputStateProc(EventInputStateProc proc);      // null = none; EventDispatchedStateUpdate at start
// Appends one record to the context's input queue with the queue's own source mark; 0 when the
// queue is closed. For the input layer (any thread).
u32 EventQueueInput(EventContext* context, u32 id, const void* payload, u32 bytes);

// ---- Crash text ----------------------------------------------------------------------------------
// "MapId: %u\r\nFlags: 0x%x\r\nElapsedTime: %02u:%02u:%02u\r\n" of the calling thread's
// interactive context at real time now, cut to chars; 0 (and no text) without one. Takes no
// lock and no heap.
u32 EventFormatGameContext(char* out, u32 chars, u32 now);
