/*
 * Turns requests for base ids into downloads from the file server and tells the requester when the
 * archive has the files. A request becomes a task, the dependency table expands the task into file
 * records shared between tasks, and a pump sends requests in batches and then retires finished
 * tasks. Arriving files, server changes, cancel replies and the client's poll all lead back to
 * that pump. The shared lists and counters are kept under one lock. FcApiInit comes first; the
 * table loads once both a server and a first request are there, and until then tasks from
 * FcApiRequest wait unexpanded.
 */
#include "Net/FileCli/FcApi.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Exe/FileMgrArchive.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/Event.h"
#include "Net/FileCli/FcArchive.h"
#include "Net/FileCli/FcDep.h"
#include "Net/FileCli/FcSrv.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::atomic<u64> s_fcApiSteps{0};  // FcApiStepsForTest
std::atomic<void (*)(CIoArchive*, u32)> s_loaderOpenHook{nullptr};  // FcApiSetLoaderOpenHookForTest

constexpr u32 REC_RECEIVED = 0x80000000;  // received or already held (counted)
constexpr u32 REC_NO_DELTA = 0x40000000;  // the next request asks for the whole file

constexpr u32 FLAG_SERVER      = 0x01;  // a current server exists
constexpr u32 FLAG_HAD_SERVER  = 0x02;  // a server was current at least once
constexpr u32 FLAG_REQUESTED   = 0x04;  // a request was made
constexpr u32 FLAG_LOADER      = 0x08;  // the dependency loader was started
constexpr u32 FLAG_TABLE       = 0x10;  // the dependency table is loaded
constexpr u32 FLAG_CLEANUP     = 0x40;  // the archive clean-up runs

constexpr u32 TASK_NO_EXPANSION = 1;
constexpr u32 TASK_POST_EVENT   = 2;
constexpr u32 TASK_ALL          = 4;

constexpr u32 OUTSTANDING_MAX   = 32;
constexpr u32 OUTSTANDING_BATCH = 16;

// Slot 8 of a property context: its task counter; tasks name it as their owner.
struct FcPropSlot {
    // The last sequence number given out in this context. It starts at 0 from the zeroed
    // allocation, so the first task gets 1.
    u32 counter;
};

// One file, shared by the tasks that list it. A record stays in s_files while a task refers to it
// or it is queued, and MaybeFreeFile drops it when neither holds. The cancel marker sits in
// s_queue alone and never enters s_files.
struct FcFileRec {
    u32  fileId;     // 0 only for the cancel marker
    u32  baseId;
    u32  refs;       // tasks that need it
    bool queued;     // in the request queue ("reqLink")
    u32  deltaBase;  // sent with the request
    u32  flags;      // REC_*
};

// One request. It holds base ids until ExpandTask replaces them with file records; each entry in
// files accounts for one count in that record's refs, even when the same record is listed twice.
struct FcTask {
    u32                priority;
    u32                sequence;
    // Files before this index have been queued or found to need no request; Schedule continues
    // here. RestartTasks sets it back to 0 when requests were lost.
    u32                nextIndex;
    EventContext*      eventContext;
    FcPropSlot*        owner;
    u32                flags;        // TASK_*
    bool               expanded;
    // Makes the next Complete look at the whole file list instead of stopping at nextIndex; that
    // pass clears it again.
    bool               cancelled;
    TArray<u32>        baseIds{64};
    TArray<FcFileRec*> files{64};
};

// Guards the lists, flags and counters below. Helpers such as Schedule, Complete and CorruptTable
// expect the caller to hold it, while TableLoaded takes it itself and must be called without it.
CCritSect            s_apiLock;
TArray<FcTask*>      s_tasks(32);
TArray<FcFileRec*>   s_files(256);   // sorted by file id
// The order matters: FcApiOnCancelReply decides by position which requests the server dropped.
TArray<FcFileRec*>   s_queue(64);    // outstanding requests in request order
u32                  s_flags;
u32                  s_programFileId;
u32                  s_depTableFileId;
u32                  s_serverValue;
// Records marked received. Together with s_bloatIndex (records freed) and s_indexTotal (records
// made) it must come out equal once no record is left, which FcApiGetProgress asserts.
u32                  s_downloadIndex;
u32                  s_skipped;
u32                  s_bloatIndex;
u32                  s_indexTotal;
CIoArchive*          s_primary;
CIoArchive*          s_secondary;
PropContext*         s_propContext;
ExeTimer*            s_loaderTimer;
EventContext*        s_clientContext;
// Work storage handed to the dependency and archive checks again and again, and released at
// shutdown.
FcDepWork*           s_work;
std::atomic<bool>    s_polling;
// Null stands for DefaultQuit. FcApiShutdown leaves it as it is.
void                 (*s_quit)();
bool                 s_started;

void DefaultQuit() { EventPostQuit(); }

