// Shader objects of the three built kinds, their per-kind caches and the pass-state callbacks.
#include "Engine/Gr/Shader/GrShader.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/HashKey.h"

#include <cstring>

namespace {

using ShaderTable = THash<CIGrShader>;

// Kept to the end of the process: shaders released during shutdown still leave them.
ShaderTable& ShaderTableOfKind(u32 kind) {
    // The lambda runs once, at the first call, so every table is ready before its first lookup.
    // The static is a bare pointer, so no table is destroyed at exit. The link sits inside the
    // shader itself, which can therefore be in one table at a time.
    static ShaderTable* s_tables = [] {
        auto* tables = new ShaderTable[GR_SHADER_KINDS];
        for (u32 k = 0; k < GR_SHADER_KINDS; ++k)
            tables[k].Init(LINK_OFFSET(CIGrShader, m_hashLink), 8);
        return tables;
    }();
    ASSERT(kind < GR_SHADER_KINDS);
    return s_tables[kind];
}

u32 KeyHash(const u32* key, u32 words) {
    return GrHashWords(key, words);
}

// ---- Layer shaders ---------------------------------------------------------------------------------

class CIGrShaderLayers final : public CIGrShader {
public:
    CIGrShaderLayers() : CIGrShader(GR_SHADER_KIND_LAYERS) {}
    // Each pass is worked out from the layers on request. The answer is always true, so
    // DdiShaderGetPassState never puts the default pass in place for this kind.
    bool GetPassState(u32 pass, u32* stageCounts, DdiShaderStage* stages, bool* lastPass) override {
        GrShaderPassFromLayers(m_layers, pass, stageCounts, stages, lastPass);
        return true;
    }
    GrShaderLayers m_layers;
};

// The key of a layer shader: masked flags, render-target mask, layer count, then per layer its
// operation, cleaned flags, texArray and texTransform (what the pass requests read).
constexpr u32 LAYER_KEY_WORDS = 3 + 4 * GR_STAGE_LAYERS_MAX;

// Missing arrays count as flags 0, texArray 0 and transform -1. Returns the words used, which is
// what the caller compares and stores: two layers give 3 + 2 * 4 = 11.
u32 LayerKey(u32 key[LAYER_KEY_WORDS], u32 layerCount, u32 renderTargetMask, const u32* texOp, const u32* texFlags,
             const s32* texArray, const s32* texTransform, u32 shaderFlags) {
    key[0]  = shaderFlags & GR_SHADER_CALLER_MASK;
    key[1]  = renderTargetMask;
    key[2]  = layerCount;
    u32* at = key + 3;
    for (u32 i = 0; i < layerCount; ++i) {
        u32 flags     = texFlags ? texFlags[i] : 0;
        s32 transform = texTransform ? texTransform[i] : -1;
        // Cleaning works on local copies, so the caller's arrays stay as they are. It comes before
        // the words are stored, so that layers equal after cleaning share one key.
        GrShaderCleanLayer(texOp[i], texArray ? texArray[i] : 0, &flags, &transform);
        *at++ = texOp[i];
        *at++ = flags;
        *at++ = texArray ? (u32)texArray[i] : 0;
        *at++ = (u32)transform;
    }
    return (u32)(at - key);
}

// ---- Pass and program shaders ----------------------------------------------------------------------

class CIGrShaderPasses : public CIGrShader {
public:
    explicit CIGrShaderPasses(u32 kind) : CIGrShader(kind) {}
    // A false answer makes DdiShaderGetPassState fill in the default pass.
    bool GetPassState(u32 pass, u32* stageCounts, DdiShaderStage* stages, bool* lastPass) override {
        return GrShaderPassFromRecords(m_passes, pass, stageCounts, stages, lastPass);
    }
    GrShaderPasses m_passes;
};

// The pass records name programs only by id. The references held here keep the program objects
// alive for as long as the shader, and the destructor gives them back.
class CIGrShaderProgram final : public CIGrShaderPasses {
public:
    CIGrShaderProgram() : CIGrShaderPasses(GR_SHADER_KIND_PROGRAM) {}
    ~CIGrShaderProgram() override {
        for (CIGrIdObject* program : m_programs)
            if (program)
                program->Release();
    }
    std::vector<CIGrIdObject*> m_programs;  // per pass: pixel program, vertex program or null
};

// Masked flags, render-target mask, pass count, the record counts and every record.
void RecordKey(std::vector<u32>* key, const GrShaderPasses& passes, u32 shaderFlags, u32 renderTargetMask) {
    key->clear();
    // Two passes with three records in all take 3 + 2 + 27 = 32 words. The counts are part of the
    // key because the same records split as 1 and 2 or as 2 and 1 make different shaders.
    key->reserve(3 + passes.recordCounts.size() + passes.records.size() * 9);
    key->push_back(shaderFlags & GR_SHADER_CALLER_MASK);
    key->push_back(renderTargetMask);
    key->push_back((u32)passes.recordCounts.size());
    key->insert(key->end(), passes.recordCounts.begin(), passes.recordCounts.end());
    // Ties the 9 used in the sizes here to the record type: a field added there stops the build
    // instead of being cut from the key.
    static_assert(sizeof(DdiShaderStage) == 9 * sizeof(u32));
    const size_t at = key->size();
    key->resize(at + passes.records.size() * 9);
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!passes.records.empty())
        std::memcpy(key->data() + at, passes.records.data(), passes.records.size() * sizeof(DdiShaderStage));
}

