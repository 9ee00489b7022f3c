#include "Net/FileCli/FcArchive.h"

#include "Base/Compress/Decompress.h"
#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Exe/FileMgr.h"
#include "Base/Rtl/Exe/FileMgrArchive.h"
#include "Base/Rtl/Log.h"
#include "Net/FileCli/FcApi.h"
#include "Net/FileCli/FcBytes.h"
#include "Net/FileCli/FcDep.h"
#include "Net/FileCli/FcSrv.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

std::atomic<u64> s_fcArchiveSteps{0};  // FcArchiveStepsForTest

struct ArcRec {
    u32             fileId;
    u32             baseId;
    u32             priority;
    u32             thread;           // the list it is in
    u32             deltaBase;        // file id of the kept version used as delta source, 0 none
    CArchiveStream* deltaFile;        // the kept version's data, open for reading
    CArchiveStream* savedFile;        // the side stream, open for reading
    bool            savedDataOnDisk;  // the data is parked in the side stream
    bool            onDisk;           // the side stream existed when the record was made
    bool            decompressed;     // data holds the output bytes
    bool            committing;       // the commit's first step is done
    bool            busy;             // being processed outside the lock
    u32             checkValue, outputBytes, compressedBytes;
    u8*             data;
    void*           incrementalBloat;
    u32             bloatFlags;
    bool            bloatFlagsKnown;
};

// STEPPED: an expansion in steps took one and has more to take.
enum Outcome { FINISHED, WAIT_READ, NOTHING, MOVE_TO_CLIENT, DROPPED, STEPPED };

// A call into the API, made after the lock is left.
struct Deferred {
    u32 kind;  // 0 retry, 1 dependency table
    u32 fileId, baseId;
    u8* data;
    u32 bytes;
};

CCritSect          s_arcLock;
TArray<ArcRec*>    s_list[2];      // work lists in priority order, highest first
// Every record of the two lists by its file id: a request names every file it needs, as many as
// the file server's table holds, and each is looked for before a record is made.
std::unordered_map<u32, ArcRec*> s_byId;
CIoArchive*        s_arcPrimary;
CIoArchive*        s_arcSecondary;
EventContext*      s_arcClientContext;
ExeTimer*          s_arcTimer;
u32                s_threshold;
u32                s_throttle;
std::atomic<bool>  s_busy;
std::atomic<bool>  s_bgRefused;     // a run of the background list found s_busy set
FcBloatProcs       s_bloat;
TArray<Deferred>   s_deferred;

u32 CheckValue(const u8* data, u32 bytes, u32 fileId) {
    u8 id[4];
    FcWr32(id, fileId);
    return CrcCompute(CrcCompute(0, data, bytes), id, 4);
}

ArcRec* Find(u32 fileId) {
    s_fcArchiveSteps.fetch_add(1, std::memory_order_relaxed);
    const auto at = s_byId.find(fileId);
    return at == s_byId.end() ? nullptr : at->second;
}

void Unlink(ArcRec* rec) {
    TArray<ArcRec*>& list = s_list[rec->thread];
    for (u32 i = 0; i < list.Count(); ++i)
        if (list[i] == rec) {
            list.DeleteOrdered(i);
            return;
        }
}

// Joins the end of its priority's section of the list.
void Link(ArcRec* rec, u32 thread) {
    rec->thread = thread;
    TArray<ArcRec*>& list = s_list[thread];
    const u32 priority = rec->priority;
    ArcRec** at = std::partition_point(list.begin(), list.end(), [priority](const ArcRec* r) {
        s_fcArchiveSteps.fetch_add(1, std::memory_order_relaxed);
        return r->priority >= priority;
    });
    s_fcArchiveSteps.fetch_add(list.end() - at, std::memory_order_relaxed);
    list.Insert((u32)(at - list.begin()), rec);
}

// A wake that comes while the timer's procedure runs would be undone by the procedure's own
// result; the flag makes that run ask to run again.
std::atomic<bool> s_woken;

void Wake() {
    s_woken.store(true);
    if (s_arcTimer)
        ExeTimerSet(s_arcTimer, 0, EXE_TIMER_FLAG_EARLIER);
}

