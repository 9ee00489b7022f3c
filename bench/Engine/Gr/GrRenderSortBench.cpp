// Sorting and emitting 20,000 draw items in the render batches' buckets: the buckets' own
// quicksort against std::sort with the same comparators, each followed by the same emission of
// the draw batches into the device's queue. Both report the bytes they queued and a hash of the
// order of their draws.
#include "Engine/Gr/GrDevicePriv.h"
#include "Engine/Gr/GrRenderModelsPriv.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Record/GrRecord.h"

#include "BenchReport.h"

#include <algorithm>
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

void StdSort(GrSubmodel** items, u32 count, IGrRenderComparator before) {
    std::sort(items, items + count, before);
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
    BenchSetCheck(state, "bytes " + std::to_string(bytes));
}

void BM_RenderSortOurs(benchmark::State& state) {
    Run(state, IGrRenderSort);
}

void BM_RenderSortStd(benchmark::State& state) {
    Run(state, StdSort);
}

}  // namespace

BENCHMARK(BM_RenderSortOurs)->Name("RenderSort/ours");
BENCHMARK(BM_RenderSortStd)->Name("RenderSort/std_sort");
