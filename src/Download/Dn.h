// Downloader: the data archive's start, the start-up update and the archive files the game asks
// for while it plays.
//
// Main thread (the start routine and the shutdown):
//   DownloadCreate, DownloadDestroy, DownloadOpenArchive, DownloadOpenArchiveFailed
//   DnMarkStarted, DnIsStarted, DnInstallChoiceRun
// Archive (DnArchive): DnArchiveOpen, DnArchiveRelease, DnArchiveFlush, DnArchiveGetInterface,
//   DnArchiveGetSnapshot
// Game thread (the interactive main context):
//   DownloadRunSplash, DownloadSplashFailed, DownloadStartHeadless, DownloadPoll,
//   DownloadCloseSplash   start-up update
//   DownloadRequest, DownloadFlushBatch, DownloadPump, DownloadPumpFileClient, DownloadSetMode,
//   DownloadPause, DownloadCancelAll, DownloadRequestBackground, DownloadRequestForLoading,
//   DownloadIsActive, DownloadIsEnabled, DownloadWhenIdle, DownloadCancelWhenIdle   requests
//   DownloadTrackBegin, DownloadTrackEnd, ITrackIsLoadingScreenActive, DownloadGetProgress,
//   DownloadGetSessionBytes   progress
//
// The downloader holds no lock: every entry runs on one thread at a time (the file client's
// calls lock for themselves). The update in a window runs in the splash or install window
// (DnSplash.cpp, DnWindows.cpp); the headless update ("nopatchui") without one.
#pragma once

#include "Base/Os/Types.h"

class CIoArchive;

constexpr char DN_WINDOW_TITLE[] = "Vyrelm Morrowen";  // the game window's title: names the instance lock

constexpr u32 DN_INSTALL_INSTALLED = 0;  // DnInstallChoiceRun: installed, start the installed copy
constexpr u32 DN_INSTALL_RUN_HERE  = 1;  // run from where the program is
constexpr u32 DN_INSTALL_UNINSTALL = 2;  // uninstall
constexpr u32 DN_INSTALL_CANCELLED = 3;  // cancelled, the window is gone, or a quit was posted

// ---- Request flags -----------------------------------------------------------------------------
constexpr u32 DOWNLOAD_FLAG_CANCELABLE       = 0x00001;  // remembered in the cancelable list
constexpr u32 DOWNLOAD_FLAG_SHOW_COUNTS      = 0x00002;  // clears the tracker's counts-hidden flag
constexpr u32 DOWNLOAD_FLAG_NO_EXPANSION     = 0x00004;  // the ids alone, without their dependencies
constexpr u32 DOWNLOAD_FLAG_LOW_PRIORITY     = 0x00008;  // file-client priority 0
constexpr u32 DOWNLOAD_FLAG_HIGH_PRIORITY    = 0x00010;  // file-client priority 2 (before bit 3)
constexpr u32 DOWNLOAD_FLAG_ALL              = 0x00020;  // the whole dependency table
constexpr u32 DOWNLOAD_FLAG_CANCELABLE_EXTRA = 0x10000;  // remembered in the extra list

// ---- Headless update states (DownloadPoll) -----------------------------------------------------
constexpr u32 DN_STATE_IDLE       = 0;  // waiting for the servers
constexpr u32 DN_STATE_EXECUTABLE = 1;  // fetching the program file
constexpr u32 DN_STATE_MANIFEST   = 2;  // fetching the start-up files
constexpr u32 DN_STATE_PATCHED    = 3;  // the program was replaced: the program must end
constexpr u32 DN_STATE_COMPLETE   = 4;  // the start-up files are in the archive
constexpr u32 DN_STATE_FAILED     = 5;

// ---- Progress phases (DownloadGetProgress) -----------------------------------------------------
constexpr u32 DN_PHASE_CONNECTING  = 0;
constexpr u32 DN_PHASE_DOWNLOADING = 2;
constexpr u32 DN_PHASE_EXPANDING   = 3;
constexpr u32 DN_PHASE_DONE        = 4;
constexpr u32 DN_PHASE_FAILED      = 5;

// ---- Main thread -------------------------------------------------------------------------------
void DownloadCreate(bool enable);  // false: no downloading in this run (the request lists are emptied)
// Destroys the splash window if any, shuts the file client down, releases the archive and
// empties the request lists; the single-instance listener ends (the instance lock stays held
// until the process ends). Asserts "PropIsDefault()".
void DownloadDestroy();
// True when the data archive is open and this process is the only instance: runs the
// single-instance check with DN_WINDOW_TITLE; a failed check shows embedded text
// TXTEMB_ALREADY_RUNNING; when another instance runs (and was asked to show itself) the result
// is false; otherwise DnArchiveOpen(true). Asserts "PropIsDefault()".
bool DownloadOpenArchive();
// True when the last DownloadOpenArchive answered false because something failed; false when it
// succeeded or stopped because another instance runs or a quit was requested.
bool DownloadOpenArchiveFailed();

void DnMarkStarted();  // the started flag; later calls do nothing
bool DnIsStarted();    // whether DnMarkStarted ran

