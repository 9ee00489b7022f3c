// Painting into a model's blit textures.
#include "Composite/CompositePaint.h"

#include "Base/Rtl/Log.h"
#include "Engine/Model/Model.h"

namespace {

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

}  // namespace Composite
