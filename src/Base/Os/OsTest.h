// Test controls of the platform layer: seams for tests only, never called by the program. (The
// OS input layer's are in OsInputTest.h, the address module's host table in ExeAddrTest.h.)
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Types.h"

// ---- Crash reports (Err.h) --------------------------------------------------------------------------------
// Whether a crash report starts the crash dialog where there is a display (the default). The test
// programs turn it off before their first test (a dialog on a test's X server would wait for an
// answer nobody gives); the dialog's own tests turn it on in the process they crash.
void ErrCrashDialogSetForTest(bool show);
// The seconds a crash report may take before its watchdog ends the process; 0 restores the default.
void ErrReportWatchdogSetForTest(u32 seconds);

// ---- Named threads ----------------------------------------------------------------------------------------
// The watchdog's deadlock report; null restores ErrDeadlockReport.
using ExeDeadlockReportProc = void (*)(const ErrThreadInfo* threads, u32 count);
void ExeThreadSetReportForTest(ExeDeadlockReportProc report);

// ---- Timers -------------------------------------------------------------------------------------------------
// The clock of due times and of the timer thread's waits (milliseconds, compared by signed
// difference); null restores ExeTimeGetMs. Lets a test put the counter just before its wrap.
void ExeTimerSetClockForTest(u32 (*clock)());

// ---- Input methods ------------------------------------------------------------------------------------------
// Text input off, the record emptied, the language read again.
void ImeResetForTest();

// ---- The hardware stress test ---------------------------------------------------------------------------------
struct OsStressSnapshot;  // Linux/StressPrivate.h
void OsStressGetSnapshotForTest(OsStressSnapshot* out);
void OsStressCorruptForTest(u32 stage, u32 element, double value);  // overwrites one element of the block
void OsStressResetForTest();  // gives the block back and starts over as before the first call

// ---- Message boxes (OsWindow.h) -----------------------------------------------------------------------------
// Answers OsMessageBox in place of the window system; null shows real boxes again.
using OsMessageBoxProc = int (*)(u32 owner, const char* text, const char* caption, u32 flags);
void OsMessageBoxSetProcForTest(OsMessageBoxProc proc);
// Takes OsWindowPostQuit's request back (the event system's test reset calls it).
void OsWindowResetQuitForTest();

// ---- Self-patching --------------------------------------------------------------------------------------------
// The public key new program images must be signed with, in place of the release key (kept by
// pointer, OS_PATCH_KEY_BYTES bytes); null restores the release key.
void OsPatchSetKeyForTest(const u8* publicKey);
// Releases the patch lock that OsPatchInstall leaves held, as the end of the process would.
void OsPatchUnlockForTest();

// ---- Install folders (InFolder.h) ----------------------------------------------------------------------------
// Answers the free bytes of a folder's volume in place of the file system; null asks it again.
void InFolderSetFreeBytesProcForTest(u64 (*proc)(const char16_t* path));
