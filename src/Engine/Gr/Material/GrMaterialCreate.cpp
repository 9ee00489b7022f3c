// The material entry points: layers, explicit passes, programs, texture objects and one colour.
// Each resolves its textures into a texture set, builds (or finds) its shader, resolves the sort
// order and finds or makes the material.
#include "Engine/Gr/Material/GrMaterialPriv.h"
#include "Engine/Gr/Material/GrMaterialProgram.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

CIGrTexture* ResolveTexture(HGrTexture texture) {
    auto* tex = HandleGetObjectAs<CIGrTexture>(texture, GR_HANDLE_KEY_TEXTURE);
    ASSERT(tex);
    return tex;
}

u32 RenderTargetBit(const CIGrTexture* texture, u32 index) {
    return (texture->m_data->GetFlags() & DDI_TEXTURE_RENDER_TARGET) && index < 32 ? 1u << index : 0;
}

// Steps 4 and 5: the sort order, the flags kept and the material; the set and shader references
// of the caller are handed over.
CIGrMaterial* MaterialFinish(CIGrTextureSet* set, CIGrShader* shader, u32 flags, u32 sortOrder) {
    const u32 resolved = GrMaterialResolveSortOrder(sortOrder, flags, shader->m_shaderFlags);
    if (!(shader->m_shaderFlags & GR_SHADER_ORDER_DEPENDENT))
        flags &= ~GR_MATERIAL_SORT_MASK;
    CIGrMaterial* material = IGrMaterialFindOrCreate(set, shader, flags, resolved);
    set->Release();
    shader->Release();
    return material;
}

HGrMaterial HandleOf(CIGrMaterial* material) {
    HGrMaterial handle = IGrMaterialMakeHandle(material);
    material->Release();
    return handle;
}

// The words of a layer creation: the layer count and sort order (one word: both are small),
// the material flags, then per layer the texture object, operation, flags, array and transform.
// Made in two steps, so that everything but the texture objects is done while the call still
// resolves the textures from their handles: BeginLayerCreation writes the other words and mixes
// them (independent multiplies), EndLayerCreation adds the texture objects and finishes the hash.
struct LayerCreation {
    u32 words;
    u32 hash;
    u64 other;  // the hash of the words other than the texture objects
    alignas(u64) u32 key[2 + 6 * GR_STAGE_LAYERS_MAX];
};

constexpr u64 LAYER_MIX_OPS   = 0xC2B2AE3D27D4EB4Full;
constexpr u64 LAYER_MIX_ARRAY = 0x165667B19E3779F9ull;

inline u64 MaterialRotate(u64 v, u32 bits) {
    return (v << bits) | (v >> (64 - bits));
}
inline void PutWords(u32* at, u64 value) {
    std::memcpy(at, &value, sizeof value);
}

[[gnu::always_inline]] inline void BeginLayerCreation(LayerCreation* c, u32 layerCount, const u32* texOp,
                                                      const u32* texFlags, const s32* texArray,
                                                      const s32* texTransform, u32 flags, u32 sortOrder) {
    const u64 head = (layerCount | sortOrder << 8) | (u64)flags << 32;
    PutWords(c->key, head);
    u64 other = head * GR_MATERIAL_CREATION_MIX;
    for (u32 i = 0; i < layerCount; ++i) {
        const u64 ops   = texOp[i] | (u64)(texFlags ? texFlags[i] : 0) << 32;
        const u64 array = (u32)(texArray ? texArray[i] : 0) | (u64)(u32)(texTransform ? texTransform[i] : 0) << 32;
        PutWords(c->key + 2 + 6 * i + 2, ops);
        PutWords(c->key + 2 + 6 * i + 4, array);
        other = MaterialRotate(other, 23) ^ ops * LAYER_MIX_OPS ^ array * LAYER_MIX_ARRAY;
    }
    c->words = 2 + 6 * layerCount;
    c->other = other;
}

