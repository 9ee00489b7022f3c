// Helpers shared by the widget set's files.
#pragma once

#include "Base/Rtl/Exe/File.h"
#include "Engine/Frame/Frame.h"

namespace uictl {

constexpr u32 ART_TEXOP = 7;  // the texture op and layer flags every art call of the skins passes
constexpr u32 ART_LAYER_FLAGS = 0;
constexpr u32 SOLID_MATERIAL_FLAGS = 0x20003E0;

// The path that names an archive file.
struct ArtPath {
    char16_t text[FILE_ID_PATH_CHARS];
    explicit ArtPath(u32 fileId) { MakeArchiveFilePath(fileId, text); }
};

// Art in thirds over rect.
inline void AddArtThirds(FrameId frameId, const float4& rect, u32 fileId, u32 w, u32 h, u32 layer,
                         HGrModel* modelOut = nullptr) {
    const ArtPath path(fileId);
    const u32 dims[2] = {w, h};
    FrameContentAddArtBorderThirds(frameId, &rect, path.text, dims, ART_TEXOP, ART_LAYER_FLAGS, layer, modelOut);
}

// A quad of one colour over rect (texture size 1 x 1 at 0, 0).
void AddColourQuad(FrameId frameId, const float4& rect, u32 argb, u32 layer);

// An image list cut from an art file.
HFrameImageList MakeImageList(u32 format, u32 texOp, u32 layerFlags, u32 imgW, u32 imgH, u32 artW, u32 artH,
                              u32 fileId, u32 count);

}  // namespace uictl
