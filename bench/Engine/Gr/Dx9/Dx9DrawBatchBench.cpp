// Drawing a batch of 10,000 geoset items (four vertex formats, a two-pass lit shader with a
// directional and an omni light) through the Direct3D 9 back end's entry on the Direct3D 9 layer,
// against a loop making the same kinds of layer calls for every item and pass without caches:
// texture, vertex shader, vertex format, stream and indices, the depth and colour states, one
// constant write per engine constant the generated shader reads, and the draw. Both check the
// draws and triangles that reached the device; the layer calls per item of each side are
// reported beside the time (counted once, from the layer's call log, outside the timed loop).
#include "BenchReport.h"

#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9Test.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Platform/Direct3D9/Direct3D9Test.h"
#include "Support/Gl/GlScriptedCore.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Measures how long a large batch takes to draw and how many layer calls each item costs, once
// through the back end and once through direct device calls. Both benchmarks get their device from
// the same setup, which fills a scripted core with geosets, a material and lights and replaces
// some of its callbacks with small fixed answers. Each then draws once with the call log cleared
// to count calls, turns logging off and enters the timed loop. Draw and triangle totals are read
// before and after each timed frame, so the check covers a single frame.
constexpr u32 ITEMS    = 10000;
constexpr u32 PASSES   = 2;
constexpr u32 VERTICES = 12;
constexpr u32 FORMATS[4] = {GR_FVF_POSITION | GR_FVF_NORMAL, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0,
                            GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(2),
                            GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_TEXCOORD0};

// Lives outside the setup function because the callback table is built on its address and is still
// in use after that function returns. Each setup assigns it afresh, so nothing carries over from
// the benchmark before.
GlScriptedDraw s_drawPart;

