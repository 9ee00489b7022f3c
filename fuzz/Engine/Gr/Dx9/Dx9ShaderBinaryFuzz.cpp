// The Direct3D 9 back end's material shaders from any bytes, on the Direct3D 9 layer: the bytes are
// a "DX9S" chunk whose size field is set to the bytes given (the core hands out chunks that lie
// inside their material), and the same bytes are the texture-stage entries of the stage shader
// that takes over when the chunk is refused. The first byte chooses the shader quality (low two
// bits) and the stage shader's pass count (next two bits). Every pass is applied and its vertex
// shader selected, so token streams reach the layer's checks; then a draw batch of the shader
// draws a lit item, a skinned one and one without lights, each with material constants, so that
// the constant tables' registers, the texture transforms and the bump matrices of the passes are
// written; releasing the shader gives every shader-data reference back.
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Dx9Test.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Shader/GrShaderChunk.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Platform/Direct3D9/Direct3D9Test.h"
#include "Support/Gl/GlScriptedCore.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const u8* s_chunk      = nullptr;
size_t    s_chunkBytes = 0;
u32       s_passCount  = 1;
const u32 TRANSFORMS[] = {3, 0, 7};

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

u32 FuzzQuery(u32) {
    return 1;
}
const void* FuzzChunk(u32, u32, u32* flags, u32* targetMask, u32* count, const u32** table) {
    *flags      = 0x1000;
    *targetMask = 0;
    *count      = 3;
    *table      = TRANSFORMS;
    return s_chunk;
}
// Pass p's entries are the 36-byte records from byte 36 p on, as many as asked for.
u32 FuzzPassState(u32, u32 pass, u32* stageCounts, DdiShaderStage* stages, u32* flags, u32*, u32* last) {
    const u32 n     = stageCounts[pass];
    const u64 start = (u64)pass * sizeof(DdiShaderStage);
    if (pass >= s_passCount || n < 2 || n > 7 || start + (u64)n * sizeof(DdiShaderStage) > s_chunkBytes)
        return 0;
    std::memcpy(stages, s_chunk + start, n * sizeof(DdiShaderStage));
    std::memcpy(flags, s_chunk + start, 4);
    *last = pass + 1 == s_passCount;
    return 1;
}
u32 FuzzMatConst(const char*, u32) {
    return 5;
}
u32 FuzzMetric(u32, u32 metric, u32* value) {
    *value = metric == 12 ? 1 : metric == 19 ? 0x4 : 0;
    return metric == 12 || metric == 19;
}
void FuzzNoCounter(u32, s32) {}
void FuzzNoNotify(u32) {}

// The core's model matrices as the core hands them out: two 3 x 4 group matrices, texture
// transforms of every index asked for, and bump matrices within -1..1 (zero for indices past the
// model's, as a model keeps them).
const float GROUPS[24] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1, 0, 0.5f, 0, 2, 0, 0, 0.5f, 3};
void FuzzGroups(u32, u32, u32* count, const float** out) {
    *count = 2;
    *out   = GROUPS;
}
std::vector<float> s_matrices;
void FuzzTexTransforms(u32, u32 count, const u32*, const u32*, const float** out) {
    s_matrices.assign((size_t)count * 16, 0.25f);
    *out = s_matrices.data();
}
void FuzzTexArrays(u32, u32 count, const u32* indices, const float** out) {
    s_matrices.assign((size_t)count * 4, 0.0f);
    for (u32 i = 0; i < count; ++i)
        if (indices[i] != 0xFFFFFFFF && (indices[i] & 0xFF) < 4)
            s_matrices[4 * i] = s_matrices[4 * i + 3] = 0.5f;
    *out = s_matrices.data();
}
// Material constant records {id, x, y, z, w} sorted by id: ids 0-7 (the registered names are 5).
struct FuzzConstant {
    u32   id;
    float v[4];
};
const FuzzConstant CONSTANTS[8] = {{0, {1, 2, 3, 4}}, {1, {1, 2, 3, 4}}, {2, {1, 2, 3, 4}}, {3, {1, 2, 3, 4}},
                                   {4, {1, 2, 3, 4}}, {5, {5, 6, 7, 8}}, {6, {1, 2, 3, 4}}, {7, {1, 2, 3, 4}}};

GlScriptedDraw s_draw;

