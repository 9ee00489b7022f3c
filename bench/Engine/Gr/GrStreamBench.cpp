// One draw batch of 10,000 draw records queued on a device and flushed to the recording back end,
// which copies the block and steps over the batch. The peer is the plainest form of the same
// work: each record appended to a std::vector<u8>, then the whole vector copied once. Check: the
// draw records the receiving side holds after the last batch and the sum of their geometry ids.
#include "BenchReport.h"

#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Record/GrRecord.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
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

// The draw records of one batch record (header, then records of DdiCmd size each).
std::string CountDraws(const u8* batchRecord) {
    DdiCmdDrawBatch batch;
    std::memcpy(&batch, batchRecord, sizeof(batch));
    const u8* item = batchRecord + sizeof(batch);
    const u8* end  = batchRecord + batch.batchBytes;
    u64       draws = 0, ids = 0;
    while (item + sizeof(DdiCmd) <= end) {
        DdiCmd hdr;
        std::memcpy(&hdr, item, sizeof(hdr));
        if (hdr.bytes < sizeof(DdiCmd))
            break;
        if (hdr.type == DDI_CMD_DRAW_GEOSET) {
            DdiCmdDraw draw;
            std::memcpy(&draw, item, sizeof(draw));
            ++draws;
            ids += draw.geometryId;
        }
        item += hdr.bytes;
    }
    return std::to_string(draws) + " draws, geometry ids summing to " + std::to_string(ids);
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
    {
        auto* batch        = QueueRecord<DdiCmdDrawBatch>(id, GR_QUEUE_DRAW);
        batch->argbAmbient = 0;
        batch->batchBytes  = (u32)(sizeof(DdiCmdDrawBatch) + DRAWS * sizeof(DdiCmdDraw));
        for (u32 i = 0; i < DRAWS; ++i)
            FillDraw(QueueRecord<DdiCmdDraw>(id, GR_QUEUE_DRAW, DDI_CMD_DRAW_GEOSET), i);
        GrDeviceFlush(device);
        std::string check = "no batch received";
        for (const GrRecordBlock& block : GrRecordGetBlocks())
            for (const DdiCmd* cmd : GrRecordRecords(block))
                if (cmd->type == DDI_CMD_DRAW_BATCH)
                    check = CountDraws((const u8*)cmd);
        GrRecordClearBlocks();
        BenchSetCheck(state, check);
    }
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
    BenchSetCheck(state, received.empty() ? std::string("no batch received") : CountDraws(received.data()));
}

}  // namespace

BENCHMARK(BM_DrawRecordsOurs)->Name("GrDrawRecords/ours");
BENCHMARK(BM_DrawRecordsPeer)->Name("GrDrawRecords/vector");
