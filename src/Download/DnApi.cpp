// Requests of the game's modules: batches while a mode is set, priorities, the remembered
// cancelable requests with pause and resume, and the calls deferred until downloading is done.
#include "Download/Dn.h"
#include "Download/DnPrivate.h"
#include "Download/DnTest.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"
#include "Const/ConstManifest.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <vector>

namespace {

constexpr u32 DN_NO_REQUEST = ~0u;  // a remembered request not sent (paused)

// The ids are copied, so a resume can send the request again long after the caller's array is
// gone. requestId then takes the new number.
struct DownloadRequestRec {
    std::vector<u32> fileIds;
    u32              flags;
    u32              requestId;
};

// Game thread only (create and destroy on the main thread, before and after it runs).
bool s_disabled;
// Set by Send and DnApiSetActive, cleared by DnApiComplete once the download index reaches its
// total. While it is set, DownloadWhenIdle stores functions instead of running them.
bool s_active;
bool s_paused;
u32  s_mode;
// Ids collected while s_mode is not 0. They share one set of flags, s_batchFlags, because a
// request with other flags flushes the batch first.
std::vector<u32> s_batch;
u32              s_batchFlags;
std::list<DownloadRequestRec> s_cancelable;
// Kept apart from s_cancelable so that the background requests can be replaced without touching
// the other cancelable ones.
std::list<DownloadRequestRec> s_extra;
// Ordered by address; drained from the last to the first.
std::vector<void (*)()> s_afterComplete;
std::vector<void (*)()> s_afterDownloaded;

// The priority is 0 for low, 1 for normal and 2 for high. If a request carries both priority
// flags, high wins.
u32 FileClientFlags(u32 flags) {
    u32 priority = 1;
    if (flags & DOWNLOAD_FLAG_HIGH_PRIORITY)
        priority = 2;
    else if (flags & DOWNLOAD_FLAG_LOW_PRIORITY)
        priority = 0;
    return priority | ((flags & DOWNLOAD_FLAG_NO_EXPANSION) ? FC_REQUEST_NO_EXPANSION : 0) |
           ((flags & DOWNLOAD_FLAG_ALL) ? FC_REQUEST_ALL : 0);
}

u32 Send(const u32* ids, u32 count, u32 flags) {
    s_active = true;
    return FcApiRequest(ids, count, FileClientFlags(flags));
}

void Issue(const u32* ids, u32 count, u32 flags) {
    ASSERT_MSG(count && DownloadIsEnabled(), "count && DownloadIsEnabled()");
    // Low priority is accepted only for requests that can be cancelled, and not while a loading
    // screen is up.
    ASSERT_MSG(!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || (flags & (DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA)),
               "!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || (flags & (DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA))");
    ASSERT_MSG(!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || !ITrackIsLoadingScreenActive(),
               "!(flags & DOWNLOAD_FLAG_LOW_PRIORITY) || !ITrackIsLoadingScreenActive()");
    const bool remembered = (flags & (DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_CANCELABLE_EXTRA)) != 0;
    // During a pause a cancelable request is only recorded, and DownloadPause(false) sends it. A
    // request that is not remembered goes out even then.
    const u32 requestId = (s_paused && remembered) ? DN_NO_REQUEST : Send(ids, count, flags);
    if (!remembered)
        return;
    // With both cancelable flags set, the extra list takes the request.
    std::list<DownloadRequestRec>& list = (flags & DOWNLOAD_FLAG_CANCELABLE_EXTRA) ? s_extra : s_cancelable;
    list.push_back({std::vector<u32>(ids, ids + count), flags, requestId});
}

// The marker is tested first because a record that was not sent has no id to ask the file client
// about.
bool Unfinished(const DownloadRequestRec& rec) {
    return rec.requestId != DN_NO_REQUEST && FcApiGetTaskState(rec.requestId) < FILECLI_STATE_DONE;
}

void CancelList(std::list<DownloadRequestRec>& list) {
    for (const DownloadRequestRec& rec : list)
        if (Unfinished(rec))
            FcApiCancel(rec.requestId);
    list.clear();
}

void RequestManifest(u32 manifest, u32 flags) {
    u32 count = 0;
    const u32* ids = ConstManifestGet(manifest, &count);
    DownloadRequest(count, ids, flags);
}

// From the last element to the first, each function removed before it runs: one that adds
// itself again lands above the index reached and waits for the next drain.
void Drain(std::vector<void (*)()>& set) {
    for (size_t i = set.size(); i-- > 0;) {
        // A function that ran may have shortened the set through DownloadCancelWhenIdle. With A,
        // B, C stored, if C removes A, then index 1 lies past the end and is skipped, and B still
        // runs at index 0.
        if (i >= set.size())
            continue;
        void (*fn)() = set[i];
        set.erase(set.begin() + (std::ptrdiff_t)i);
        fn();
    }
}

// The language gives no order for < on unrelated function pointers. As integers they compare
// consistently, which the binary search in AddOnce needs.
bool AddressLess(void (*a)(), void (*b)()) {
    return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
}

void AddOnce(std::vector<void (*)()>& set, void (*fn)()) {
    // The search finds either fn itself or the place where it belongs, so a function added twice
    // is stored once and the order holds.
    auto at = std::lower_bound(set.begin(), set.end(), fn, AddressLess);
    if (at == set.end() || *at != fn)
        set.insert(at, fn);
}

}  // namespace