// Records appended one after another, run as one block of the entry.
struct FuzzBlock {
    std::vector<u8> bytes;
    template <class T>
    void Add(const T& record) {
        const u8* p = (const u8*)&record;
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
};

// Shader 1 draws, in one batch: a lit item with normals and two coordinate sets, a skinned item
// and an item without lights, each with the material constants.
void FuzzDraw() {
    FuzzBlock block;
    auto      batch   = DdiMakeRecord<DdiCmdDrawBatch>();
    auto      state   = DdiMakeRecord<DdiCmdDrawState>();
    state.shaderId    = 1;
    state.shaderFlags = 0x80000;  // lit
    auto group         = DdiMakeRecord<DdiCmdDrawGroup>();
    group.textureSetId = 5;
    group.distance     = 3;
    batch.batchBytes   = (u32)(sizeof(batch) + sizeof(state) + sizeof(group) + 3 * sizeof(DdiCmdDraw));
    block.Add(batch);
    block.Add(state);
    block.Add(group);
    for (u32 i = 0; i < 3; ++i) {
        auto draw          = DdiMakeRecord<DdiCmdDraw>(DDI_CMD_DRAW_GEOSET);
        draw.modelId       = 1;
        draw.geometryId    = i == 1 ? 2 : 1;
        draw.frustumId     = 1;
        draw.orderGroup    = 1;
        draw.lightMask     = i == 2 ? 0 : 0x3;
        draw.argbColor     = 0xFF808080;
        draw.constants     = CONSTANTS;
        draw.constantCount = 8;
        block.Add(draw);
    }
    Dx9DdiExecute(0, (u32)block.bytes.size(), DdiRecordsAt(block.bytes.data()));
}

Dx9Context* FuzzDevice() {
    static Dx9Context* context = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        GlScriptedCore::Get().Reset();
        GlScriptedCore::Get().window.SetWindow(640, 480);
        static D3d9Profile profile;
        profile.adapters = {D3d9DefaultAdapter()};
        D3d9LayerInstallForTest(&profile);
        D3d9LayerSetLoggingForTest(false);
        for (u32 id = 1; id <= 2; ++id) {
            GlScriptedGeoset& g = s_draw.geosets[id];
            g.fvf         = id == 1 ? GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(2)
                                    : GR_FVF_POSITION | GR_FVF_GROUP;
            g.vertexCount = 3;
            g.vertices.assign((size_t)GrFvfGetStride(g.fvf) * 3, 0);
            g.indices = {0, 1, 2};
        }
        s_draw.projection[0] = s_draw.projection[5] = s_draw.projection[10] = s_draw.projection[15] = 1;
        static DdiCoreCallbacks table = GlScriptedCore::Get().Callbacks(&s_draw);
        table.PerfAddCounter          = FuzzNoCounter;
        table.DeviceNotifyReset       = FuzzNoNotify;
        table.ShaderQuery             = FuzzQuery;
        table.ShaderGetBinaryChunk    = FuzzChunk;
        table.ShaderGetPassState      = FuzzPassState;
        table.MatConstRegister        = FuzzMatConst;
        table.DeviceGetMetric         = FuzzMetric;
        table.ModelGetTexTransforms   = FuzzTexTransforms;
        table.ModelGetTexArrays       = FuzzTexArrays;
        Dx9DrawSetGroupMatrixSource(FuzzGroups);
        auto create                   = DdiMakeRecord<DdiCmdCreateContext>();
        create.callbacks              = &table;
        Check(Dx9DdiExecute(0, sizeof(create), &create.hdr) == DDI_RESULT_OK);
        auto update  = DdiMakeRecord<DdiCmdValue>(DDI_CMD_UPDATE_SETTINGS);
        update.value = 0xFFFFFFFF;
        Check(Dx9DdiExecute(0, sizeof(update), &update.hdr) == DDI_RESULT_OK);
        Dx9Context* made = Dx9DdiContext(0);
        Check(made && made->device && made->shaderCache);
        // Two lights: a directional one in slot 0 and an omni one in slot 1.
        for (u32 slot = 0; slot < 2; ++slot) {
            auto light      = DdiMakeRecord<DdiCmdSetLight>();
            light.slot      = slot;
            light.lightType = slot;
            light.color[0] = light.color[1] = light.color[2] = 0.5f;
            light.vector[2] = 1;
            light.farDist   = 100;
            Check(Dx9DdiExecute(0, sizeof(light), &light.hdr) == DDI_RESULT_OK);
        }
        return made;
    }();
    return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 + sizeof(GrShaderChunk) || size > (1 << 14))
        return 0;
    Dx9Context*  context = FuzzDevice();
    const size_t bytes   = size - 1;
    // An exact-size copy: a read past the chunk is caught by the address sanitizer.
    std::unique_ptr<u8[]> chunk(new u8[bytes]);
    std::memcpy(chunk.get(), data + 1, bytes);
    const u32 chunkSize = (u32)bytes - 8;
    std::memcpy(chunk.get() + 4, &chunkSize, 4);
    s_chunk                = chunk.get();
    s_chunkBytes           = bytes;
    s_passCount            = 1 + (data[0] >> 2 & 3);
    context->shaderQuality = data[0] & 3;

    CDx9Shader* shader = Dx9ShaderGet(context, 1);
    Check(shader->IsValid() == (shader->GetPassCount() != 0));
    std::vector<u32> dataIds;
    for (u32 pass = 0; pass < shader->GetPassCount(); ++pass) {
        const Dx9ShaderBindings* bindings = nullptr;
        u32        stages = 0, texGenCount = 0, flags = 0, last = 0;
        const u32 *textures = nullptr, *texGen = nullptr, *transforms = nullptr;
        Check(Dx9ShaderApplyPass(context, 1, pass, &bindings, &stages, &textures, &texGenCount, &texGen, &transforms,
                                 &flags, &last) == 1);
        Check(stages <= 7 && texGenCount <= 7 && last == (pass + 1 == shader->GetPassCount()));
        for (u32 i = 0; i < texGenCount; ++i)
            Check(transforms[i] == 0xFFFFFFFF || (transforms[i] & ~0x100u) < 8);
        u32        vertexShaderId = 0, lighting = 0, count = 0;
        const u32* words          = nullptr;
        shader->GetVertexShaderKey(pass, &vertexShaderId, &lighting, &count, &words);
        if (vertexShaderId != DX9_SHADER_NONE)
            Check(Dx9ShaderCacheRefCount(context->shaderCache, vertexShaderId) > 0);
        u32 regs[54];
        Dx9ShaderSetVertexShader(context, 1, 0, pass, 0x2 | 0x10 | 0x40 | 0x200, 2, 1, nullptr, 0, regs);
        if (vertexShaderId != DX9_SHADER_NONE)
            dataIds.push_back(vertexShaderId);
    }
    FuzzDraw();
    Dx9ShaderRelease(context, 1);
    Check(!context->shaderArray[1]);
    for (u32 id : dataIds)
        Check(Dx9ShaderCacheRefCount(context->shaderCache, id) == 0);
    Dx9ShaderApplyDefaultPass(context);
    return 0;
}