void FreeRec(ArcRec* rec) {
    if (rec->deltaFile)
        ArchiveStreamClose(s_arcPrimary, rec->deltaBase | FC_KEPT_BIT, 0, &rec->deltaFile);
    if (rec->savedFile)
        ArchiveStreamClose(s_arcPrimary, rec->fileId, FC_SIDE_STREAM, &rec->savedFile);
    if (rec->data)
        FREE(rec->data);
    s_byId.erase(rec->fileId);
    rec->~ArcRec();
    FREE(rec);
}

// Writes the data into the side stream with its trailer and frees it from memory.
void Park(ArcRec* rec) {
    if (!rec->data || !s_arcPrimary)
        return;
    const u32 bytes = rec->decompressed ? rec->outputBytes : rec->compressedBytes;
    const u32 padded = (bytes + 3) & ~3u;
    u8* block = (u8*)ALLOCZERO(padded + FC_SIDE_TRAILER_BYTES);
    std::memcpy(block, rec->data, bytes);
    FcWr32(block + padded, rec->checkValue);
    FcWr32(block + padded + 4, rec->outputBytes);
    FcWr32(block + padded + 8, rec->decompressed ? 0 : rec->compressedBytes);
    CArchiveStream* cookie = nullptr;
    ArchiveStreamWrite(s_arcPrimary, rec->fileId, FC_SIDE_STREAM, block, padded + FC_SIDE_TRAILER_BYTES, 0, &cookie);
    ArchiveStreamClose(s_arcPrimary, rec->fileId, FC_SIDE_STREAM, &cookie);
    FREE(block);
    FREE(rec->data);
    rec->data = nullptr;
    rec->savedDataOnDisk = true;
}

void DropAndRetry(ArcRec* rec) {
    s_deferred.Add({0, rec->fileId, rec->baseId, nullptr, 0});
}

// The kept version of a base: its file id (without the bit), 0 when none.
u32 KeptVersion(u32 baseId) {
    u32 lo, hi;
    if (!ArchiveGetIdRange(s_arcPrimary, baseId | FC_KEPT_BIT, &lo, &hi))
        return 0;
    for (u32 id : {hi, lo})
        if ((id & FC_KEPT_BIT) && id != (baseId | FC_KEPT_BIT))
            return id & ~FC_KEPT_BIT;
    return 0;
}

void DeleteKept(u32 baseId) {
    const u32 kept = KeptVersion(baseId);
    ArchiveDeleteId(s_arcPrimary, baseId | FC_KEPT_BIT);
    if (kept)
        ArchiveDeleteId(s_arcPrimary, kept | FC_KEPT_BIT);
}

// Step 3 of a check: newer versions go, an older normal version becomes the kept one.
u32 SortVersions(u32 fileId, u32 baseId) {
    u32 kept = KeptVersion(baseId);
    if (kept && kept >= fileId) {
        DeleteKept(baseId);
        kept = 0;
    }
    u32 lo, hi;
    const u32 old = ArchiveGetIdRange(s_arcPrimary, baseId, &lo, &hi) ? (lo == baseId ? hi : lo) : 0;
    if (old && old != baseId && !(old & FC_KEPT_BIT)) {
        if (old > fileId) {
            ArchiveDeleteId(s_arcPrimary, old);
        } else if (old < fileId) {
            if (kept)
                DeleteKept(baseId);
            ArchiveLinkId(s_arcPrimary, old | FC_KEPT_BIT, old);
            ArchiveLinkId(s_arcPrimary, baseId | FC_KEPT_BIT, old);
            ArchiveDeleteId(s_arcPrimary, old);
            kept = old;
        }
    }
    return kept;
}

// The base id is linked to this version: the link group of the file id holds both ids as its
// lowest and highest (file ids are normally the larger, but a table may say otherwise).
bool Holds(CIoArchive* archive, u32 fileId, u32 baseId) {
    u32 lo, hi;
    if (!archive || !ArchiveGetIdRange(archive, fileId, &lo, &hi))
        return false;
    return fileId > baseId ? lo == baseId && hi == fileId : lo == fileId && hi == baseId;
}

