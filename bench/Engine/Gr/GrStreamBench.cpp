// One draw batch of 10,000 draw records queued on a device and flushed to the recording back end,
// which copies the block and steps over the batch. The peer is the plainest form of the same
// work: each record appended to a std::vector<u8>, then the whole vector copied once.
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Record/GrRecord.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr u32 DRAWS = 10000;

void FillDraw(DdiCmdDraw* draw, u32 i) {
    draw->modelId       = i;
    draw->submodel      = 0;
    draw->geometryId    = i + 1;
    draw->frustumId     = 1;
    draw->materialFlags = 0;
    draw->argbColor     = 0xFFFFFFFF;
    draw->orderGroup    = 0;
    draw->lightMask     = 1;
    draw->constants     = nullptr;
    draw->constantCount = 0;
}

void BM_DrawRecordsOurs(benchmark::State& state) {
    GrRecordInstall(GR_INTERFACE_GLES3);
    GrDeviceResetChoiceForTest();
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    const u32 id     = GrDeviceGetDefaultId();
    GrDeviceApplySettings(device);
    for (auto _ : state) {
        auto* batch        = QueueRecord<DdiCmdDrawBatch>(id, GR_QUEUE_DRAW);
        batch->argbAmbient = 0;
        batch->batchBytes  = (u32)(sizeof(DdiCmdDrawBatch) + DRAWS * sizeof(DdiCmdDraw));
        for (u32 i = 0; i < DRAWS; ++i)
            FillDraw(QueueRecord<DdiCmdDraw>(id, GR_QUEUE_DRAW, DDI_CMD_DRAW_GEOSET), i);
        benchmark::DoNotOptimize(GrDeviceFlush(device));
        GrRecordClearBlocks();
    }
    state.SetItemsProcessed(state.iterations() * DRAWS);
    HandleClose(device);
    GrRecordUninstall(GR_INTERFACE_GLES3);
}

void BM_DrawRecordsPeer(benchmark::State& state) {
    std::vector<u8> queue;
    std::vector<u8> received;
    for (auto _ : state) {
        queue.clear();
        auto batch       = DdiMakeRecord<DdiCmdDrawBatch>();
        batch.batchBytes = (u32)(sizeof(DdiCmdDrawBatch) + DRAWS * sizeof(DdiCmdDraw));
        queue.insert(queue.end(), (const u8*)&batch, (const u8*)&batch + sizeof(batch));
        for (u32 i = 0; i < DRAWS; ++i) {
            const size_t at = queue.size();
            queue.resize(at + sizeof(DdiCmdDraw));
            FillDraw(DdiInitRecord<DdiCmdDraw>(queue.data() + at, DDI_CMD_DRAW_GEOSET), i);
        }
        received.resize(queue.size());
        std::memcpy(received.data(), queue.data(), queue.size());
        benchmark::DoNotOptimize(received.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * DRAWS);
}

}  // namespace

BENCHMARK(BM_DrawRecordsOurs)->Name("GrDrawRecords/ours");
BENCHMARK(BM_DrawRecordsPeer)->Name("GrDrawRecords/vector");
