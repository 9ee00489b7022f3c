// The shader object of a material with precompiled shaders: its technique's passes, built once
// from the checked chunk, applied pass by pass.
#include "Engine/Gr/Gles3/GlShaderBinary.h"

#include "Engine/Gr/Gles3/GlShaderState.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <bit>
#include <cstring>

namespace {

// Turns a material's precompiled chunk into a list of ready passes and replays one of them per
// ApplyPass call. The constructor checks the chunk, chooses a technique and has BuildPass copy
// each pass's state words and add its shaders to the shader cache. If one pass fails, all are
// released and the object stays without passes, which makes GlShaderGet fall back to a
// texture-stage shader. ApplyPass sends the stored words to the state layer, selects the pixel
// shader variant into drawSelected and copies out the pass outputs. Cull mode is settled at build
// time, with material flags ahead of pass flags.
u32 CullMode(u32 materialFlags, u32 passFlags) {
    if (materialFlags & GL_BINARY_MTL_CULL_CCW)
        return 3;
    if (materialFlags & GL_BINARY_MTL_CULL_CW)
        return 2;
    if (materialFlags & GL_BINARY_MTL_CULL_NONE)
        return 1;
    if (passFlags & GL_BINARY_PASS_CULL_CCW)
        return 3;
    if (passFlags & GL_BINARY_PASS_CULL_CW)
        return 2;
    return 1;
}

}  // namespace

CGlShader* GlShaderBinaryCreate(GlContext* context, u32 shaderId) {
    return new CGlShaderBinary(context, shaderId);
}

CGlShaderBinary::CGlShaderBinary(GlContext* context, u32 shaderId) : CGlShader(context, shaderId) {
    u32        indexCount = 0;
    const u32* indexTable = nullptr;
    const auto* chunk     = (const GrShaderChunk*)context->callbacks.ShaderGetBinaryChunk(
        shaderId, GL_BINARY_CHUNK_ID, &m_materialFlags, &m_targetMask, &indexCount, &indexTable);
    // The base constructor has already registered the object, so an early return leaves it in the
    // table with no passes, and GlShaderGet then deletes it.
    if (!chunk)
        return;
    // This comes before the technique choice and BuildPass, which follow offsets stored inside the
    // chunk.
    if (!GlShaderBinaryCheck(chunk)) {
        LogMsg(LOG_ERROR, "Invalid shader data for %u.", shaderId);
        return;
    }
    const u32 technique = GlShaderBinaryChooseTechnique(chunk, context->shaderQuality, shaderId);
    if (technique == GL_BINARY_NONE)
        return;
    // Technique() and BuildPass read these members, so they are set before the passes are built.
    m_data      = chunk;
    m_technique = technique;

    const GrShaderTechnique* data  = Technique();
    // The level is worked into the stored sampler words, so a later change does not reach passes
    // already built.
    const u32                level = GlShaderBinaryAnisotropyLevel(context);
    ASSERT_MSG(data->id == QMAT_DATA_CHUNK_TECHNIQUE, "technique->id == QMAT_DATA_CHUNK_TECHNIQUE");
    m_passes.reserve(data->passCount);
    for (u32 i = 0; i < data->passCount; ++i)
        if (!BuildPass(GrShaderChunkElement<GrShaderPass>(&data->passOffset, i), level, indexCount, indexTable)) {
            // One failed pass drops the whole technique, and the passes built so far give their
            // shaders back to the cache.
            ReleasePasses();
            break;
        }
    if (m_passes.empty()) {
        m_data      = nullptr;
        m_technique = GL_BINARY_NONE;
        return;
    }
    // Reached only when at least one pass was built.
    context->callbacks.IdRequest(context->deviceId, DDI_ID_SHADER, shaderId);
}

CGlShaderBinary::~CGlShaderBinary() {
    // Runs before the base destructor, which deletes the programs linked from these shaders.
    ReleasePasses();
}

const GrShaderTechnique* CGlShaderBinary::Technique() const {
    return GrShaderChunkElement<GrShaderTechnique>(&m_data->techniqueOffset, m_technique);
}