void DownloadCreate(bool enable) {
    s_disabled = !enable;
    if (s_disabled) {
        s_cancelable.clear();
        s_extra.clear();
    }
}

bool DownloadIsEnabled() {
    return !s_disabled;
}

bool DnApiIsDisabled() {
    return s_disabled;
}

void DnApiSetActive() {
    s_active = true;
}

void DnApiFreeAll() {
    s_cancelable.clear();
    s_extra.clear();
    s_batch.clear();
    s_afterComplete.clear();
    s_afterDownloaded.clear();
    s_active = false;
    s_paused = false;
    s_mode = 0;
}

void DownloadRequest(u32 count, const u32* fileIds, u32 flags) {
    if (count && !s_disabled) {
        ASSERT(fileIds);
        // Older ids leave before the new ones. In mode 1, requests of 3 and 2 ids with equal flags
        // become one batch of 5, and a third request with other flags first sends those 5.
        if (!s_batch.empty() && (!s_mode || flags != s_batchFlags))
            DownloadFlushBatch();
        if (s_mode) {
            s_batch.insert(s_batch.end(), fileIds, fileIds + count);
            s_batchFlags = flags;
        } else {
            Issue(fileIds, count, flags);
        }
    }
    // Outside the count test, so a call with no ids, or with downloads disabled, still shows the
    // counts.
    if (flags & DOWNLOAD_FLAG_SHOW_COUNTS)
        DnTrackShowCounts();
}

void DownloadFlushBatch() {
    if (s_batch.empty())
        return;
    std::vector<u32> ids;
    // The swap empties s_batch before Issue runs, so the same ids cannot be flushed twice.
    // s_batchFlags stays valid, as it changes only when ids are added.
    ids.swap(s_batch);
    Issue(ids.data(), (u32)ids.size(), s_batchFlags);
    if (s_batchFlags & DOWNLOAD_FLAG_SHOW_COUNTS)
        DnTrackShowCounts();
}

// The file client polls only on the context that started it; before a start-up path started it
// (or with downloading off, when none starts) there is nothing to poll, as for the tracker's reads.
static void PollFileClient() {
    if (!s_disabled && DnFileClientStarted())
        FcApiPoll();
}

void DownloadPump() {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    DownloadFlushBatch();
    PollFileClient();
}

void DownloadPumpFileClient() {
    PollFileClient();
}

void DownloadSetMode(u32 mode) {
    // Ids gathered under the old mode go out before the file client is switched to the new one.
    DownloadFlushBatch();
    u32 value = 0;
    switch (mode) {
        case 0:
        case 3:
            value = 1;
            break;
        case 1:
        case 2:
            value = FC_MODE_THROTTLE | 2;
            break;
        case 4:
            value = FC_MODE_TRANSFER | FC_MODE_THROTTLE | 2;
            break;
        default:
            ASSERT_MSG(false, "No valid case for switch variable 'mode'");
            return;
    }
    // Modes 0 and 3 give the file client the same value but differ here: DownloadRequest batches
    // in mode 3 and sends at once in mode 0.
    s_mode = mode;
    FcApiSetMode(value);
}

