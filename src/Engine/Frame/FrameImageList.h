// Frame image lists: sets of equally sized images (icons, item pictures, portraits) kept on
// texture pages, addressed by an image index. Frames show an image with FrameContentAddImage
// (FrameApi.h); code fills images by blitting from other textures. Lists are handles of type
// "HFrameImageList", closed with HandleClose.
//
//   Lists    FrameImageListCreate, FrameImageListCreateFromArt, FrameImageListAddLayer,
//            FrameImageListSetMaterial
//   Indexes  FrameImageListAlloc, FrameImageListFree
//   Images   FrameImageListGetImage, FrameImageListCreateTexture, FrameImageListGetImageDims,
//            FrameImageListSetImage, FrameImageListBlitRect, FrameImageListCopyImage
//
// In the blit operations flags bit FRAME_IMAGE_LIST_LAYER2 writes the second layer and bit
// FRAME_IMAGE_LIST_BLEND blends (GR_BLT_BLEND); blitArg is the source's level. An index must be
// handed out and not freed. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Frame/FrameRecords.h"
#include "Engine/Gr/Gr.h"

HANDLE_DECLARE(HFrameImageList);

constexpr u32 FRAME_IMAGE_LIST_BLEND  = 0x1;
constexpr u32 FRAME_IMAGE_LIST_LAYER2 = 0x2;

// Images of imgDims texels (at most 512 each way), one to a page of the next powers of two.
HFrameImageList FrameImageListCreate(u32 format, u32 texOp, u32 layerFlags, const u32 imgDims[2]);
// The art file is page 0 (artDims, powers of two), holding images 0..imageCount-1.
HFrameImageList FrameImageListCreateFromArt(u32 format, u32 texOp, u32 layerFlags, const u32 imgDims[2],
                                            const u32 artDims[2], const char16_t* artFilename, u32 imageCount);
void FrameImageListAddLayer(HFrameImageList list, u32 format, u32 texOp, u32 layerFlags);  // the second and last
u32  FrameImageListAlloc(HFrameImageList list);             // the last freed index, else a new one
void FrameImageListFree(HFrameImageList list, u32 index);
// The page material (a new handle the caller closes), the image's size and position in it.
HGrMaterial FrameImageListGetImage(HFrameImageList list, u32 index, float2* texDims, float2* texPos);
// A texture of its own holding the image (format A8R8G8B8, power-of-two sides); the caller closes it.
HGrTexture FrameImageListCreateTexture(HFrameImageList list, u32 index, float2* texDims, float2* texPos);
void FrameImageListGetImageDims(float2* out, HFrameImageList list);
void FrameImageListSetImage(HFrameImageList list, u32 index, HGrTexture source, const u32 srcPos[2], u32 blitArg,
                            u32 flags);
// sourceRect {x0, y0, x1, y1} of source into the image at offset.
void FrameImageListBlitRect(HFrameImageList list, u32 index, const int2* offset, HGrTexture source,
                            const u32 sourceRect[4], u32 blitArg, u32 flags);
void FrameImageListCopyImage(HFrameImageList dstList, u32 dstIndex, HFrameImageList srcList, u32 srcIndex, u32 flags);
void FrameImageListSetMaterial(HFrameImageList list, u32 materialFlags, u32 sortOrder);  // for pages made later