void SlotDestroy(void* value);
// Registered during static initialization, so that a property context being destroyed frees its
// slot through SlotDestroy and its tasks go with it.
const u32 s_slotRegistered = PropRegisterSlotFree(PROP_SLOT_FILECLI, SlotDestroy);

// The slot belongs to the property context current on the calling thread. Without make the result
// may be null, which matches no task, since NewTask gives each one an owner.
FcPropSlot* OwnerSlot(bool make) {
    auto* slot = (FcPropSlot*)PropGetSlot(PROP_SLOT_FILECLI);
    if (!slot && make) {
        slot = (FcPropSlot*)ALLOCZERO(sizeof(FcPropSlot));
        PropSetSlot(PROP_SLOT_FILECLI, slot);
    }
    return slot;
}

// Binary search for the first record whose id is not below fileId, which is also where a new one
// belongs. With ids 10, 20, 30, looking for 20 gives 1 and found; 25 gives 2 and not found.
u32 FileIndex(u32 fileId, bool* found) {
    u32 lo = 0, hi = s_files.Count();
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (s_files[mid]->fileId < fileId)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < s_files.Count() && s_files[lo]->fileId == fileId;
    return lo;
}

FcFileRec* FindFile(u32 fileId) {
    bool found;
    const u32 at = FileIndex(fileId, &found);
    return found ? s_files[at] : nullptr;
}

// An existing record is returned unchanged, with its old base id. The caller must add a reference
// or queue the record, as nothing else would lead to its release.
FcFileRec* MakeFile(u32 fileId, u32 baseId) {
    bool found;
    const u32 at = FileIndex(fileId, &found);
    if (found)
        return s_files[at];
    auto* rec = new (ALLOCZERO(sizeof(FcFileRec))) FcFileRec{};
    rec->fileId = fileId;
    rec->baseId = baseId;
    // Counts the records behind the insertion point, which the insert has to move.
    s_fcApiSteps.fetch_add(s_files.Count() - at, std::memory_order_relaxed);
    s_files.Insert(at, rec);
    ++s_indexTotal;
    return rec;
}

// MakeFile for many ids at once: a record for each id the list does not hold, with the base id
// of the id's first entry, merged into the list in one pass. W has fileId, baseId and order (the
// entries' original order).
template <class W>
void MakeFiles(std::vector<W> entries) {
    // Sorting by id puts duplicates side by side, and the order as second key puts the first entry
    // in front, so its base id is the one used. With 5 and 9 in the list, entries 7, 5, 7 make a
    // single record and the list becomes 5, 7, 9.
    std::sort(entries.begin(), entries.end(), [](const W& a, const W& b) {
        s_fcApiSteps.fetch_add(1, std::memory_order_relaxed);
        return a.fileId != b.fileId ? a.fileId < b.fileId : a.order < b.order;
    });
    std::vector<FcFileRec*> made;
    for (size_t n = 0; n < entries.size(); ++n) {
        if ((n && entries[n - 1].fileId == entries[n].fileId) || FindFile(entries[n].fileId))
            continue;
        auto* rec = new (ALLOCZERO(sizeof(FcFileRec))) FcFileRec{};
        rec->fileId = entries[n].fileId;
        rec->baseId = entries[n].baseId;
        made.push_back(rec);
        ++s_indexTotal;
    }
    if (made.empty())
        return;
    // The old count marks where the sorted new records start. Both parts are sorted and share no
    // id, which is what the merge needs to keep FileIndex's binary search valid.
    const u32 held = s_files.Count();
    s_files.Append(made.data(), (u32)made.size());
    std::inplace_merge(s_files.begin(), s_files.begin() + held, s_files.end(),
                       [](const FcFileRec* a, const FcFileRec* b) { return a->fileId < b->fileId; });
    s_fcApiSteps.fetch_add(s_files.Count(), std::memory_order_relaxed);  // the records the merge moves at most
}

// Ids that come from the server (the table, the server info) and that the archive side cannot
// take: 0, bit 31 set (the kept ids), or the old kind of table, which is never requested.
bool Requestable(u32 fileId, u32 baseId) {
    return (int)fileId > 0 && (int)baseId > 0 && baseId != FCDEP_BASE_OLD_TABLE;
}

// Does nothing the second time, so a record counts once however many paths report it. skipped
// marks a file that was not downloaded for this record.
void MarkReceived(FcFileRec* rec, bool skipped) {
    if (rec->flags & REC_RECEIVED)
        return;
    rec->flags |= REC_RECEIVED;
    ++s_downloadIndex;
    if (skipped)
        ++s_skipped;
}

