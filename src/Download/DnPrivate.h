// Shared between the downloader's files.
#pragma once

#include "Base/Os/Types.h"
#include "Net/FileCli/FcApi.h"

void DnArchiveCloseAll();  // closes the archives DnArchiveOpen opened; main thread, default context

// ---- Requests (DnApi) --------------------------------------------------------------------------
// The deferred calls that are due after a progress reading with the file client's state.
void DnApiComplete(const FcProgress& progress, u32 state);
bool DnApiIsDisabled();
void DnApiSetActive();
void DnApiFreeAll();  // empties both request lists and the batch

// ---- File client start (DnHeadless) ------------------------------------------------------------
void DnAssertMainContext();
void DnPatchTarget(char16_t* path, u32 chars);  // the program a new program replaces (this one)
void DnSplashDestroyLeft();  // the splash or install window still open, if any  // asserts "!PropIsDefault()" and "PropIsInteractive()"
void DnStartFileClient(u32 fqdn);  // started once with the archives; the batch issued, mode 0
// Hands the program file fetched into the archive to the self-patching module (installFolder
// null) or to the installer; true when the new program was written and started.
bool DnWriteNewExecutable(u32 programFileId, u32 launchFlag, const char16_t* installFolder);
u32  DnRequestStartupFilesFor(bool image);  // the request of manifest 0; 0 when there is nothing to ask
bool DnFileClientStarted();
void DnFileClientStop();  // FcApiShutdown when the file client was started

// ---- Tracker (DnTrack) -------------------------------------------------------------------------
constexpr u32 DN_TRACK_COUNTS_HIDDEN  = 1;
constexpr u32 DN_TRACK_LOADING_SCREEN = 2;
constexpr u32 DN_BAR_FULL             = 4096;
constexpr u32 DN_RING_SAMPLES         = 8;
constexpr u32 DN_FLUSH_INTERVAL_MS    = 5000;

// The bar, the throughput ring and the snapshot of one tracking; pure arithmetic over the file
// client's progress records and the times given.
struct DnTracker {
    FcProgress snapshot;
    u32        flags;
    // bar state
    u32 lastBloat;
    u32 lastTime;
    u32 instant;
    u32 consumed;
    u32 position;
    // throughput ring
    u32 ringBytes[DN_RING_SAMPLES];
    u32 ringTime[DN_RING_SAMPLES];
    u32 newest;
    u32 next;

    void Reset(const FcProgress& progress, u32 now);  // bar and ring from progress at now
    u32  Position(const FcProgress& progress, u32 now);  // advances and returns the bar position
    u32  Rate(u32 bytes, u32 now);  // adds a sample when bytes rose; bytes a second
};

struct DnStatus {
    u32 phaseWord, percent, phase, bytes, rate, remaining;
};
// The status for a progress reading with the file client's state; disabled as in DownloadCreate.
DnStatus DnTrackStatus(DnTracker* tracker, const FcProgress& progress, u32 state, bool disabled, u32 now);

CIoArchive* DnArchiveGetInterfaceOrNull();  // the archive interface, null when not open
void        DnTrackShowCounts();            // clears the counts-hidden flag

// The status and bar position for the windows' step calls: the tracker over a progress record
// already read (no batch, pump or deferred calls).
DnStatus DnTrackWindowStatus(u32 state, const FcProgress& progress);
u32      DnTrackWindowPosition(const FcProgress& progress);

// ---- Windows (DnWindows) -------------------------------------------------------------------------
// The splash window's full size (half size on small screens).
constexpr u32 DN_SPLASH_WIDTH  = 1280;
constexpr u32 DN_SPLASH_HEIGHT = 800;

class DnDlg;
DnDlg* DnSplashCreate(bool halfSize);   // tracking begins
DnDlg* DnInstallWindowCreate(const char16_t* installFolder);  // tracking begins; the folder is the proposed one
void   DnWindowDestroy(DnDlg* window);  // tracking ends for the splash and install windows
void   DnInstallWindowShowFailure(DnDlg* window);  // the install-failure screen
const char16_t* DnInstallWindowFolder(DnDlg* window);  // the folder the user settled on
DnDlg* DnRepairWindowCreate();
DnDlg* DnDiscWindowCreate();
DnDlg* DnErrorWindowCreate(const char* text);
// The disc window's prompt for disc number until OK is pressed or deviceArrived (polled every
// 10 ms, may be null) reports a new medium: true to try again, false when the window went.
bool DnDiscWindowPrompt(DnDlg* window, u32 disc, bool (*deviceArrived)(void*), void* userValue);
void DnDiscWindowSetPercent(DnDlg* window, u32 percent);  // the percentage bar, redrawn
void DnRepairWindowSet(DnDlg* window, u32 value);         // the repair bar (0..4096), redrawn and pumped
void DnErrorShow(const char* text);     // the error window until OK or close; the log without a display
bool DnArchiveInstallFromDiscs();       // the archive from the discs of "CDROM.ini"; false when cancelled

// ---- Disc description ("CDROM.ini") ------------------------------------------------------------
struct DnCdromInfo {
    u32 discBytes;    // "Bytes" value 0 (default 1)
    u32 seriesBytes;  // "Bytes" value 1 (default 1)
    u32 disc;         // "Disc" value 0 (default 1)
    u32 discCount;    // "Disc" value 1 (default 1)
    u32 chapter;      // "Chapter" value 0 (default 0)
};
// Reads section "CDROM" of a profile's text (bytes need not be terminated).
DnCdromInfo DnCdromParse(const char* text, u32 bytes);

// ---- Window pieces with rules of their own (DnWindows) -------------------------------------------
// The splash window's status line (embedded texts 14, 17-21) and file count (22, 23; empty
// without a count) for a status; each buffer holds 64 characters.
void DnSplashStatusText(const DnStatus& status, char* text, char* files);
// The install window's bar (0..4096) while it waits for the servers, elapsed ms after it opened:
// 0 at first, then quickly and ever more slowly up.
u32  DnInstallFakeBar(u32 elapsed);
// The disc window's percentage while disc bytes of a series are copied.
u32  DnDiscPercent(u64 done, u64 total, u64 start, u64 discBytes, u64 seriesBytes);
void DnWindowTestHook(DnDlg* window, u32 kind);  // the test's look at a window (DnTest.h)
