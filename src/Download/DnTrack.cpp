// Progress tracking: the file client's counters become one bar position (0..4096) that advances
// smoothly with the bytes received against an estimate of the bytes still to come, a byte count,
// a throughput over the last eight samples and a phase. All of it is unsigned 32-bit arithmetic.
#include "Download/Dn.h"
#include "Download/DnPrivate.h"

#include "Base/Os/Err.h"
#include "Base/Os/ExeTime.h"
#include "Base/Rtl/Prop.h"

namespace {

constexpr u32 DN_AVERAGE_FILE_BYTES = 15360;   // assumed bytes of a file before enough have arrived
// The blend divides by this count with a shift by 5, so the count and that shift must change
// together.
constexpr u32 DN_AVERAGE_BLEND      = 32;      // files below this blend towards the assumption
constexpr u32 DN_REMAINING_ALLOWANCE = 131072;  // added to the estimate while files remain
constexpr u32 DN_INSTANT_MS         = 10;      // expansions faster than one per 10 ms count as instant

// Game thread only.
DnTracker s_tracker;
// Time in ms of the last timed archive flush. DownloadGetProgress and DnTrackWindowStatus share
// it, so using both does not double the flushes.
u32       s_lastFlush;

// A disabled downloader or a file client not yet started yields zeroed counters and the lookup
// state, so callers need no check of their own.
void DnTrackRead(FcProgress* progress, u32* state) {
    DownloadFlushBatch();
    if (!DnApiIsDisabled() && DnFileClientStarted()) {
        FcApiPoll();
        *state = FcApiGetProgress(progress);
    } else {
        *progress = FcProgress{};
        *state = FILECLI_STATE_LOOKUP;
    }
}

}  // namespace

// Makes the given counters the zero point of the bar, the byte count and the rate. The flags are
// left alone; DownloadTrackBegin sets them.
void DnTracker::Reset(const FcProgress& progress, u32 now) {
    snapshot = progress;
    lastBloat = progress.bloatIndex;
    lastTime = now;
    instant = 0;
    consumed = 0;
    position = 0;
    for (u32 i = 0; i < DN_RING_SAMPLES; ++i) {
        ringBytes[i] = 0;
        ringTime[i] = 0;
    }
    // The newest slot holds 0 bytes at first, so the first nonzero byte count is taken as a sample
    // and goes to slot 0.
    newest = DN_RING_SAMPLES - 1;
    next = 0;
}

// Each call moves the stored state on. Bytes received buy steps of the bar, and the share of files
// expanded caps how far it may go.
u32 DnTracker::Position(const FcProgress& p, u32 now) {
    if ((flags & DN_TRACK_COUNTS_HIDDEN) || p.busy)
        return position;
    // A full bar stays full until the next Reset, even when more files are requested later.
    if (p.bloatIndex == p.indexTotal || position == DN_BAR_FULL) {
        position = DN_BAR_FULL;
        return position;
    }
    const u32 bytes = p.totalBytes - snapshot.totalBytes;
    const u32 files = (p.downloadIndex - p.skipped) - (snapshot.downloadIndex - snapshot.skipped);
    // The bytes of the file still arriving are left out, as it is not among the finished files.
    u32 average = files ? (bytes - p.fileBytes) / files : DN_AVERAGE_FILE_BYTES;
    // With 8 files averaging 23552 bytes the result is (8192 * 8 + 491520) / 32 = 17408. An
    // average below the assumption wraps in the subtraction, but the sum wraps back to the right
    // value.
    if (files < DN_AVERAGE_BLEND)
        average = ((average - DN_AVERAGE_FILE_BYTES) * files + DN_AVERAGE_FILE_BYTES * DN_AVERAGE_BLEND) >> 5;

    const u32 downloading = (p.downloadIndex != p.indexTotal && p.fileExpected) ? 1 : 0;
    ASSERT_MSG(p.downloadIndex + downloading <= p.indexTotal, "progress.downloadIndex + downloadingFile <= progress.totalFileCount");
    const u32 remainingFiles = p.indexTotal - downloading - p.downloadIndex;

    // If 20 files were expanded in 50 ms, 5 count as real work and 15 as instant. Instant files
    // are kept out of the cap below, so a burst of them does not push the bar ahead.
    const u32 elapsed = (now - lastTime) / DN_INSTANT_MS;
    const u32 rise = p.bloatIndex - lastBloat;
    if (rise > elapsed)
        instant += rise - elapsed;
    lastBloat = p.bloatIndex;
    lastTime = now;

    // With 10 files done and 90 left the cap is (11 * 4096 + 50) / 100 = 451.
    const u32 done = p.bloatIndex - instant - snapshot.bloatIndex;
    const u32 sum = p.indexTotal - p.bloatIndex + done;
    const u32 limit = sum ? ((done + 1) * DN_BAR_FULL + sum / 2) / sum : DN_BAR_FULL;

    // Bytes still to come: the files not begun plus the rest of the current one. Subtracting first
    // may wrap, which the addition undoes.
    const u32 estimate =
        remainingFiles * average + (remainingFiles ? DN_REMAINING_ALLOWANCE : 0) - p.fileBytes + p.fileExpected;
    // Stopping at 4095 keeps the divisor below from reaching zero; the last step is taken only by
    // the test for completion above.
    while (position != DN_BAR_FULL - 1 && position < limit) {
        const u32 available = bytes - consumed;
        // The unspent and expected bytes are shared evenly, rounded up, over the steps left to
        // 4095. From position 0, 10000 unspent and 399500 expected bytes give 100 bytes a step, so
        // the bar reaches 100 if the cap allows. With no bytes left at all a step costs 0 and only
        // the cap holds the bar.
        const u32 step = (available - position + estimate + (DN_BAR_FULL - 2)) / (DN_BAR_FULL - 1 - position);
        if (step > available)
            break;
        consumed += step;
        ++position;
    }
    return position;
}