// The flags and ranges are those the build step worked out, while the cache key holds the flags as
// the caller passed them, masked.
void ShaderFinish(CIGrShader* shader, u32 shaderFlags, u32 texArrayRange, u32 texTransformRange) {
    shader->m_shaderFlags       = shaderFlags;
    shader->m_texArrayRange     = texArrayRange;
    shader->m_texTransformRange = texTransformRange;
}

}  // namespace

// ---- Base and caches -----------------------------------------------------------------------------------

CIGrShader::CIGrShader(u32 kind) : CIGrIdObject(DDI_IDS), m_kind(kind) {
    ASSERT(kind < GR_SHADER_KINDS);
}

// The cache takes no reference of its own, so the last release destroys a shader and this removes
// its entry. A shader that was never kept has no link to undo.
CIGrShader::~CIGrShader() {
    if (m_hashLink.IsLinked())
        ShaderTableOfKind(m_kind).Unlink(this);
}

u32 CIGrShader::GetQualityValue(u32) {
    return 0xFFFFFFFF;
}

// The base has nothing to set up and asserts, so a kind that can be asked for this must override
// it.
void CIGrShader::SetupMaterial(CIGrMaterial*) {
    ASSERT_MSG(false, "IsBinary()");
}

// Returns a kept shader with a reference added for the caller, or null.
CIGrShader* IGrShaderFind(u32 kind, const u32* key, u32 words) {
    ShaderTable& table = ShaderTableOfKind(kind);
    for (CIGrShader* s = table.FindHash(KeyHash(key, words)); s; s = table.NextHash(s)) {
        // Different keys can share a hash, so the whole key decides. The size is compared first,
        // which keeps memcmp inside the stored key.
        if (s->m_key.size() == words && !std::memcmp(s->m_key.data(), key, words * sizeof(u32))) {
            s->AddRef();
            return s;
        }
    }
    return nullptr;
}

// The key must be complete before this call, since its hash picks the place in the table, and must
// not change while the shader is linked, or IGrShaderFind would miss it.
void IGrShaderKeep(CIGrShader* shader) {
    ASSERT(!shader->m_hashLink.IsLinked());
    shader->AssignId(DDI_ID_SHADER);
    ShaderTableOfKind(shader->m_kind).Add(shader, KeyHash(shader->m_key.data(), (u32)shader->m_key.size()));
}

// Counts living shaders only, as the destructor unlinks each one.
u32 IGrShaderGetKeptCount(u32 kind) {
    return ShaderTableOfKind(kind).Count();
}