// Frees a record that no task needs and that is not requested.
void MaybeFreeFile(FcFileRec* rec) {
    if (rec->refs || rec->queued || !rec->fileId)
        return;
    ASSERT_MSG(!rec->queued, "!reqLink.IsLinked()");
    if (!(rec->flags & REC_RECEIVED))
        FcArchiveForget(rec->fileId);  // its archive record would wait for data for ever
    // A record dropped before its file came is still counted as received and skipped, so the
    // totals meet: 3 made, 2 arrived and 1 dropped end as 3 received, 1 skipped, 3 freed.
    MarkReceived(rec, true);
    ++s_bloatIndex;
    bool found;
    const u32 at = FileIndex(rec->fileId, &found);
    ASSERT(found);
    s_files.DeleteOrdered(at);
    FREE(rec);
}

// May free the record, so the caller must not use its pointer afterwards. A record still needed by
// a task survives and can be requested again.
void Unqueue(u32 index) {
    FcFileRec* rec = s_queue[index];
    s_queue.DeleteOrdered(index);
    rec->queued = false;
    if (!rec->fileId) {
        FREE(rec);  // the cancel marker
    } else {
        MaybeFreeFile(rec);
    }
    // Enqueue turns the short timeout on with the first entry and this turns it off with the last,
    // so it applies just while requests are outstanding.
    if (!s_queue.Count())
        FcSrvSetShortTimeout(0);
}

void Enqueue(FcFileRec* rec) {
    if (!s_queue.Count())
        FcSrvSetShortTimeout(1);
    rec->queued = true;
    s_queue.Add(rec);
}

void ReleaseTask(FcTask* task) {
    for (FcFileRec* rec : task->files) {
        --rec->refs;
        MaybeFreeFile(rec);
    }
    task->files.Clear();
}

void FreeTask(u32 index) {
    FcTask* task = s_tasks[index];
    s_tasks.DeleteOrdered(index);
    ReleaseTask(task);
    // The destructor is called by hand because the task was built with placement new and its
    // arrays hold memory of their own; FREE alone would leak them.
    task->~FcTask();
    FREE(task);
}

// The owner is the calling thread's property context, and sequence numbers are unique within an
// owner, not across owners.
FcTask* NewTask(u32 priority, u32 flags, bool atHead) {
    FcPropSlot* owner = OwnerSlot(true);
    u32 sequence = owner->counter + 1;
    // Sequence 0 means "any task" to FcApiGetTaskState, so the wrap skips it: after 0xFFFFFFFF
    // comes 1.
    if (!sequence)
        sequence = 1;
    owner->counter = sequence;
    for (FcTask* t : s_tasks)
        ASSERT_MSG(!(t->owner == owner && t->sequence == sequence), "!TaskFind(sequence)");
    auto* task = new (ALLOCZERO(sizeof(FcTask))) FcTask{};
    task->priority = priority;
    task->sequence = sequence;
    task->owner = owner;
    task->flags = flags;
    PropContext* prop = PropContextGet();
    task->eventContext = prop && prop->slot[PROP_SLOT_EVENT] ? EventContextGetActive() : nullptr;
    u32 at = 0;
    // Priorities run downwards and equal ones keep their order of arrival: into 3, 2, 2, 1 a new 2
    // goes at index 3. Tasks put at the head skip this search.
    if (!atHead)
        while (at < s_tasks.Count() && s_tasks[at]->priority >= priority)
            ++at;
    s_tasks.Insert(at, task);
    return task;
}

// A task for one file, already expanded, at the head of the list with priority 2.
void SingleFileTask(u32 fileId, u32 baseId) {
    // The head position matters for the dependency table: Schedule stops at the first task it
    // cannot expand, so a table request behind the tasks waiting for it would never be sent.
    FcTask* task = NewTask(2, TASK_NO_EXPANSION, true);
    task->expanded = true;
    FcFileRec* rec = MakeFile(fileId, baseId);
    ++rec->refs;
    task->files.Add(rec);
}

void CorruptTable(u32 fileId, u32 error) {
    // Without its entries in the primary archive, the bad table is not found there again by a
    // later load.
    if (s_primary) {
        ArchiveDeleteId(s_primary, fileId);
        ArchiveDeleteId(s_primary, FCDEP_BASE_TABLE);
        // Started, not awaited: this runs under the API's lock, and the archive's last release at
        // the shutdown that follows commits whatever is still pending.
        ArchiveCommit(s_primary, 0);
    }
    LogMsg(LOG_FATAL, "File %#x:%#x corrupt (%u)", fileId, FCDEP_BASE_TABLE, error);
    (s_quit ? s_quit : DefaultQuit)();
}

