// Download system: the start of the data archive and, later, its update in the splash window.
//
//   DnInit               enables or disables downloading for this run
//   DnStartArchive       single-instance check and the data archive's start
//   DnStartArchiveFailed whether the last DnStartArchive stopped because of a failure
//   DnMarkStarted        sets the started flag (once)
//   DnShutdown           stops the download system
//   DnArchiveOpen        gives the file layer its archives
//   DnInstallDialog      the install dialog of the splash window
//   DnSplashRun          the archive update in the splash window, inside the main context
//   DnStartHeadless      the archive update without a window; follow it with DnGetState
//   DnTrackReset, DnGetState, DnGetProgress   progress of the update
//   DnGameStarted        the game runs: downloading goes on in the background
//
// What stands: the order of the start, the single-instance check, the archives and the failure
// reports. The self-patching start check and the splash window are later modules: until they
// come, the install dialog is not shown (see docs/stand-ins.md). The archive update from the file
// servers comes with the network client: until then an update finds nothing to download and the
// archive is used as it is.
#pragma once

#include "Base/Os/Types.h"

constexpr char DN_WINDOW_TITLE[] = "Vyrelm Morrowen";  // the game window's title: names the instance lock

constexpr u32 DN_INSTALL_INSTALLED = 0;  // DnInstallDialog: installed, start the installed copy
constexpr u32 DN_INSTALL_RUN_HERE  = 1;  // run from where the program is
constexpr u32 DN_INSTALL_UNINSTALL = 2;  // uninstall
constexpr u32 DN_INSTALL_CANCELLED = 3;  // cancelled, or the window is gone

void DnInit(u32 enabled);  // 1: download in this run; 0: no downloading (frees the download lists)

// 1 when the data archive is open and this process is the only instance: runs the self-patching
// start check, then OsCheckSingleInstance(DN_WINDOW_TITLE); on a failed check shows embedded
// text TXTEMB_ALREADY_RUNNING and returns 0; when another instance runs (and was asked to show
// itself) returns 0; otherwise opens the archive (DnArchiveOpen). Asserts "PropIsDefault()".
u32 DnStartArchive();
// True when the last DnStartArchive returned 0 because something failed; false when it
// succeeded or stopped because another instance runs.
bool DnStartArchiveFailed();

void DnMarkStarted();  // the started flag; later calls do nothing
bool DnIsStarted();    // whether DnMarkStarted ran

// Stops the download system: the single-instance listener ends (the instance lock stays held
// until the process ends), the archives are written and closed and the lists are freed.
// Asserts "PropIsDefault()".
void DnShutdown();

// With open set and no archive yet: opens the snapshot archive beside the program ("Vy.snapshot")
// when it exists, read-only and shared, and the data archive ("Vy.dat", made when missing)
// read-write; the data archive becomes the default archive and the snapshot a search archive.
// 1 on success (also when nothing was to be done); when the data archive cannot be opened
// reports the failure (severity Error) with the archive's path and returns 0. A failed snapshot
// is reported and left out. DnShutdown closes both. Asserts "PropIsDefault()".
u32 DnArchiveOpen(u32 open);

// Runs the install dialog with the installed path, the "uninstall" switch and flags; returns
// a DN_INSTALL_* code. Without the splash window it logs that the dialog is not available and
// returns DN_INSTALL_RUN_HERE. Asserts "installedPath".
u32 DnInstallDialog(const char16_t* installedPath, u32 uninstall, u32 flags);

// ---- Archive update (main context) -------------------------------------------------------------
constexpr u32 DN_STATE_IDLE       = 0;
constexpr u32 DN_STATE_EXECUTABLE = 1;  // downloading the executable
constexpr u32 DN_STATE_MANIFEST   = 2;  // downloading the manifest's files
constexpr u32 DN_STATE_PATCHED    = 3;  // the executable was patched: the program must end
constexpr u32 DN_STATE_COMPLETE   = 4;  // the archive is complete
constexpr u32 DN_STATE_FAILED     = 5;

// Runs the archive update in the splash window, modally; 1 when the game may start (at once when
// downloading is disabled). Asserts "!PropIsDefault()" and "PropIsInteractive()".
u32  DnSplashRun(u32 notInstalled, u32 image, u32 updateOrRepair, u32 reserved, u32 fqdn);
// Starts the archive update without a window (same assertions); DnGetState follows it.
void DnStartHeadless(u32 image, u32 reserved);
void DnTrackReset(u32 a, u32 b);  // resets the progress tracking; the main context passes 0, 0
u32  DnGetState();                // DN_STATE_*
// The current progress; any output may be null.
void DnGetProgress(u32* stage, u32* percent, u32* kind, u32* a, u32* b, u32* filesRemaining);
void DnGameStarted();  // logs (Debug)
