// The file client's API: callers ask for base ids at a priority; the client expands them through
// the dependency table, asks the archive side which versions are missing and requests those from
// the current file server in batches, with the version held as delta base. Each request is a
// task with a sequence number; a task whose files are all present completes: its sequence is
// marked done in the caller's event context and an event can be posted.
//
//   FcApiInit, FcApiShutdown
//   FcApiRequest, FcApiRequestProgram, FcApiCancel
//   FcApiGetTaskState, FcApiGetProgress, FcApiGetProgramFileId, FcApiGetClientPort
//   FcApiSetMode, FcApiPoll
//   FcApiSetQuitProc   how a corrupt dependency table ends the program (filled by the start)
//   From the server and archive sides: FcApiOnServer, FcApiOnFile, FcApiOnCancelReply,
//   FcApiRetryFile, FcApiOnDepTable, FcApiPump
//
// Locks of the file client, in the order they may be taken: the API's, then the server side's
// (FcSrv.h) or the archive side's (FcArchive.h), and the archive side's before the dependency
// table's (FcDep.h). The server and archive sides call the API only with their own lock released.
#pragma once

#include "Base/Os/Types.h"

class CIoArchive;

constexpr u32 FILECLI_STATE_LOOKUP          = 0;
constexpr u32 FILECLI_STATE_CONNECTING      = 1;
constexpr u32 FILECLI_STATE_CONNECTED       = 2;
constexpr u32 FILECLI_STATE_DONE            = 3;
constexpr u32 FILECLI_STATE_CONNECT_FAILURE = 4;

constexpr u32 FC_REQUEST_PRIORITY_MASK = 0x03;
constexpr u32 FC_REQUEST_POST_EVENT    = 0x10;  // post an event when the task is done
constexpr u32 FC_REQUEST_NO_EXPANSION  = 0x20;  // the base ids alone, without their dependencies
constexpr u32 FC_REQUEST_ALL           = 0x40;  // every base id of the dependency table

constexpr u32 FC_EVENT_TARGET = 0x46434C49;  // EventPost target of a finished task ("FCLI"); code 0, data the u32 sequence

constexpr u32 FC_MODE_THRESHOLD_MASK = 0x3;         // FcApiSetMode: the archive side's priority threshold
constexpr u32 FC_MODE_THROTTLE       = 0x40000000;  // FcApiSetMode: the archive side's throttle
constexpr u32 FC_MODE_TRANSFER       = 0x80000000;  // FcApiSetMode: the server side's transfer mode 1

struct FcProgress {
    u32 fileBytes;      // of the file now arriving
    u32 fileExpected;   // its compressed size
    u32 downloadIndex;  // file records received or already held
    u32 skipped;        // file records that needed no download
    u32 bloatIndex;     // file records finished and freed
    u32 indexTotal;     // file records made
    u32 totalBytes;     // data bytes received
    u32 busy;           // 1 while a task waits for expansion or the program file id is unknown
};
static_assert(sizeof(FcProgress) == 32);

// Remembers the calling thread's event context as the client context (none on a thread without
// one), makes the file client's property context, starts the archive and server sides.
void FcApiInit(CIoArchive* primaryArchive, CIoArchive* secondaryArchive, u32 nameFlags);
// Stops the server side, the dependency loader and the archive side (which finishes its queued
// work), drops every request and task and frees the dependency table.
void FcApiShutdown();
// A task for count base ids (flags above; bits 0-1 the priority); returns its sequence. Asserts
// "baseIds" (count 0 with FC_REQUEST_ALL is fine).
u32  FcApiRequest(const u32* baseIds, u32 count, u32 flags);
u32  FcApiRequestProgram();               // priority 2 for the program file; asserts "s_programFileId"
void FcApiCancel(u32 sequence);           // frees the caller's task of that sequence
u32  FcApiGetTaskState(u32 sequence);     // 3 when the caller has no such task (0: no task at all), else the server state
u32  FcApiGetProgress(FcProgress* progress);  // the state; asserts "progress"
u32  FcApiGetProgramFileId(u32* fileId);  // 3 when known, else the server state
u32  FcApiGetClientPort();                // the file-server port in use
// A test hook: the file records the expansions compared, merged and moved into the sorted list
// since the start (about n log n for n new records, never a move of the list's tail for each).
u64  FcApiStepsForTest();
// A test hook: called by the dependency table's loader between opening an archive's table file
// and reading it, where another thread may delete or relink the id; null removes it.
void FcApiSetLoaderOpenHookForTest(void (*hook)(CIoArchive* archive, u32 fileId));
void FcApiSetMode(u32 value);
// On the client context only: runs the archive work that must run there, then schedules and
// completes; 1 when it finished a record. A nested call returns 0.
u32  FcApiPoll();

// Ends the program after a corrupt dependency table (the start fills it with its failed quit);
// null restores the default (EventPostQuit).
void FcApiSetQuitProc(void (*quit)());

// ---- Called by the server and archive sides (their locks released) -----------------------------
void FcApiOnServer(u32 programFileId, u32 depTableFileId, u32 serverValue);
u32  FcApiOnFile(u32 fileId, u32 checkValue, u32 outputBytes, u32 compressedBytes, u8* data);
void FcApiOnCancelReply(u32 fileId);
void FcApiRetryFile(u32 fileId, u32 baseId);
// A committed dependency table (data MemAlloc'd, ownership passes).
void FcApiOnDepTable(u32 fileId, u32 baseId, u8* data, u32 bytes);
void FcApiPump();  // schedules requests and completes tasks