// Expands a task's base ids into file records; false while the table is not loaded.
bool ExpandTask(FcTask* task) {
    if (task->expanded)
        return true;
    if (!(s_flags & FLAG_TABLE))
        return false;
    TArray<FcFilePair> pairs;
    u32 result = FCDEP_OK;
    if (task->flags & TASK_ALL) {
        FcDepGetAll(&pairs);
    } else {
        for (u32 base : task->baseIds) {
            ASSERT_MSG(base, "task->baseIds[i]");
            // File id 0 goes in with each base id and FcDepExpand works on the list in place. A
            // pair still at 0 afterwards is turned away by Requestable.
            pairs.Add({0, base});
        }
        result = FcDepExpand(&pairs, &s_work, (task->flags & TASK_NO_EXPANSION) != 0);
    }
    if (result) {
        CorruptTable(s_depTableFileId, result);
        return false;
    }
    // The pairs the task needs, in their order; then their records. The file server's table sets
    // the pairs' order, so the records made for them are merged into the sorted list at once
    // instead of each moving the list's tail in its turn.
    struct Wanted {
        u32 fileId, baseId, order;
        bool held;
    };
    std::vector<Wanted> wanted;
    for (const FcFilePair& pair : pairs) {
        if (!Requestable(pair.fileId, pair.baseId))
            continue;
        u32 delta, held;
        // A nonzero result means the task need not wait for this file, so it gets no record. If
        // all files are like this, the task ends up empty and Complete finishes it at once.
        if (FcArchiveCheck(&s_work, task->priority, pair.fileId, pair.baseId, &delta, &held))
            continue;
        wanted.push_back({pair.fileId, pair.baseId, (u32)wanted.size(), held != 0});
    }
    MakeFiles(wanted);
    for (const Wanted& w : wanted) {
        FcFileRec* rec = FindFile(w.fileId);
        ASSERT(rec);
        // A held file needs no request but stays in the task until FcArchiveCheck accepts it in
        // Complete.
        if (w.held)
            MarkReceived(rec, true);
        ++rec->refs;
        task->files.Add(rec);
    }
    task->baseIds.Free();
    task->expanded = true;
    return true;
}

// Walks the tasks in list order and requests what they still lack. Without a current server
// nothing is expanded or sent; the tasks wait for FcApiOnServer.
void Schedule() {
    if (!(s_flags & FLAG_SERVER))
        return;
    FcSrvRequestEntry batch[OUTSTANDING_BATCH];
    u32 batched = 0;
    bool any = false;
    for (u32 t = 0; t < s_tasks.Count(); ++t) {
        FcTask* task = s_tasks[t];
        // Tasks behind an unexpanded one wait too, which keeps the priority order.
        if (!ExpandTask(task))
            break;
        bool stop = false;
        for (; task->nextIndex < task->files.Count(); ++task->nextIndex) {
            FcFileRec* rec = task->files[task->nextIndex];
            if ((rec->flags & REC_RECEIVED) || rec->queued)
                continue;
            // Records from SingleFileTask did not pass ExpandTask's check. Marking a bad one
            // received lets Complete drop it, so its task is not stuck.
            if (!Requestable(rec->fileId, rec->baseId)) {
                LogMsg(LOG_ERROR, "File %#x:%#x cannot be requested", rec->fileId, rec->baseId);
                MarkReceived(rec, true);
                continue;
            }
            u32 delta, held;
            if (FcArchiveCheck(&s_work, task->priority, rec->fileId, rec->baseId, &delta, &held)) {
                MarkReceived(rec, true);
                continue;
            }
            if (held) {
                MarkReceived(rec, true);
                continue;
            }
            // Refills in bulk instead of one by one. With 32 outstanding, nothing is sent while
            // the count falls to 17; at 16 the first file passes, any becomes true, and 16 more
            // bring the queue back to 32. nextIndex stays on the refused file, so the next call
            // starts with it.
            if (s_queue.Count() >= OUTSTANDING_MAX || (!any && s_queue.Count() > OUTSTANDING_BATCH)) {
                stop = true;
                break;
            }
            rec->deltaBase = (rec->flags & REC_NO_DELTA) ? 0 : delta;
            Enqueue(rec);
            any = true;
            batch[batched++] = {rec->fileId, rec->deltaBase};
            if (batched == OUTSTANDING_BATCH) {
                FcSrvRequest(batched, batch);
                batched = 0;
            }
        }
        if (stop)
            break;
    }
    // Sends the remainder, including what was queued before the loop stopped early; those records
    // already count as outstanding.
    if (batched)
        FcSrvRequest(batched, batch);
}

// Drops the files that each expanded task no longer waits for, then signals and frees the tasks
// left without files. Received is not enough: a requestable file stays until FcArchiveCheck also
// reports it as done.
void Complete() {
    for (u32 t = 0; t < s_tasks.Count();) {
        FcTask* task = s_tasks[t];
        if (!task->expanded) {
            ++t;
            continue;
        }
        const u32 end = task->cancelled ? task->files.Count() : task->nextIndex;
        // Runs backwards because entries are deleted on the way.
        for (u32 i = end; i-- > 0;) {
            FcFileRec* rec = task->files[i];
            if (!(rec->flags & REC_RECEIVED) || rec->queued)
                continue;
            u32 delta, held;
            if (Requestable(rec->fileId, rec->baseId) &&
                !FcArchiveCheck(&s_work, task->priority, rec->fileId, rec->baseId, &delta, &held))
                continue;
            task->files.DeleteOrdered(i);
            // Keeps nextIndex on the same file after the deletion: with nextIndex 5, removing
            // entry 2 makes it 4.
            if (i < task->nextIndex)
                --task->nextIndex;
            --rec->refs;
            MaybeFreeFile(rec);
        }
        task->cancelled = false;
        if (task->files.Count()) {
            ++t;
            continue;
        }
        if (task->eventContext) {
            EventSetSequenceDone(task->eventContext, task->sequence);
            if (task->flags & TASK_POST_EVENT)
                EventPost(task->eventContext, FC_EVENT_TARGET, 0, &task->sequence, sizeof(task->sequence));
        }
        // t is not advanced, as the next task moves into this place.
        FreeTask(t);
    }
}

