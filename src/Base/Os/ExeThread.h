// Named threads and the hang watchdog.
//
//   ExeThread, ExeThreadProc   a named thread's record and procedure
//   ExeThreadCreate            starts a named thread on the global thread list
//   ExeThreadJoin              waits for a thread to end and closes its handle
//   ExeThreadJoinTimed         the same with a time limit
//   ExeWatchdogConfig          sets the watchdog's option bits; starts it on the first set bit
//   ExeWatchdogSetChordProbe   tells the watchdog whether the report key chord is held
//   ExeWatchdogShutdown        stops the watchdog, waits for the named threads, reports stragglers
//
// Every long-lived thread except the watchdog is a named thread: the shutdown waits for the
// list to empty and the deadlock report (Err.h) lists the threads with their registers and
// stacks. Counters 1 (named threads running) and 2 (named threads started) of IoPerfGet follow
// the list.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/List.h"

#include <sys/types.h>

constexpr u32 EXE_THREAD_NAME_CHARS    = 16;          // name units, terminator included
constexpr u32 EXE_WAIT_INFINITE        = 0xFFFFFFFF;  // a wait without limit
constexpr u32 EXE_WATCHDOG_CHORD       = 1;           // option bit: report while the key chord is held
constexpr u32 EXE_WATCHDOG_INTERVAL_MS = 5000;        // between two checks of the watchdog
constexpr u32 EXE_SHUTDOWN_THREADS_MS  = 10000;       // ExeWatchdogShutdown waits this long for named threads

struct ExeThread;
using ExeThreadProc   = u32 (*)(ExeThread* thread);
using ExeThreadHandle = struct ExeThreadOpaque*;

// One per named thread, made by ExeThreadCreate and freed when its procedure returns.
struct ExeThread {
    TLink<ExeThread> link;                         // on the thread list, under the thread-list lock
    ExeThreadProc    proc;
    pid_t            tid;                          // the kernel's thread id (gettid)
    void*            data;                         // the creator's value for the procedure
    char16_t         name[EXE_THREAD_NAME_CHARS];  // cut to 15 units and terminated
};

// Starts proc(record) on a new thread named name (null: no name), also given to the system cut
// to 15 UTF-8 bytes. When it returns the thread is on the list, counted and has its kernel id;
// its procedure starts only after that. Never returns null: a failed start is logged and asserts.
ExeThreadHandle ExeThreadCreate(ExeThreadProc proc, void* data, const char16_t* name);
void ExeThreadJoin(ExeThreadHandle thread);  // waits without limit, then closes the handle
// Waits up to waitMs (EXE_WAIT_INFINITE: no limit); true when the thread ended. The handle is
// closed either way; a thread still running then ends on its own later.
bool ExeThreadJoinTimed(ExeThreadHandle thread, u32 waitMs);

// Options := (options OR set) AND NOT clear; a nonzero set starts the watchdog once. The start
// routine passes (EXE_WATCHDOG_CHORD, 0).
void ExeWatchdogConfig(u32 set, u32 clear);
// Linux has no asynchronous key-state query without a window: the input layer installs a probe
// that answers whether D, L, Alt, Shift and Ctrl are all held right now. Null (the default)
// means the chord is never held. With option EXE_WATCHDOG_CHORD, every check that finds the
// chord held writes one deadlock check report (Err.h); the process goes on.
void ExeWatchdogSetChordProbe(bool (*probe)());
// Stops the watchdog thread (waiting up to waitMs for it), then polls the running named threads
// every 10 ms through IoSleep for up to EXE_SHUTDOWN_THREADS_MS; threads still listed then are
// logged as "Deadlock on shutdown" (severity "Error") and reported once. Called at exit.
void ExeWatchdogShutdown(u32 waitMs);
