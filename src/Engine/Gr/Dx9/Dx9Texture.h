// Direct3D 9 textures: one object per DDI texture id a device has used, made on first use and
// filled from the core's pixels, kept in a least-recently-used list within the adapter's video
// memory (first level given to the hardware lowered and raised), bound to samplers for the draw
// batch, and serving render-target, depth and read-back surfaces.
//
//   Dx9Texture                                  the object of one texture id
//   IDxTextureDetectFormats                     which pixel formats the adapter takes
//   IDxTextureUse, IDxTextureUpdateRect, IDxTextureRelease   the texture records of the entry
//   IDxTextureBind, IDxTextureUnbindAll         samplers of a draw
//   IDxTextureGetSurface, IDxTextureGetSize     surfaces and sizes for the frame code
//   IDxTextureSetDetail, IDxTextureManageMemory detail level and the per-frame memory budget
//   IDxTextureReleaseAll, IDxTextureRecreate    device loss, reset and destruction
//   IDxFormatBitsPerPixel, IDxSurfaceBytes      surface sizes
//
// Back-end thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/Ddi.h"
#include "Platform/Direct3D9/D3d9.h"

struct Dx9Context;

// Texture flags of DdiTextureGetDesc this part reads (DDI_TEXTURE_RENDER_TARGET and
// DDI_TEXTURE_TRANSFER_DEVICE: Ddi.h).
constexpr u32 DX9_TEXTURE_ONE_LEVEL_LESS = 0x8;    // one level less reduction than the detail level
constexpr u32 DX9_TEXTURE_FULL_DETAIL    = 0x10;   // never given a lower detail
constexpr u32 DX9_TEXTURE_NO_BUDGET      = 0x20;   // left alone by the memory budget
constexpr u32 DX9_TEXTURE_NO_DXT1_ALPHA  = 0x80;   // DXT1 refused on adapters without DXT1 alpha
constexpr u32 DX9_TEXTURE_HIGH_PRIORITY  = 0x200;  // priority 1, preloaded, rebuilt early

constexpr u32 DX9_TEXTURE_MAX_SAMPLERS = 8;  // samplers a draw binds

// devCaps bits of the formats found.
constexpr u32 DX9_CAPS_RENDER_TARGETS       = 0x100000;
constexpr u32 DX9_CAPS_RENDER_TARGETS_ALPHA = 0x200000;
constexpr u32 DX9_CAPS_DEPTH_TEXTURES       = 0x400000;

// Results of IDxTextureGetSurface (besides DDI_RESULT_OK, DDI_RESULT_DEVICE_LOST).
constexpr u32 DX9_TEXTURE_DRIVER_FAILED = 3;
constexpr u32 DX9_TEXTURE_NOT_AVAILABLE = 7;  // not a render target, or the data is not available
constexpr u32 DX9_TEXTURE_NO_TEXTURE    = 8;  // no Direct3D texture, or no staging texture

struct Dx9Texture {
    IDirect3DBaseTexture9* m_texture       = nullptr;  // 2D or cube; null when creation failed or lost
    IDirect3DTexture9*     m_bufferStaging = nullptr;  // system-memory copy for default-pool textures
    Dx9Context*            m_context       = nullptr;
    float                  m_minDistance;              // nearest draw distance in m_lastFrame
    u32                    m_pool          = D3DPOOL_MANAGED;
    u32                    m_width         = 0;
    u32                    m_height        = 0;
    u32                    m_flags         = 0;
    u32                    m_format        = 27;  // GR_FORMATS: none
    u32                    m_bitsPerPixel  = 0;
    u32                    m_lastFrame     = 0;
    u32                    m_levels        = 1;
    u32                    m_lod           = 0;
    u32                    m_textureId     = 0;
    u32                    m_type          = DDI_TEXTURE_2D;
    u32                    m_bytes         = 0;  // video memory at m_lod
    TLink<Dx9Texture>      m_link;

    bool IsRenderTarget() const { return (m_flags & DDI_TEXTURE_RENDER_TARGET) != 0; }
    u32  BytesAt(u32 lod) const;  // the estimate of m_bytes with the first level `lod`
};

// The Direct3D format of a pixel format (GR_FORMAT_*), D3DFMT_UNKNOWN when the back end holds none.
u32 IDxTextureD3dFormat(u32 grFormat);

void IDxTextureDetectFormats(Dx9Context* context);
Dx9Texture* IDxTextureCreate(Dx9Context* context, u32 textureId);
void IDxTextureDestroy(Dx9Texture* texture);
void IDxTextureUse(Dx9Context* context, const DdiCmdTextureUpdate* cmd);
void IDxTextureUpdateRect(Dx9Context* context, const DdiCmdTextureCreate* cmd);
void IDxTextureRelease(Dx9Context* context, u32 textureId);
// With destroy every object goes (device destruction); without, default-pool objects lose their
// Direct3D and staging textures and stay (device loss).
void IDxTextureReleaseAll(Dx9Context* context, bool destroy);
void IDxTextureRecreate(Dx9Context* context);
// Binds the textures of one draw to samplers 0 to samplerCount - 1; `distance` is the draw group's
// nearest distance (the budget lowers far textures first).
void IDxTextureBind(Dx9Context* context, u32 samplerCount, const u32* textureIds, float distance);
void IDxTextureUnbindAll(Dx9Context* context);
bool IDxTextureSetLod(Dx9Texture* texture, u32 level);
void IDxTextureSetDetail(Dx9Context* context, u32 levels);
// The budget step after each present; fixedBytes: the back buffer's and depth surfaces' bytes.
void IDxTextureManageMemory(Dx9Context* context, u32 fixedBytes);

// What the frame code asks a surface for.
constexpr u32 DX9_SURFACE_RENDER_TARGET = 0;  // level 0 of a render target
constexpr u32 DX9_SURFACE_DEPTH         = 1;  // level 0 of a depth render target
constexpr u32 DX9_SURFACE_READ_BACK     = 2;  // a render target's pixels in system memory, else level 0
constexpr u32 DX9_SURFACE_COPY_TARGET   = 3;  // level 0 of a render target, as a copy's destination
// The texture's surface (one reference, null when none), its size and Direct3D format; a result:
// DDI_RESULT_OK, DDI_RESULT_DEVICE_LOST or DX9_TEXTURE_*.
u32  IDxTextureGetSurface(Dx9Context* context, u32 textureId, u32 purpose, IDirect3DSurface9** surface,
                          u32 size[2], u32* format);
bool IDxTextureGetSize(Dx9Context* context, u32 textureId, u32 size[2]);

u32 IDxFormatBitsPerPixel(u32 format);                 // of a D3DFORMAT; 0 for those not listed
u32 IDxSurfaceBytes(const D3DSURFACE_DESC* desc);
u32 IDxSurfaceBytes(IDirect3DSurface9* surface);       // of its description; 0 for none
