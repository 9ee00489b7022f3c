// The shader object of a material with compiled shaders: its "DX9S" chunk checked whole, the
// technique that fits the adapter and the quality, and per pass the cull mode, textures, transform
// words, shader-data ids and sampler blocks (raised to anisotropic filtering when the device asks).
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/BackEnd/BackEndDevice.h"
#include "Engine/Gr/Shader/GrShaderChunk.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <bit>
#include <vector>

namespace {

// Turns a shader id into ready-to-set Direct3D 9 pass state. The constructor fetches the chunk
// from the core, validates it, picks a technique and has BuildPass resolve each pass into a Pass
// record, taking shader-data entries from the context's shader cache that the destructor gives
// back. Drawing then reads those records: GetVertexShaderKey supplies what selects the vertex
// shader, while ApplyPass sends the remaining state through the context's caches. An object whose
// construction stopped early has no passes and reports itself invalid, so callers test that before
// drawing.
constexpr u32 BinaryStateBit(u32 state) {
    // Only the position within a 32-bit mask word is kept, so the caller picks the word.
    // D3DRS_FOGCOLOR is 34 and gives bit 2, which belongs in the second render-state mask, not the
    // first.
    return 1u << (state & 31);
}

// The states the caches can put back: those with a default.
constexpr GrShaderChunkRules DX9_CHUNK_RULES = {
    {BinaryStateBit(D3DRS_FILLMODE) | BinaryStateBit(D3DRS_ALPHATESTENABLE) | BinaryStateBit(D3DRS_SRCBLEND) |
         BinaryStateBit(D3DRS_DESTBLEND) | BinaryStateBit(D3DRS_CULLMODE) | BinaryStateBit(D3DRS_ALPHAREF) |
         BinaryStateBit(D3DRS_ALPHAFUNC) | BinaryStateBit(D3DRS_ALPHABLENDENABLE),
     BinaryStateBit(D3DRS_FOGCOLOR) | BinaryStateBit(D3DRS_STENCILPASS) | BinaryStateBit(D3DRS_STENCILFUNC)},
    BinaryStateBit(D3DSAMP_ADDRESSU) | BinaryStateBit(D3DSAMP_ADDRESSV) | BinaryStateBit(D3DSAMP_MAGFILTER) |
        BinaryStateBit(D3DSAMP_MINFILTER) | BinaryStateBit(D3DSAMP_MIPFILTER) | BinaryStateBit(D3DSAMP_MIPMAPLODBIAS) |
        BinaryStateBit(D3DSAMP_MAXANISOTROPY),
};

// Material flags that force a cull mode, and the one that halves the lit colours.
constexpr u32 BINARY_MTL_CULL_CCW   = 0x4;
constexpr u32 BINARY_MTL_CULL_CW    = 0x8;
constexpr u32 BINARY_MTL_CULL_NONE  = 0x10;
constexpr u32 BINARY_MTL_HALF_COLOR = 0x1000;
// Pass flags read here.
constexpr u32 BINARY_PASS_CULL_CCW  = 0x1;
constexpr u32 BINARY_PASS_CULL_CW   = 0x2;
constexpr u32 BINARY_PASS_FOG_BLACK = 0x80;
constexpr u32 BINARY_PASS_FOG_GREY  = 0x100;
constexpr u32 BINARY_PASS_FOG_WHITE = 0x200;
constexpr u32 BINARY_PROJECTED      = 0x100;  // texGen word and transform slot bit
constexpr u32 BINARY_HALF_COLOR     = 0x10;   // lighting flag of the vertex-shader key

constexpr u32 BINARY_METRIC_ANISOTROPY = 12;
constexpr u32 BINARY_METRIC_CAPS       = 19;

// Holds raw pointers into the chunk rather than a copy, so the chunk must stay in memory and
// unchanged for the object's lifetime.
class CDx9ShaderBinary : public CDx9Shader {
public:
    struct Pass {
        u32               cullMode       = 1;
        u32               pixelShaderId  = DX9_SHADER_NONE;
        // DX9_SHADER_NONE here means the pass brings no compiled vertex shader; ReleasePasses must
        // then skip it.
        u32               vertexShaderId = DX9_SHADER_NONE;
        u32               lighting       = 0;
        u32               passFlags      = 0;
        const GrShaderPass* data         = nullptr;
        std::vector<u32>  textures;      // texture slot per stage
        std::vector<u32>  transforms;    // per texGen word
        // Positions are indices, not pointers, because the vector grows while blocks are appended.
        // With two samplers the header takes words 0 to 2, so the first block starts at 3; if that
        // block is three words long, the second starts at 6.
        std::vector<u32>  samplerWords;  // {n, position of each block, the blocks}
    };