// Deletes, for every base of the old table that the new one lacks, its ids and kept ids.
// 0 when a table fails its strict parse.
u32 CompareTables(const u8* oldData, u32 oldBytes, const u8* newData, u32 newBytes, u32* error) {
    TArray<FcFilePair> oldPairs, newPairs;
    if ((*error = FcDepParseSorted(oldBytes, oldData, &oldPairs)) != 0)
        return 0;
    if ((*error = FcDepParseSorted(newBytes, newData, &newPairs)) != 0)
        return 0;
    u32 j = 0;
    for (u32 i = 0; i + 1 < oldPairs.Count(); ++i) {
        const FcFilePair& o = oldPairs[i];
        while (newPairs[j].baseId < o.baseId)
            ++j;
        if (newPairs[j].baseId == o.baseId)
            continue;
        ArchiveDeleteId(s_arcPrimary, o.fileId);
        ArchiveDeleteId(s_arcPrimary, o.baseId);
        DeleteKept(o.baseId);
    }
    return 1;
}

// Reads the parked data back. 0 when the side stream is damaged (deleted, the file requested
// again); WAIT_READ through *wait while it cannot be read yet.
bool ReadParked(ArcRec* rec, bool* wait) {
    *wait = false;
    if (!rec->savedFile && !ArchiveStreamOpen(s_arcPrimary, rec->fileId, FC_SIDE_STREAM, FILE_OPEN_READ, &rec->savedFile))
        return false;
    if (!ArchiveCookieIsReady(rec->savedFile)) {
        *wait = true;
        return true;
    }
    u32 bytes = 0;
    const u8* p = (const u8*)ArchiveCookieLock(rec->savedFile, &bytes);
    FcSideStream side;
    const bool good = p && FcSideStreamParse(p, bytes, &side);
    if (good) {
        rec->checkValue = side.checkValue;
        rec->outputBytes = side.outputBytes;
        rec->compressedBytes = side.compressedBytes ? side.compressedBytes : side.outputBytes;
        rec->decompressed = side.compressedBytes == 0;
        rec->data = (u8*)ALLOC(side.dataBytes);
        std::memcpy(rec->data, p, side.dataBytes);
    }
    if (p)
        ArchiveDataRelease(p);
    ArchiveStreamClose(s_arcPrimary, rec->fileId, FC_SIDE_STREAM, &rec->savedFile);
    if (!good) {
        LogMsg(LOG_ERROR, "File %#x: damaged side stream; requesting it again", rec->fileId);
        ArchiveDeleteId(s_arcPrimary, rec->fileId);
    }
    return good;
}

// Decompresses and checks. 0 on any failure; *wait while the kept data cannot be read yet.
bool Decompress(ArcRec* rec, bool* wait, u32* tableError) {
    *wait = false;
    *tableError = 0;
    const u8* old = nullptr;
    u32 oldBytes = 0;
    if (rec->deltaBase) {
        if (!rec->deltaFile &&
            !ArchiveStreamOpen(s_arcPrimary, rec->deltaBase | FC_KEPT_BIT, 0, FILE_OPEN_READ, &rec->deltaFile))
            return false;
        if (!ArchiveCookieIsReady(rec->deltaFile)) {
            *wait = true;
            return true;
        }
        old = (const u8*)ArchiveCookieLock(rec->deltaFile, &oldBytes);
        if (!old || !oldBytes) {
            if (old)
                ArchiveDataRelease(old);
            return false;
        }
    }
    // The record is busy: nobody else changes it while the lock is left for the heavy part.
    s_arcLock.Leave();
    u8* out = FcUnpackFile(rec->fileId, rec->data, rec->compressedBytes, rec->outputBytes, rec->checkValue, old, oldBytes);
    s_arcLock.Enter();
    const bool good = out != nullptr;
    if (!good)
        LogMsg(LOG_ERROR, "File %#x failed its check (delta %#x); requesting it again", rec->fileId, rec->deltaBase);
    if (good && old && (rec->baseId == FCDEP_BASE_TABLE || rec->baseId == FCDEP_BASE_OLD_TABLE))
        CompareTables(old, oldBytes, out, rec->outputBytes, tableError);
    if (old)
        ArchiveDataRelease(old);
    if (!good)
        return false;
    FREE(rec->data);
    rec->data = out;
    rec->decompressed = true;
    return true;
}

// The corrupt-table path of a table that failed its strict parse on the archive side.
void TableCorrupt(ArcRec* rec, u32 error) {
    s_deferred.Add({2, rec->fileId, rec->baseId, nullptr, error});
}

