// The material entry points: layers, explicit passes, programs, texture objects and one colour.
// Each resolves its textures into a texture set, builds (or finds) its shader, resolves the sort
// order and finds or makes the material.
#include "Engine/Gr/GrMaterialPriv.h"
#include "Engine/Gr/GrMaterialProgram.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrTexturePriv.h"

#include <cstdint>
#include <vector>

namespace {

// Turns textures, operations, flags and a sort order into a shared material, given back as an
// object or a handle. Each route resolves its textures, gets a texture set and a shader, and
// passes both to Finish, which gives up those two references and returns one on the material.
// Layer lists, and single colours through them, first look for an equal earlier creation in
// LayerMaterial; passes and programs go straight to the set and shader. HandleOf then trades the
// material's reference for a handle.
CIGrTexture* ResolveTexture(HGrTexture texture) {
    auto* tex = HandleGetObjectAs<CIGrTexture>(texture, GR_HANDLE_KEY_TEXTURE);
    ASSERT(tex);
    return tex;
}

// The texture's bit in the mask given to the shader: a render target at index 3 gives 8. From
// index 32 on the result is 0, since shifting a u32 that far is undefined.
u32 RenderTargetBit(const CIGrTexture* texture, u32 index) {
    return (texture->m_data->GetFlags() & DDI_TEXTURE_RENDER_TARGET) && index < 32 ? 1u << index : 0;
}

// Steps 4 and 5: the sort order, the flags kept and the material; the set and shader references
// of the caller are handed over.
CIGrMaterial* Finish(CIGrTextureSet* set, CIGrShader* shader, u32 flags, u32 sortOrder) {
    // Resolved from the caller's full flags, so this must come before the sort bits are cleared.
    const u32 resolved = GrMaterialResolveSortOrder(sortOrder, flags, shader->m_shaderFlags);
    // Without order dependence the sort bits would only split the cache: requests that differ in
    // them alone and resolve to the same order now share one material.
    if (!(shader->m_shaderFlags & GR_SHADER_ORDER_DEPENDENT))
        flags &= ~GR_MATERIAL_SORT_MASK;
    CIGrMaterial* material = IGrMaterialFindOrCreate(set, shader, flags, resolved);
    // The material holds references of its own by now. Released any earlier, the set or shader
    // could lose its last one before the lookup.
    set->Release();
    shader->Release();
    return material;
}

// Takes over the caller's reference. The handle comes first because it adds its own; in the other
// order a new material could be destroyed before it has a handle.
HGrMaterial HandleOf(CIGrMaterial* material) {
    HGrMaterial handle = IGrMaterialMakeHandle(material);
    material->Release();
    return handle;
}

// The material of a layer list: the one an equal call made (no new reference; *made false) or
// one with a reference for the caller (*made true). Arguments checked by the caller.
CIGrMaterial* LayerMaterial(u32 layerCount, CIGrTexture* const* textures, const u32* texOp, const u32* texFlags,
                            const s32* texArray, const s32* texTransform, u32 flags, u32 sortOrder, bool* made) {
    // Bounds the key: three leading words and six a layer, so two layers fill 15.
    ASSERT(layerCount <= GR_STAGE_LAYERS_MAX);
    // An equal call made the material before: one lookup. (The sort order is checked again for
    // its message.)
    u32  key[3 + 6 * GR_STAGE_LAYERS_MAX];
    u32* at = key;
    *at++   = layerCount;
    *at++   = flags;
    *at++   = sortOrder;
    // Missing optional arrays are written as 0, so null and an array of zeros give the same key.
    for (u32 i = 0; i < layerCount; ++i) {
        // The address can identify the texture because a kept material's set holds a reference on
        // it, so no other texture can take that address meanwhile.
        const u64 texture = (u64)(uintptr_t)textures[i];
        *at++             = (u32)texture;
        *at++             = (u32)(texture >> 32);
        *at++             = texOp[i];
        *at++             = texFlags ? texFlags[i] : 0;
        *at++             = texArray ? (u32)texArray[i] : 0;
        *at++             = texTransform ? (u32)texTransform[i] : 0;
    }
    const u32 words = (u32)(at - key);
    const u32 hash  = IGrMaterialCreationHash(key, words);
    // Peeking adds no reference; made tells the caller whether it owns one.
    if (CIGrMaterial* kept = IGrMaterialPeekCreation(key, words, hash)) {
        GrMaterialResolveSortOrder(sortOrder, flags, kept->m_shader->m_shaderFlags);
        *made = false;
        return kept;
    }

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
    CIGrMaterial* material = Finish(set, shader, flags, sortOrder);
    // Kept under the flags and sort order as they were passed, not as Finish resolved them,
    // because the next equal call arrives with the same raw words. A material that already
    // remembers another creation keeps that one.
    IGrMaterialKeepCreation(material, key, words, hash);
    *made = true;
    return material;
}

}  // namespace