[[gnu::always_inline]] inline void EndLayerCreation(LayerCreation* c, u32 layerCount, CIGrTexture* const* textures) {
    u64 object = 0;
    for (u32 i = 0; i < layerCount; ++i) {
        const u64 texture = (u64)(uintptr_t)textures[i];
        PutWords(c->key + 2 + 6 * i, texture);
        object = i ? IGrMaterialCreationMix(MaterialRotate(object, 23), texture) : texture;  // in order
    }
    c->hash = IGrMaterialCreationFinish(c->other ^ object);
}

// The material of a layer creation no equal call made before, with a reference for the caller.
[[gnu::noinline]] CIGrMaterial* NewLayerMaterial(const LayerCreation& c, u32 layerCount, CIGrTexture* const* textures,
                                                 const u32* texOp, const u32* texFlags, const s32* texArray,
                                                 const s32* texTransform, u32 flags, u32 sortOrder) {
    u32 renderTargetMask = 0;
    for (u32 i = 0; i < layerCount; ++i) {
        ASSERT_MSG(textures[i], "tex");
        renderTargetMask |= RenderTargetBit(textures[i], i);
    }
    static constexpr s32 ZEROS[GR_STAGE_LAYERS_MAX] = {};
    CIGrTextureSet* set    = IGrTextureSetCreate(layerCount, textures);
    CIGrShader*     shader = GrShaderCreateLayers(layerCount, renderTargetMask, texOp, texFlags,
                                                  texArray ? texArray : ZEROS, texTransform ? texTransform : ZEROS,
                                                  GrMaterialFlagsToShaderFlags(flags, sortOrder));
    CIGrMaterial* material = MaterialFinish(set, shader, flags, sortOrder);
    IGrMaterialKeepCreation(material, c.key, c.words, c.hash);
    return material;
}

// An unfit sort order is logged on every call; the material's order differs from the request
// only then.
[[gnu::noinline]] void LogSortOrderAgain(const CIGrMaterial* material, u32 flags, u32 sortOrder) {
    GrMaterialResolveSortOrder(sortOrder, flags, material->m_shader->m_shaderFlags);
}

// The material of a layer list: the one an equal call made (found in one lookup; no new
// reference, *made false) or a new one with a reference for the caller (*made true). The creation
// is begun; arguments checked by the caller; layerCount at most GR_STAGE_LAYERS_MAX.
[[gnu::always_inline]] inline CIGrMaterial* LayerMaterial(LayerCreation& c, u32 layerCount,
                                                          CIGrTexture* const* textures, const u32* texOp,
                                                          const u32* texFlags, const s32* texArray,
                                                          const s32* texTransform, u32 flags, u32 sortOrder,
                                                          bool* made) {
    EndLayerCreation(&c, layerCount, textures);
    // The word count from the layer count, not from c: a constant where the layer count is one.
    if (CIGrMaterial* kept = IGrMaterialPeekCreation(c.key, 2 + 6 * layerCount, c.hash)) {
        if (kept->m_sortOrder != sortOrder && sortOrder != GR_SORT_DEFAULT)
            LogSortOrderAgain(kept, flags, sortOrder);
        *made = false;
        return kept;
    }
    *made = true;
    return NewLayerMaterial(c, layerCount, textures, texOp, texFlags, texArray, texTransform, flags, sortOrder);
}

}  // namespace

CIGrMaterial* GrMaterialCreateObject(u32 layerCount, CIGrTexture* const* textures, const u32* texOp,
                                     const u32* texFlags, const s32* texArray, const s32* texTransform, u32 flags,
                                     u32 sortOrder) {
    ASSERT(PropIsInteractive());
    ASSERT(layerCount);
    ASSERT(textures);
    ASSERT(texOp);
    ASSERT(sortOrder < GR_SORTS);
    ASSERT(layerCount <= GR_STAGE_LAYERS_MAX);
    LayerCreation c;
    BeginLayerCreation(&c, layerCount, texOp, texFlags, texArray, texTransform, flags, sortOrder);
    bool          made     = false;
    CIGrMaterial* material = LayerMaterial(c, layerCount, textures, texOp, texFlags, texArray, texTransform, flags,
                                           sortOrder, &made);
    if (!made)
        material->AddRef();
    return material;
}