// The install choice with the installed path, the "uninstall" switch and flags; a DN_INSTALL_*
// code. Asserts "installedPath".
u32 DnInstallChoiceRun(const char16_t* installedPath, u32 uninstall, u32 flags);

// ---- Archive -----------------------------------------------------------------------------------
// Counts a reference; with open set and no archive yet opens the snapshot archive beside the
// program ("Vy.snapshot") when it exists, read-only and shared, and the data archive ("Vy.dat",
// made when missing) read-write, a sharing conflict tried ten times 500 ms apart; the data archive
// becomes the default archive and the snapshot a search archive. False (reported, severity Error)
// when the data archive cannot be opened; false and *quit (optional) set, with nothing reported,
// when a quit request (IoQuitRequested) ended the open. Asserts "PropIsDefault()".
bool DnArchiveOpen(bool open, bool* quit = nullptr);
void DnArchiveRelease();                 // at the last reference flushes (waiting) and closes both; asserts "s_archiveRefCount"
u32  DnArchiveFlush(u32 wait);           // asserts "s_archive" and "s_archiveRefCount"
CIoArchive* DnArchiveGetInterface();     // asserts "s_archiveInterface" and "s_archiveRefCount"
CIoArchive* DnArchiveGetSnapshot();      // null without a snapshot; asserts "s_archiveRefCount"

// ---- Start-up update (game thread; each asserts "!PropIsDefault()" and "PropIsInteractive()") ----
// The update in the splash window; true when the game may start.
bool DownloadRunSplash(bool installMode, bool image, bool installFromDiscs, u32 launchFlag, u32 fqdn);
// True when the last DownloadRunSplash ended because the update failed (the player closed its
// failure screen); false when it ended otherwise (the game may start, a new program took over,
// the player closed the window during the update, a quit request).
bool DownloadSplashFailed();
// Starts the file client (name flags fqdn) and the update without a window; DownloadPoll follows.
void DownloadStartHeadless(bool image, u32 fqdn);
u32  DownloadPoll();          // one step of the headless update: DN_STATE_*
void DownloadCloseSplash();   // the game starts: a splash window still open goes (the update closes its own)

// ---- Requests (game thread) --------------------------------------------------------------------
bool DownloadIsEnabled();
// Asks for count archive base ids with DOWNLOAD_FLAG_* flags; batched while a mode is set.
// Asserts "count && DownloadIsEnabled()" when it issues, that a low-priority request is
// cancelable and that it is not made while the loading screen tracks.
void DownloadRequest(u32 count, const u32* fileIds, u32 flags);
void DownloadFlushBatch();      // issues the batch as one request
// Once a rendered frame (the UI root): issues the batch, then FcApiPoll while the file client
// runs; asserts "PropIsInteractive()".
void DownloadPump();
void DownloadPumpFileClient();  // FcApiPoll only, while the file client runs
// 0: no batching; 1-4 batch requests and set the file client's mode. Another value asserts
// "No valid case for switch variable 'mode'".
void DownloadSetMode(u32 mode);
// Pausing cancels the unfinished remembered requests in the file client (and forgets finished
// ones); cancelable requests made while paused wait with request id -1. Resuming sends every
// remembered request again; a resume while not paused does nothing (nothing was cancelled, and
// the requests in flight keep their ids).
void DownloadPause(bool pause);
void DownloadCancelAll();          // cancels every unfinished remembered request; forgets them all
void DownloadRequestBackground();  // manifests 1 and 2 (the second at low priority), cancelable extra
void DownloadRequestForLoading();  // manifest 1 with flags 0; unfinished extra requests cancelled first
bool DownloadIsActive();           // a request was issued and not every requested file has arrived
// Calls fn at once when nothing is active; otherwise once every requested file has arrived
// (afterComplete false) or has also been expanded and stored (true). Each function at most once
// in each set; the sets drain from the last to the first (highest address first), each function
// removed before it runs, so that it may add itself again.
void DownloadWhenIdle(void (*fn)(), bool afterComplete);
void DownloadCancelWhenIdle(void (*fn)());  // removes fn from both sets

// ---- Progress (game thread) --------------------------------------------------------------------
// Resets the tracker: the progress so far becomes the starting point of the bar, the bytes and
// the throughput. countsHidden keeps the bar still and hides the remaining count (until a request
// with DOWNLOAD_FLAG_SHOW_COUNTS); loadingScreen marks the loading screen as tracking.
void DownloadTrackBegin(bool countsHidden, bool loadingScreen);
void DownloadTrackEnd();  // flushes the archive (waiting) and clears both tracking flags
bool ITrackIsLoadingScreenActive();
// The status; any output may be null. phaseWord changes whenever something shown changes;
// percent 0..100; phase DN_PHASE_*; bytes received since DownloadTrackBegin; rate in bytes a
// second; remaining files, or -1 (as u32) when no count is shown. Runs the deferred calls that
// are due.
void DownloadGetProgress(u32* phaseWord, u32* percent, u32* phase, u32* bytes, u32* rate, u32* remaining);
void DownloadGetSessionBytes(u32* bytes);
