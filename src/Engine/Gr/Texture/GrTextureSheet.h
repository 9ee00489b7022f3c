// Texture sheets: one texture cut into rectangles handed out one by one, each as a texture of its
// own over the sheet's texture. A packer (a tree whose inner nodes have two children) splits free
// space on demand and merges it again as rectangles are freed, which happens when a rectangle's
// texture goes away. Render-target sheets (impostor atlases) come through HGrTextureSheet; the
// fonts make sheets directly and fill the rectangles with glyph pixels.
//
//   Handles     GrTextureSheetCreate, GrTextureSheetAlloc, GrTextureSheetCanFit,
//               GrTextureSheetIsFull, GrTextureSheetGetTexture (closed with HandleClose)
//   Fonts       IGrTextureSheetCreate, IGrTextureSheetDestroy, IGrTextureSheetAllocData,
//               IGrTextureSheetFree
//
// Rectangle textures may outlive their sheet; their release then only frees their record.
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Gr.h"

HANDLE_DECLARE(HGrTextureSheet);
constexpr u32 GR_HANDLE_KEY_TEXTURE_SHEET = HandleKey("grts");

class CIGrTexture;
class CIGrRectangleSheet;
struct CIGrSheetAlloc;

// ---- Handles -----------------------------------------------------------------------------------
// A sheet whose texture is an A8R8G8B8 render target of dims.
HGrTextureSheet GrTextureSheetCreate(const u32 dims[2]);
// A rectangle of dims: its texture, and {x0, y0, x1, y1} in outRect; null when it does not fit.
HGrTexture      GrTextureSheetAlloc(HGrTextureSheet sheet, const u32 dims[2], u32 outRect[4]);
// Whether a rectangle of dims would fit now (a request of a quarter of the sheet or more is
// answered from the free area alone).
bool            GrTextureSheetCanFit(HGrTextureSheet sheet, const u32 dims[2]);
bool            GrTextureSheetIsFull(HGrTextureSheet sheet);  // no free texel left
HGrTexture      GrTextureSheetGetTexture(HGrTextureSheet sheet);  // the whole sheet's texture

// ---- Fonts -------------------------------------------------------------------------------------
// A sheet (one reference) whose texture has this format and texture flags (plus modification).
CIGrRectangleSheet* IGrTextureSheetCreate(const u32 dims[2], u32 format, u32 flags);
void                IGrTextureSheetDestroy(CIGrRectangleSheet* sheet);  // null is ignored
// Packs a rectangle of dataDims and copies the area (0, 0, dataDims) of the image levelBits
// (format, full size dims, levels) into it: the rectangle's texture with one reference for the
// caller, or null when it does not fit.
CIGrTexture* IGrTextureSheetAllocData(CIGrRectangleSheet* sheet, const u32 dataDims[2], const void* const* levelBits,
                                      u32 format, const u32 dims[2], u32 levels, u32 outRect[4]);
// Gives a rectangle back before its texture goes (the record is the texture's release callback
// data); the texture then no longer frees it when it goes.
void         IGrTextureSheetFree(CIGrSheetAlloc* record);