// Processes one record. Called and returns with the lock held.
Outcome Process(ArcRec* rec, u32 thread, bool final, bool throttled) {
    if (final && !rec->incrementalBloat) {
        Park(rec);
        return FINISHED;
    }
    if (!rec->data) {
        if (!rec->savedDataOnDisk)
            return final ? FINISHED : NOTHING;
        bool wait;
        if (!ReadParked(rec, &wait)) {
            DropAndRetry(rec);
            return DROPPED;
        }
        if (wait)
            return WAIT_READ;
        rec->savedDataOnDisk = false;
    }
    if (!rec->decompressed) {
        bool wait;
        u32 tableError;
        if (!Decompress(rec, &wait, &tableError)) {
            // Parked data that fails goes with its side stream: left there, the file's next
            // record would take the same bytes again instead of downloading the file.
            if (ArchiveFileExists(s_arcPrimary, rec->fileId, FC_SIDE_STREAM))
                ArchiveDeleteId(s_arcPrimary, rec->fileId);
            DropAndRetry(rec);
            return DROPPED;
        }
        if (wait)
            return WAIT_READ;
        if (tableError) {
            TableCorrupt(rec, tableError);
            return DROPPED;
        }
    }
    if (!rec->bloatFlagsKnown) {
        rec->bloatFlags = s_bloat.isMap ? s_bloat.isMap(rec->fileId, rec->baseId, rec->data, rec->outputBytes) & 3 : 0;
        rec->bloatFlagsKnown = true;
    }
    if (rec->bloatFlags & FC_BLOAT_CLIENT) {
        if (!s_arcClientContext) {
            Park(rec);
            return FINISHED;
        }
        if (thread == FC_THREAD_BG)
            return MOVE_TO_CLIENT;
    }
    if (throttled && (rec->bloatFlags & FC_BLOAT_STEPS) && !final)
        return NOTHING;

    // Commit.
    if (!rec->committing) {
        rec->committing = true;
        if (rec->deltaFile)
            ArchiveStreamClose(s_arcPrimary, rec->deltaBase | FC_KEPT_BIT, 0, &rec->deltaFile);
        ArchiveDeleteId(s_arcPrimary, rec->fileId);
    }
    u8* newData = nullptr;
    u32 newBytes = 0;
    const FcBloatProcs procs = s_bloat;
    if (procs.bloat) {
        for (;;) {
            void** incremental = (throttled || rec->incrementalBloat || final) ? &rec->incrementalBloat : nullptr;
            s_arcLock.Leave();
            const u32 ok = procs.bloat(rec->fileId, rec->baseId, rec->data, rec->outputBytes, &newData, &newBytes,
                                       incremental);
            s_arcLock.Enter();
            if (!ok) {
                if (newData)
                    FREE(newData);
                DropAndRetry(rec);
                return DROPPED;
            }
            if (!rec->incrementalBloat)
                break;
            if (!final)
                return STEPPED;
        }
    }
    const bool isTable = rec->baseId == FCDEP_BASE_TABLE;
    if (isTable && newData) {
        // The expansion changes only files that begin with a kind's mark; a table begins with its
        // version 0. What it changed is no table: the corrupt-table path.
        LogMsg(LOG_ERROR, "File %#x: the dependency table was taken for another kind of file", rec->fileId);
        FREE(newData);
        TableCorrupt(rec, FCDEP_ERR_VERSION);
        return DROPPED;
    }
    const u8* store = newData ? newData : rec->data;
    const u32 storeBytes = newData ? newBytes : rec->outputBytes;
    CArchiveStream* cookie = nullptr;
    CIoArchive* primary = s_arcPrimary;
    s_arcLock.Leave();
    ArchiveStreamWrite(primary, rec->fileId, 0, store, storeBytes, 0, &cookie);
    ArchiveStreamClose(primary, rec->fileId, 0, &cookie);
    s_arcLock.Enter();
    if (newData)
        FREE(newData);
    const u32 kept = KeptVersion(rec->baseId);
    if (kept && kept > rec->fileId)
        DeleteKept(rec->baseId);
    const u32 result = ArchiveLinkId(s_arcPrimary, rec->baseId, rec->fileId);
    ASSERT(result);
    if (isTable) {
        s_deferred.Add({1, rec->fileId, rec->baseId, rec->data, rec->outputBytes});
        rec->data = nullptr;
    }
    return FINISHED;
}