void BenchNoCounter(u32, s32) {}
void BenchNoNotify(u32) {}
u32  BenchNoBinary(u32) {
    return 0;
}
// Clears every output it is given, so the caller finds a count of zero and a null table and not
// leftover values.
const void* BenchNoChunk(u32, u32, u32* flags, u32* targetMask, u32* count, const u32** table) {
    *flags = *targetMask = *count = 0;
    *table                         = nullptr;
    return nullptr;
}
// Describes one shader pass per call and returns 0 once the pass number reaches PASSES. On entry
// stageCounts[pass] is the room in the stages array, and fewer than two slots also gives 0; on
// success it becomes the number of stages written. The last flag is set for pass 1 alone, as 1 + 1
// == PASSES.
u32 BenchPassState(u32, u32 pass, u32* stageCounts, DdiShaderStage* stages, u32* flags, u32*, u32* last) {
    if (pass >= PASSES || stageCounts[pass] < 2)
        return 0;
    stages[0]         = {0x1 | 0x2 | 0x400 | 0x800, 13, 13, 0, 0, 0, -1, -1, -1};
    stages[1]         = {0, pass ? 2u : 0u, 0, 0, -1, GR_STAGE_NO_ARRAY, -1, -1, -1};
    stageCounts[pass] = 2;
    *flags            = 0;
    *last             = pass + 1 == PASSES;
    return 1;
}
// Answers every query with one 3x4 identity matrix. It is static because the caller gets a pointer
// to it and reads it after the return.
void BenchGroupMatrices(u32, u32, u32* count, const float** out) {
    static const float IDENTITY_3X4[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    *count                              = 1;
    *out                                = IDENTITY_3X4;
}

std::string Check(u64 draws, u64 primitives) {
    return std::to_string(draws) + " draws of " + std::to_string(primitives) + " triangles";
}

// Counts everything logged since the log was last cleared, so callers clear it just before the
// frame they want to measure.
u64 LoggedCalls() {
    return D3d9LayerLogForTest().size();
}

// The layer and a device made on the entry with the scripted core's draw part: four geosets, one
// material of one texture, two lights.
Dx9Context* MakeDevice() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    static D3d9Profile profile;
    profile.adapters = {D3d9DefaultAdapter()};
    D3d9LayerInstallForTest(&profile);
    GlScriptedCore& core = GlScriptedCore::Get();
    core.Reset();
    core.window.SetWindow(64, 64);
    core.textures[7].candidates = {{GR_FORMAT_A8R8G8B8, 32}};
    s_drawPart                  = GlScriptedDraw{};
    // Entries 0, 5, 10 and 15 are the diagonal of a 4x4 matrix.
    s_drawPart.projection[0] = s_drawPart.projection[5] = s_drawPart.projection[10] = s_drawPart.projection[15] = 1;
    // The ids here must agree with the batch: its group names texture set 5, which is this
    // material, and the material names texture 7, set up above.
    s_drawPart.materials[5].textures = {7};
    for (u32 g = 0; g < 4; ++g) {
        // Geosets are numbered from 1, to match the geometryId values in the batch.
        GlScriptedGeoset& geoset = s_drawPart.geosets[g + 1];
        geoset.fvf               = FORMATS[g];
        geoset.vertexCount       = VERTICES;
        // The stride depends on the format, so each geoset gets its own byte count for the same 12
        // vertices. The indices then run from 0 to 11, which makes four triangles.
        geoset.vertices.assign((size_t)GrFvfGetStride(FORMATS[g]) * VERTICES, 0);
        for (u32 i = 0; i < VERTICES; ++i)
            geoset.indices.push_back((u16)i);
    }
    static DdiCoreCallbacks table;
    table                       = core.Callbacks(&s_drawPart);
    // These replacements go in after the core has filled the table and before the create record
    // hands it to the back end.
    table.PerfAddCounter        = BenchNoCounter;
    table.DeviceNotifyReset     = BenchNoNotify;
    table.ShaderQuery           = BenchNoBinary;
    table.ShaderGetBinaryChunk  = BenchNoChunk;
    table.ShaderGetPassState    = BenchPassState;
    Dx9DrawSetGroupMatrixSource(BenchGroupMatrices);
    auto create                 = DdiMakeRecord<DdiCmdCreateContext>();
    create.callbacks            = &table;
    Dx9DdiExecute(0, sizeof(create), &create.hdr);
    auto update  = DdiMakeRecord<DdiCmdValue>(DDI_CMD_UPDATE_SETTINGS);
    update.value = 0xFFFFFFFF;
    Dx9DdiExecute(0, sizeof(update), &update.hdr);
    // Slots 0 and 1 are the two lights that the items' lightMask of 0x3 selects, one bit per slot.
    for (u32 slot = 0; slot < 2; ++slot) {
        auto light      = DdiMakeRecord<DdiCmdSetLight>();
        light.slot      = slot;
        light.lightType = slot;  // directional, omni
        light.color[0] = light.color[1] = light.color[2] = 0.5f;
        light.farDist                                      = 100;
        Dx9DdiExecute(0, sizeof(light), &light.hdr);
    }
    return Dx9DdiContext(0);
}

void DestroyDevice() {
    auto destroy = DdiMakeRecord<DdiCmd>(DDI_CMD_DESTROY_CONTEXT);
    Dx9DdiExecute(0, sizeof(destroy), &destroy);
    Dx9UnloadForTest();
    D3d9LayerInstallForTest(nullptr);
}

