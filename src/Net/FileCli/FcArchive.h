// The archive side of the file client: whether a version is held and which older version can
// serve as delta base, and the work on every received file (decompression against that base,
// the check value, the downloader's expansion step, the write into the primary archive, the link
// of the base id, the kept older version under the file id with bit 31). Low-priority work can
// be parked in a side stream of the file (stream 255) and finished later, also by a later run.
//
//   FcArchiveInit, FcArchiveShutdown, FcArchiveSetClientContext, FcArchiveForgetClientContext
//   FcArchiveCheck      held? delta base? (makes the record of a missing file)
//   FcArchiveStore      a received file's bytes
//   FcArchiveRun        one run of a thread's work list
//   FcArchiveSetThrottle, FcArchiveLowerAll, FcArchiveCleanup, FcArchiveForget
//   FcBloatProcs, FcArchiveSetBloatProcs   the downloader's expansion step (filled at its start)
//   FcArchivePending    records still queued
//   FcSideStreamParse, FcUnpackFile   the checks of parked and received data
//
// Side stream: the data bytes (the compressed bytes, or the output bytes when the compressed size
// is 0), zero-filled to a multiple of 4, then {u32 check value, u32 output bytes, u32 compressed
// bytes}. Check value: CRC-32 of the output continued over the file id's 4 little-endian bytes.
//
// Lock: one critical section, after the API's and before the dependency table's; the API is
// called (FcApiRetryFile, FcApiOnDepTable, the pump after a run) only with it released.
#pragma once

#include "Base/Os/Types.h"

class CIoArchive;
struct EventContext;
struct FcDepWork;
struct PropContext;

constexpr u32 FC_KEPT_BIT            = 0x80000000;  // a kept older version: its file id with this bit
constexpr u32 FC_SIDE_STREAM         = 255;
constexpr u32 FC_SIDE_TRAILER_BYTES  = 12;
constexpr u32 FC_BASE_PROGRAM        = 4102;
constexpr u32 FC_CLEANUP_MIN_BASE    = 8192;   // the clean-up leaves lower base ids alone
constexpr u32 FILECLI_NUM_PRIORITY   = 3;

constexpr u32 FC_THREAD_CLIENT = 0;  // list run by FcApiPoll on the client context
constexpr u32 FC_THREAD_BG     = 1;  // list run by the archive timer

constexpr u32 FC_RUN_FINISHED  = 1;  // FcArchiveRun: a record was finished
constexpr u32 FC_RUN_MORE      = 2;  // FcArchiveRun: more work waits

constexpr u32 FC_BLOAT_CLIENT  = 1;  // expansion flags: must run on the client context
constexpr u32 FC_BLOAT_STEPS   = 2;  // expansion flags: runs in steps

// A side stream's trailer as read: the data are its first dataBytes bytes.
struct FcSideStream {
    u32 checkValue;
    u32 outputBytes;
    u32 compressedBytes;  // 0: the data are the output bytes
    u32 dataBytes;
};
// false when the stream is shorter than its trailer or the trailer's sizes do not fit it.
bool FcSideStreamParse(const u8* stream, u32 bytes, FcSideStream* out);
// Decompresses a received file (against old, the kept version, when given) and checks its check
// value; a MemAlloc'd buffer of outputBytes, or null when anything is wrong (sizes, data, value).
u8*  FcUnpackFile(u32 fileId, const u8* data, u32 compressedBytes, u32 outputBytes, u32 checkValue, const u8* old,
                  u32 oldBytes);

// The downloader's expansion step. isMap gives the expansion flags of a file (3 for maps, else
// 0). bloat reworks the decompressed data: 1 on success with *newData (MemAlloc'd, or null to
// keep the data as it is), 0 on failure; when incremental is given, a nonzero *incremental after
// the call means that the expansion has not finished and is called again later.
struct FcBloatProcs {
    u32 (*isMap)(u32 fileId, u32 baseId, const u8* data, u32 bytes);
    u32 (*bloat)(u32 fileId, u32 baseId, const u8* data, u32 bytes, u8** newData, u32* newBytes, void** incremental);
};
void FcArchiveSetBloatProcs(const FcBloatProcs* procs);  // null: data is stored as it arrives

void FcArchiveInit(CIoArchive* primary, CIoArchive* secondary, PropContext* timerContext);  // makes the archive timer (stopped)
void FcArchiveSetClientContext(EventContext* context);
// The client context quits: every record of its list is processed to the end and freed.
void FcArchiveForgetClientContext();
// Deletes the timer, runs both lists in final mode until empty and forgets the archives.
// Asserts "!s_clientContext".
void FcArchiveShutdown();
// 1 when the archive holds this version. Otherwise *deltaBase is the older version to send as
// delta base (0 none) and *held is 1 when the data is already in memory or parked. Asserts
// "priority < FILECLI_NUM_PRIORITY", "(int) fileId > 0", "(int) baseId > 0".
u32  FcArchiveCheck(FcDepWork** work, u32 priority, u32 fileId, u32 baseId, u32* deltaBase, u32* held);
// A test hook: the records the checks found, compared and moved in the work lists since the start.
u64  FcArchiveStepsForTest();
// Hands a received file over (data MemAlloc'd, ownership passes); without an open archive, or
// without a record waiting for it, the data is freed.
void FcArchiveStore(u32 fileId, u32 deltaBase, u32 checkValue, u32 outputBytes, u32 compressedBytes, u8* data);
void FcArchiveSetThrottle(u32 threshold, u32 throttle);  // records them and wakes the timer
u32  FcArchiveRun(u32 thread, u32 final);                // FC_RUN_* bits
void FcArchiveCleanup();                                 // after a dependency table was loaded
void FcArchiveLowerAll();                                // every queued record drops to priority 0
u32  FcArchivePending();                                 // records queued on either list
// The file is no longer wanted: a record still waiting for its data is dropped, so that it does
// not hold up the records behind it. Records with data (in memory or parked) stay.
void FcArchiveForget(u32 fileId);
