// A frame of 10,000 per-frame allocations of the Direct3D 9 back end's buffer allocator, each
// locked, written (four 16-byte vertices) and unlocked, then the end of the frame, on the Direct3D
// 9 layer. The peer is a bump allocator over std::vector<u8> blocks of the same size with the same
// stride padding, reset at the end of each frame. Check: the bytes written in the last frame and
// the sum of their offsets.
#include "BenchReport.h"

#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Test.h"
#include "Engine/Gr/Gr.h"
#include "Platform/Direct3D9/Direct3D9Test.h"
#include "Support/Gl/GlScriptedCore.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Times one frame of small vertex allocations in two ways and builds the same check text for both.
// The first benchmark starts a device on the test layer, gives its context a new allocator, then
// allocates, locks, copies and unlocks piece by piece before ending the frame. The second copies
// into plain memory blocks and needs no device. The byte and offset totals start again with each
// frame, so the check describes one frame however many iterations ran.
constexpr u32 ALLOCATIONS = 10000;
constexpr u32 STRIDE      = 16;
constexpr u32 VERTICES    = 4;

std::string Check(u64 bytes, u64 offsets) {
    return std::to_string(bytes) + " bytes at offsets summing to " + std::to_string(offsets);
}

void NoCounter(u32, s32) {}

void BM_FrameAllocationsOurs(benchmark::State& state) {
    // The last argument, 0, leaves a driver already set in the environment as it is.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    D3d9Profile profile;
    profile.adapters = {D3d9DefaultAdapter()};
    D3d9LayerInstallForTest(&profile);
    GlScriptedCore::Get().Reset();
    GlScriptedCore::Get().window.SetWindow(64, 64);
    // Static because the create record carries only the table's address, while the context is used
    // long after that record has been executed.
    static DdiCoreCallbacks table = GlScriptedCore::Get().Callbacks();
    table.PerfAddCounter          = NoCounter;
    auto create                   = DdiMakeRecord<DdiCmdCreateContext>();
    create.callbacks              = &table;
    Dx9DdiExecute(0, sizeof(create), &create.hdr);
    auto update  = DdiMakeRecord<DdiCmdValue>(DDI_CMD_UPDATE_SETTINGS);
    update.value = 0xFFFFFFFF;
    Dx9DdiExecute(0, sizeof(update), &update.hdr);
    Dx9Context* context = Dx9DdiContext(0);
    if (!context || !context->device) {
        state.SkipWithError("no device on the layer");
        return;
    }
    D3d9LayerSetLoggingForTest(false);  // the log would hold every call of every frame
    context->bufferAllocator     = new DxBufferAllocator();
    DxBufferAllocator* allocator = context->bufferAllocator;
    u8                 vertex[STRIDE * VERTICES];
    std::memset(vertex, 0x5A, sizeof(vertex));
    u64 bytes = 0, offsets = 0;
    for (auto _ : state) {
        bytes = offsets = 0;
        for (u32 i = 0; i < ALLOCATIONS; ++i) {
            IDx9::DxBufferAlloc* alloc = IDxBufferAlloc(allocator, context, true, STRIDE, VERTICES, true);
            // A failed allocation or lock is passed over and adds nothing, so it shows in the
            // check as a smaller total. A full frame is 10,000 * 64 = 640,000 bytes.
            void*                data  = alloc ? IDxBufferLock(allocator, context, alloc) : nullptr;
            if (data) {
                std::memcpy(data, vertex, sizeof(vertex));
                IDxBufferUnlock(alloc);
                bytes += sizeof(vertex);
                offsets += alloc->offset;
            }
        }
        IDxBufferEndFrame(context);
    }
    state.SetItemsProcessed(state.iterations() * ALLOCATIONS);
    BenchSetCheck(state, Check(bytes, offsets));
    auto destroy = DdiMakeRecord<DdiCmd>(DDI_CMD_DESTROY_CONTEXT);
    Dx9DdiExecute(0, sizeof(destroy), &destroy);
    Dx9UnloadForTest();
    D3d9LayerInstallForTest(nullptr);
}

void BM_FrameAllocationsPeer(benchmark::State& state) {
    std::vector<std::vector<u8>> blocks;
    std::vector<u32>             fill;
    u8                           vertex[STRIDE * VERTICES];
    std::memset(vertex, 0x5A, sizeof(vertex));
    u64 bytes = 0, offsets = 0;
    for (auto _ : state) {
        bytes = offsets = 0;
        size_t current  = 0;
        for (u32 i = 0; i < ALLOCATIONS; ++i) {
            const u32 used = STRIDE * VERTICES;
            if (current < blocks.size()) {
                // The outer remainder turns a pad of 16 into 0 when the fill is already aligned. A
                // fill of 20 would give 16 - 4 = 12 and so offset 32; with 64-byte pieces the pad
                // stays 0.
                const u32 pad = (STRIDE - fill[current] % STRIDE) % STRIDE;
                if (DX9_BUFFER_BLOCK_BYTES - fill[current] < used + pad)
                    ++current;
            }
            // Covers both the very first allocation and the step past a full last block. Later
            // frames find the blocks already there and allocate no memory.
            if (current == blocks.size()) {
                blocks.emplace_back(DX9_BUFFER_BLOCK_BYTES);
                fill.push_back(0);
            }
            // Worked out again because the step above may have moved on to another block with its
            // own fill.
            const u32 pad    = (STRIDE - fill[current] % STRIDE) % STRIDE;
            const u32 offset = fill[current] + pad;
            std::memcpy(blocks[current].data() + offset, vertex, sizeof(vertex));
            fill[current] = offset + used;
            bytes += sizeof(vertex);
            offsets += offset;
        }
        // Only the fill marks go back to zero; the blocks keep their memory for the next frame.
        for (u32& f : fill)
            f = 0;
        // Makes the compiler treat the copied bytes as read, so it can't drop the copies.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * ALLOCATIONS);
    BenchSetCheck(state, Check(bytes, offsets));
}

}  // namespace

BENCHMARK(BM_FrameAllocationsOurs)->Name("Dx9FrameAllocations/ours");
BENCHMARK(BM_FrameAllocationsPeer)->Name("Dx9FrameAllocations/vector");