    CDx9ShaderBinary(Dx9Context* context, u32 shaderId);
    ~CDx9ShaderBinary() override;

    u32  ApplyPass(u32 pass, const Dx9ShaderBindings** pixelConstBindings, u32* stageCount, const u32** textures,
                   u32* texGenCount, const u32** texGen, const u32** transforms, u32* passFlags) override;
    u32  GetPassCount() const override { return (u32)m_passes.size(); }
    void GetVertexShaderKey(u32 pass, u32* vertexShaderId, u32* lighting, u32* texGenCount,
                            const u32** texGen) const override;
    // m_technique is set only after the chunk has passed its check and a technique was found, and
    // is reset if no pass results, so this one test covers each way construction can stop.
    bool IsValid() const override { return m_technique != GR_SHADER_CHUNK_NONE; }

private:
    // Follows an offset inside m_data, so it may be called only once m_data and m_technique are
    // both set.
    const GrShaderTechnique* Technique() const {
        return GrShaderChunkElement<GrShaderTechnique>(&m_data->techniqueOffset, m_technique);
    }
    void BuildPass(const GrShaderPass* data, u32 level, u32 transformCount, const u32* transformTable);
    void ReleasePasses();

    const GrShaderChunk* m_data          = nullptr;
    u32                  m_technique     = GR_SHADER_CHUNK_NONE;
    u32                  m_materialFlags = 0;
    std::vector<Pass>    m_passes;
};

// Returns the anisotropy to raise sampler blocks to, or 0 to leave them as authored. A failed
// metric query, or a setting other than exactly 1, also gives 0.
u32 BinaryAnisotropyLevel(const Dx9Context* context) {
    const DdiCoreCallbacks& core   = Dx9DdiCallbacks();
    u32                     wanted = 0, caps = 0;
    if (!BackEndGetMetric(core, context->deviceId, BINARY_METRIC_ANISOTROPY, &wanted) || wanted != 1)
        return 0;
    if (!BackEndGetMetric(core, context->deviceId, BINARY_METRIC_CAPS, &caps))
        return 0;
    // The highest capability bit wins: caps of 6 has bits 4 and 2 set and yields 8, while caps of
    // 1 matches none and yields 0.
    return caps & 8 ? 16 : caps & 4 ? 8 : caps & 2 ? 4 : 0;
}

CDx9ShaderBinary::CDx9ShaderBinary(Dx9Context* context, u32 shaderId) : CDx9Shader(context, shaderId) {
    const DdiCoreCallbacks& core           = Dx9DdiCallbacks();
    u32                     unused         = 0, transformCount = 0;
    const u32*              transformTable = nullptr;
    if (!core.ShaderGetBinaryChunk)
        return;
    // The call also fills m_materialFlags and the transform table, which BuildPass needs. The
    // table is read only during construction, since its values are copied into the passes.
    const auto* chunk = (const GrShaderChunk*)core.ShaderGetBinaryChunk(
        shaderId, GR_SHADER_CHUNK_ID, &m_materialFlags, &unused, &transformCount, &transformTable);
    if (!chunk)
        return;
    // Must come before any offset in the chunk is followed. The rules also reject state blocks
    // naming states the caches could not put back.
    if (!GrShaderChunkCheck(chunk, DX9_CHUNK_RULES)) {
        LogMsg(LOG_ERROR, "Invalid shader data for %u.", shaderId);
        return;
    }
    // The mask drops the shader-type half of a Direct3D version word: 0xFFFF0300 becomes 0x0300,
    // leaving major and minor version.
    const u32 technique =
        GrShaderChunkChooseTechnique(chunk, context->shaderQuality, shaderId, context->adapter.pixelShaderVersion & 0xFFFF,
                                     context->adapter.vertexShaderVersion & 0xFFFF);
    if (technique == GR_SHADER_CHUNK_NONE)
        return;
    // Both members must be set before Technique and BuildPass run, because each reads them.
    m_data      = chunk;
    m_technique = technique;

    const GrShaderTechnique* data  = Technique();
    const u32                level = BinaryAnisotropyLevel(context);
    ASSERT_MSG(data->id == QMAT_DATA_CHUNK_TECHNIQUE, "technique->id == QMAT_DATA_CHUNK_TECHNIQUE");
    m_passes.reserve(data->passCount);
    for (u32 i = 0; i < data->passCount; ++i)
        BuildPass(GrShaderChunkElement<GrShaderPass>(&data->passOffset, i), level, transformCount, transformTable);
    // A technique without passes is turned back into the invalid state, so IsValid and
    // GetPassCount agree and the id is not requested.
    if (m_passes.empty()) {
        m_data      = nullptr;
        m_technique = GR_SHADER_CHUNK_NONE;
        return;
    }
    core.IdRequest(context->deviceId, DDI_ID_SHADER, shaderId);
}

// Needs the context's shader cache to be still alive, as the passes hand their entries back to it.
CDx9ShaderBinary::~CDx9ShaderBinary() {
    ReleasePasses();
}

void CDx9ShaderBinary::BuildPass(const GrShaderPass* data, u32 level, u32 transformCount, const u32* transformTable) {
    ASSERT_MSG(data->id == QMAT_DATA_CHUNK_PASS, "passData->id == QMAT_DATA_CHUNK_PASS");
    ASSERT_MSG(data->pixelShader < m_data->shaderCount, "passData->pixelShader < m_data->shaderCount");
    Pass pass;
    pass.data = data;
    // Material flags override the pass flags, and within each set counter-clockwise is tested
    // first. The values are Direct3D's cull modes: 1 none, 2 clockwise, 3 counter-clockwise. A
    // material flag of 0x8 with a pass flag of 0x1 therefore gives 2.
    if (m_materialFlags & BINARY_MTL_CULL_CCW)
        pass.cullMode = 3;
    else if (m_materialFlags & BINARY_MTL_CULL_CW)
        pass.cullMode = 2;
    else if (m_materialFlags & BINARY_MTL_CULL_NONE)
        pass.cullMode = 1;
    else
        pass.cullMode = data->passFlags & BINARY_PASS_CULL_CCW ? 3 : data->passFlags & BINARY_PASS_CULL_CW ? 2 : 1;
    // The material's flag is merged into the lighting word, so it becomes part of the
    // vertex-shader key and materials sharing the same pass data can still get different vertex
    // shaders.
    pass.lighting  = data->lighting | (m_materialFlags & BINARY_MTL_HALF_COLOR ? BINARY_HALF_COLOR : 0);
    pass.passFlags = data->passFlags;

    const u32* samplers = data->samplerCount ? GrShaderChunkArray<u32>(&data->samplerOffset) : nullptr;
    pass.samplerWords.assign(1 + data->samplerCount, 0);
    pass.samplerWords[0] = data->samplerCount;
    bool override        = level != 0;
    for (u32 i = 0; i < data->samplerCount; ++i) {
        const auto* block = GrShaderChunkElement<GrShaderStateBlock>(&m_data->stateBlockOffset, samplers[i]);
        pass.textures.push_back(block->slot);
        // Taken before the block is appended, so it is the index of the block's first word.
        pass.samplerWords[1 + i] = (u32)pass.samplerWords.size();
        static const u32 EMPTY[] = {0};  // a record without words sets no state
        const u32*       words   = block->wordCount ? GrShaderChunkArray<u32>(&block->wordOffset) : EMPTY;
        // Once a stage keeps its own filtering, the later stages of the pass keep theirs too.
        if (!GrShaderRaiseSamplerBlock(words, block->wordCount ? block->wordCount : 1, override ? level : 0,
                                       &pass.samplerWords))
            override = false;
    }

    if (data->texGenCount) {
        const u32* slots = GrShaderChunkArray<u32>(&data->transformOffset);
        for (u32 i = 0; i < data->texGenCount; ++i) {
            const u32 slot = slots[i];
            // The low byte indexes the material's transform table and is checked against its
            // length, which also keeps a missing table with count 0 from being read. With three
            // entries, slot 0x102 gives entry 2 with the projected bit added; with two entries it
            // gives DX9_SHADER_NONE.
            if (slot == DX9_SHADER_NONE || (slot & 0xFF) >= transformCount)
                pass.transforms.push_back(DX9_SHADER_NONE);
            else
                pass.transforms.push_back(transformTable[slot & 0xFF] | (slot & BINARY_PROJECTED));
        }
    }

    Dx9ShaderCache* cache = m_context->shaderCache;
    pass.pixelShaderId =
        Dx9ShaderCacheAddData(cache, GrShaderChunkElement<DdiShaderData>(&m_data->shaderOffset, data->pixelShader));
    // An index outside the chunk's shaders is legal here, unlike for the pixel shader, and means
    // the pass has no compiled vertex shader.
    if (data->vertexShader < m_data->shaderCount)
        pass.vertexShaderId = Dx9ShaderCacheAddData(
            cache, GrShaderChunkElement<DdiShaderData>(&m_data->shaderOffset, data->vertexShader));
    m_passes.push_back(std::move(pass));
}

// Gives back exactly what BuildPass added, one release per added entry. Clearing the list
// afterwards makes a second call harmless.
void CDx9ShaderBinary::ReleasePasses() {
    Dx9ShaderCache* cache = m_context->shaderCache;
    for (const Pass& pass : m_passes) {
        Dx9ShaderCacheReleaseData(cache, pass.pixelShaderId);
        if (pass.vertexShaderId != DX9_SHADER_NONE)
            Dx9ShaderCacheReleaseData(cache, pass.vertexShaderId);
    }
    m_passes.clear();
}

u32 CDx9ShaderBinary::ApplyPass(u32 index, const Dx9ShaderBindings** pixelConstBindings, u32* stageCount,
                                const u32** textures, u32* texGenCount, const u32** texGen, const u32** transforms,
                                u32* passFlags) {
    // Returns before any output or device state is touched, so the caller's variables keep their
    // old values.
    if (index >= m_passes.size())
        return 0;
    ASSERT_MSG(m_data, "m_data");
    ASSERT_MSG(m_technique != GR_SHADER_CHUNK_NONE, "m_technique != (unsigned)-1");
    ASSERT_MSG(index < Technique()->passCount, "index < technique->passCount");
    const Pass&         pass    = m_passes[index];
    const GrShaderPass* data    = pass.data;
    Dx9Context*         context = m_context;
    const u32*          words   = data->texGenCount ? GrShaderChunkArray<u32>(&data->texGenOffset) : nullptr;

    *stageCount  = data->samplerCount;
    *textures    = pass.textures.data();
    *texGenCount = data->texGenCount;
    *texGen      = words;
    *transforms  = pass.transforms.data();
    *passFlags   = data->passFlags;

    // Two empty masks set nothing, yet applying them still restores the defaults of states left by
    // the previous block. Skipping the call would leak those states into this pass.
    static const u32 NO_RENDER_STATES[] = {0, 0};
    if (data->renderCount)
        Dx9ShaderApplyRenderStates(context, data->renderCount, GrShaderChunkArray<u32>(&data->renderOffset));
    else
        Dx9ShaderApplyRenderStates(context, 2, NO_RENDER_STATES);
    // Has to follow the render-state block, which may set the cull mode itself or put back its
    // default; the mode resolved in BuildPass wins.
    Dx9ShaderSetRenderState(context, D3DRS_CULLMODE, pass.cullMode);

    static const u32 PROJECTED[] = {BinaryStateBit(D3DTSS_TEXTURETRANSFORMFLAGS), 0x100};
    static const u32 DEFAULTS[]  = {0};
    for (u32 i = 0; i < data->samplerCount; ++i) {
        // Texgen word i belongs to stage i. DX9_SHADER_NONE has all bits set, including the
        // projected one, so it must be ruled out before the bit is tested.
        const bool projected = i < data->texGenCount && words[i] != DX9_SHADER_NONE && (words[i] & BINARY_PROJECTED);
        if (projected)
            Dx9ShaderApplyStageStates(context, i, 2, PROJECTED);
        else
            Dx9ShaderApplyStageStates(context, i, 1, DEFAULTS);
    }
    for (u32 i = 0; i < data->samplerCount; ++i) {
        const u32* block = &pass.samplerWords[pass.samplerWords[1 + i]];
        // A block is its mask plus one value per set bit, so a mask with three bits set is four
        // words long.
        Dx9ShaderApplySamplerStates(context, i, 1 + (u32)std::popcount(block[0]), block);
    }

    IDirect3DPixelShader9* pixelShader =
        Dx9ShaderCacheGetPixelShader(context->shaderCache, pixelConstBindings, pass.pixelShaderId);
    // The device call is skipped when the shader is already selected; the record must change
    // together with the device or later comparisons would go wrong.
    if (pixelShader != context->drawSelected.pixelShader) {
        context->drawSelected.pixelShader = pixelShader;
        DX_ASSERT_RESULT(context->device->SetPixelShader(pixelShader));
    }

    // Runs after the render-state block, so the fog colour chosen here replaces one set there.
    // Black is tested before grey and grey before white: flags 0x180 give black. Without any of
    // these flags the context's own fog colour is used.
    if (context->fogEnabled) {
        u32 color = context->fogArgb;
        if (data->passFlags & BINARY_PASS_FOG_BLACK)
            color = 0;
        else if (data->passFlags & BINARY_PASS_FOG_GREY)
            color = 0xFF7F7F7F;
        else if (data->passFlags & BINARY_PASS_FOG_WHITE)
            color = 0xFFFFFFFF;
        if (color != context->rsValues[D3DRS_FOGCOLOR]) {
            // The cache entry is written along with the device, so later state blocks compare
            // against the colour really in force.
            context->rsValues[D3DRS_FOGCOLOR] = color;
            DX_ASSERT_RESULT(context->device->SetRenderState(D3DRS_FOGCOLOR, color));
        }
    }
    return 1;
}

// Unlike ApplyPass, this asserts the index instead of reporting a missing pass, so callers must
// check the pass count first. The texgen pointer leads into the chunk and is null when there are
// no words.
void CDx9ShaderBinary::GetVertexShaderKey(u32 index, u32* vertexShaderId, u32* lighting, u32* texGenCount,
                                          const u32** texGen) const {
    ASSERT_MSG(index < m_passes.size(), "passIndex < m_passes.Count()");
    ASSERT_MSG(m_technique != GR_SHADER_CHUNK_NONE, "m_technique != (unsigned)-1");
    ASSERT_MSG(index < Technique()->passCount, "passIndex < technique->passCount");
    const Pass& pass = m_passes[index];
    *vertexShaderId  = pass.vertexShaderId;
    *lighting        = pass.lighting;
    *texGenCount     = pass.data->texGenCount;
    *texGen          = pass.data->texGenCount ? GrShaderChunkArray<u32>(&pass.data->texGenOffset) : nullptr;
}

}  // namespace

// The result may be an invalid object that already occupies its slot, so the caller has to check
// it and delete it before another kind can take the same id.
CDx9Shader* Dx9ShaderBinaryCreate(Dx9Context* context, u32 shaderId) {
    return new CDx9ShaderBinary(context, shaderId);
}
