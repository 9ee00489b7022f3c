// The builder's segment partition: the cuts of new segments against the old ones.
#include "Engine/Map/Path/PathBsp.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

PathBspSegment BspSeg(double x0, double y0, double x1, double y1, u16 portal = 0xFFFF) {
    return {{x0, y0}, {x1, y1}, {x1 - x0, y1 - y0}, 0, portal};
}

using Cuts = std::vector<std::pair<double, u32>>;

Cuts CutOf(PathBsp& bsp, const PathBspSegment& s, PathBspSegment* clipped = nullptr) {
    std::vector<PathBspCut> cuts;
    PathBspSegment          c;
    bsp.Cut(s, &c, &cuts);
    if (clipped)
        *clipped = c;
    Cuts out;
    for (const PathBspCut& cut : cuts)
        out.push_back({cut.t, cut.isNew});
    return out;
}

TEST(PathBspTest, CutsOfNewSegmentsAgainstOldOnes) {
    struct Row {
        const char*                 name;
        std::vector<PathBspSegment> old;
        PathBspSegment              added;
        Cuts                        cuts;
    };
    const Row rows[] = {
        {"first segment", {}, BspSeg(0, 0, 10, 0), {{0, 1}, {1, 1}}},
        {"ends on an old end point", {BspSeg(10, -5, 10, 5)}, BspSeg(0, 5, 10, 5), {{0, 1}, {1, 0}}},
        {"crosses inside both", {BspSeg(5, -5, 5, 5)}, BspSeg(0, 0, 10, 0), {{0, 1}, {0.5, 1}, {1, 1}}},
        {"through an old end point", {BspSeg(5, 0, 5, 5)}, BspSeg(0, 0, 10, 0), {{0, 1}, {0.5, 0}, {1, 1}}},
        {"on an old segment", {BspSeg(0, 0, 10, 0)}, BspSeg(2, 0, 8, 0), {}},
        {"overlapping in its middle", {BspSeg(2.5, 0, 7.5, 0), BspSeg(5, -5, 5, 5)}, BspSeg(0, 0, 10, 0),
         {{0, 1}, {0.25, 0}, {0.75, 0}, {1, 1}}},
        {"parallel on another line", {BspSeg(0, 1, 10, 1)}, BspSeg(0, 0, 10, 0), {{0, 1}, {1, 1}}},
        {"meets the old line beyond its end", {BspSeg(20, -5, 20, 5)}, BspSeg(0, 0, 10, 0), {{0, 1}, {1, 1}}},
    };
    for (const Row& row : rows) {
        PathBsp bsp(0);
        for (const PathBspSegment& s : row.old)
            CutOf(bsp, s);
        EXPECT_EQ(CutOf(bsp, row.added), row.cuts) << row.name;
    }
}

// A segment that would take the tree past its node limit is refused whole: nothing of it is
// inserted, so the tree keeps what it held; within the limit it goes in as before.
TEST(PathBspTest, NodeLimitRefusesASegmentWhoseSlotsWouldPassIt) {
    std::vector<PathBspCut> cuts;
    PathBspSegment          clipped;
    PathBsp                 bsp(0);
    bsp.SetNodeLimit(3);
    ASSERT_TRUE(bsp.Cut(BspSeg(0, -5, 0, 5), &clipped, &cuts));  // the root
    cuts.clear();
    ASSERT_TRUE(bsp.Cut(BspSeg(-5, 2, 5, 2), &clipped, &cuts));  // crosses it: a node each side
    EXPECT_EQ(bsp.Nodes(), 3u);
    cuts.clear();
    EXPECT_FALSE(bsp.Cut(BspSeg(-5, -2, 5, -2), &clipped, &cuts));
    EXPECT_EQ(bsp.Nodes(), 3u);
    // The refused segment left no node: one crossing it would otherwise be cut there.
    bsp.SetNodeLimit(0);
    EXPECT_EQ(CutOf(bsp, BspSeg(4, -4, 4, 0)), (Cuts{{0, 1}, {1, 1}}));
    bsp.Clear();
    EXPECT_EQ(bsp.Nodes(), 0u);
}

TEST(PathBspTest, OverlapClipsTheSegmentAndTheTreeKeepsWhatItHolds) {
    PathBsp        bsp(3);
    PathBspSegment clipped;
    CutOf(bsp, BspSeg(0, 0, 10, 0));
    // Half on the old segment: clipped to the part beyond it.
    EXPECT_EQ(CutOf(bsp, BspSeg(5, 0, 15, 0), &clipped), (Cuts{{0.5, 0}, {1, 1}}));
    EXPECT_EQ(clipped.start[0], 10.0);
    EXPECT_EQ(clipped.end[0], 15.0);
    EXPECT_EQ(clipped.vector[0], 5.0);
    // Both are in the tree now: a segment along 0..15 lies wholly on them.
    EXPECT_EQ(CutOf(bsp, BspSeg(0, 0, 15, 0)), (Cuts{}));
    // A segment crossing both of them at their shared end point: one cut there, not new.
    EXPECT_EQ(CutOf(bsp, BspSeg(10, -5, 10, 5)), (Cuts{{0, 1}, {0.5, 0}, {1, 1}}));
    // Many crossings come out sorted and merged.
    PathBsp grid(0);
    for (int x = 1; x < 10; ++x)
        CutOf(grid, BspSeg(x, -5, x, 5));
    const Cuts cuts = CutOf(grid, BspSeg(0, 0, 10, 0));
    ASSERT_EQ(cuts.size(), 11u);
    for (size_t i = 0; i < cuts.size(); ++i) {
        EXPECT_DOUBLE_EQ(cuts[i].first, (double)i / 10);
        EXPECT_EQ(cuts[i].second, 1u);
    }
}

}  // namespace
