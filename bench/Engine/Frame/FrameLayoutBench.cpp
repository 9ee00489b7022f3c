// The frame system's lazy work on a tree of 5,000 frames. A layout pass after one leaf moved
// works the dirty list only; its peer lays out every frame again, which is what a pass would cost
// without the dirty list. FrameFindAtPoint walks the cached draw list; its peer rebuilds the list
// for every search, which is what a search would cost without the cache.
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FramePrivate.h"

#include <benchmark/benchmark.h>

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

void BM_PassOurs(benchmark::State& state) {
    Tree tree = Build();
    float x = 0;
    for (auto _ : state) {
        float2 pos{x, 1};
        x = x > 100 ? 0 : x + 1;
        FrameMoveTo(tree.leaf, &pos);
        FrameLayoutPass();
    }
    state.SetItemsProcessed(state.iterations());
    Teardown();
}

void BM_PassAll(benchmark::State& state) {
    Tree tree = Build();
    float x = 0;
    for (auto _ : state) {
        float2 pos{x, 1};
        x = x > 100 ? 0 : x + 1;
        FrameMoveTo(tree.leaf, &pos);
        FrameRelayoutAll();
        FrameLayoutPass();
    }
    state.SetItemsProcessed(state.iterations());
    Teardown();
}

void BM_FindOurs(benchmark::State& state) {
    Tree tree = Build();
    float2 point{5, 5};  // over the lowest leaf: the search walks nearly the whole list
    int result;
    for (auto _ : state)
        benchmark::DoNotOptimize(FrameFindAtPoint(&point, 0, &result));
    if (FrameFindAtPoint(&point, 0, &result) != tree.bottom)
        state.SkipWithError("the search found another frame");
    Teardown();
}

void BM_FindRebuilt(benchmark::State& state) {
    Tree tree = Build();
    float2 point{5, 5};
    int result;
    for (auto _ : state) {
        FrameDrawListInvalidate();
        benchmark::DoNotOptimize(FrameFindAtPoint(&point, 0, &result));
    }
    if (FrameFindAtPoint(&point, 0, &result) != tree.bottom)
        state.SkipWithError("the search found another frame");
    Teardown();
}

}  // namespace

BENCHMARK(BM_PassOurs)->Name("FrameLayoutPass/ours/5000");
BENCHMARK(BM_PassAll)->Name("FrameLayoutPass/relayoutAll/5000");
BENCHMARK(BM_FindOurs)->Name("FrameFindAtPoint/ours/5000");
BENCHMARK(BM_FindRebuilt)->Name("FrameFindAtPoint/rebuilt/5000");