// Lays the records end to end in one byte buffer: batch, draw state, group, then the items. The
// state and group come first because they apply to the items after them.
std::vector<u8> BatchBytes() {
    std::vector<u8> bytes;
    auto            add   = [&](const auto& record) {
        const u8* p = (const u8*)&record;
        bytes.insert(bytes.end(), p, p + sizeof(record));
    };
    auto batch         = DdiMakeRecord<DdiCmdDrawBatch>();
    auto state         = DdiMakeRecord<DdiCmdDrawState>();
    state.shaderId     = 1;
    state.shaderFlags  = 0x80000;  // lit
    auto group         = DdiMakeRecord<DdiCmdDrawGroup>();
    group.textureSetId = 5;
    // The size covers the batch record itself and all that follows it. It has to be set before the
    // record is added, since add copies the bytes as they are at that moment.
    batch.batchBytes   = (u32)(sizeof(batch) + sizeof(state) + sizeof(group) + ITEMS * sizeof(DdiCmdDraw));
    batch.argbAmbient  = 0xFF202020;
    add(batch);
    add(state);
    add(group);
    for (u32 i = 0; i < ITEMS; ++i) {
        auto item       = DdiMakeRecord<DdiCmdDraw>(DDI_CMD_DRAW_GEOSET);
        item.modelId    = 1;
        // Cycles through geosets 1 to 4, so neighbouring items never share a vertex format: item 0
        // uses geoset 1, item 3 uses 4 and item 4 uses 1 again.
        item.geometryId = 1 + i % 4;
        item.frustumId  = 1;
        item.orderGroup = 1;
        item.lightMask  = 0x3;
        item.argbColor  = 0xFFFFFFFF;
        add(item);
    }
    return bytes;
}

void BM_DrawBatchOurs(benchmark::State& state) {
    Dx9Context* context = MakeDevice();
    if (!context || !context->device) {
        state.SkipWithError("no device on the layer");
        return;
    }
    const std::vector<u8> bytes = BatchBytes();
    auto                  run   = [&] { return Dx9DdiExecute(0, (u32)bytes.size(), DdiRecordsAt(bytes.data())); };
    run();  // uploads and shaders made once
    D3d9LayerClearLogForTest();
    // This second run is the one counted. The first also made resources, and its calls would raise
    // the figure per item.
    run();
    const double callsPerItem = (double)LoggedCalls() / ITEMS;
    D3d9LayerSetLoggingForTest(false);
    u64 draws = 0, primitives = 0, draws0 = 0, primitives0 = 0;
    for (auto _ : state) {
        // Read anew in each iteration, so that the difference after the loop is the last batch
        // alone and not the sum of all of them.
        D3d9LayerDrawnForTest(&draws0, &primitives0);
        if (run() != DDI_RESULT_OK) {
            state.SkipWithError("the batch failed");
            break;
        }
        D3d9LayerDrawnForTest(&draws, &primitives);
    }
    state.SetItemsProcessed(state.iterations() * ITEMS);
    state.counters["layer_calls_per_item"] = callsPerItem;
    BenchSetCheck(state, Check(draws - draws0, primitives - primitives0));
    DestroyDevice();
}

