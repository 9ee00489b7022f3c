// Rendering a tree of 5,000 frames with content on the recording back end, as the render handler
// does it each drawn frame (layout pass, content update, the tree drawn, the frame ended and the
// queue flushed to the back end). A render replays the cached command list; a second row
// invalidates the draw list before every render, so that the draw list and the command list are
// built again and their models cached again each time, which is what every render would cost
// without the cache. Both check what the back end received in their last render: the viewports,
// the draw batches and the drawn models. No outside library does this work and the second row is
// our own code, so both print their figures (time per render and check) without a ratio.
#include "BenchReport.h"

#include "Engine/Event/EvtIds.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FramePrivate.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Record/GrRecord.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr u32   PANELS = 50;
constexpr u32   LEAVES = 100;  // per panel: 5,000 leaves, 5,050 frames with content
constexpr float ELAPSED = 1.0f / 60;

// Every frame is drawn by the frame system's bottom class: one quad in layer 0's colour.
HGrDevice Build() {
    GrRecordInstall(GR_INTERFACE_GLES3);
    GrDeviceResetChoiceForTest();
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    GrDeviceApplySettings(device);
    FrameResetForTest();
    u32 window[2] = {1920, 1080}, dpi[2] = {96, 96};
    EventDispatchedStateUpdate(EVENT_WINDOW_SIZE, window, 8);
    EventDispatchedStateUpdate(EVENT_DPI_CHANGED, dpi, 8);
    FrameInitForTest(0);
    for (u32 p = 0; p < PANELS; ++p) {
        FrameId panel = FrameCreate(0, 0, p, FrameDefProc, nullptr, nullptr);
        float2 pos{(float)(p % 10) * 190, (float)(p / 10) * 210}, size{180, 200};
        FramePlaceBottomLeft(panel, &pos, &size);
        for (u32 l = 0; l < LEAVES; ++l) {
            FrameId leaf = FrameCreate(panel, 0, l, FrameDefProc, nullptr, nullptr);
            float2 lpos{(float)(l % 10) * 18, (float)(l / 10) * 20}, lsize{16, 18};
            FramePlaceBottomLeft(leaf, &lpos, &lsize);
        }
    }
    return device;
}

void Render(HGrDevice device, bool invalidate) {
    if (invalidate)
        FrameDrawListInvalidate();
    FrameLayoutPass();
    FrameContentUpdate(ELAPSED);
    FrameCacheRender(ELAPSED);
    GrDeviceEndFrame(device);
}

// What the back end received since the blocks were last cleared.
std::string Received() {
    u32 viewports = 0, batches = 0, draws = 0;
    for (const GrRecordBlock& block : GrRecordGetBlocks())
        for (const DdiCmd* cmd : GrRecordRecords(block)) {
            viewports += cmd->type == DDI_CMD_SET_VIEWPORT;
            if (cmd->type != DDI_CMD_DRAW_BATCH)
                continue;
            ++batches;
            DdiCmdDrawBatch batch;
            std::memcpy(&batch, cmd, sizeof(batch));
            const u8* item = (const u8*)cmd + sizeof(batch);
            const u8* end = (const u8*)cmd + batch.batchBytes;
            while (item + sizeof(DdiCmd) <= end) {
                DdiCmd hdr;
                std::memcpy(&hdr, item, sizeof(hdr));
                if (hdr.bytes < sizeof(DdiCmd))
                    break;
                draws += hdr.type == DDI_CMD_DRAW_GEOSET;
                item += hdr.bytes;
            }
        }
    char text[96];
    std::snprintf(text, sizeof(text), "%u viewports, %u batches, %u models drawn", viewports, batches, draws);
    return text;
}

void BM_Render(benchmark::State& state, bool invalidate) {
    HGrDevice device = Build();
    Render(device, false);  // lays out and builds the content once
    GrRecordClearBlocks();
    const u32 rebuildsBefore = FrameSys().drawRebuilds;
    const double start = BenchThreadSeconds();
    for (auto _ : state) {
        Render(device, invalidate);
        GrRecordClearBlocks();
    }
    const double seconds = BenchThreadSeconds() - start;
    state.SetItemsProcessed(state.iterations());
    Render(device, invalidate);
    const u32 rebuilds = FrameSys().drawRebuilds - rebuildsBefore;
    BenchSetOwnFigures(state, seconds, Received());
    if (invalidate ? rebuilds <= state.iterations() : rebuilds != 0)
        state.SkipWithError("the draw list was not rebuilt as the row intends");
    FrameShutdown();
    FrameResetForTest();
    HandleClose(device);
    GrRecordUninstall(GR_INTERFACE_GLES3);
    GrDeviceResetChoiceForTest();
}

}  // namespace

BENCHMARK_CAPTURE(BM_Render, ours, false)->Name("FrameRender/ours/5000");
BENCHMARK_CAPTURE(BM_Render, rebuilt, true)->Name("FrameRenderWithoutCache/ours/5000");