// Scheduling comes first because it expands tasks and marks files that need no request, which
// Complete can then retire in the same pass.
void PumpLocked() {
    Schedule();
    Complete();
}

void RestartTasks() {
    for (FcTask* task : s_tasks)
        task->nextIndex = 0;
}

// Reads an archive file whole (waiting for it); null when the archive does not hold it.
u8* ReadWhole(CIoArchive* archive, u32 fileId, u32* bytes) {
    u32 lo, hi;
    // The range from the table's base id to exactly this file id shows that the archive holds this
    // very table and not another version. The caller owns the returned copy and frees it.
    if (!archive || !ArchiveGetIdRange(archive, fileId, &lo, &hi) || lo != FCDEP_BASE_TABLE || hi != fileId)
        return nullptr;
    CArchiveStream* cookie = nullptr;
    if (!ArchiveStreamOpen(archive, fileId, 0, FILE_OPEN_READ, &cookie))
        return nullptr;
    if (auto hook = s_loaderOpenHook.load(std::memory_order_acquire))
        hook(archive, fileId);
    // Read through the opened record, not by id: a newer table stored meanwhile or a cleanup may
    // delete or relink the id, and the record keeps the data it was opened with.
    const void* data = ArchiveCookieLock(cookie, bytes);
    u8* copy = nullptr;
    if (data) {
        // At least one byte, so that an empty file does not ask for a zero-size block; FcDepLoad
        // then judges it with a count of 0.
        copy = (u8*)ALLOC(*bytes ? *bytes : 1);
        if (*bytes)
            std::memcpy(copy, data, *bytes);
        ArchiveDataRelease(data);
    }
    ArchiveStreamClose(archive, fileId, 0, &cookie);
    return copy;
}

// The lock is released during the clean-up, so requests can still come in. FLAG_TABLE is set only
// afterwards, which keeps tasks from expanding while the archive is being cleaned; the pump then
// picks up those that gathered.
void TableLoaded() {
    {
        std::lock_guard<CCritSect> hold(s_apiLock);
        s_flags |= FLAG_CLEANUP;
    }
    FcArchiveCleanup();
    std::lock_guard<CCritSect> hold(s_apiLock);
    s_flags = (s_flags & ~FLAG_CLEANUP) | FLAG_TABLE;
    PumpLocked();
}

// Tries the secondary archive, then the primary, then asks the server for the table. A corrupt
// secondary copy is just logged, but a corrupt primary copy ends in CorruptTable. Both archive
// pointers are read without the lock: they change in FcApiInit and, at shutdown, after this timer
// is gone.
u32 LoaderProc(void*) {
    u32 fileId;
    {
        std::lock_guard<CCritSect> hold(s_apiLock);
        fileId = s_depTableFileId;
    }
    u32 bytes = 0;
    if (u8* data = ReadWhole(s_secondary, fileId, &bytes)) {
        const u32 result = FcDepLoad(bytes, data);
        FREE(data);
        if (!result) {
            TableLoaded();
            return EXE_TIMER_STOP;
        }
        LogMsg(LOG_ERROR,
               "Static archive contained corrupt depend table for file %u. Attempting to load from primary archive.",
               fileId);
    }
    if (u8* data = ReadWhole(s_primary, fileId, &bytes)) {
        const u32 result = FcDepLoad(bytes, data);
        FREE(data);
        if (result) {
            std::lock_guard<CCritSect> hold(s_apiLock);
            CorruptTable(fileId, result);
            return EXE_TIMER_STOP;
        }
        TableLoaded();
        return EXE_TIMER_STOP;
    }
    std::lock_guard<CCritSect> hold(s_apiLock);
    SingleFileTask(fileId, FCDEP_BASE_TABLE);
    PumpLocked();
    return EXE_TIMER_STOP;
}

// Called when a server appears and when a request is made, so whichever comes last starts the
// loader. FLAG_LOADER keeps it to one start until shutdown.
void StartLoader() {
    if ((s_flags & FLAG_LOADER) || !(s_flags & FLAG_HAD_SERVER) || !(s_flags & FLAG_REQUESTED) || !s_depTableFileId)
        return;
    s_flags |= FLAG_LOADER;
    ExeTimerCreate(&s_loaderTimer, LoaderProc, 0, nullptr, s_propContext);
}

