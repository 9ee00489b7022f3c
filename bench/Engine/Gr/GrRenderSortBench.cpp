// Sorting and emitting 20,000 draw items in the render batches' buckets: the buckets' own
// quicksort against std::sort with the same comparators (function objects both sides inline),
// each followed by the same emission of the draw batches into the device's queue. Both report the
// bytes they queued and a hash of the sort keys in draw order (items equal in every key may trade
// places, so the keys are hashed, not the items).
#include "Engine/Gr/Device/GrDevicePriv.h"
#include "Engine/Gr/GrRenderModelsPriv.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Gr/Record/GrRecord.h"

#include "BenchReport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr u32 ITEMS = 20000;

struct Inputs {
    std::vector<GrSubmodel>  items;
    HGrDevice                device = nullptr;
};

const Inputs& GetInputs() {
    static Inputs inputs = [] {
        Inputs in;
        GrRecordInstall(GR_INTERFACE_GLES3);
        GrDeviceResetChoiceForTest();
        in.device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        std::mt19937 rng(99);
        in.items.resize(ITEMS);
        u32 index = 0;
        for (GrSubmodel& s : in.items) {
            s.modelId      = 1 + index / 4;
            s.index        = index++ % 4;
            s.dynamicId    = DDI_INVALID_ID;
            s.geosetId     = 1 + rng() % 500;
            s.sortOrder    = 1 + rng() % 16;
            s.distance     = (float)(rng() % 100000) * 0.01f;
            s.shaderId     = 1 + rng() % 40;
            s.textureSetId = 1 + rng() % 300;
            s.frustumId    = 1 + rng() % 3;
            s.argbColor    = 0xFFFFFFFF;
            s.visible      = 1;
        }
        return in;
    }();
    return inputs;
}

void StdSort(GrSubmodel** items, u32 count, u32 sortType) {
    IGrRenderSortWithRule(items, count, sortType,
                          [](GrSubmodel** at, u32 n, auto before) { std::sort(at, at + n, before); });
}

void Run(benchmark::State& state, IGrRenderSortProc sort) {
    const Inputs& in     = GetInputs();
    CIGrDevice*   device = IGrDeviceFromHandle(in.device);
    std::vector<GrSubmodel*> items;
    for (const GrSubmodel& s : in.items)
        items.push_back(const_cast<GrSubmodel*>(&s));
    u32 bytes = 0;
    for (auto _ : state) {
        IGrRenderItems(device, items.data(), (u32)items.size(), 0, sort);
        bytes = device->m_queue[GR_QUEUE_DRAW].Count();
        device->m_queue[GR_QUEUE_DRAW].Clear();
    }
    state.SetItemsProcessed(state.iterations() * ITEMS);
    u64 hash = 1469598103934665603ull;  // FNV-1a over the keys of the chain
    for (u32 b = 1; b < GR_SORTS; ++b)
        for (const GrSubmodel* s : IGrRenderGetBucket(b)) {
            u32 distance = 0;  // a key of back-to-front buckets only
            if (IGrRenderGetSortType(b) == 2)
                std::memcpy(&distance, &s->distance, sizeof(distance));
            for (u32 word : {s->sortOrder, s->shaderId, s->textureSetId, s->frustumId, distance})
                hash = (hash ^ word) * 1099511628211ull;
        }
    char keys[24];
    std::snprintf(keys, sizeof(keys), "%016llx", (unsigned long long)hash);
    BenchSetCheck(state, "bytes " + std::to_string(bytes) + ", keys " + keys);
}

void BM_RenderSortOurs(benchmark::State& state) {
    Run(state, IGrRenderSortBucket);
}

void BM_RenderSortStd(benchmark::State& state) {
    Run(state, StdSort);
}

}  // namespace

BENCHMARK(BM_RenderSortOurs)->Name("RenderSort/ours");
BENCHMARK(BM_RenderSortStd)->Name("RenderSort/std_sort");