CIGrShader* IGrShaderFromId(u32 shaderId) {
    // The cast holds as long as only CIGrShader objects are given ids of the DDI_ID_SHADER type,
    // as IGrShaderKeep does.
    return static_cast<CIGrShader*>(IGrIdLookup(DDI_ID_SHADER, shaderId));
}

// ---- Builders ------------------------------------------------------------------------------------------

CIGrShader* GrShaderCreateLayers(u32 layerCount, u32 renderTargetMask, const u32* texOp, const u32* texFlags,
                                 const s32* texArray, const s32* texTransform, u32 shaderFlags) {
    ASSERT(layerCount);
    // Guards the fixed arrays below: key and zeros have room for GR_STAGE_LAYERS_MAX layers and no
    // more.
    ASSERT(layerCount <= GR_STAGE_LAYERS_MAX);
    ASSERT(texOp);
    for (u32 i = 0; i < layerCount; ++i)
        ASSERT_MSG(texOp[i] < GR_TEXOP_FIRST_EFFECT, "texOp[layer] < GR_TEXOP_FIRST_EFFECT");
    u32       key[LAYER_KEY_WORDS];
    const u32 words = LayerKey(key, layerCount, renderTargetMask, texOp, texFlags, texArray, texTransform, shaderFlags);
    // On a hit nothing is built, and the reference added by the lookup passes to the caller.
    if (CIGrShader* kept = IGrShaderFind(GR_SHADER_KIND_LAYERS, key, words))
        return kept;

    // Stands in for missing texFlags. LayerKey also reads them as 0, so a null array and one full
    // of zeros lead to the same shader.
    u32 zeros[GR_STAGE_LAYERS_MAX] = {};
    auto* shader     = new CIGrShaderLayers;
    shader->m_layers = GrShaderBuildLayers(layerCount, texOp, texFlags ? texFlags : zeros, texArray, texTransform,
                                           shaderFlags);
    ShaderFinish(shader, shader->m_layers.shaderFlags, shader->m_layers.texArrayRange, shader->m_layers.texTransformRange);
    shader->m_renderTargetMask = renderTargetMask;
    shader->m_key.assign(key, key + words);
    // This reference belongs to the caller and matches the one IGrShaderFind adds on a hit, so the
    // caller releases the shader the same way in both cases.
    shader->AddRef();
    IGrShaderKeep(shader);
    return shader;
}

CIGrShader* GrShaderCreatePasses(u32 passCount, const u32* bufferOp, const u32* stageCount, u32 stageTotalCount,
                                 const s32* texLayer, const u32* stageArgs, const u32* texColorOp,
                                 const u32* texAlphaOp, const u32* texFlags, const s32* texArray,
                                 const s32* texTransform, u32 shaderFlags, u32 renderTargetMask) {
    ASSERT(passCount);
    // The per-stage arrays are flat across passes, so the counts must add up to the stated total:
    // passes of 2 and 1 stages need a stageTotalCount of 3.
    u32 stages = 0;
    for (u32 p = 0; p < passCount; ++p)
        stages += stageCount[p];
    ASSERT(stages == stageTotalCount);
    // Built before the lookup because the key is made from the finished records. On a hit this
    // result is simply dropped.
    GrShaderPasses passes = GrShaderBuildPasses(passCount, bufferOp, stageCount, texLayer, stageArgs, texColorOp,
                                                texAlphaOp, texFlags, texArray, texTransform, shaderFlags);
    std::vector<u32> key;
    RecordKey(&key, passes, shaderFlags, renderTargetMask);
    if (CIGrShader* kept = IGrShaderFind(GR_SHADER_KIND_PASSES, key.data(), (u32)key.size()))
        return kept;
    auto* shader = new CIGrShaderPasses(GR_SHADER_KIND_PASSES);
    // Must come before the std::move of passes below, as it reads the flags and ranges from it.
    ShaderFinish(shader, passes.shaderFlags, passes.texArrayRange, passes.texTransformRange);
    shader->m_renderTargetMask = renderTargetMask;
    shader->m_passes           = std::move(passes);
    shader->m_key              = std::move(key);
    shader->AddRef();
    IGrShaderKeep(shader);
    return shader;
}