void SlotDestroy(void* value) {
    if (!value)
        return;
    {
        // The tasks go before their slot is freed, since they name it by address and a later slot
        // could get the same one.
        std::lock_guard<CCritSect> hold(s_apiLock);
        for (u32 t = s_tasks.Count(); t-- > 0;)
            if (s_tasks[t]->owner == value)
                FreeTask(t);
    }
    FREE(value);
}

}  // namespace

void FcApiSetQuitProc(void (*quit)()) {
    std::lock_guard<CCritSect> hold(s_apiLock);
    s_quit = quit;
}

void FcApiInit(CIoArchive* primaryArchive, CIoArchive* secondaryArchive, u32 nameFlags) {
    (void)s_slotRegistered;
    PropContext* prop = PropContextGet();
    EventContext* client = prop && prop->slot[PROP_SLOT_EVENT] ? EventContextGetActive() : nullptr;
    {
        std::lock_guard<CCritSect> hold(s_apiLock);
        ASSERT_MSG(!s_started, "!s_started");
        s_started = true;
        s_primary = primaryArchive;
        s_secondary = secondaryArchive;
        s_clientContext = client;
        s_propContext = PropContextCreate(PROP_CONTEXT_EMPTY);
    }
    FcArchiveInit(primaryArchive, secondaryArchive, s_propContext);
    FcArchiveSetClientContext(client);
    const FcSrvHandlers handlers = {&FcApiOnServer, &FcApiOnFile, &FcApiOnCancelReply};
    // The handlers are in place before the start, so that nothing the server connection reports is
    // lost.
    FcSrvSetHandlers(&handlers);
    FcSrvStart(nameFlags, s_propContext);
}

// Stops the sources of work before freeing what they use: the server, the loader, the archive, and
// then the lists.
void FcApiShutdown() {
    FcSrvStop();
    FcSrvSetHandlers(nullptr);
    {
        std::lock_guard<CCritSect> hold(s_apiLock);
        s_flags &= ~FLAG_SERVER;
    }
    ExeTimer* loader;
    {
        std::lock_guard<CCritSect> hold(s_apiLock);
        // The pointer is taken under the lock but the wait happens outside it: LoaderProc takes
        // the same lock, and waiting for it while holding the lock would deadlock.
        loader = s_loaderTimer;
        s_loaderTimer = nullptr;
    }
    if (loader)
        ExeTimerDelete(loader, EXE_TIMER_DELETE_WAIT);
    FcArchiveForgetClientContext();
    FcArchiveShutdown();
    PropContext* prop;
    {
        std::lock_guard<CCritSect> hold(s_apiLock);
        while (s_queue.Count())
            Unqueue(s_queue.Count() - 1);
        while (s_tasks.Count())
            FreeTask(s_tasks.Count() - 1);
        // With the queue and the tasks gone, no record has a reason to exist; one left here means
        // a wrong reference count.
        ASSERT(!s_files.Count());
        s_files.Free();
        s_tasks.Free();
        s_queue.Free();
        FcDepFree(&s_work);
        prop = s_propContext;
        s_propContext = nullptr;
        s_flags = 0;
        s_programFileId = s_depTableFileId = s_serverValue = 0;
        s_downloadIndex = s_skipped = s_bloatIndex = s_indexTotal = 0;
        s_primary = s_secondary = nullptr;
        s_clientContext = nullptr;
        s_started = false;
    }
    // Outside the lock, because destroying the context can free its slot through SlotDestroy,
    // which takes the lock.
    if (prop)
        PropContextDestroy(prop);
    FcDepClear();
}

u64 FcApiStepsForTest() {
    return s_fcApiSteps.load(std::memory_order_relaxed);
}

void FcApiSetLoaderOpenHookForTest(void (*hook)(CIoArchive* archive, u32 fileId)) {
    s_loaderOpenHook.store(hook, std::memory_order_release);
}

// Returns the sequence number by which the caller, in the same property context, can cancel the
// task or ask for its state. With FC_REQUEST_ALL the base ids are not used for the expansion.
u32 FcApiRequest(const u32* baseIds, u32 count, u32 flags) {
    ASSERT(baseIds);
    std::lock_guard<CCritSect> hold(s_apiLock);
    u32 taskFlags = 0;
    if (flags & FC_REQUEST_NO_EXPANSION)
        taskFlags |= TASK_NO_EXPANSION;
    if (flags & FC_REQUEST_POST_EVENT)
        taskFlags |= TASK_POST_EVENT;
    if (flags & FC_REQUEST_ALL)
        taskFlags |= TASK_ALL;
    FcTask* task = NewTask(flags & FC_REQUEST_PRIORITY_MASK, taskFlags, false);
    task->baseIds.Append(baseIds, count);
    const u32 sequence = task->sequence;  // the pump may finish the task at once
    s_flags |= FLAG_REQUESTED;
    StartLoader();
    PumpLocked();
    return sequence;
}