void RunDeferred() {
    TArray<Deferred> calls;
    {
        std::lock_guard<CCritSect> hold(s_arcLock);
        calls = std::move(s_deferred);
        s_deferred.Clear();
    }
    for (const Deferred& d : calls) {
        if (d.kind == 0)
            FcApiRetryFile(d.fileId, d.baseId);
        else if (d.kind == 1)
            FcApiOnDepTable(d.fileId, d.baseId, d.data, d.bytes);
        else
            FcApiOnDepTable(d.fileId, d.baseId, nullptr, d.bytes);  // a strict-parse failure
    }
}

u32 FcArchiveTimerProc(void*) {
    s_woken.store(false);
    const u32 result = FcArchiveRun(FC_THREAD_BG, 0);
    FcApiPump();
    if (!(result & (FC_RUN_MORE | FC_RUN_FINISHED)) && !s_woken.load())
        return EXE_TIMER_STOP;
    std::lock_guard<CCritSect> hold(s_arcLock);
    return s_throttle ? 1 : 0;
}

}  // namespace

bool FcSideStreamParse(const u8* stream, u32 bytes, FcSideStream* out) {
    ASSERT(out);
    if (!stream || bytes < FC_SIDE_TRAILER_BYTES)
        return false;
    const u8* t = stream + bytes - FC_SIDE_TRAILER_BYTES;
    out->checkValue = FcRd32(t);
    out->outputBytes = FcRd32(t + 4);
    out->compressedBytes = FcRd32(t + 8);
    out->dataBytes = out->compressedBytes ? out->compressedBytes : out->outputBytes;
    if (!out->outputBytes || out->outputBytes > FC_FILE_MAX_BYTES || out->compressedBytes > out->outputBytes)
        return false;
    const u32 padded = (out->dataBytes + 3) & ~3u;
    return padded + FC_SIDE_TRAILER_BYTES == bytes;
}

u8* FcUnpackFile(u32 fileId, const u8* data, u32 compressedBytes, u32 outputBytes, u32 checkValue, const u8* old,
                 u32 oldBytes) {
    if (!data || !compressedBytes || !outputBytes || compressedBytes > outputBytes || outputBytes > FC_FILE_MAX_BYTES)
        return nullptr;
    u8* out = (u8*)ALLOC(outputBytes);
    if (CmpDecompress(out, outputBytes, data, compressedBytes, old, old ? oldBytes : 0) &&
        CheckValue(out, outputBytes, fileId) == checkValue)
        return out;
    FREE(out);
    return nullptr;
}

void FcArchiveSetBloatProcs(const FcBloatProcs* procs) {
    std::lock_guard<CCritSect> hold(s_arcLock);
    s_bloat = procs ? *procs : FcBloatProcs{};
}

void FcArchiveInit(CIoArchive* primary, CIoArchive* secondary, PropContext* timerContext) {
    std::lock_guard<CCritSect> hold(s_arcLock);
    s_arcPrimary = primary;
    s_arcSecondary = secondary;
    s_threshold = 0;
    s_throttle = 0;
    ExeTimerCreate(&s_arcTimer, FcArchiveTimerProc, EXE_TIMER_STOP, nullptr, timerContext);
}

void FcArchiveSetClientContext(EventContext* context) {
    std::lock_guard<CCritSect> hold(s_arcLock);
    s_arcClientContext = context;
}

void FcArchiveForgetClientContext() {
    while (FcArchiveRun(FC_THREAD_CLIENT, 1) & FC_RUN_FINISHED) {
    }
    std::lock_guard<CCritSect> hold(s_arcLock);
    s_arcClientContext = nullptr;
}

void FcArchiveShutdown() {
    ExeTimer* timer;
    {
        std::lock_guard<CCritSect> hold(s_arcLock);
        ASSERT_MSG(!s_arcClientContext, "!s_clientContext");
        timer = s_arcTimer;
        s_arcTimer = nullptr;
    }
    if (timer)
        ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
    for (u32 thread : {FC_THREAD_BG, FC_THREAD_CLIENT})
        while (FcArchiveRun(thread, 1) & FC_RUN_FINISHED) {
        }
    std::lock_guard<CCritSect> hold(s_arcLock);
    ASSERT_MSG(!s_list[0].Count() && !s_list[1].Count(), "!s_pending.Head()");
    for (const Deferred& d : s_deferred)
        if (d.data)
            FREE(d.data);
    s_deferred.Free();
    s_list[0].Free();
    s_list[1].Free();
    s_byId.clear();
    s_arcPrimary = s_arcSecondary = nullptr;
}