u32 DnTracker::Rate(u32 bytes, u32 now) {
    // Samples are running totals, stored only when the total has grown, so a stalled download
    // keeps its last sample time.
    if (bytes > ringBytes[newest]) {
        ringBytes[next] = bytes;
        ringTime[next] = now;
        newest = next;
        next = (next + 1) % DN_RING_SAMPLES;
    }
    u32 byteSum = 0, timeSum = 0, pairs = 0;
    for (u32 k = 0; k + 1 < DN_RING_SAMPLES; ++k) {
        const u32 older = (newest + 1 + k) % DN_RING_SAMPLES;
        const u32 newer = (older + 1) % DN_RING_SAMPLES;
        // A zero total marks a slot not filled since Reset.
        if (!ringBytes[older])
            continue;
        byteSum += ringBytes[newer] - ringBytes[older];
        timeSum += ringTime[newer] - ringTime[older];
        ++pairs;
    }
    if (!pairs)
        return 0;
    // Silence longer than twice the mean gap lowers the rate. Three gaps of 300 ms in total allow
    // 200 ms; after 500 ms another 300 are added, and 60000 bytes give 100000 per second instead
    // of 200000.
    const u32 bound = 2 * timeSum / pairs;
    const u32 since = now - ringTime[newest];
    if (since > bound)
        timeSum += since - bound;
    return timeSum ? (byteSum * 1000 + timeSum / 2) / timeSum : 0;
}

// A remaining count of ~0u means that no count is to be shown.
DnStatus DnTrackStatus(DnTracker* t, const FcProgress& p, u32 state, bool disabled, u32 now) {
    DnStatus s = {0, 0, DN_PHASE_DONE, 0, 0, ~0u};
    if (disabled) {
        s.percent = (t->flags & DN_TRACK_COUNTS_HIDDEN) ? 0 : 100;
        s.phaseWord = s.percent;
        return s;
    }
    const u32 position = t->Position(p, now);
    // Rounds down, so 4095 still gives 99 and only a full bar gives 100.
    s.percent = (position * 100) >> 12;
    switch (state) {
        case FILECLI_STATE_LOOKUP:
        case FILECLI_STATE_CONNECTING:
            s.phase = DN_PHASE_CONNECTING;
            break;
        case FILECLI_STATE_CONNECTED:
        case FILECLI_STATE_DONE:
            s.bytes = p.totalBytes - t->snapshot.totalBytes;
            s.rate = t->Rate(s.bytes, now);
            if (p.downloadIndex != p.indexTotal)
                s.phase = DN_PHASE_DOWNLOADING;
            else if (p.bloatIndex != p.indexTotal)
                s.phase = DN_PHASE_EXPANDING;
            else
                s.phase = position == DN_BAR_FULL ? DN_PHASE_DONE : DN_PHASE_CONNECTING;
            // Counts files not yet expanded, so it keeps falling after the last byte has arrived.
            if (!(t->flags & DN_TRACK_COUNTS_HIDDEN) && !p.busy)
                s.remaining = p.indexTotal - p.bloatIndex;
            break;
        case FILECLI_STATE_CONNECT_FAILURE:
            s.phase = DN_PHASE_FAILED;
            break;
        default:
            ASSERT_MSG(false, "No valid case for switch variable 'state'");
            break;
    }
    // The top seven bits are the percentage: position 2048 gives 50 << 25. The other values are
    // simply added and may carry upwards, so the word serves to notice a change, not to be taken
    // apart.
    s.phaseWord = s.phase * 0x400000 + ((position * 819200) & 0xFE000000) + s.bytes + s.rate + s.remaining;
    return s;
}

