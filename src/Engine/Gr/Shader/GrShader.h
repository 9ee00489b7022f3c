// Shader objects: a material's shader as the back ends name it (an id of kind DDI_ID_SHADER), in
// one of four kinds, kept unique by content, and the two core callbacks that answer for it.
//
//   CIGrShader              base of the four kinds: flags, render-target mask, ranges, content key
//   GrShaderCreateLayers, GrShaderCreatePasses, GrShaderCreateProgram   the built kinds (unique)
//   IGrShaderFind, IGrShaderKeep   the per-kind caches, for kinds built elsewhere (material data)
//   IGrShaderFromId         the shader of an id (lookup failures as every callback)
//   DdiShaderGetPassState   core callback slot 23: one pass within the back end's record limit
//   DdiShaderQuery          core callback slot 29: whether the shader is binary
//
// Game thread only; the callbacks run inside the game thread's flush. No locks.
#pragma once

#include "Engine/Gr/GrId.h"
#include "Engine/Gr/Shader/GrShaderStage.h"

#include "Base/Rtl/Hash.h"

#include <vector>

class CIGrMaterial;

// HashKey32 of a value in a register: the byte-table hash's four steps inline, low byte first.
inline u32 GrHashFolded(u32 folded) {
    u32 h = HASH_KEY_SEED;
    for (u32 shift = 0; shift < 32; shift += 8)
        h += HASH_KEY_TABLE[h >> 24] ^ HASH_KEY_TABLE[(folded >> shift) & 0xFF] ^ (h >> 6);
    return h;
}

// The hash of the material module's caches (shaders, texture sets, materials, creations): the
// words folded to one in two lanes of rotate and exclusive-or, then the byte-table hash of it.
// Four table steps per key, whatever its length; the caches compare whole keys after it.
inline u32 GrHashWords(const u32* key, u32 words) {
    u32 a = 0, b = 0, i = 0;
    for (; i + 1 < words; i += 2) {
        a = ((a << 5) | (a >> 27)) ^ key[i];
        b = ((b << 5) | (b >> 27)) ^ key[i + 1];
    }
    if (i < words)
        a = ((a << 5) | (a >> 27)) ^ key[i];
    return GrHashFolded(a ^ ((b << 16) | (b >> 16)));
}

constexpr u32 GR_SHADER_KIND_LAYERS  = 0;  // GrMaterialCreate
constexpr u32 GR_SHADER_KIND_PASSES  = 1;  // GrMaterialCreatePasses
constexpr u32 GR_SHADER_KIND_PROGRAM = 2;  // GrMaterialCreateProgram
constexpr u32 GR_SHADER_KIND_BINARY  = 3;  // material data (files and blocks)
constexpr u32 GR_SHADER_KINDS        = 4;

class CIGrShader : public CIGrIdObject {
public:
    explicit CIGrShader(u32 kind);  // no id until IGrShaderKeep
    ~CIGrShader() override;         // leaves its cache

    // One pass: on entry stageCounts[pass] is the largest record count the back end takes; on
    // success the records, their count and whether the pass is the last. False when the pass
    // cannot be given (the callback then answers with the default pass).
    virtual bool GetPassState(u32 pass, u32* stageCounts, DdiShaderStage* stages, bool* lastPass) = 0;
    // Texture mask for shader quality index 0..3: bit i set when texture i is used at it.
    virtual u32  GetQualityValue(u32 index);
    virtual bool IsBinary() const { return false; }
    // The binary setup of a material that uses this shader and is not ready yet. Only binary
    // shaders make materials that are not ready: the others assert.
    virtual void SetupMaterial(CIGrMaterial* material);

    u32 m_kind;
    u32 m_shaderFlags       = 0;
    u32 m_renderTargetMask  = 0;
    u32 m_texArrayRange     = 0;
    u32 m_texTransformRange = 0;

    // What makes two shaders of a kind equal, as words (flags under GR_SHADER_CALLER_MASK, the
    // render-target mask, the arrays or records); hashed with the core library's byte-table hash.
    std::vector<u32>      m_key;
    THashLink<CIGrShader> m_hashLink;
};

// A kept shader of the kind whose key equals the words, with one more reference; null when none.
CIGrShader* IGrShaderFind(u32 kind, const u32* key, u32 words);
// Keeps a new shader (its m_key set, no equal one kept): gives it an id of kind DDI_ID_SHADER and
// puts it in its kind's cache. The caller's reference stays the caller's.
void        IGrShaderKeep(CIGrShader* shader);
u32         IGrShaderGetKeptCount(u32 kind);  // shaders in the kind's cache (tests)

// The builders used by the material entry points; each returns a shader with one reference for
// the caller, the kept equal one when there is one. Arguments as GrShaderBuild* (GrShaderStage.h);
// texFlags, texArray and texTransform may be null.
CIGrShader* GrShaderCreateLayers(u32 layerCount, u32 renderTargetMask, const u32* texOp, const u32* texFlags,
                                 const s32* texArray, const s32* texTransform, u32 shaderFlags);
CIGrShader* GrShaderCreatePasses(u32 passCount, const u32* bufferOp, const u32* stageCount, u32 stageTotalCount,
                                 const s32* texLayer, const u32* stageArgs, const u32* texColorOp,
                                 const u32* texAlphaOp, const u32* texFlags, const s32* texArray,
                                 const s32* texTransform, u32 shaderFlags, u32 renderTargetMask);
// Programs are id objects of kinds DDI_ID_PIXEL_PROGRAM and DDI_ID_VERTEX_PROGRAM (vertexProgram
// or its entries may be null); the shader holds one reference on each.
CIGrShader* GrShaderCreateProgram(u32 passCount, CIGrIdObject* const* pixelProgram, CIGrIdObject* const* vertexProgram,
                                  const u32* textureCount, const u32* texFlags, const s32* texArray,
                                  const s32* texTransform, const u32* frameBlend, u32 shaderFlags,
                                  u32 renderTargetMask);

// The live shader of the id: a missing one logs "Dereferenced id object of type %u is null.\n"
// and asserts "ptr"; an object of another kind asserts "ptr->m_type == type".
CIGrShader* IGrShaderFromId(u32 shaderId);

// Core callback slot 23. Writes the shader's flags and render-target mask, then the pass; when
// the shader cannot give it, 2 records of the default pass and false.
bool DdiShaderGetPassState(u32 shaderId, u32 pass, u32* stageCounts, DdiShaderStage* stages, u32* shaderFlags,
                           u32* renderTargetMask, bool* lastPass);
// Core callback slot 29.
bool DdiShaderQuery(u32 shaderId);