bool CGlShaderBinary::BuildPass(const GrShaderPass* data, u32 level, u32 indexCount, const u32* indexTable) {
    ASSERT_MSG(data->id == QMAT_DATA_CHUNK_PASS, "passData->id == QMAT_DATA_CHUNK_PASS");
    ASSERT_MSG(data->pixelShader < m_data->shaderCount, "passData->pixelShader < m_data->shaderCount");
    Pass pass{};
    pass.cullMode     = CullMode(m_materialFlags, data->passFlags);
    // A lighting value of 2 becomes 0x12 when the material flag is set. GlShaderGenKey shifts this
    // word into the generator key.
    pass.vertexMode   = data->lighting | (m_materialFlags & GL_BINARY_MTL_VERTEX_MODE ? 0x10 : 0);
    pass.passFlags    = data->passFlags;
    pass.pixelShader  = GL_PASS_NONE;
    pass.vertexShader = GL_PASS_NONE;

    // An empty render block resets every state the earlier passes set.
    if (data->renderCount) {
        const u32* words = GrShaderChunkArray<u32>(&data->renderOffset);
        pass.renderWords.assign(words, words + data->renderCount);
    } else {
        pass.renderWords = {0, 0};
    }

    pass.samplerCount = data->samplerCount;
    // Word 0 is the sampler count, the next words hold the start of each sampler's block, and the
    // blocks follow. With two samplers the first block starts at word 3; if it takes five words,
    // the second starts at 8.
    pass.samplerWords.assign(1 + data->samplerCount, 0);
    pass.samplerWords[0] = data->samplerCount;
    const u32* samplers  = data->samplerCount ? GrShaderChunkArray<u32>(&data->samplerOffset) : nullptr;
    for (u32 i = 0; i < data->samplerCount; ++i) {
        const GrShaderStateBlock* block = GrShaderChunkElement<GrShaderStateBlock>(&m_data->stateBlockOffset, samplers[i]);
        pass.layers[i]                  = block->slot;
        // The start is kept as an index, not a pointer, because the vector may move its storage as
        // blocks are appended.
        pass.samplerWords[1 + i]        = (u32)pass.samplerWords.size();
        static const u32 EMPTY[]        = {0};  // a block without words sets no state
        const u32*       words          = block->wordCount ? GrShaderChunkArray<u32>(&block->wordOffset) : EMPTY;
        GrShaderRaiseSamplerBlock(words, block->wordCount ? block->wordCount : 1, level, &pass.samplerWords);
    }

    pass.texCoordCount = data->texGenCount;
    if (data->texGenCount) {
        const u32* texGen = GrShaderChunkArray<u32>(&data->texGenOffset);
        const u32* index  = GrShaderChunkArray<u32>(&data->transformOffset);
        for (u32 i = 0; i < data->texGenCount; ++i) {
            pass.texGen[i] = texGen[i];
            // The low byte picks an entry of indexTable and the bump bit is carried over: 0x102
            // with 5 in entry 2 gives 0x105. GL_PASS_NONE is tested as a whole word because its
            // low byte alone would look like entry 255.
            const u32 entry = index[i] & GL_INDEX_TRANSFORM_MASK;
            if (index[i] == GL_PASS_NONE || entry >= indexCount)
                pass.index[i] = GL_PASS_NONE;
            else
                pass.index[i] = indexTable[entry] | (index[i] & GL_INDEX_BUMP);
        }
    }

    GlShaderCache* cache = m_context->shaderCache;
    pass.pixelShader     = GlShaderCacheAddShaderData(
        cache, GrShaderChunkElement<DdiShaderData>(&m_data->shaderOffset, data->pixelShader), m_shaderId);
    if (pass.pixelShader == GL_SHADER_CACHE_NO_ID)
        return false;
    // Stored before the vertex shader is added, so that if that step fails, ReleasePasses still
    // finds the pixel shader and releases it.
    m_passes.push_back(std::move(pass));
    // An index outside the chunk's shaders means the pass brings no vertex shader, and the id
    // stays GL_PASS_NONE.
    if (data->vertexShader < m_data->shaderCount) {
        const u32 id = GlShaderCacheAddShaderData(
            cache, GrShaderChunkElement<DdiShaderData>(&m_data->shaderOffset, data->vertexShader), m_shaderId);
        if (id == GL_SHADER_CACHE_NO_ID)
            return false;
        m_passes.back().vertexShader = id;
    }
    return true;
}

void CGlShaderBinary::ReleasePasses() {
    GlShaderCache* cache = m_context->shaderCache;
    for (const Pass& pass : m_passes) {
        if (pass.pixelShader != GL_PASS_NONE)
            GlShaderCacheRelease(cache, pass.pixelShader);
        if (pass.vertexShader != GL_PASS_NONE)
            GlShaderCacheRelease(cache, pass.vertexShader);
    }
    // Emptying the list lets the destructor call this again after a failed build without releasing
    // a shader twice.
    m_passes.clear();
}