u32 FcApiRequestProgram() {
    std::lock_guard<CCritSect> hold(s_apiLock);
    ASSERT(s_programFileId);
    SingleFileTask(s_programFileId, FC_BASE_PROGRAM);
    // SingleFileTask put the new task at index 0. Its number is read before the pump, which may
    // free the task.
    const u32 sequence = s_tasks[0]->sequence;
    PumpLocked();
    return sequence;
}

void FcApiCancel(u32 sequence) {
    bool lower = false;
    {
        std::lock_guard<CCritSect> hold(s_apiLock);
        FcPropSlot* owner = OwnerSlot(false);
        for (u32 t = 0; t < s_tasks.Count(); ++t)
            if (s_tasks[t]->owner == owner && s_tasks[t]->sequence == sequence) {
                FreeTask(t);
                break;
            }
        // With no task left, the outstanding requests are called off as well. The marker records
        // which requests came before the cancel, so that FcApiOnCancelReply can tell them from
        // later ones.
        if (!s_tasks.Count() && s_queue.Count()) {
            auto* marker = new (ALLOCZERO(sizeof(FcFileRec))) FcFileRec{};
            Enqueue(marker);
            FcSrvCancel();
            lower = true;
        }
        for (FcTask* task : s_tasks)
            task->cancelled = true;
    }
    if (lower)
        FcArchiveLowerAll();
    std::lock_guard<CCritSect> hold(s_apiLock);
    Complete();
}

u32 FcApiGetTaskState(u32 sequence) {
    std::lock_guard<CCritSect> hold(s_apiLock);
    FcPropSlot* owner = OwnerSlot(false);
    bool found = false;
    // Sequence 0 matches any task of any owner; another number matches just the caller's own.
    for (FcTask* t : s_tasks)
        if (sequence ? (t->owner == owner && t->sequence == sequence) : true)
            found = true;
    return found ? FcSrvGetState() : FILECLI_STATE_DONE;
}

u32 FcApiGetProgress(FcProgress* progress) {
    ASSERT(progress);
    FcSrvProgress srv;
    FcSrvGetProgress(&srv);
    std::lock_guard<CCritSect> hold(s_apiLock);
    progress->fileBytes = srv.fileBytes;
    progress->fileExpected = srv.fileExpected;
    progress->downloadIndex = s_downloadIndex;
    progress->skipped = s_skipped;
    progress->bloatIndex = s_bloatIndex;
    progress->indexTotal = s_indexTotal;
    progress->totalBytes = (u32)srv.totalBytes;
    // Busy means the total can still grow: the program's file id is unknown, or a task has not
    // been expanded into files yet.
    bool waiting = !s_programFileId;
    for (FcTask* t : s_tasks)
        waiting = waiting || !t->expanded;
    progress->busy = waiting ? 1 : 0;
    if (s_programFileId && !s_tasks.Count() && !s_files.Count()) {
        ASSERT_MSG(progress->downloadIndex == s_indexTotal, "progress->downloadIndex == s_indexTotal");
        ASSERT_MSG(progress->bloatIndex == s_indexTotal, "progress->bloatIndex == s_indexTotal");
        return FILECLI_STATE_DONE;
    }
    return FcSrvGetState();
}

u32 FcApiGetProgramFileId(u32* fileId) {
    ASSERT(fileId);
    std::lock_guard<CCritSect> hold(s_apiLock);
    *fileId = s_programFileId;
    return s_programFileId ? FILECLI_STATE_DONE : FcSrvGetState();
}

u32 FcApiGetClientPort() {
    return FcSrvGetClientPort();
}

void FcApiSetMode(u32 value) {
    FcArchiveSetThrottle(value & FC_MODE_THRESHOLD_MASK, (value & FC_MODE_THROTTLE) ? 1 : 0);
    FcSrvSetMode((value & FC_MODE_TRANSFER) ? 1 : 0);
}

// Must be called with the client's event context active, the one from FcApiInit.
u32 FcApiPoll() {
    {
        std::lock_guard<CCritSect> hold(s_apiLock);
        ASSERT(s_clientContext);
        ASSERT_MSG(s_clientContext == EventContextGetActive(), "s_clientContext == EventContextGetActive()");
    }
    // A nested or simultaneous call returns 0 at once instead of running the archive work a second
    // time.
    if (s_polling.exchange(true))
        return 0;
    const u32 result = FcArchiveRun(FC_THREAD_CLIENT, 0);
    // The archive work may have finished files, and this pump retires the tasks that waited for
    // them.
    FcApiPump();
    s_polling.store(false);
    return result & FC_RUN_FINISHED;
}

