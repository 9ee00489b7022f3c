// Performance counters: 18 process-wide counters and a history of per-frame snapshots spanning a
// little more than the last second.
#include "Engine/Gr/Gr.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <atomic>
#include <deque>

namespace {

// Holds running totals as they stood at a frame's end, not that frame's own amounts, so the work
// of a span is the difference between two records.
struct GrFrameRec {
    u32 counter[GR_COUNTERS];
    u32 time;  // milliseconds
};

// Null selects TimeGetMs; the release store in GrPerfSetClockForTest pairs with the acquire load
// in Now.
std::atomic<u32 (*)()> s_clock{nullptr};

u32 Now() {
    u32 (*clock)() = s_clock.load(std::memory_order_acquire);
    return clock ? clock() : TimeGetMs();
}

struct GrPerf {
    u32                    counter[GR_COUNTERS] = {};
    // Reset pushes a zeroed record at construction, which lets readers call front() and back()
    // without a check.
    std::deque<GrFrameRec> frames;  // oldest first; never empty

    GrPerf() { Reset(); }
    void Reset() {
        for (u32& value : counter)
            value = 0;
        frames.clear();
        frames.push_back(GrFrameRec{{}, Now()});
    }
};

GrPerf& Perf() {
    static GrPerf s_perf;
    return s_perf;
}

// The performance-warning sink keeps nothing.
void PerfWarningSink(const char* file, u32 line, const char* text) {
    (void)file;
    (void)line;
    (void)text;
}

}  // namespace

// Accepts just the seven counters listed. A negative delta works through unsigned wraparound: 10
// plus (u32)-3 gives 7.
void GrPerfAddCounter(u32 counter, s32 delta) {
    ASSERT((counter == GR_COUNTER_DRAW_CALLS) || (counter == GR_COUNTER_MATERIALS) ||
           (counter == GR_COUNTER_MATERIAL_PASSES) || (counter == GR_COUNTER_VERTICES_HARDWARE_TRANSFORM) ||
           (counter == GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM) || (counter == GR_COUNTER_VIDMEM_RESOURCES) ||
           (counter == GR_COUNTER_VIDMEM_TOTAL));
    Perf().counter[counter] += (u32)delta;
}

// Takes any counter index, but adding to GR_COUNTER_FRAMES here would break the step of one that
// GrPerfEndFrame asserts.
void IGrPerfAdd(u32 counter, u32 delta) {
    ASSERT(counter < GR_COUNTERS);
    Perf().counter[counter] += delta;
}

u32 GrPerfGetCounter(u32 counter, u32 period) {
    ASSERT(counter < GR_COUNTERS);
    ASSERT(period < GR_PERIODS);
    GrPerf&           perf   = Perf();
    const GrFrameRec& newest = perf.frames.back();
    const GrFrameRec& oldest = perf.frames.front();
    switch (period) {
        case GR_PERIOD_FRAME_AVERAGE: {
            // At least one frame must have ended since the last reset, or both ends are the same
            // record and the divisor is zero.
            const u32 frames = newest.counter[GR_COUNTER_FRAMES] - oldest.counter[GR_COUNTER_FRAMES];
            ASSERT(frames);
            // Adding half the divisor rounds to nearest: 10 over 4 frames gives (10 + 2) / 4 = 3.
            return (newest.counter[counter] - oldest.counter[counter] + frames / 2) / frames;
        }
        // Counts what was added since the last GrPerfEndFrame; the other periods leave this
        // unfinished frame out.
        case GR_PERIOD_CURRENT: return perf.counter[counter] - newest.counter[counter];
        case GR_PERIOD_LAST_FRAME:
            if (perf.frames.size() < 2)
                return 0;
            return newest.counter[counter] - perf.frames[perf.frames.size() - 2].counter[counter];
        case GR_PERIOD_LAST_SECOND: return newest.counter[counter] - oldest.counter[counter];
        case GR_PERIOD_TOTAL: return newest.counter[counter];
        default: ErrAssert("No valid case for switch variable 'period'", __FILE__, __LINE__);
    }
}

void GrPerfEndFrame() {
    GrPerf& perf = Perf();
    // Counted before the snapshot is taken, so the new record includes the frame it closes.
    ++perf.counter[GR_COUNTER_FRAMES];
    ASSERT_MSG(perf.counter[GR_COUNTER_FRAMES] == perf.frames.back().counter[GR_COUNTER_FRAMES] + 1,
               "counter[GR_COUNTER_FRAMES] == m_frameList.Tail()->counter[GR_COUNTER_FRAMES] + 1");
    // One reading serves both the record and the trimming. With records at 0, 400, 900 and 1500
    // ms, the one at 0 goes and 400 stays as the oldest. The new record has age zero, so at least
    // two records remain.
    const u32  now = Now();
    GrFrameRec rec;
    for (u32 i = 0; i < GR_COUNTERS; ++i)
        rec.counter[i] = perf.counter[i];
    rec.time = now;
    perf.frames.push_back(rec);
    // The oldest record stays the newest one that is at least a second old.
    while (perf.frames.size() > 1 && now - perf.frames[1].time >= 1000)
        perf.frames.pop_front();
}

u32 GrPerfFormatConversion(char* out, u32 chars, const char* name, u32 destFormat, u32 sourceFormat, u32 bltFlags) {
    char destName[64];
    char sourceName[64];
    // Format names are encoded to UTF-8 first, since the message is built from char strings.
    StrUtf8Encode(destName, ImgFmtGetName(destFormat), sizeof(destName));
    StrUtf8Encode(sourceName, ImgFmtGetName(sourceFormat), sizeof(sourceName));
    return StrPrintf(out, chars, "%s: No direct blitter for conversion from %s to %s%s%s%s", name, sourceName,
                     destName, (bltFlags & 0x1) ? " (blending)" : "", (bltFlags & 0x4) ? " (preserve rgb)" : "",
                     (bltFlags & 0x2) ? " (preserve alpha)" : "");
}

void GrPerfReportConversion(const char* file, u32 line, const char* name, u32 destFormat, u32 sourceFormat,
                            u32 bltFlags) {
    char text[256];
    GrPerfFormatConversion(text, sizeof(text), name, destFormat, sourceFormat, bltFlags);
    PerfWarningSink(file, line, text);
}

// The fresh base record is stamped with the current clock, so a test clock should be set before
// this call.
void GrPerfResetForTest() {
    Perf().Reset();
}

void GrPerfSetClockForTest(u32 (*clock)()) {
    s_clock.store(clock, std::memory_order_release);
}