u32 CGlShaderBinary::ApplyPass(u32 pass, const GlShaderConstList** constants, u32* samplerCount, u32* layers,
                               u32* texCoordCount, u32* texGen, u32* indexWords, u32* passFlags) {
    // A pass past the end returns before any state or output is touched.
    if (pass >= m_passes.size())
        return 0;
    ASSERT(m_data);
    ASSERT(m_technique != GL_BINARY_NONE);
    ASSERT_MSG(pass < Technique()->passCount, "index < technique->passCount");
    const Pass& p       = m_passes[pass];
    GlContext*  context = m_context;

    GlStateApplyRenderBlock(context, (u32)p.renderWords.size(), p.renderWords.data());
    // Follows the render block so that the pass's own cull mode is the one that stays.
    GlStateSetRender(context, DRS_CULLMODE, p.cullMode);
    for (u32 i = 0; i < p.samplerCount; ++i) {
        const u32* block = &p.samplerWords[p.samplerWords[1 + i]];
        // The first word is a mask with one value word per set bit, so a mask of 0x13 makes a
        // block of four words.
        GlStateApplySamplerBlock(context, i, 1 + (u32)std::popcount(block[0]), block);
    }

    // Both masks have one bit per sampler, while m_targetMask has one per material layer. If
    // sampler 0 reads layer 2 and m_targetMask is 0x4, flipMask becomes 0x1. The test against 32
    // keeps the shift within the width of the word.
    u32 flipMask = 0, projectionMask = 0;
    for (u32 i = 0; i < p.samplerCount; ++i) {
        const u32 layer = p.layers[i];
        if (layer != GL_PASS_NONE && layer < 32 && (m_targetMask >> layer & 1))
            flipMask |= 1u << i;
        // GL_PASS_NONE has every bit set and would pass the projection test, so it is ruled out
        // first.
        if (i < p.texCoordCount && p.texGen[i] != GL_PASS_NONE && (p.texGen[i] & GL_BINARY_PROJECTED))
            projectionMask |= 1u << i;
    }
    const GlShaderConstList* list = nullptr;
    context->drawSelected.fragmentShader =
        GlShaderCacheGetPixelShader(context->shaderCache, &list, p.pixelShader, flipMask, projectionMask);
    *constants = list;

    // Without a fog flag the context's own colour is set again, which undoes an override by an
    // earlier pass. If several flags are set, black wins over grey and grey over white.
    if (GlStateGetRender(context, DRS_FOGENABLE)) {
        u32 color = context->fogArgb;
        if (p.passFlags & GL_BINARY_PASS_FOG_BLACK)
            color = 0;
        else if (p.passFlags & GL_BINARY_PASS_FOG_GREY)
            color = 0xFF7F7F7F;
        else if (p.passFlags & GL_BINARY_PASS_FOG_WHITE)
            color = 0xFFFFFFFF;
        GlStateSetRender(context, DRS_FOGCOLOR, color);
    }

    *samplerCount = p.samplerCount;
    // Only the counted entries are written; the rest of the caller's arrays keep their old
    // contents.
    std::memcpy(layers, p.layers, p.samplerCount * sizeof(u32));
    *texCoordCount = p.texCoordCount;
    std::memcpy(texGen, p.texGen, p.texCoordCount * sizeof(u32));
    std::memcpy(indexWords, p.index, p.texCoordCount * sizeof(u32));
    *passFlags = p.passFlags;
    return 1;
}

u32 CGlShaderBinary::GetPassCount() const {
    return (u32)m_passes.size();
}

void CGlShaderBinary::GetPassPixelInfo(u32 pass, u32* pixelShaderId, u32* samplerCount) const {
    ASSERT(pass < m_passes.size());
    ASSERT(m_technique != GL_BINARY_NONE);
    ASSERT_MSG(pass < Technique()->passCount, "pass < technique->passCount");
    *pixelShaderId = m_passes[pass].pixelShader;
    *samplerCount  = m_passes[pass].samplerCount;
}

void CGlShaderBinary::GetPassVertexInfo(u32 pass, u32* vertexShaderId, u32* vertexMode, u32* texGenCount,
                                        u32* texGen) const {
    ASSERT_MSG(pass < m_passes.size(), "passIndex < m_passes.Count()");
    ASSERT(m_technique != GL_BINARY_NONE);
    ASSERT_MSG(pass < Technique()->passCount, "passIndex < technique->passCount");
    const Pass& p   = m_passes[pass];
    *vertexShaderId = p.vertexShader;
    *vertexMode     = p.vertexMode;
    *texGenCount    = p.texCoordCount;
    std::memcpy(texGen, p.texGen, p.texCoordCount * sizeof(u32));
}

bool CGlShaderBinary::IsReady() const {
    // The constructor resets m_technique when no pass was built, so a set technique means there
    // are passes to apply.
    return m_technique != GL_BINARY_NONE;
}