u64 FcArchiveStepsForTest() {
    return s_fcArchiveSteps.load(std::memory_order_relaxed);
}

u32 FcArchiveCheck(FcDepWork** work, u32 priority, u32 fileId, u32 baseId, u32* deltaBase, u32* held) {
    ASSERT_MSG(priority < FILECLI_NUM_PRIORITY, "priority < FILECLI_NUM_PRIORITY");
    ASSERT_MSG((int)fileId > 0, "(int) fileId > 0");
    ASSERT_MSG((int)baseId > 0, "(int) baseId > 0");
    ASSERT(deltaBase && held);
    *deltaBase = 0;
    *held = 0;
    std::lock_guard<CCritSect> hold(s_arcLock);
    if (ArcRec* rec = Find(fileId)) {
        if (priority > rec->priority) {
            // The record and the records of what it needs move up.
            TArray<FcFilePair> pairs;
            pairs.Add({fileId, baseId});
            FcDepExpand(&pairs, work, false);
            for (const FcFilePair& pair : pairs)
                if (ArcRec* dep = Find(pair.fileId); dep && dep->priority < priority && !dep->busy) {
                    Unlink(dep);
                    dep->priority = priority;
                    Link(dep, dep->thread);
                }
            if (rec->priority < priority && !rec->busy) {
                Unlink(rec);
                rec->priority = priority;
                Link(rec, rec->thread);
            }
            if (priority >= s_threshold)
                Wake();
        }
        *deltaBase = rec->deltaBase;
        *held = rec->data || rec->savedDataOnDisk || rec->busy;
        return 0;
    }
    if (!s_arcPrimary)
        return 0;
    if (Holds(s_arcPrimary, fileId, baseId) || Holds(s_arcSecondary, fileId, baseId))
        return 1;
    auto* rec = new (ALLOCZERO(sizeof(ArcRec))) ArcRec{};
    rec->fileId = fileId;
    rec->baseId = baseId;
    rec->priority = priority;
    rec->deltaBase = SortVersions(fileId, baseId);
    rec->onDisk = ArchiveFileExists(s_arcPrimary, fileId, FC_SIDE_STREAM) != 0;
    rec->savedDataOnDisk = rec->onDisk;
    Link(rec, FC_THREAD_BG);
    s_byId[fileId] = rec;
    *deltaBase = rec->deltaBase;
    *held = rec->onDisk;
    if (rec->onDisk && priority >= s_threshold)
        Wake();
    return 0;
}

void FcArchiveStore(u32 fileId, u32 deltaBase, u32 checkValue, u32 outputBytes, u32 compressedBytes, u8* data) {
    ASSERT(fileId);
    ASSERT(outputBytes);
    ASSERT(compressedBytes);
    ASSERT(data);
    std::lock_guard<CCritSect> hold(s_arcLock);
    ArcRec* rec = s_arcPrimary ? Find(fileId) : nullptr;
    if (!rec || rec->data || rec->savedDataOnDisk || rec->busy) {
        FREE(data);
        return;
    }
    ASSERT(!rec->incrementalBloat);
    if (deltaBase != rec->deltaBase) {
        if (rec->deltaFile)
            ArchiveStreamClose(s_arcPrimary, rec->deltaBase | FC_KEPT_BIT, 0, &rec->deltaFile);
        rec->deltaBase = deltaBase;
    }
    rec->checkValue = checkValue;
    rec->outputBytes = outputBytes;
    rec->compressedBytes = compressedBytes;
    rec->data = data;
    rec->decompressed = false;
    if (rec->priority < s_threshold)
        Park(rec);
    else
        Wake();
}

void FcArchiveSetThrottle(u32 threshold, u32 throttle) {
    std::lock_guard<CCritSect> hold(s_arcLock);
    s_threshold = threshold;
    s_throttle = throttle;
    Wake();
}