// Each pass needs a pixel program. The vertex programs are optional, either as a whole array or
// pass by pass.
CIGrShader* GrShaderCreateProgram(u32 passCount, CIGrIdObject* const* pixelProgram, CIGrIdObject* const* vertexProgram,
                                  const u32* textureCount, const u32* texFlags, const s32* texArray,
                                  const s32* texTransform, const u32* frameBlend, u32 shaderFlags,
                                  u32 renderTargetMask) {
    ASSERT(passCount);
    std::vector<s32> pixelIds(passCount), vertexIds(passCount);
    for (u32 p = 0; p < passCount; ++p) {
        CIGrIdObject* pixel  = pixelProgram[p];
        CIGrIdObject* vertex = vertexProgram ? vertexProgram[p] : nullptr;
        ASSERT(pixel);
        ASSERT(pixel->m_type == DDI_ID_PIXEL_PROGRAM);
        ASSERT(!vertex || vertex->m_type == DDI_ID_VERTEX_PROGRAM);
        // The ids go into the records and so into the key, which means the programs must have
        // their ids before this call. A vertex id of -1 marks a pass without a vertex program.
        pixelIds[p]  = (s32)pixel->m_id;
        vertexIds[p] = vertex ? (s32)vertex->m_id : -1;
    }
    GrShaderPasses passes = GrShaderBuildProgram(passCount, pixelIds.data(), vertexIds.data(), textureCount, texFlags,
                                                 texArray, texTransform, frameBlend, shaderFlags);
    std::vector<u32> key;
    RecordKey(&key, passes, shaderFlags, renderTargetMask);
    if (CIGrShader* kept = IGrShaderFind(GR_SHADER_KIND_PROGRAM, key.data(), (u32)key.size()))
        return kept;
    auto* shader = new CIGrShaderProgram;
    ShaderFinish(shader, passes.shaderFlags, passes.texArrayRange, passes.texTransformRange);
    shader->m_renderTargetMask = renderTargetMask;
    shader->m_passes           = std::move(passes);
    shader->m_key              = std::move(key);
    // References are taken only for a new shader; one found in the cache already holds its own.
    // Entries go in pairs, so pass 1 has its pixel program at index 2 and its vertex program, or
    // null, at index 3.
    for (u32 p = 0; p < passCount; ++p) {
        CIGrIdObject* vertex = vertexProgram ? vertexProgram[p] : nullptr;
        pixelProgram[p]->AddRef();
        if (vertex)
            vertex->AddRef();
        shader->m_programs.push_back(pixelProgram[p]);
        shader->m_programs.push_back(vertex);
    }
    shader->AddRef();
    IGrShaderKeep(shader);
    return shader;
}

// ---- Callbacks -------------------------------------------------------------------------------------------

bool DdiShaderGetPassState(u32 shaderId, u32 pass, u32* stageCounts, DdiShaderStage* stages, u32* shaderFlags,
                           u32* renderTargetMask, bool* lastPass) {
    // The id must name a living shader. Its flags and render-target mask are filled in whichever
    // way the pass lookup ends.
    CIGrShader* shader = IGrShaderFromId(shaderId);
    *shaderFlags       = shader->m_shaderFlags;
    *renderTargetMask  = shader->m_renderTargetMask;
    if (shader->GetPassState(pass, stageCounts, stages, lastPass))
        return true;
    // The shader could not supply this pass, so the default stages and their count are written in
    // its place, and false tells the caller so.
    GrShaderDefaultPass(stages);
    stageCounts[pass] = GR_DEFAULT_PASS_COUNT;
    return false;
}

bool DdiShaderQuery(u32 shaderId) {
    // Here too the id must name a living shader, as the result of the lookup is used directly.
    return IGrShaderFromId(shaderId)->IsBinary();
}
