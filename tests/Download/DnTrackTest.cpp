// The tracker's arithmetic over hand-made progress records: the assumed average file size, the
// allowance while files remain, expansions judged instant, the held bar, the throughput and the
// phases of the status.
#include "Download/Dn.h"
#include "Download/DnPrivate.h"

#include <gtest/gtest.h>

namespace {

FcProgress Progress(u32 fileBytes, u32 fileExpected, u32 downloadIndex, u32 bloatIndex, u32 total, u32 totalBytes,
                    u32 busy = 0) {
    FcProgress p = {};
    p.fileBytes = fileBytes;
    p.fileExpected = fileExpected;
    p.downloadIndex = downloadIndex;
    p.bloatIndex = bloatIndex;
    p.indexTotal = total;
    p.totalBytes = totalBytes;
    p.busy = busy;
    return p;
}

struct PositionRow {
    const char* what;
    FcProgress  progress;
    u32         now;  // tracking began at 0
    u32         position;
};

}  // namespace

TEST(DnTrack, BarPositionFollowsBytesAgainstTheEstimate) {
    const PositionRow rows[] = {
        // No finished file: 10 files at 15,360 bytes plus 128 KiB: a step costs 70 bytes.
        {"one step of the assumed average", Progress(0, 0, 0, 0, 10, 70), 0, 1},
        {"a byte short of the first step", Progress(0, 0, 0, 0, 10, 69), 0, 0},
        // The last file in transfer: no allowance, the estimate is what is left of it.
        {"last file half received", Progress(500, 1000, 0, 0, 1, 500), 0, 500},
        // Four files expanded over a second count; the same four within the same millisecond are
        // instant and leave the limit where it was ((0 + 1) * 4096 + 3) / 6.
        {"expansions over time", Progress(0, 0, 4, 4, 10, 80000), 1000, 1066},
        {"instant expansions", Progress(0, 0, 4, 4, 10, 80000), 0, 683},
        {"every file stored", Progress(0, 0, 10, 10, 10, 5), 0, 4096},
    };
    for (const PositionRow& row : rows) {
        DnTracker t = {};
        t.Reset(FcProgress{}, 0);
        EXPECT_EQ(t.Position(row.progress, row.now), row.position) << row.what;
    }
}

TEST(DnTrack, HiddenCountsAndBusyHoldTheBarAndAFullBarStaysFull) {
    DnTracker t = {};
    t.Reset(FcProgress{}, 0);
    EXPECT_EQ(t.Position(Progress(500, 1000, 0, 0, 1, 500), 0), 500u);
    EXPECT_EQ(t.Position(Progress(900, 1000, 0, 0, 1, 900, 1), 10), 500u);  // busy
    t.flags = DN_TRACK_COUNTS_HIDDEN;
    EXPECT_EQ(t.Position(Progress(900, 1000, 0, 0, 1, 900), 10), 500u);
    t.flags = 0;
    EXPECT_EQ(t.Position(Progress(0, 0, 1, 1, 1, 1000), 20), 4096u);
    // A later request adds files: the bar does not go back.
    EXPECT_EQ(t.Position(Progress(0, 0, 1, 1, 5, 1000), 30), 4096u);
}

TEST(DnTrack, ThroughputOverTheRing) {
    DnTracker t = {};
    t.Reset(FcProgress{}, 0);
    EXPECT_EQ(t.Rate(1000, 100), 0u);  // one sample: no pair
    EXPECT_EQ(t.Rate(2000, 200), 10000u);
    EXPECT_EQ(t.Rate(3000, 300), 10000u);
    // No new bytes for long: the time beyond twice the average pair (200 ms) slows the rate.
    EXPECT_EQ(t.Rate(3000, 700), (2000u * 1000 + 200) / 400);
    // Nine more samples wrap the ring: only the last eight count.
    for (u32 i = 1; i <= 9; ++i)
        t.Rate(3000 + i * 500, 700 + i * 100);
    EXPECT_EQ(t.Rate(7500, 1600), 5000u);
}

TEST(DnTrack, StatusPhasesAndWords) {
    struct Row {
        const char* what;
        FcProgress  progress;
        u32         state;
        u32         phase, percent, bytes, remaining;
    };
    const Row rows[] = {
        {"looking up", Progress(0, 0, 0, 0, 1, 0), FILECLI_STATE_LOOKUP, DN_PHASE_CONNECTING, 0, 0, ~0u},
        {"downloading", Progress(0, 0, 0, 0, 10, 70), FILECLI_STATE_CONNECTED, DN_PHASE_DOWNLOADING, 0, 70, 10},
        {"expanding", Progress(0, 0, 10, 3, 10, 90000), FILECLI_STATE_CONNECTED, DN_PHASE_EXPANDING, 39, 90000, 7},
        {"done", Progress(0, 0, 10, 10, 10, 90000), FILECLI_STATE_DONE, DN_PHASE_DONE, 100, 90000, 0},
        {"no server", Progress(0, 0, 0, 0, 10, 0), FILECLI_STATE_CONNECT_FAILURE, DN_PHASE_FAILED, 0, 0, ~0u},
    };
    for (const Row& row : rows) {
        DnTracker t = {};
        t.Reset(FcProgress{}, 0);
        const DnStatus s = DnTrackStatus(&t, row.progress, row.state, false, 1000);
        EXPECT_EQ(s.phase, row.phase) << row.what;
        EXPECT_EQ(s.percent, row.percent) << row.what;
        EXPECT_EQ(s.bytes, row.bytes) << row.what;
        EXPECT_EQ(s.remaining, row.remaining) << row.what;
        EXPECT_EQ(s.phaseWord, s.phase * 0x400000 + ((t.position * 819200) & 0xFE000000) + s.bytes + s.rate + s.remaining)
            << row.what;
    }
    // Disabled: 100% (0 with hidden counts), phase 4, the word is the percent.
    DnTracker t = {};
    EXPECT_EQ(DnTrackStatus(&t, FcProgress{}, FILECLI_STATE_LOOKUP, true, 0).phaseWord, 100u);
    t.flags = DN_TRACK_COUNTS_HIDDEN;
    const DnStatus hidden = DnTrackStatus(&t, FcProgress{}, FILECLI_STATE_LOOKUP, true, 0);
    EXPECT_EQ(hidden.percent, 0u);
    EXPECT_EQ(hidden.phase, DN_PHASE_DONE);
}