namespace {

// GrMaterialCreate: the argument checks, the layers from the topmost LOAD up, their textures
// resolved, and the material's handle.
[[gnu::always_inline]] inline HGrMaterial CreateLayers(u32 layerCount, const HGrTexture* texture, const u32* texOp,
                                                       const u32* texFlags, const s32* texArray,
                                                       const s32* texTransform, u32 flags, u32 sortOrder) {
    ASSERT(PropIsInteractive());
    ASSERT(layerCount);
    ASSERT(texture);
    ASSERT(texOp);
    ASSERT(sortOrder < GR_SORTS);
    // A load hides everything below it: the layers under the topmost LOAD above layer 0 go.
    u32 first = 0;
    for (u32 layer = layerCount; layer-- > 1;) {
        ASSERT_MSG(texOp[layer] < GR_TEXOP_FIRST_EFFECT, "texOp[layer] < GR_TEXOP_FIRST_EFFECT");
        if (texOp[layer] == GR_TEXOP_LOAD) {
            first = layer;
            break;
        }
    }
    const u32 count = layerCount - first;
    ASSERT(count <= GR_STAGE_LAYERS_MAX);
    texOp += first;
    texFlags     = texFlags ? texFlags + first : nullptr;
    texArray     = texArray ? texArray + first : nullptr;
    texTransform = texTransform ? texTransform + first : nullptr;
    LayerCreation c;
    BeginLayerCreation(&c, count, texOp, texFlags, texArray, texTransform, flags, sortOrder);
    CIGrTexture* textures[GR_STAGE_LAYERS_MAX];
    for (u32 i = 0; i < count; ++i)
        textures[i] = ResolveTexture(texture[first + i]);
    bool          made     = false;
    CIGrMaterial* material = LayerMaterial(c, count, textures, texOp, texFlags, texArray, texTransform, flags,
                                           sortOrder, &made);
    return made ? HandleOf(material) : IGrMaterialMakeHandle(material);
}

[[gnu::noinline]] HGrMaterial CreateManyLayers(u32 layerCount, const HGrTexture* texture, const u32* texOp,
                                               const u32* texFlags, const s32* texArray, const s32* texTransform,
                                               u32 flags, u32 sortOrder) {
    return CreateLayers(layerCount, texture, texOp, texFlags, texArray, texTransform, flags, sortOrder);
}

}  // namespace

// Most materials have one layer: that case is compiled here, without loops or another call.
HGrMaterial GrMaterialCreate(u32 layerCount, const HGrTexture* texture, const u32* texOp, const u32* texFlags,
                             const s32* texArray, const s32* texTransform, u32 flags, u32 sortOrder) {
    if (layerCount != 1) [[unlikely]]
        return CreateManyLayers(layerCount, texture, texOp, texFlags, texArray, texTransform, flags, sortOrder);
    return CreateLayers(1, texture, texOp, texFlags, texArray, texTransform, flags, sortOrder);
}

