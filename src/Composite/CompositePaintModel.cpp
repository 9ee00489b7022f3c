// Painting into a model's blit textures.
#include "Composite/CompositePaint.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Composite/CompositeCache.h"
#include "Composite/CompositePriv.h"
#include "Engine/Gr/Texture/GrTextureCube.h"
#include "Engine/Model/Model.h"

namespace {

// Connects rectangle painting to a model: fetches the model's texture for a blit slot, paints into
// it and closes the handle again. A slot without a texture gives null, which Blit passes over
// silently and ITextureBlit logs. CreateCompositeModel makes the textures those calls later find,
// hands them to the new model and then closes its own handles.
HGrTexture ModelTexture(HModel model, u32 blit) {
    HGrTexture texture = nullptr;
    ModelGetBlitTexture(model, blit, &texture, nullptr);
    return texture;
}

}  // namespace

namespace Composite {

void Blit(HModel model, HGrTexture source, u32 profession, u32 sex, u32 blit, u32 position, u32 resolution,
          u32 bltFlags) {
    HGrTexture target = ModelTexture(model, blit);
    if (!target)
        return;
    BlitTexture(target, source, profession, sex, blit, position, resolution, bltFlags);
    HandleClose(target);
}

void ITextureBlit(HModel model, HGrTexture source, u32 profession, u32 sex, u32 blit, u32 position, u32 resolution,
                  u32 bltFlags, const CompositeColor* colour, HGrTexture mask) {
    HGrTexture target = ModelTexture(model, blit);
    if (!target) {
        LogMsg(LOG_ERROR, "Composite::ITextureBlit(): ModelGetTexture() with blit id %u failed", blit);
        return;
    }
    DyedBlitTexture(target, source, profession, sex, blit, position, resolution, bltFlags, colour, mask);
    HandleClose(target);
}

HModel CreateCompositeModel(u32 skeletonFileId, u32 resolution, const float* position, u32 flags) {
    constexpr u32 SKIN = 0, ARMOUR = 1, EMBLEM = 2, CUBE = 4, ENVIRONMENT_KIND = 1;
    HGrTexture    blits[MODEL_NUM_TEX_BLITIDS] = {};
    blits[ARMOUR] = CreateBlitTexture(ARMOUR, resolution, COMPOSITE_TEXTURE_FLAGS);
    // With bit 0 set the skin and emblem slots stay null, so later blits into them paint nothing.
    if (!(flags & 1)) {
        blits[EMBLEM] = CreateBlitTexture(EMBLEM, resolution, COMPOSITE_TEXTURE_FLAGS);
        blits[SKIN]   = CreateBlitTexture(SKIN, resolution, COMPOSITE_TEXTURE_FLAGS);
    }
    blits[CUBE] = ICompositeServices().mapGetEnvironmentCube(ENVIRONMENT_KIND);
    // The map may offer no environment cube; the archive cube then fills slot 4.
    if (!blits[CUBE]) {
        char16_t cubePath[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(COMPOSITE_DEFAULT_CUBE, cubePath);
        blits[CUBE] = (HGrTexture)GrTextureCubeLoad(cubePath, 0);
    }
    char16_t path[FILE_ID_MAX_PATH] = {};
    if (ICompositeFilePath(skeletonFileId, path, "skeleton"))
        CompositeDataPath(skeletonFileId, path, FILE_ID_MAX_PATH);
    // Reads three floats, so position must point to a full vector and may not be null.
    const Vec3 at{position[0], position[1], position[2]};
    HModel     model = ModelCreateComposite(path, &at, flags, blits);
    ASSERT_MSG(model, "model");
    // Covers the whole array, including slots left null such as 3. It must follow the model's
    // creation, which still needs the handles.
    for (HGrTexture texture : blits)
        HandleCloseSafe(texture);
    return model;
}

}  // namespace Composite
