// Resorting a frame list of 2,000 items whose keys changed. Ours: the list's in-place merge sort
// over the child order, moving frames one at a time. Peer: the same frame ids collected in child
// order, std::stable_sort with the same predicate, and one relinking pass that moves every frame
// to its place. Each iteration switches between two random key sets, so every resort starts from
// the order the other keys gave; the check is the resulting order's checksum, equal on both rows.
#include "BenchReport.h"

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameTest.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr u32 ITEMS = 2000;

std::vector<int> s_keys[2];  // by frame id
u32              s_generation = 0;

int ByKey(FrameId a, FrameId b) {
    return s_keys[s_generation][a] > s_keys[s_generation][b] ? 1 : 0;
}

FrameId Build() {
    FrameResetForTest();
    u32 window[2] = {1920, 1080}, dpi[2] = {96, 96};
    EventDispatchedStateUpdate(EVENT_WINDOW_SIZE, window, 8);
    EventDispatchedStateUpdate(EVENT_DPI_CHANGED, dpi, 8);
    FrameInitForTest(0);
    const FrameId list = FrameCreate(0, 0, 1, CtlFrameListProc, nullptr, nullptr);
    std::vector<FrameId> items;
    for (u32 i = 0; i < ITEMS; ++i)
        items.push_back(CtlFrameListAddItem(list, 0, i + 1, nullptr, nullptr));
    const FrameId top = *std::max_element(items.begin(), items.end());
    std::mt19937 rng(2000);
    for (std::vector<int>& keys : s_keys) {
        keys.assign(top + 1, 0);
        for (FrameId item : items)
            keys[item] = std::uniform_int_distribution<int>(0, 500)(rng);  // equal keys as well
    }
    s_generation = 0;
    CtlFrameListSetSortHandler(list, ByKey);
    return list;
}

std::vector<FrameId> Order(FrameId list) {
    std::vector<FrameId> order;
    order.reserve(ITEMS);
    for (FrameId f = FrameGetRelative(list, FRAME_RELATION_FIRST_CHILD, 0); f;
         f = FrameGetRelative(list, FRAME_RELATION_NEXT_CHILD, f))
        order.push_back(f);
    return order;
}

// The order's checksum, or 0 when two neighbours are out of order.
u64 Check(FrameId list) {
    const std::vector<FrameId> order = Order(list);
    u64 sum = 0;
    for (size_t i = 0; i < order.size(); ++i) {
        if (i && ByKey(order[i - 1], order[i]))
            return 0;
        sum = sum * 1000003 + order[i];
    }
    return sum;
}

void Finish(benchmark::State& state, FrameId list) {
    state.SetItemsProcessed(state.iterations() * ITEMS);
    char check[64];
    std::snprintf(check, sizeof(check), "%u items, order %016llx", ITEMS, (unsigned long long)Check(list));
    BenchSetCheck(state, check);
    FrameShutdown();
    FrameResetForTest();
}

void BM_Ours(benchmark::State& state) {
    const FrameId list = Build();
    for (auto _ : state) {
        s_generation ^= 1;
        CtlFrameListResort(list);
    }
    if (state.iterations() % 2) {  // both rows end on the same key set
        s_generation ^= 1;
        CtlFrameListResort(list);
    }
    Finish(state, list);
}

void BM_StableSort(benchmark::State& state) {
    const FrameId list = Build();
    auto resort = [list]() {
        std::vector<FrameId> order = Order(list);
        std::stable_sort(order.begin(), order.end(), [](FrameId a, FrameId b) { return ByKey(b, a) != 0; });
        for (FrameId f : order)
            FrameSetOrder(f, 1, 0);  // to the tail, in sorted order
    };
    for (auto _ : state) {
        s_generation ^= 1;
        resort();
    }
    if (state.iterations() % 2) {
        s_generation ^= 1;
        resort();
    }
    Finish(state, list);
}

}  // namespace

BENCHMARK(BM_Ours)->Name("FrameListResort/ours/2000")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StableSort)->Name("FrameListResort/std_stable_sort/2000")->Unit(benchmark::kMicrosecond);
