// The frame system's lazy work on a tree of 5,000 frames. A layout pass after one leaf moved
// works the dirty list only; a second row lays out every frame again, which is what a pass would
// cost without the dirty list. FrameFindAtPoint walks the cached draw list; a second row rebuilds
// the list for every search, which is what a search would cost without the cache. No outside
// library does this work, and the second rows are our own code: every row prints its figures
// (time per iteration and check) without a ratio.
#include "BenchReport.h"

#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FramePrivate.h"
#include "Engine/Frame/FrameTest.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr u32 PANELS = 50;
constexpr u32 LEAVES = 100;  // per panel: 5,000 leaves, 5,051 frames with the panels and the root

struct Tree {
    FrameId leaf = 0;    // the leaf that moves
    FrameId bottom = 0;  // the first leaf: drawn lowest of all leaves
};

Tree Build() {
    FrameResetForTest();
    u32 window[2] = {1920, 1080}, dpi[2] = {96, 96};
    EventDispatchedStateUpdate(EVENT_WINDOW_SIZE, window, 8);
    EventDispatchedStateUpdate(EVENT_DPI_CHANGED, dpi, 8);
    FrameInitForTest(0);
    Tree tree;
    for (u32 p = 0; p < PANELS; ++p) {
        FrameId panel = FrameCreate(0, 0, p, nullptr, nullptr, nullptr);
        float2 pos{(float)(p % 10) * 190, (float)(p / 10) * 210}, size{180, 200};
        FramePlaceBottomLeft(panel, &pos, &size);
        for (u32 l = 0; l < LEAVES; ++l) {
            FrameId leaf = FrameCreate(panel, 0, l, nullptr, nullptr, nullptr);
            float2 lpos{(float)(l % 10) * 18, (float)(l / 10) * 20}, lsize{16, 18};
            FramePlaceBottomLeft(leaf, &lpos, &lsize);
            if (!tree.bottom)
                tree.bottom = leaf;
            tree.leaf = leaf;
        }
    }
    FrameLayoutPass();
    return tree;
}

void Teardown() {
    FrameShutdown();
    FrameResetForTest();
}

// all: every frame is laid out again on each pass (the peer). Check: where the moved leaf ended.
void BM_Pass(benchmark::State& state, bool all) {
    Tree tree = Build();
    float x = 0;
    const double start = BenchThreadSeconds();
    for (auto _ : state) {
        float2 pos{x, 1};
        x = x > 100 ? 0 : x + 1;
        FrameMoveTo(tree.leaf, &pos);
        if (all)
            FrameRelayoutAll();
        FrameLayoutPass();
    }
    const double seconds = BenchThreadSeconds() - start;
    state.SetItemsProcessed(state.iterations());
    float2 pos{50, 1};
    FrameMoveTo(tree.leaf, &pos);
    FrameLayoutPass();
    const float4 rect = FrameGet(tree.leaf)->rect;
    char check[96];
    std::snprintf(check, sizeof(check), "moved leaf at (%.1f, %.1f)-(%.1f, %.1f)", rect.x0, rect.y0, rect.x1, rect.y1);
    BenchSetOwnFigures(state, seconds, check);
    Teardown();
}

// rebuild: the draw list is built again for every search (the peer).
void BM_Find(benchmark::State& state, bool rebuild) {
    Tree tree = Build();
    float2 point{5, 5};  // over the lowest leaf: the search walks nearly the whole list
    int result;
    const double start = BenchThreadSeconds();
    for (auto _ : state) {
        if (rebuild)
            FrameDrawListInvalidate();
        benchmark::DoNotOptimize(FrameFindAtPoint(&point, 0, &result));
    }
    const double seconds = BenchThreadSeconds() - start;
    if (FrameFindAtPoint(&point, 0, &result) != tree.bottom)
        state.SkipWithError("the search found another frame");
    BenchSetOwnFigures(state, seconds, "found the lowest leaf");
    Teardown();
}

}  // namespace

BENCHMARK_CAPTURE(BM_Pass, ours, false)->Name("FrameLayoutPass/ours/5000");
BENCHMARK_CAPTURE(BM_Pass, all, true)->Name("FrameLayoutPassWithoutDirtyList/ours/5000");
BENCHMARK_CAPTURE(BM_Find, ours, false)->Name("FrameFindAtPoint/ours/5000");
BENCHMARK_CAPTURE(BM_Find, rebuilt, true)->Name("FrameFindAtPointWithoutCache/ours/5000");