u32 FcArchiveRun(u32 thread, u32 final) {
    ASSERT(thread < 2);
    if (s_busy.exchange(true)) {
        // The client context's run holds the lists. The timer stops on a run that reports
        // nothing, and no new file may come to wake it: the run that holds the lists wakes it
        // when it ends, or, when that run ended meanwhile and missed the mark, the timer is
        // told to come back.
        if (thread == FC_THREAD_BG) {
            s_bgRefused.store(true);
            if (!s_busy.load())
                return FC_RUN_MORE;
        }
        return 0;
    }
    u32 result = 0;
    {
        std::lock_guard<CCritSect> hold(s_arcLock);
        TArray<ArcRec*>& list = s_list[thread];
        for (u32 i = 0; i < list.Count();) {
            ArcRec* rec = list[i];
            if (!final && rec->priority < s_threshold)
                break;
            if (!final && s_throttle && rec->bloatFlagsKnown && (rec->bloatFlags & FC_BLOAT_STEPS))
                break;
            rec->busy = true;
            const Outcome outcome = Process(rec, thread, final != 0, s_throttle != 0);
            rec->busy = false;
            // The lock was left meanwhile: other records may have moved.
            i = 0;
            while (list[i] != rec)
                ++i;
            if (outcome == MOVE_TO_CLIENT) {
                list.DeleteOrdered(i);
                Link(rec, FC_THREAD_CLIENT);
                continue;
            }
            if (outcome == WAIT_READ || outcome == STEPPED) {
                result = FC_RUN_MORE;
                break;
            }
            if (outcome == NOTHING)
                break;
            list.DeleteOrdered(i);
            FreeRec(rec);
            // A final run that drops a record (the last step of an expansion in steps failed)
            // has taken it off the list all the same: the runs that empty the lists go on.
            if (outcome == FINISHED || final)
                result = FC_RUN_FINISHED | FC_RUN_MORE;
            break;
        }
    }
    s_busy.store(false);
    if (s_bgRefused.exchange(false)) {
        std::lock_guard<CCritSect> hold(s_arcLock);
        Wake();
    }
    RunDeferred();
    return result;
}

void FcArchiveCleanup() {
    TArray<FcFilePair> table;
    FcDepGetAll(&table);
    std::sort(table.begin(), table.end(), [](const FcFilePair& a, const FcFilePair& b) { return a.baseId < b.baseId; });
    std::lock_guard<CCritSect> hold(s_arcLock);
    if (!s_arcPrimary)
        return;
    TArray<ArchiveFileRec> files;
    ArchiveListFiles(s_arcPrimary, &files);
    ArchiveSuspendWrites(s_arcPrimary, 0);
    for (const ArchiveFileRec& f : files) {
        const u32 base = f.lowestFileId, file = f.highestFileId;
        if (f.stream || base < FC_CLEANUP_MIN_BASE || (base & FC_KEPT_BIT) || (file & FC_KEPT_BIT) || file == base)
            continue;
        const FcFilePair* at = std::lower_bound(table.begin(), table.end(), base,
                                                [](const FcFilePair& p, u32 b) { return p.baseId < b; });
        if (at == table.end() || at->baseId != base || at->fileId == file)
            continue;
        if (Find(file))
            continue;
        DeleteKept(base);
        ArchiveLinkId(s_arcPrimary, file | FC_KEPT_BIT, file);
        ArchiveLinkId(s_arcPrimary, base | FC_KEPT_BIT, file);
        ArchiveDeleteId(s_arcPrimary, base);
        ArchiveDeleteId(s_arcPrimary, file);
    }
    ArchiveSuspendWrites(s_arcPrimary, 1);
}

void FcArchiveLowerAll() {
    std::lock_guard<CCritSect> hold(s_arcLock);
    for (TArray<ArcRec*>& list : s_list)
        for (ArcRec* rec : list)
            rec->priority = 0;
}

u32 FcArchivePending() {
    std::lock_guard<CCritSect> hold(s_arcLock);
    return s_list[0].Count() + s_list[1].Count();
}

void FcArchiveForget(u32 fileId) {
    std::lock_guard<CCritSect> hold(s_arcLock);
    ArcRec* rec = Find(fileId);
    if (!rec || rec->data || rec->savedDataOnDisk || rec->busy || rec->committing)
        return;
    Unlink(rec);
    FreeRec(rec);
}