void FcApiOnServer(u32 programFileId, u32 depTableFileId, u32 serverValue) {
    std::lock_guard<CCritSect> hold(s_apiLock);
    if (programFileId) {
        // The first server's ids stay in force. A later server brings back FLAG_SERVER but does
        // not change the program or table being used.
        if (!(s_flags & FLAG_HAD_SERVER)) {
            s_programFileId = programFileId;
            s_depTableFileId = depTableFileId;
            s_serverValue = serverValue;
        }
        s_flags |= FLAG_SERVER | FLAG_HAD_SERVER;
        StartLoader();
        PumpLocked();
        return;
    }
    s_flags &= ~FLAG_SERVER;
    // The queued requests are lost with the server. Starting over at index 0 makes Schedule ask
    // the next server for those still needed.
    RestartTasks();
    while (s_queue.Count())
        Unqueue(s_queue.Count() - 1);
}

// Returns 0 for a file that is not in the queue and frees its data here. Otherwise data goes to
// FcArchiveStore and is not touched again. A file whose tasks were cancelled is still accepted
// while it is queued.
u32 FcApiOnFile(u32 fileId, u32 checkValue, u32 outputBytes, u32 compressedBytes, u8* data) {
    ASSERT(data);
    ASSERT(outputBytes);
    ASSERT(compressedBytes);
    std::unique_lock<CCritSect> hold(s_apiLock);
    FcFileRec* rec = FindFile(fileId);
    u32 index = 0;
    while (index < s_queue.Count() && s_queue[index] != rec)
        ++index;
    if (!rec || index == s_queue.Count()) {
        // Not requested (or already received): a server sending it is out of step.
        LogMsg(LOG_ERROR, "File %#x arrived unrequested", fileId);
        FREE(data);
        return 0;
    }
    FcArchiveStore(fileId, rec->deltaBase, checkValue, outputBytes, compressedBytes, data);
    // Before Unqueue, which may free the record: an unmarked one would have its archive record
    // forgotten and be counted as skipped.
    MarkReceived(rec, false);
    Unqueue(index);
    PumpLocked();
    return 1;
}

void FcApiOnCancelReply(u32 fileId) {
    std::lock_guard<CCritSect> hold(s_apiLock);
    u32 marker = 0;
    while (marker < s_queue.Count() && s_queue[marker]->fileId)
        ++marker;
    if (marker == s_queue.Count())
        return;
    // Requests up to and including fileId stay queued; those after it, and the marker, are
    // removed. For A, B, C, marker, D and a reply naming B, first is 2, C and the marker go, and
    // A, B and D remain. An id not found before the marker leaves first at 0, so all before it go.
    u32 first = 0;
    for (u32 i = 0; i < marker; ++i)
        if (s_queue[i]->fileId == fileId)
            first = i + 1;
    for (u32 i = marker + 1; i-- > first;)
        Unqueue(i);
    RestartTasks();
    PumpLocked();
}

// Asks again for a file, this time whole instead of as a delta. If its record already carries
// REC_NO_DELTA, a whole file was asked for before, and the connection is dropped too.
void FcApiRetryFile(u32 fileId, u32 baseId) {
    bool disconnect = false;
    {
        std::lock_guard<CCritSect> hold(s_apiLock);
        FcFileRec* rec = FindFile(fileId);
        if (rec && (rec->flags & REC_NO_DELTA)) {
            disconnect = true;
        }
        SingleFileTask(fileId, baseId);
        rec = FindFile(fileId);
        rec->flags |= REC_NO_DELTA;
        if (rec->flags & REC_RECEIVED) {
            rec->flags &= ~REC_RECEIVED;
            // The record will be counted again when the new copy arrives, so the earlier count is
            // taken back.
            --s_downloadIndex;
        }
        // Other tasks may have moved past this file already; they must look at it again.
        RestartTasks();
    }
    if (disconnect)
        FcSrvDisconnect();
    std::lock_guard<CCritSect> hold(s_apiLock);
    PumpLocked();
}

void FcApiOnDepTable(u32 fileId, u32 baseId, u8* data, u32 bytes) {
    ASSERT(baseId == FCDEP_BASE_TABLE || baseId == FCDEP_BASE_OLD_TABLE);
    // With null data, bytes carries the error code instead of a size.
    u32 result = data ? FcDepLoad(bytes, data) : bytes;
    if (data)
        FREE(data);
    // A table of the old kind that loads without error changes nothing here; FLAG_TABLE is set
    // just for FCDEP_BASE_TABLE.
    if (!result && baseId == FCDEP_BASE_TABLE) {
        TableLoaded();
        return;
    }
    if (result) {
        std::lock_guard<CCritSect> hold(s_apiLock);
        CorruptTable(fileId, result);
    }
}

void FcApiPump() {
    std::lock_guard<CCritSect> hold(s_apiLock);
    if (s_started)
        PumpLocked();
}