// A pause cancels what is unfinished but keeps its record, and drops the records of finished
// requests. A resume sends each remaining record, including those made during the pause, and
// stores its new id.
void DownloadPause(bool pause) {
    if (pause) {
        s_paused = true;
        for (std::list<DownloadRequestRec>* list : {&s_cancelable, &s_extra})
            for (auto rec = list->begin(); rec != list->end();) {
                if (rec->requestId == DN_NO_REQUEST) {
                    ++rec;
                } else if (FcApiGetTaskState(rec->requestId) < FILECLI_STATE_DONE) {
                    FcApiCancel(rec->requestId);
                    ++rec;
                } else {
                    rec = list->erase(rec);
                }
            }
        return;
    }
    // Only a pause cancels requests: sent again while in flight, each would run twice and the
    // first, its id forgotten, could no longer be cancelled.
    if (!s_paused)
        return;
    s_paused = false;
    for (std::list<DownloadRequestRec>* list : {&s_cancelable, &s_extra})
        for (DownloadRequestRec& rec : *list)
            rec.requestId = Send(rec.fileIds.data(), (u32)rec.fileIds.size(), rec.flags);
}

void DownloadCancelAll() {
    // Flushing first turns a cancelable batch into a remembered request, so it is cancelled with
    // the rest. A batch without a cancelable flag is sent and keeps running.
    DownloadFlushBatch();
    CancelList(s_cancelable);
    CancelList(s_extra);
}

void DownloadRequestBackground() {
    // The earlier background requests are cancelled first, so repeated calls do not pile up copies
    // in s_extra.
    CancelList(s_extra);
    RequestManifest(CONST_MANIFEST_LOADING, DOWNLOAD_FLAG_CANCELABLE_EXTRA);
    RequestManifest(CONST_MANIFEST_BACKGROUND, DOWNLOAD_FLAG_CANCELABLE_EXTRA | DOWNLOAD_FLAG_LOW_PRIORITY);
}

void DownloadRequestForLoading() {
    CancelList(s_extra);
    // Without flags the request is not remembered, so neither a pause nor DownloadCancelAll stops
    // it.
    RequestManifest(CONST_MANIFEST_LOADING, 0);
}

bool DownloadIsActive() {
    return s_active;
}

void DownloadWhenIdle(void (*fn)(), bool afterComplete) {
    ASSERT(fn);
    // Sending the batch may set s_active, so fn then waits for those ids too instead of running
    // ahead of them.
    DownloadFlushBatch();
    if (!s_active) {
        fn();
        return;
    }
    AddOnce(afterComplete ? s_afterComplete : s_afterDownloaded, fn);
}

void DownloadCancelWhenIdle(void (*fn)()) {
    DownloadFlushBatch();
    // The same function may be waiting in both sets, so both are searched.
    for (std::vector<void (*)()>* set : {&s_afterComplete, &s_afterDownloaded}) {
        auto at = std::find(set->begin(), set->end(), fn);
        if (at != set->end())
            set->erase(at);
    }
}

void DnApiComplete(const FcProgress& progress, u32 state) {
    if (progress.downloadIndex != progress.indexTotal)
        return;
    // Cleared before the functions run: one that calls DownloadWhenIdle without a new request
    // having been sent gets its function run at once.
    s_active = false;
    Drain(s_afterDownloaded);
    if (state != FILECLI_STATE_DONE)
        return;
    // During a pause the records are what the resume will send, so they must outlive this
    // completion.
    if (!s_paused) {
        s_cancelable.clear();
        s_extra.clear();
    }
    Drain(s_afterComplete);
}

// ---- Test view of the remembered requests ------------------------------------------------------

bool DnTestIsPaused() {
    return s_paused;
}

u32 DnTestRemembered(bool extra, DnRememberedForTest* out, u32 max) {
    const std::list<DownloadRequestRec>& list = extra ? s_extra : s_cancelable;
    u32 n = 0;
    for (const DownloadRequestRec& rec : list) {
        if (n < max)
            out[n] = {(u32)rec.fileIds.size(), rec.fileIds.empty() ? 0 : rec.fileIds[0], rec.flags, rec.requestId};
        // Counts past max as well, so the result is the full number of records even when out holds
        // fewer. With max 0 nothing is written.
        ++n;
    }
    return n;
}
