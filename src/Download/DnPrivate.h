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