// The same layer calls every item and pass needs, made without any cache.
void BM_DrawBatchPlainLoop(benchmark::State& state) {
    Dx9Context* context = MakeDevice();
    if (!context || !context->device) {
        state.SkipWithError("no device on the layer");
        return;
    }
    IDirect3DDevice9* device = context->device;
    IDirect3DVertexBuffer9* vertexBuffers[4]{};
    u32                     fvfs[4]{}, strides[4]{};
    for (u32 g = 0; g < 4; ++g) {
        // All four buffers share one layout: position (12 bytes), normal (12) and two texture
        // coordinate pairs (16), 40 bytes a vertex. They are still separate buffers, so the stream
        // changes from item to item.
        fvfs[g]    = D3DFVF_XYZ | D3DFVF_NORMAL | 2 << D3DFVF_TEXCOUNT_SHIFT;
        strides[g] = 12 + 12 + 16;
        device->CreateVertexBuffer(strides[g] * VERTICES, D3DUSAGE_WRITEONLY, fvfs[g], D3DPOOL_MANAGED,
                                   &vertexBuffers[g], nullptr);
    }
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    // Two bytes for each of the 12 16-bit indices.
    device->CreateIndexBuffer(VERTICES * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indexBuffer,
                              nullptr);
    IDirect3DVertexShader9* shader = nullptr;
    // vs_1_1: dcl_position v0; m4x4 oPos, v0, c0.
    const u32 tokens[] = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x00000014,
                          0xC00F0000, 0x90E40000, 0xA0E40000, 0x0000FFFF};
    if (D3dFailed(device->CreateVertexShader(tokens, &shader))) {
        state.SkipWithError(("the plain loop's vertex shader: " + D3d9LayerShaderRefusalForTest()).c_str());
        DestroyDevice();
        return;
    }
    IDirect3DTexture9* texture = nullptr;
    device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    // The constants of a lit pass: the three matrices, ambient, one directional and one omni
    // light, camera, colour, time and the three haze values.
    constexpr u32 CONSTANT_WRITES = 13;
    const float   values[16]      = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Draws every item in pass 0 before any in pass 1. Each item and pass makes 23 device calls:
    // three for texture, shader and format, four render states, 13 constant writes, then stream,
    // indices and draw. Two passes make 46 calls an item, besides the one BeginScene and EndScene
    // around the frame.
    auto          frame           = [&] {
        device->BeginScene();
        for (u32 pass = 0; pass < PASSES; ++pass)
            for (u32 i = 0; i < ITEMS; ++i) {
                const u32 g = i % 4;
                device->SetTexture(0, texture);
                device->SetVertexShader(shader);
                device->SetFVF(fvfs[g]);
                device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
                device->SetRenderState(D3DRS_ZENABLE, 1);
                // The second pass accepts only pixels whose depth equals what is already stored,
                // so it adds to the surfaces the first pass left visible.
                device->SetRenderState(D3DRS_ZFUNC, pass ? D3DCMP_EQUAL : D3DCMP_LESSEQUAL);
                device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
                // The first three writes fill four registers each, as a matrix does, at 0, 4 and
                // 8. The other ten fill one register each, from 12 up to 48 in steps of four.
                for (u32 c = 0; c < CONSTANT_WRITES; ++c)
                    device->SetVertexShaderConstantF(4 * c, values, c < 3 ? 4 : 1);
                device->SetStreamSource(0, vertexBuffers[g], 0, strides[g]);
                device->SetIndices(indexBuffer);
                device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, VERTICES, 0, VERTICES / 3);
            }
        device->EndScene();
    };
    D3d9LayerClearLogForTest();
    frame();
    const double callsPerItem = (double)LoggedCalls() / ITEMS;
    D3d9LayerSetLoggingForTest(false);
    u64 draws = 0, primitives = 0, draws0 = 0, primitives0 = 0;
    for (auto _ : state) {
        D3d9LayerDrawnForTest(&draws0, &primitives0);
        frame();
        D3d9LayerDrawnForTest(&draws, &primitives);
    }
    state.SetItemsProcessed(state.iterations() * ITEMS);
    state.counters["layer_calls_per_item"] = callsPerItem;
    BenchSetCheck(state, Check(draws - draws0, primitives - primitives0));
    // A Direct3D 9 device holds its own references to bound resources. Unbinding them first lets
    // the releases below drop the last ones while the device still exists.
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    device->SetVertexShader(nullptr);
    device->SetTexture(0, nullptr);
    for (IDirect3DVertexBuffer9* buffer : vertexBuffers)
        if (buffer)
            buffer->Release();
    if (indexBuffer)
        indexBuffer->Release();
    if (shader)
        shader->Release();
    if (texture)
        texture->Release();
    // Comes last because the resources above belong to this device.
    DestroyDevice();
}

}  // namespace

// Shown in microseconds per whole batch, not per item; the item rate comes from SetItemsProcessed.
BENCHMARK(BM_DrawBatchOurs)->Name("Dx9DrawBatch/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawBatchPlainLoop)->Name("Dx9DrawBatch/plain_loop")->Unit(benchmark::kMicrosecond);