// For callers that hold texture objects. The layers are used as given, without the trimming under
// a load that GrMaterialCreate does, and the caller owns one reference on the result.
CIGrMaterial* GrMaterialCreateObject(u32 layerCount, CIGrTexture* const* textures, const u32* texOp,
                                     const u32* texFlags, const s32* texArray, const s32* texTransform, u32 flags,
                                     u32 sortOrder) {
    ASSERT(PropIsInteractive());
    ASSERT(layerCount);
    ASSERT(textures);
    ASSERT(texOp);
    ASSERT(sortOrder < GR_SORTS);
    bool          made     = false;
    CIGrMaterial* material = LayerMaterial(layerCount, textures, texOp, texFlags, texArray, texTransform, flags,
                                           sortOrder, &made);
    // A found material comes back borrowed; this makes both outcomes alike for the caller.
    if (!made)
        material->AddRef();
    return material;
}

HGrMaterial GrMaterialCreate(u32 layerCount, const HGrTexture* texture, const u32* texOp, const u32* texFlags,
                             const s32* texArray, const s32* texTransform, u32 flags, u32 sortOrder) {
    ASSERT(PropIsInteractive());
    ASSERT(layerCount);
    ASSERT(texture);
    ASSERT(texOp);
    ASSERT(sortOrder < GR_SORTS);
    // A load hides everything below it: the layers under the topmost LOAD above layer 0 go.
    u32 first = 0;
    // Runs from the top and stops above layer 0, which has nothing under it. With three layers and
    // a load at 1, it tests 2, then 1, and keeps layers 1 and 2.
    for (u32 layer = layerCount; layer-- > 1;) {
        ASSERT_MSG(texOp[layer] < GR_TEXOP_FIRST_EFFECT, "texOp[layer] < GR_TEXOP_FIRST_EFFECT");
        if (texOp[layer] == GR_TEXOP_LOAD) {
            first = layer;
            break;
        }
    }
    const u32 count = layerCount - first;
    // The limit holds for the layers that remain, so a longer list passes if a load shortens it
    // enough.
    ASSERT(count <= GR_STAGE_LAYERS_MAX);
    CIGrTexture* textures[GR_STAGE_LAYERS_MAX];
    for (u32 i = 0; i < count; ++i)
        textures[i] = ResolveTexture(texture[first + i]);
    bool          made     = false;
    // The parallel arrays move by first to stay in step with the textures. Null must stay null, as
    // it means the array is absent.
    CIGrMaterial* material = LayerMaterial(count, textures, texOp + first, texFlags ? texFlags + first : nullptr,
                                           texArray ? texArray + first : nullptr,
                                           texTransform ? texTransform + first : nullptr, flags, sortOrder, &made);
    // Only a made material brings a reference for HandleOf to release; doing so to a found one
    // would take away another holder's.
    return made ? HandleOf(material) : IGrMaterialMakeHandle(material);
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
    // Maps a stage to its place in the packed set, -1 for no texture: handles {A, 0, B} give {0,
    // -1, 1}.
    std::vector<s32>          texLayer(stageTotalCount, -1);
    u32                       renderTargetMask = 0;
    for (u32 stage = 0; stage < stageTotalCount; ++stage) {
        if (!texture[stage])
            continue;
        CIGrTexture* tex = ResolveTexture(texture[stage]);
        texLayer[stage]  = (s32)textures.size();
        // The bit follows the place in the set, not the stage, so the size is read before
        // push_back.
        renderTargetMask |= RenderTargetBit(tex, (u32)textures.size());
        textures.push_back(tex);
    }
    const std::vector<s32> zeros(texTransform ? 0 : stageTotalCount, 0);
    CIGrTextureSet*        set    = IGrTextureSetCreate((u32)textures.size(), textures.data());
    CIGrShader*            shader = GrShaderCreatePasses(
        passCount, bufferOp, stageCount, stageTotalCount, texLayer.data(), stageArgs, texColorOp, texAlphaOp, texFlags,
        texArray, texTransform ? texTransform : zeros.data(), GrMaterialFlagsToShaderFlags(flags, sortOrder),
        renderTargetMask);
    return HandleOf(Finish(set, shader, flags, sortOrder));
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
        // A pass without a vertex program keeps its null entry, so both arrays stay indexed by
        // pass.
        if (vertexProgram && vertexProgram[p])
            vertices[p] = IGrIdFromHandle(vertexProgram[p], GR_HANDLE_KEY_MATERIAL_PROGRAM, DDI_ID_VERTEX_PROGRAM);
        // The passes' textures lie end to end: counts {2, 1} make three, the last for the second
        // pass.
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
    return HandleOf(Finish(set, shader, flags, sortOrder));
}

HGrMaterial GrMaterialCreateColor(const u32* argbColor) {
    return GrMaterialCreateColor(argbColor, 0, 0);
}

HGrMaterial GrMaterialCreateColor(const u32* argbColor, u32 materialFlags, u32 textureFlags) {
    ASSERT(argbColor);
    HGrTexture  texture = GrTextureCreateColor(argbColor, textureFlags);
    // The top byte is alpha: 0xFF336699 gives 255 and loads, 0x80FFFFFF gives 128 and blends.
    const u32   op      = (*argbColor >> 24) == 255 ? GR_TEXOP_LOAD : GR_TEXOP_BLEND;
    HGrMaterial result  = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, materialFlags, GR_SORT_DEFAULT);
    // The material's texture set holds its own reference by now, so the local handle can go.
    HandleClose(texture);
    return result;
}
