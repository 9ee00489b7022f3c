// One running client per user and window title.
//
//   OsCheckSingleInstance     takes the instance lock, or asks the running instance to show itself
//   OsActivateInstanceWindow  asks the running instance of a title to raise its window
//   OsSetInstanceActivateProc what the running instance does when asked (the window layer's raise)
//   OsCloseInstanceListener   stops answering requests; the instance lock stays held
//
// The lock is a file locked with flock in the user's runtime folder ($XDG_RUNTIME_DIR, or a
// private folder of the user's own when that is unset or not private), named after
// "QF-Mutex-Window-" and the title; the system drops it when the process ends, however it ends.
// The instance that holds it answers requests on a local socket beside it on the named thread
// "OsInstance".
#pragma once

#include "Base/Os/Types.h"

constexpr u32 OS_INSTANCE_WAIT_MS = 60000;  // longest wait for a running instance to end
constexpr u32 OS_INSTANCE_STEP_MS = 250;    // one step of that wait

// 0 when this process is now the only instance of title (the lock stays held until the process
// ends and requests are answered); 1 otherwise, with *failed = 0 when a running instance was
// found and asked to raise its window or a quit request (IoRequestQuit) ended the wait for it, 1
// when the check itself failed or the running instance neither answered nor ended within
// OS_INSTANCE_WAIT_MS. Waits: asserts "AssertCanWait" on a thread marked cannot-wait.
int OsCheckSingleInstance(const char* title, int* failed);

// True when the instance holding the lock of title answered the request to raise its window
// (waits up to a second for the answer; asserts "AssertCanWait" on a thread marked cannot-wait).
bool OsActivateInstanceWindow(const char* title);

// Called on the "OsInstance" thread for every request that another start of the program sent;
// null (the default) only logs the request.
using OsInstanceActivateProc = void (*)();
void OsSetInstanceActivateProc(OsInstanceActivateProc proc);

// Ends the "OsInstance" thread and removes its socket; requests then go unanswered and a new
// start waits for this process to end. Does nothing when no listener runs.
void OsCloseInstanceListener();
