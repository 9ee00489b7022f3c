// Two-dimensional textures: pixels kept in main memory in an image-library level block inside a
// reference-counted data object, behind HGrTexture handles. Each back end builds its own device
// copy on demand through the core callbacks below and is told to drop or refresh it when the
// texture changes.
//
//   Handles     GrTextureCreate, GrTextureCreateEmpty, GrTextureCreateRenderTarget,
//               GrTextureCreateRenderTargetEx, GrTextureResizeRenderTarget, GrTextureDuplicate
//   Files       GrTextureLoad, IGrTextureEndFrame
//   Objects     IGrTextureCreate, IGrTextureFromHandle, IGrTextureGetId, IGrTextureGetType,
//               IGrTextureIsReady, IGrTextureFinish, IGrTextureGetDetachCount,
//               IGrTextureSetReleaseCallback, IGrTextureFlushDirty
//   Colours     GrTextureCreateColor
//   Changes     GrTextureMod.h (blits, copies, adjustments, level removal; copy on write)
//   Callbacks   DdiTextureDiscardBits, DdiTextureBlt, DdiTextureBltRect, DdiTextureGetDesc,
//               DdiTextureEnumFormats, DdiTextureGetType, DdiTextureIsValid (core callback
//               slots 30-32 and 34-37)
//
// A texture without pixels shows itself to the back ends as one 4 x 4 DXT1 level of the
// transparent placeholder block. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Gr.h"

constexpr u32 GR_TEXTURE_TRANSFER_OWNERSHIP  = 0x1;      // the creator hands its block over (never stored)
constexpr u32 GR_TEXTURE_BLIT_SOURCE         = 0x2;      // main-memory pixels are never discarded
constexpr u32 GR_TEXTURE_CURSOR              = 0x4;      // mouse cursor: 32 x 32
constexpr u32 GR_TEXTURE_HIGH_DETAIL         = 0x8;      // back-end hint: one level fewer dropped
constexpr u32 GR_TEXTURE_FULL_DETAIL         = 0x10;     // back-end hint: no level dropped
constexpr u32 GR_TEXTURE_NO_MIPS             = 0x20;     // one level only
constexpr u32 GR_TEXTURE_ENABLE_MODIFICATION = 0x40;     // may be changed after creation
constexpr u32 GR_TEXTURE_AVOID_DXT1          = 0x80;     // back-end hint
constexpr u32 GR_TEXTURE_FORCE_MIP_LEVELS    = 0x100;    // keep the creator's level count
constexpr u32 GR_TEXTURE_HIGH_PRIORITY       = 0x200;    // back-end hint: high residency priority
// DDI_TEXTURE_RENDER_TARGET and DDI_TEXTURE_TRANSFER_DEVICE (Ddi.h) share these flag words.

constexpr u32 GR_TEXTURE_CURSOR_SIZE = 32;

class CIGrTexture;
using GrTextureReleaseCallback = void (*)(CIGrTexture* texture, void* data);

// ---- Handles -----------------------------------------------------------------------------------
// levelBits is an image-library level block (or, without GR_TEXTURE_TRANSFER_OWNERSHIP, any
// table of level pointers) of `levels` levels. Asserts "bits", "format < GR_FORMATS", a format
// that is not paletted, dims of at least 4 that are powers of two, and "levels".
HGrTexture GrTextureCreate(void* levelBits, u32 format, const u32 dims[2], u32 levels, u32 flags);
// A modifiable texture without pixels; asserts "!levels || (flags & GR_TEXTURE_FORCE_MIP_LEVELS)".
HGrTexture GrTextureCreateEmpty(u32 format, const u32 dims[2], u32 levels, u32 flags);
HGrTexture GrTextureCreateRenderTarget(const u32 dims[2], bool alpha);
HGrTexture GrTextureCreateRenderTargetEx(const u32 dims[2], u32 format, bool highPriority);
void       GrTextureResizeRenderTarget(HGrTexture texture, const u32 dims[2], u32 format);
// Modifiable: a new texture object over the same data; otherwise a second handle to the same one.
HGrTexture GrTextureDuplicate(HGrTexture texture);

// ---- Files -------------------------------------------------------------------------------------
// A texture read from an image file (a loose path or an archive file-id path) in the background:
// drawable at once, it shows the transparent placeholder until its pixels are decoded a few
// frames later. Every load of one name and mip setting shares one data object; plain loads share
// one texture object. A missing, unreadable or unsuitable file is logged and leaves the
// placeholder for good; an archive file not there yet is waited for without a message. Asserts
// "filename" and no GR_TEXTURE_TRANSFER_OWNERSHIP.
HGrTexture GrTextureLoad(const char16_t* fileName, u32 flags);
// The end of a frame: data that a back end's description kept alive for the rest of the frame
// goes; the background loader decodes the files whose reads are complete, at most one file
// beyond 64 KB of file data in a frame, each pending file looked at once in 10 frames; then the
// waiting changes run within the frame budget (GrTextureMod.h).
void       IGrTextureEndFrame();

// ---- Objects -----------------------------------------------------------------------------------
CIGrTexture* IGrTextureCreate(void* levelBits, u32 format, const u32 dims[2], u32 levels, u32 flags);  // one reference
CIGrTexture* IGrTextureFromHandle(HGrTexture texture);  // asserts "texturePtr"
void         IGrTextureAddRef(CIGrTexture* texture);
void         IGrTextureRelease(CIGrTexture* texture);
u32          IGrTextureGetId(const CIGrTexture* texture);
u32          IGrTextureGetType(const CIGrTexture* texture);
bool         IGrTextureIsReady(const CIGrTexture* texture);
void         IGrTextureFinish(CIGrTexture* texture);
u32          IGrTextureGetDetachCount();
void         IGrTextureSetReleaseCallback(CIGrTexture* texture, GrTextureReleaseCallback callback, void* data);
// Queues DDI_CMD_TEXTURE_CREATE for each changed rectangle (the device calls it before a flush).
void         IGrTextureFlushDirty();
u32          IGrTextureGetLiveCount();  // live 2-D data objects

// ---- Callbacks ---------------------------------------------------------------------------------
void DdiTextureDiscardBits(u32 textureId);
void DdiTextureBlt(u32 textureId, void* destBits, u32 destFormat, u32 destPitch, u32 level);
// The destination holds every level one after another, each with rows of its own width; destPitch
// is level 0's. destPos, destDims and sourceRect are in level-0 pixels.
void DdiTextureBltRect(u32 textureId, void* destBits, u32 destFormat, const u32 destPos[2], const u32 destDims[2],
                       u32 destPitch, const u32 sourceRect[4], u32 levels);
void DdiTextureGetDesc(u32 textureId, u32 dims[2], u32* levels, u32* flags);
u32  DdiTextureEnumFormats(u32 textureId, u32 index, u32* format, u32* bitsPerPixel);
u32  DdiTextureGetType(u32 textureId);
u32  DdiTextureIsValid(u32 textureId);

// ---- Solid colours -----------------------------------------------------------------------------
// A 4 x 4 texture of three levels in one colour 0xAARRGGBB: alpha 0 the transparent DXT1 block,
// alpha 255 a DXT1 colour block, else a DXT5 block of constant alpha. The caller's
// GR_TEXTURE_TRANSFER_OWNERSHIP is ignored: the block is the texture's own.
HGrTexture GrTextureCreateColor(const u32* argbColor);
HGrTexture GrTextureCreateColor(const u32* argbColor, u32 flags);
// The block of such a texture (8 bytes for DXT1, 16 for DXT5); returns its format.
u32        GrTextureBuildColorBlock(u32 argb, u32 block[4]);
