// Timers and idle procedures: code that runs later without a thread of its own.
//
//   ExeTimer, ExeTimerProc   a timer whose callback returns its next delay
//   ExeTimerCreate           makes a timer; the first one starts the thread "ExeTimer"
//   ExeTimerSet              re-arms or stops a timer (EXE_TIMER_FLAG_EARLIER: only earlier)
//   ExeTimerDelete           stops a timer and hands it to the timer thread for freeing
//   ExeTimerShutdown         at exit: ends the timer thread; asserts that nothing is left
//   ExeIdleProc              a procedure the idle workers of the I/O pool run
//   ExeIdleProcAdd, ExeIdleProcRemove, ExeIdleRun
//
// All timer callbacks run one at a time on the timer thread, never under the timer lock, each
// inside the property context given at its creation. Due times are ExeTimeGetMs values compared
// by signed difference, so the counter may wrap. Any thread may set or delete a timer, also from
// inside a callback.
#pragma once

#include "Base/Os/Types.h"

struct PropContext;

constexpr u32 EXE_TIMER_STOP         = 0xFFFFFFFF;  // as a delay or a callback's result: stopped
constexpr u32 EXE_TIMER_NEGATIVE_MS  = 120000;      // what a negative delay (top bit set) becomes
constexpr u32 EXE_TIMER_FLAG_EARLIER = 1;           // ExeTimerSet: never move a queued timer later
constexpr u32 EXE_TIMER_DELETE_WAIT  = 1;           // ExeTimerDelete: wait while its proc runs
constexpr u32 EXE_IDLE_NO_WISH       = 0xFFFFFFFF;  // an idle procedure's result: no wish

struct ExeTimer;
// Returns the next delay in milliseconds: EXE_TIMER_STOP stops the timer (it can be set again);
// any other value with the top bit set is logged once per timer ("ExeTimer: negative sleep from
// %p") and replaced by EXE_TIMER_NEGATIVE_MS.
using ExeTimerProc = u32 (*)(void* param);
// Returns the milliseconds until it wants to run again: 0 at once, EXE_IDLE_NO_WISH no wish.
// nowMs is the worker's precise time; workerNumber is the worker's index + 1.
using ExeIdleProc = u32 (*)(u32 nowMs, u32 workerNumber);

// *out is set before the timer can run. delayMs EXE_TIMER_STOP makes it stopped; any other
// delay queues it at now + delayMs (no negative-delay rule). context null = the default context.
void ExeTimerCreate(ExeTimer** out, ExeTimerProc proc, u32 delayMs, void* param, PropContext* context);
// EXE_TIMER_STOP takes the timer out of the queue (with EXE_TIMER_FLAG_EARLIER: does nothing);
// otherwise the due time becomes now + delayMs (negative-delay rule), except that with
// EXE_TIMER_FLAG_EARLIER a queued timer is never moved later. O(log n).
void ExeTimerSet(ExeTimer* timer, u32 delayMs, u32 flags);
// Once per timer (asserts "!timer->deleteLink.IsLinked()"). A running callback may still use
// the record until the timer thread frees it; EXE_TIMER_DELETE_WAIT waits (1 ms sleeps) while
// the timer thread runs a callback with this timer's proc: not from a thread that must not
// block ("AssertCanWait"), nor from a callback of the same proc.
void ExeTimerDelete(ExeTimer* timer, u32 flags);
// Ends the timer thread (waiting up to waitMs), frees deleted timers, then asserts
// "!s_timerProcs.Root()" when a timer is still queued and "!s_idleProcs.Count()" when an idle
// procedure is still registered.
void ExeTimerShutdown(u32 waitMs);

void ExeIdleProcAdd(ExeIdleProc proc);     // initialises the I/O layer (ExeIoInit), then appends
void ExeIdleProcRemove(ExeIdleProc proc);  // first equal entry; the last entry takes its place; absent: ignored
// Runs a copy of the registered procedures in the default context with the calling worker's
// cannot-wait mark cleared; returns the smallest result (EXE_IDLE_NO_WISH when none).
u32 ExeIdleRun(u32 nowMs, u32 workerNumber);