// The counters are read after the flush and become the baseline, so earlier downloads do not
// count.
void DownloadTrackBegin(bool countsHidden, bool loadingScreen) {
    DownloadFlushBatch();
    if (DnArchiveGetInterfaceOrNull())
        DnArchiveFlush(0);
    s_tracker.flags = (countsHidden ? DN_TRACK_COUNTS_HIDDEN : 0) | (loadingScreen ? DN_TRACK_LOADING_SCREEN : 0);
    FcProgress progress = {};
    if (!DnApiIsDisabled() && DnFileClientStarted()) {
        FcApiPoll();
        FcApiGetProgress(&progress);
    }
    const u32 now = ExeTimeGetMs();
    s_tracker.Reset(progress, now);
    s_lastFlush = now;
}

void DownloadTrackEnd() {
    if (DnArchiveGetInterfaceOrNull())
        DnArchiveFlush(1);
    s_tracker.flags = 0;
}

bool ITrackIsLoadingScreenActive() {
    return (s_tracker.flags & DN_TRACK_LOADING_SCREEN) != 0;
}

// Position stood still while the counts were hidden; the bytes received meanwhile are spent at its
// next call.
void DnTrackShowCounts() {
    s_tracker.flags &= ~DN_TRACK_COUNTS_HIDDEN;
}

// Null outputs are skipped. Calling this also advances the bar and takes a rate sample.
void DownloadGetProgress(u32* phaseWord, u32* percent, u32* phase, u32* bytes, u32* rate, u32* remaining) {
    FcProgress progress;
    u32 state;
    DnTrackRead(&progress, &state);
    const u32 now = ExeTimeGetMs();
    // The unsigned difference stays right when the millisecond clock wraps.
    if (now - s_lastFlush >= DN_FLUSH_INTERVAL_MS) {
        if (DnArchiveGetInterfaceOrNull())
            DnArchiveFlush(0);
        s_lastFlush = now;
    }
    const DnStatus s = DnTrackStatus(&s_tracker, progress, state, DnApiIsDisabled(), now);
    if (phaseWord)
        *phaseWord = s.phaseWord;
    if (percent)
        *percent = s.percent;
    if (phase)
        *phase = s.phase;
    if (bytes)
        *bytes = s.bytes;
    if (rate)
        *rate = s.rate;
    if (remaining)
        *remaining = s.remaining;
    if (!DnApiIsDisabled() && DnFileClientStarted())
        DnApiComplete(progress, state);
}

// Reads the bytes since DownloadTrackBegin without moving the bar or taking a rate sample.
void DownloadGetSessionBytes(u32* bytes) {
    ASSERT(bytes);
    FcProgress progress;
    u32 state;
    DnTrackRead(&progress, &state);
    *bytes = (state == FILECLI_STATE_CONNECTED || state == FILECLI_STATE_DONE)
                 ? progress.totalBytes - s_tracker.snapshot.totalBytes
                 : 0;
    if (!DnApiIsDisabled() && DnFileClientStarted())
        DnApiComplete(progress, state);
}

// For a window whose caller has already polled the client: it takes the counters as given and
// completes no requests.
DnStatus DnTrackWindowStatus(u32 state, const FcProgress& progress) {
    const u32 now = ExeTimeGetMs();
    if (now - s_lastFlush >= DN_FLUSH_INTERVAL_MS) {
        if (DnArchiveGetInterfaceOrNull())
            DnArchiveFlush(0);
        s_lastFlush = now;
    }
    return DnTrackStatus(&s_tracker, progress, state, DnApiIsDisabled(), now);
}

u32 DnTrackWindowPosition(const FcProgress& progress) {
    return s_tracker.Position(progress, ExeTimeGetMs());
}