HGrMaterial GrMaterialCreatePasses(u32 passCount, const u32* bufferOp, const u32* stageCount, u32 stageTotalCount,
                                   const u32* stageArgs, const HGrTexture* texture, const u32* texColorOp,
                                   const u32* texAlphaOp, const u32* texFlags, const s32* texArray,
                                   const s32* texTransform, u32 flags, u32 sortOrder) {
    ASSERT(PropIsInteractive());
    ASSERT(passCount);
    ASSERT(bufferOp);
    ASSERT(stageCount);
    ASSERT(stageTotalCount);
    ASSERT(texture);
    ASSERT(texColorOp);
    ASSERT(texAlphaOp);
    ASSERT(sortOrder < GR_SORTS);
    std::vector<CIGrTexture*> textures;
    std::vector<s32>          texLayer(stageTotalCount, -1);
    u32                       renderTargetMask = 0;
    for (u32 stage = 0; stage < stageTotalCount; ++stage) {
        if (!texture[stage])
            continue;
        CIGrTexture* tex = ResolveTexture(texture[stage]);
        texLayer[stage]  = (s32)textures.size();
        renderTargetMask |= RenderTargetBit(tex, (u32)textures.size());
        textures.push_back(tex);
    }
    const std::vector<s32> zeros(texTransform ? 0 : stageTotalCount, 0);
    CIGrTextureSet*        set    = IGrTextureSetCreate((u32)textures.size(), textures.data());
    CIGrShader*            shader = GrShaderCreatePasses(
        passCount, bufferOp, stageCount, stageTotalCount, texLayer.data(), stageArgs, texColorOp, texAlphaOp, texFlags,
        texArray, texTransform ? texTransform : zeros.data(), GrMaterialFlagsToShaderFlags(flags, sortOrder),
        renderTargetMask);
    return HandleOf(MaterialFinish(set, shader, flags, sortOrder));
}

HGrMaterial GrMaterialCreateProgram(u32 passCount, const HGrMaterialProgram* pixelProgram,
                                    const HGrMaterialProgram* vertexProgram, const u32* textureCount,
                                    const HGrTexture* texture, const u32* texFlags, const s32* texArray,
                                    const s32* texTransform, const u32* frameBlend, u32 flags, u32 sortOrder) {
    ASSERT(PropIsInteractive());
    ASSERT(passCount);
    ASSERT(pixelProgram);
    ASSERT(textureCount);
    ASSERT(texture);
    ASSERT(frameBlend);
    ASSERT(sortOrder < GR_SORTS);
    std::vector<CIGrIdObject*> pixels(passCount), vertices(passCount, nullptr);
    u32                        textureTotal = 0;
    for (u32 p = 0; p < passCount; ++p) {
        pixels[p] = IGrIdFromHandle(pixelProgram[p], GR_HANDLE_KEY_MATERIAL_PROGRAM, DDI_ID_PIXEL_PROGRAM);
        if (vertexProgram && vertexProgram[p])
            vertices[p] = IGrIdFromHandle(vertexProgram[p], GR_HANDLE_KEY_MATERIAL_PROGRAM, DDI_ID_VERTEX_PROGRAM);
        textureTotal += textureCount[p];
    }
    std::vector<CIGrTexture*> textures(textureTotal);
    u32                       renderTargetMask = 0;
    for (u32 i = 0; i < textureTotal; ++i) {
        textures[i] = ResolveTexture(texture[i]);
        renderTargetMask |= RenderTargetBit(textures[i], i);
    }
    const std::vector<s32> zeros(texTransform ? 0 : textureTotal, 0);
    CIGrTextureSet*        set    = IGrTextureSetCreate(textureTotal, textures.data());
    CIGrShader*            shader = GrShaderCreateProgram(
        passCount, pixels.data(), vertices.data(), textureCount, texFlags, texArray,
        texTransform ? texTransform : zeros.data(), frameBlend, GrMaterialFlagsToShaderFlags(flags, sortOrder),
        renderTargetMask);
    return HandleOf(MaterialFinish(set, shader, flags, sortOrder));
}

HGrMaterial GrMaterialCreateColor(const u32* argbColor) {
    return GrMaterialCreateColor(argbColor, 0, 0);
}

HGrMaterial GrMaterialCreateColor(const u32* argbColor, u32 materialFlags, u32 textureFlags) {
    ASSERT(argbColor);
    HGrTexture  texture = GrTextureCreateColor(argbColor, textureFlags);
    const u32   op      = (*argbColor >> 24) == 255 ? GR_TEXOP_LOAD : GR_TEXOP_BLEND;
    HGrMaterial result  = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, materialFlags, GR_SORT_DEFAULT);
    HandleClose(texture);
    return result;
}
