/*
 * Draws one-colour quads into a frame's content and cuts image lists out of archive art, whose
 * file id is first turned into a path.
 */
#include "Ui/Controls/UiCtlPrivate.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Gr.h"

namespace uictl {

void AddColourQuad(FrameId frameId, const float4& rect, u32 argb, u32 layer) {
    HGrMaterial material = GrMaterialCreateColor(&argb, SOLID_MATERIAL_FLAGS, 0);
    const float2 texSize{1, 1}, texPos{0, 0};
    FrameContentAddQuad(frameId, &rect, material, &texSize, &texPos, layer, nullptr);
    // The handle was created here, so it is closed here, after the quad has been added.
    HandleClose(material);
}

HFrameImageList MakeImageList(u32 format, u32 texOp, u32 layerFlags, u32 imgW, u32 imgH, u32 artW, u32 artH,
                              u32 fileId, u32 count) {
    const ArtPath path(fileId);
    const u32 img[2] = {imgW, imgH}, art[2] = {artW, artH};
    return FrameImageListCreateFromArt(format, texOp, layerFlags, img, art, path.text, count);
}

}  // namespace uictl
