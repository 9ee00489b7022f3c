/*
 * Reloads a model's block-compressed textures and overwrites the colour endpoints of the smaller
 * mip levels, so a drawn surface shows which level is being sampled. MdlTexMakeDebugMaterial walks
 * a material's layers and asks MdlTexDebugTexture for each layer's texture, which looks in a table
 * kept with the geometry and calls MdlTexLoadTexture for an empty slot. A failed load gives a
 * white handle that is stored too, so a bad file is not read again for every material.
 */
#include "Engine/Model/MdlTexDebug.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Model/MdlTexSet.h"

#include <cstring>

namespace {

// The colour words of a tinted block by level (1 red, 2 green, 3 and below blue): for DXT3 and
// DXT5 blocks and DXT1 blocks in four-colour mode, and for DXT1 blocks in three-colour mode.
constexpr u32 TINT_FOUR[3]  = {0xF000F800, 0x07D007E0, 0x001E001F};
// These are the words above with their halves swapped. For red, TINT_FOUR stores c0 = 0xF800 above
// c1 = 0xF000, while TINT_THREE stores c0 = 0xF000 below c1 = 0xF800. DXT1 reads its mode from
// that order, so transparent texels of a three-colour block stay transparent.
constexpr u32 TINT_THREE[3] = {0xF800F000, 0x07E007D0, 0x001F001E};

bool PowerOfTwo(u32 v) {
    return v && !(v & (v - 1));
}

HGrTexture White() {
    return (HGrTexture)HandleDuplicate(MdlTexDefaultTexture(MDL_TEX_WHITE));
}

void Tint(u8* level, u32 format, u32 width, u32 height, u32 tint) {
    const u32 blocks     = ((width + 3) / 4) * ((height + 3) / 4);
    const u32 blockBytes = format == GR_FORMAT_DXT1 ? 8 : 16;
    for (u32 b = 0; b < blocks; ++b) {
        u8* block = level + (size_t)b * blockBytes;
        u32 word  = TINT_FOUR[tint];
        if (format == GR_FORMAT_DXT1) {
            u16 c0, c1;
            std::memcpy(&c0, block, 2);
            std::memcpy(&c1, block + 2, 2);
            if (!(c1 < c0))
                word = TINT_THREE[tint];
        }
        // DXT3 and DXT5 blocks start with 8 bytes of alpha, which are left alone. The index bits
        // after the two colours stay as they were.
        std::memcpy(block + (format == GR_FORMAT_DXT1 ? 0 : 8), &word, 4);
    }
}

}  // namespace

HGrTexture MdlTexLoadTexture(const char16_t* modelFileName, const char16_t* path) {
    std::u16string resolved;
    if (!path || !*path || !MdlTexResolveModelPath(modelFileName, path, &resolved))
        return White();
    void* bits = nullptr;
    u32   format = 0, dims[2] = {}, levels = 0;
    if (!GrImageReadFile(resolved.c_str(), &bits, nullptr, &format, dims, &levels)) {
        LogMsg(LOG_ERROR, "MdlTex: can't load texture '%S'", resolved.c_str());
        return White();
    }
    // The texture needs sides of at least one block.
    if (!PowerOfTwo(dims[0]) || !PowerOfTwo(dims[1]) || dims[0] < 4 || dims[1] < 4) {
        LogMsgW(LOG_ERROR, u"MdlTex: Invalid texture dimensions for '%s'", resolved.c_str());
        GrImageFree(bits);
        return White();
    }
    if (format != GR_FORMAT_DXT1 && format != GR_FORMAT_DXT3 && format != GR_FORMAT_DXT5) {
        GrImageFree(bits);
        return White();
    }
    // The block holds the whole chain: one level per halving while both sides are at least 2.
    u8* const* level = (u8* const*)bits;
    u32        w = dims[0], h = dims[1], count = 1;
    // A 16x8 texture gives 8x4 (32 texels, tinted red), then 4x2 and 2x1, which are counted but
    // left untinted because they have fewer than 16 texels: four levels in all.
    while (w >= 2 && h >= 2) {
        w /= 2;
        h /= 2;
        if (w * h >= 16)
            Tint(level[count], format, w, h, count < 3 ? count - 1 : 2);
        ++count;
    }
    // The texture takes over bits here, so only the rejecting paths above free it.
    return GrTextureCreate(bits, format, dims, count, GR_TEXTURE_TRANSFER_OWNERSHIP);
}

HGrTexture MdlTexDebugTexture(ModelGeometry* geom, u32 index) {
    if (index >= geom->textureFiles.names.size())
        return MdlTexDefaultTexture(MDL_TEX_MISSING);
    ModelMtlSets* sets = MdlTexSetsOf(geom);
    if (sets->debugTexs.size() != geom->textureFiles.names.size())
        sets->debugTexs.resize(geom->textureFiles.names.size(), nullptr);
    // The table keeps the handle and callers only borrow it; null means not loaded yet.
    if (!sets->debugTexs[index])
        sets->debugTexs[index] = MdlTexLoadTexture(geom->fileName.c_str(), geom->textureFiles.names[index].c_str());
    return sets->debugTexs[index];
}

HGrMaterial MdlTexMakeDebugMaterial(ModelGeometry* geom, u32 index, u32 flags) {
    const ModelLayeredMtl& mtl = geom->m_layeredMtls[index];
    MdlLayers              layers;
    layers.count = std::min(mtl.texCount, MDLEXP_MAX_MTL_SHADERS - 1);
    for (u32 i = 0; i < layers.count; ++i) {
        const ModelLayeredTex& t = geom->layeredTextures[mtl.firstTex + i];
        layers.tex[i]            = MdlTexDebugTexture(geom, t.fileRef & 0x7F);
        layers.op[i]             = t.op;
        layers.flags[i]          = t.flags | 0x10000;
        layers.a[i]              = t.slot;
        layers.b[i]              = (s32)t.transformIndex;
    }
    HGrMaterial material = MdlTexMakeLayerMaterial(layers, flags | mtl.flags, mtl.shader);
    ASSERT_MSG(material, "mtl");
    return material;
}
