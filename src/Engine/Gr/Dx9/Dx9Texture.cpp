// Direct3D 9 textures: objects by texture id, formats, uploads, samplers, surfaces, detail and the
// memory budget.
#include "Engine/Gr/Dx9/Dx9Texture.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Device.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace dx9_texture {

// One past the last format id, so it never indexes FORMATS: IDxTextureD3dFormat turns it into
// D3DFMT_UNKNOWN, which sends IDxTextureCreate to the placeholder.
constexpr u32 NO_FORMAT = GR_FORMATS;

// One row per GR_FORMAT_* id, looked up by index, so the order of the rows must follow the ids.
struct FormatRow {
    // 0 means there is no Direct3D counterpart; IDxTextureDetectFormats skips such a row, so its
    // bit stays clear in both support masks.
    u32  d3d;
    // Read only when render targets are probed, where it decides whether a usable format also
    // grants DX9_CAPS_RENDER_TARGETS_ALPHA. Rows may share a Direct3D format and still differ
    // here, as the DXT5 rows do.
    bool alpha;
};
// By GR_FORMAT_* id.
constexpr FormatRow FORMATS[GR_FORMATS] = {
    {D3DFMT_A8R8G8B8, true},  {D3DFMT_X8R8G8B8, false}, {D3DFMT_A4R4G4B4, true}, {D3DFMT_A1R5G5B5, true},
    {D3DFMT_R8G8B8, false},   {D3DFMT_R5G6B5, false},   {D3DFMT_X1R5G5B5, false}, {D3DFMT_R32F, false},
    {D3DFMT_A8L8, true},      {D3DFMT_A4L4, true},      {0, false} /* AL8 */,     {D3DFMT_L8, false},
    {D3DFMT_A8, true},        {0, false} /* P8 */,      {D3DFMT_V8U8, false},     {D3DFMT_DXT1, true},
    {D3DFMT_DXT2, true},      {D3DFMT_DXT3, true},      {D3DFMT_DXT4, true},      {D3DFMT_DXT5, true},
    {0, true} /* DXTA */,     {D3DFMT_DXT5, false},     {D3DFMT_DXT5, false},     {D3DFMT_INTZ, false},
    {0, true} /* A8B8G8R8 */, {0, false} /* B8G8R8 */,  {0, false} /* RG8_SNORM */,
};
// A larger GR_FORMATS would leave the added rows zero-filled without any complaint, so this stops
// the build until the table is revisited. The ids also serve as bit numbers in 32-bit masks, which
// sets a ceiling of 32 formats.
static_assert(GR_FORMATS == 27);

const DdiCoreCallbacks& Core() {
    return Dx9DdiCallbacks();
}

// Nulls the pointer after dropping the reference, so a second call does nothing, and a null
// m_texture is what IDxTextureRecreate later looks for.
template <class T>
void Release(T** object) {
    if (*object)
        (*object)->Release();
    *object = nullptr;
}

// Lookup without side effects: an id beyond the array and an id with no object both give null, and
// nothing is created.
Dx9Texture* Find(const Dx9Context* context, u32 textureId) {
    return textureId < context->texArray.size() ? context->texArray[textureId] : nullptr;
}

// The array only grows here, with null for the new entries. The count is 64 bits wide so that
// callers can pass id + 1 without wrapping at the highest u32 id.
void Grow(Dx9Context* context, u64 entries) {
    if (context->texArray.size() < entries)
        context->texArray.resize((size_t)entries, nullptr);
}

Dx9Texture* FindOrCreate(Dx9Context* context, u32 textureId) {
    // Has to come first, because both the index below and the assertion in IDxTextureCreate need
    // the id to lie within the array.
    Grow(context, (u64)textureId + 1);
    Dx9Texture* texture = context->texArray[textureId];
    return texture ? texture : IDxTextureCreate(context, textureId);
}

// Tells whether the level of detail may be changed at all. Direct3D honours SetLOD for managed
// textures only, and a texture of at most 4 by 4 is left alone since dropping its levels gains
// next to nothing.
bool Reducible(const Dx9Texture* texture) {
    return texture->m_pool == D3DPOOL_MANAGED && texture->m_texture && !(texture->m_flags & DX9_TEXTURE_FULL_DETAIL) &&
           (texture->m_width > 4 || texture->m_height > 4);
}

// The level the detail setting gives a texture.
u32 DetailLevel(const Dx9Texture* texture, u32 detail) {
    // With detail 2 a flagged texture gets level 1 and the others level 2. The test for detail > 0
    // keeps 0 from wrapping to a huge level.
    return detail > 0 && (texture->m_flags & DX9_TEXTURE_ONE_LEVEL_LESS) ? detail - 1 : detail;
}

// Puts the texture at the tail of the list and counts it in this frame.
void Touch(Dx9Texture* texture) {
    Dx9Context* context = texture->m_context;
    // frameVidMem takes each texture's bytes once per frame, however often it is touched; the
    // frame number stored here marks it as counted.
    if (texture->m_lastFrame != context->frameCounter) {
        texture->m_lastFrame = context->frameCounter;
        context->frameVidMem += texture->m_bytes;
    }
    context->textureList.LinkTail(texture);
}

// Fills every level (every face of a cube) from the core.
void Upload(Dx9Texture* texture) {
    const u32 format = texture->m_format;
    const u32 id     = texture->m_textureId;
    if (texture->m_type == DDI_TEXTURE_CUBE) {
        auto* cube = static_cast<IDirect3DCubeTexture9*>(texture->m_texture);
        for (u32 face = 0; face < 6; ++face)
            for (u32 level = 0; level < texture->m_levels; ++level) {
                D3DLOCKED_RECT locked{};
                // A level that can't be locked is left unfilled and the remaining ones still go
                // on.
                if (D3dFailed(cube->LockRect(face, level, &locked, nullptr, 0)))
                    continue;
                Core().TextureCubeBlt(id, face, locked.pBits, format, (u32)locked.Pitch, level);
                cube->UnlockRect(face, level);
            }
    } else {
        auto* plain = static_cast<IDirect3DTexture9*>(texture->m_texture);
        for (u32 level = 0; level < texture->m_levels; ++level) {
            D3DLOCKED_RECT locked{};
            if (D3dFailed(plain->LockRect(level, &locked, nullptr, 0)))
                continue;
            Core().TextureBlt(id, locked.pBits, format, (u32)locked.Pitch, level);
            plain->UnlockRect(level);
        }
    }
    // Must stay behind the loops, since the blits above take their texels from the core.
    if (texture->m_flags & DDI_TEXTURE_TRANSFER_DEVICE)
        Core().TextureDiscardBits(id);
}

// Creates the Direct3D texture of a chosen format; a render target gets a second attempt after
// managed resources and dynamic buffers made room.
void MakeTexture(Dx9Texture* texture, u32 d3dFormat) {
    Dx9Context* context = texture->m_context;
    const bool  target  = texture->IsRenderTarget();
    u32         usage   = 0;
    // Render targets have to live in the default pool, which Direct3D doesn't preserve across a
    // device reset; that is why IDxTextureReleaseAll and IDxTextureRecreate treat them apart.
    if (target) {
        texture->m_pool = D3DPOOL_DEFAULT;
        usage           = texture->m_format == GR_FORMAT_DEPTH ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET;
    }
    for (u32 attempt = 0; attempt < (target ? 2u : 1u); ++attempt) {
        HRESULT result = D3DERR_INVALIDCALL;
        if (texture->m_type == DDI_TEXTURE_CUBE) {
            IDirect3DCubeTexture9* cube = nullptr;
            result = context->device->CreateCubeTexture(texture->m_width, texture->m_levels, usage, d3dFormat,
                                                        texture->m_pool, &cube, nullptr);
            texture->m_texture = D3dFailed(result) ? nullptr : cube;
        } else {
            IDirect3DTexture9* plain = nullptr;
            result = context->device->CreateTexture(texture->m_width, texture->m_height, texture->m_levels, usage,
                                                    d3dFormat, texture->m_pool, &plain, nullptr);
            texture->m_texture = D3dFailed(result) ? nullptr : plain;
        }
        // Other textures get a single attempt. When all attempts fail m_texture stays null, and
        // callers have to cope with an object that has no Direct3D texture.
        if (texture->m_texture || !target)
            return;
        context->device->EvictManagedResources();
        // The buffers are given up only while drawInBatch is clear; during a batch the eviction
        // above is all that frees memory.
        if (!context->drawInBatch)
            IDxBufferDestroyAll(context);
    }
}

// Makes the system memory twin of a default pool texture, used for partial uploads and for reading
// back. It has the same size and format, as UpdateTexture and GetRenderTargetData require.
bool StagingLevels(Dx9Texture* texture, u32 levels) {
    // An existing twin is kept whatever number of levels is asked for, so a caller must not assume
    // that it has that many; IDxTextureUpdateRect asks the texture itself.
    if (texture->m_bufferStaging)
        return true;
    const u32 d3d = FORMATS[texture->m_format].d3d;
    return !D3dFailed(texture->m_context->device->CreateTexture(texture->m_width, texture->m_height, levels, 0, d3d,
                                                                D3DPOOL_SYSTEMMEM, &texture->m_bufferStaging,
                                                                nullptr)) &&
           texture->m_bufferStaging;
}

// The candidate array of the budget step, reused from frame to frame.
std::vector<Dx9Texture*>& Candidates() {
    static std::vector<Dx9Texture*> candidates;
    return candidates;
}

// Only textures used in this frame are part of frameVidMem, so changing another one would not move
// the total that the budget step compares.
bool BudgetCandidate(const Dx9Texture* texture, u32 frame) {
    return texture->m_lastFrame == frame && !(texture->m_flags & (DX9_TEXTURE_FULL_DETAIL | DX9_TEXTURE_NO_BUDGET)) &&
           texture->m_pool == D3DPOOL_MANAGED && texture->m_texture;
}

}  // namespace dx9_texture

// ---- Sizes ----------------------------------------------------------------------------------------------------

u32 Dx9Texture::BytesAt(u32 lod) const {
    // A texture with a single level has nothing to drop, so it counts at full size whatever lod
    // says.
    const u32 s     = m_levels == 1 ? 0 : lod;
    // The first factor is widened to 64 bits so that the product can't overflow before the
    // division.
    const u64 bytes = (u64)std::max(1u, m_width >> s) * std::max(1u, m_height >> s) * m_bitsPerPixel / 8;
    // The chain below a level adds about a third (1/4 + 1/16 + ...). For 256 x 256 at 32 bits with
    // a full chain, lod 1 gives 128 * 128 * 32 / 8 = 65536, times 4 / 3 = 87381 bytes. Results
    // beyond 32 bits are capped instead of wrapping.
    return (u32)std::min<u64>(m_levels > 1 ? bytes * 4 / 3 : bytes, 0xFFFFFFFFu);
}

// Takes a Direct3D format, not a GR_FORMAT_* id. A format without a case gives 0, and a surface of
// that format then counts as 0 bytes in IDxSurfaceBytes.
u32 IDxFormatBitsPerPixel(u32 format) {
    switch (format) {
        case D3DFMT_R8G8B8: return 24;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_G16R16:
        case D3DFMT_V16U16: return 32;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A8P8:
        case D3DFMT_V8U8: return 16;
        case D3DFMT_R3G3B2:
        case D3DFMT_A8: return 8;
        // Block formats are averaged per pixel: a 4 x 4 block takes 8 bytes in DXT1, so 4 bits
        // each, and 16 bytes in DXT2 to DXT5, so 8 bits each.
        case D3DFMT_DXT1: return 4;
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5: return 8;
        default: return 0;
    }
}

// Counts the one surface without mip levels or multisampling: 1024 x 768 at 32 bits gives 3145728
// bytes.
u32 IDxSurfaceBytes(const D3DSURFACE_DESC* desc) {
    return (u32)((u64)IDxFormatBitsPerPixel(desc->Format) * desc->Width * desc->Height / 8);
}

// A null surface or a failing GetDesc counts as 0, so callers can add up surfaces that may not
// exist.
u32 IDxSurfaceBytes(IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc{};
    if (!surface || D3dFailed(surface->GetDesc(&desc)))
        return 0;
    return IDxSurfaceBytes(&desc);
}

// Accepts any value: ids past the table, NO_FORMAT among them, give D3DFMT_UNKNOWN, which is 0
// just like the empty rows, so one test for zero covers both.
u32 IDxTextureD3dFormat(u32 grFormat) {
    return grFormat < GR_FORMATS ? dx9_texture::FORMATS[grFormat].d3d : D3DFMT_UNKNOWN;
}

// ---- Formats --------------------------------------------------------------------------------------------------

void IDxTextureDetectFormats(Dx9Context* context) {
    using dx9_texture::FORMATS;
    // The device must already have its depth buffer set: its format decides below which colour
    // formats can be drawn into together with it.
    IDirect3DSurface9* depth = nullptr;
    context->device->GetDepthStencilSurface(&depth);
    ASSERT_MSG(depth, "depthBuffer");
    D3DSURFACE_DESC depthDesc{};
    DX_ASSERT_RESULT(depth->GetDesc(&depthDesc));
    // GetDepthStencilSurface added a reference. Keeping it would hold the surface alive and make a
    // later device reset fail.
    depth->Release();
    D3DDISPLAYMODE mode{};
    DX_ASSERT_RESULT(context->device->GetDisplayMode(0, &mode));

    // Cleared first because IDxTextureRecreate runs this again, and the loop below only ever sets
    // bits.
    context->adapter.devCaps &= ~(DX9_CAPS_RENDER_TARGETS | DX9_CAPS_RENDER_TARGETS_ALPHA);
    context->texSupportedFormats       = 0;
    context->texSupportedRenderTargets = 0;
    IDirect3D9* d3d     = IDxGetDirect3D();
    const u32   adapter = context->adapter.adapter, type = context->adapter.deviceType;
    const u32   compat  = context->adapter.compatFlags;
    // D3DERR_NOTAVAILABLE is the ordinary "no" of these queries; any other failure means the
    // question itself was wrong and trips the assertion.
    auto        check   = [](HRESULT result) {
        ASSERT_MSG(result == D3D_OK || result == D3DERR_NOTAVAILABLE,
                   "(result == D3D_OK) || (result == D3DERR_NOTAVAILABLE)");
        return result == D3D_OK;
    };
    for (u32 f = 0; f < GR_FORMATS; ++f) {
        const u32 format = FORMATS[f].d3d;
        if (!format)
            continue;
        if ((compat & COMPAT_NO_32BIT_TEXTURES) &&
            (f == GR_FORMAT_A8R8G8B8 || f == GR_FORMAT_X8R8G8B8 || f == GR_FORMAT_R8G8B8))
            continue;
        // Bit f of the mask stands for GR_FORMAT_* id f, the same numbering IDxTextureCreate tests
        // with its candidates.
        if (check(d3d->CheckDeviceFormat(adapter, type, mode.Format, 0, D3DRTYPE_TEXTURE, format)))
            context->texSupportedFormats |= 1u << f;
        if (compat & COMPAT_DISABLE_RENDER_TARGETS)
            continue;
        // Depth is probed with depth-stencil usage and needs no match against the depth buffer,
        // since it would take that buffer's place.
        if (f == GR_FORMAT_DEPTH) {
            if (check(d3d->CheckDeviceFormat(adapter, type, mode.Format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE,
                                             D3DFMT_INTZ))) {
                context->adapter.devCaps |= DX9_CAPS_DEPTH_TEXTURES;
                context->texSupportedRenderTargets |= 1u << f;
            }
            continue;
        }
        // A colour format counts as a render target only if it also works with the current depth
        // buffer's format; passing the first query alone isn't enough.
        if (check(d3d->CheckDeviceFormat(adapter, type, mode.Format, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                         format)) &&
            check(d3d->CheckDepthStencilMatch(adapter, type, mode.Format, format, depthDesc.Format))) {
            context->texSupportedRenderTargets |= 1u << f;
            context->adapter.devCaps |= DX9_CAPS_RENDER_TARGETS;
            if (FORMATS[f].alpha)
                context->adapter.devCaps |= DX9_CAPS_RENDER_TARGETS_ALPHA;
        }
    }
}

// ---- Objects --------------------------------------------------------------------------------------------------

Dx9Texture* IDxTextureCreate(Dx9Context* context, u32 textureId) {
    using namespace dx9_texture;
    ASSERT_MSG(textureId < context->texArray.size() && !context->texArray[textureId], "!context->texArray[textureId]");
    auto* texture          = new Dx9Texture;
    texture->m_context     = context;
    texture->m_textureId   = textureId;
    // Infinity lets the first minimum taken in IDxTextureBind yield the real distance.
    texture->m_minDistance = std::numeric_limits<float>::infinity();
    texture->m_lastFrame   = context->frameCounter;

    texture->m_type = Core().TextureGetType(textureId);
    u32 dims[2]{};
    Core().TextureGetDesc(textureId, dims, &texture->m_levels, &texture->m_flags);
    texture->m_width  = dims[0];
    texture->m_height = dims[1];
    // At least one level, because later code computes m_levels - 1 as the highest level.
    texture->m_levels = std::max(1u, texture->m_levels);
    // Without mipmapped cubes on the adapter only the top level is made and uploaded.
    if (texture->m_type == DDI_TEXTURE_CUBE && !(context->adapter.devCaps & DX9_CAPS_CUBE_MIPS))
        texture->m_levels = 1;

    const bool target = texture->IsRenderTarget();
    // Render targets and plain textures are chosen from different masks, since an adapter may
    // sample from a format it can't draw into.
    const u32  mask   = target ? context->texSupportedRenderTargets : context->texSupportedFormats;
    u32        candidate = 0, bits = 0;
    // The core lists formats in its order of preference and the first one the adapter takes wins.
    // The bits per pixel come from the core along with it, not from IDxFormatBitsPerPixel.
    for (u32 i = 0; Core().TextureEnumFormats(textureId, i, &candidate, &bits); ++i) {
        if (candidate == GR_FORMAT_DXT1 && (texture->m_flags & DX9_TEXTURE_NO_DXT1_ALPHA) &&
            (context->adapter.compatFlags & COMPAT_NO_DXT1_ALPHA))
            continue;
        if (candidate < GR_FORMATS && (mask >> candidate & 1)) {
            texture->m_format       = candidate;
            texture->m_bitsPerPixel = bits;
            break;
        }
    }
    if (target && texture->m_format == NO_FORMAT) {
        // The adapter draws into none of the offered formats: logged, and the texture becomes the
        // placeholder below, which nothing draws into.
        LogMsg(LOG_ERROR, "Format %u, BB format %u, Tex formats 0x%x, Rt formats 0x%x, devCaps 0x%x",
               texture->m_format, context->deviceMode.Format, context->texSupportedFormats,
               context->texSupportedRenderTargets, context->adapter.devCaps);
    }
    ASSERT_MSG(texture->m_type == DDI_TEXTURE_2D || texture->m_type == DDI_TEXTURE_CUBE, "0");

    const u32 d3dFormat = IDxTextureD3dFormat(texture->m_format);
    if (!d3dFormat) {
        // Nothing the adapter takes: a small placeholder with nothing uploaded.
        texture->m_flags &= ~DDI_TEXTURE_RENDER_TARGET;
        // NO_FORMAT marks the placeholder, so IDxTextureUpdateRect passes it by, and with 0 bits
        // per pixel it weighs nothing in the memory budget.
        texture->m_format       = NO_FORMAT;
        texture->m_bitsPerPixel = 0;
        texture->m_levels       = 1;
        HRESULT result;
        if (texture->m_type == DDI_TEXTURE_CUBE) {
            IDirect3DCubeTexture9* cube = nullptr;
            result = context->device->CreateCubeTexture(4, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &cube, nullptr);
            texture->m_texture = D3dFailed(result) ? nullptr : cube;
        } else {
            IDirect3DTexture9* plain = nullptr;
            result = context->device->CreateTexture(4, 4, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &plain, nullptr);
            texture->m_texture = D3dFailed(result) ? nullptr : plain;
        }
    } else {
        MakeTexture(texture, d3dFormat);
        if (texture->m_texture) {
            if (texture->m_flags & DX9_TEXTURE_HIGH_PRIORITY) {
                texture->m_texture->SetPriority(1);
                texture->m_texture->PreLoad();
            }
            if (texture->m_pool == D3DPOOL_MANAGED && context->textureDetail > 0 &&
                !(texture->m_flags & DX9_TEXTURE_FULL_DETAIL) && (texture->m_width > 4 || texture->m_height > 4)) {
                // Set before m_bytes is computed below, so that the size already reflects the
                // dropped levels. A detail of 3 on a texture with two levels is held at level 1.
                texture->m_lod = std::min(DetailLevel(texture, context->textureDetail), texture->m_levels - 1);
                texture->m_texture->SetLOD(texture->m_lod);
                if (texture->m_lod > context->textureDetail)
                    ++context->reducedTextureCount;
            }
            // A render target starts without contents from the core; what is drawn fills it, and
            // the default pool texture couldn't be locked for an upload anyway.
            if (!texture->IsRenderTarget())
                Upload(texture);
        }
    }
    texture->m_bytes               = texture->BytesAt(texture->m_lod);
    context->texArray[textureId]   = texture;
    context->textureList.LinkTail(texture);
    // The callback is optional, so it is tested first. It runs after the object is in the array
    // and the list.
    if (Core().IdRequest)
        Core().IdRequest(context->deviceId, DDI_ID_TEXTURE, textureId);
    return texture;
}

// Frees the object and both Direct3D textures, so pointers to it are dead afterwards and a walk
// over textureList must not step on from it. It doesn't clear samplers: callers such as
// IDxTextureRelease do that beforehand.
void IDxTextureDestroy(Dx9Texture* texture) {
    Dx9Context* context = texture->m_context;
    ASSERT_MSG(texture == context->texArray[texture->m_textureId], "this == m_context->texArray[m_textureId]");
    context->texArray[texture->m_textureId] = nullptr;
    // Keeps the count of textures reduced beyond the detail setting in step; the second test stops
    // it from going below zero.
    if (texture->m_lod > context->textureDetail && context->reducedTextureCount)
        --context->reducedTextureCount;
    dx9_texture::Release(&texture->m_texture);
    dx9_texture::Release(&texture->m_bufferStaging);
    context->textureList.Unlink(texture);
    delete texture;
}

// An unknown id is ignored. The current render target must be replaced before its texture is
// released.
void IDxTextureRelease(Dx9Context* context, u32 textureId) {
    Dx9Texture* texture = dx9_texture::Find(context, textureId);
    if (!texture)
        return;
    ASSERT_MSG(!texture->IsRenderTarget() || textureId != IDxDeviceGetRenderTarget(context),
               "textureId != IDxDeviceGetRenderTarget(context)");
    // A sampler that still holds it lets go first.
    for (u32 i = 0; i < context->boundTextureCount; ++i)
        if (context->boundTextures[i] == textureId) {
            if (context->device)
                context->device->SetTexture(i, nullptr);
            // Clearing the record matters as much as clearing the sampler: if the id is used
            // again, IDxTextureBind would otherwise take the new texture for one already set and
            // skip it.
            context->boundTextures[i] = DDI_INVALID_ID;
        }
    IDxTextureDestroy(texture);
    ASSERT_MSG(!context->texArray[textureId], "!context->texArray[textureId]");
}

// With destroy, all objects go. Without it, only default pool textures lose their Direct3D part,
// as a device reset demands, while the objects stay listed with a null m_texture for
// IDxTextureRecreate to find.
void IDxTextureReleaseAll(Dx9Context* context, bool destroy) {
    if (context->device)
        for (u32 i = context->boundTextureCount; i-- > 0;)
            if (context->boundTextures[i] != DDI_INVALID_ID)
                context->device->SetTexture(i, nullptr);
    // The ids left in boundTextures don't matter once the count is 0, because IDxTextureBind
    // overwrites entries from the count upwards before it reads them.
    context->boundTextureCount = 0;
    if (destroy) {
        // Takes the head afresh each time, since IDxTextureDestroy unlinks and deletes it.
        while (Dx9Texture* texture = context->textureList.Head())
            IDxTextureDestroy(texture);
        context->texArray.clear();
        context->texArray.shrink_to_fit();
        context->reducedTextureCount = 0;
        return;
    }
    for (Dx9Texture* texture = context->textureList.Head(); texture; texture = context->textureList.Next(texture))
        if (texture->m_pool == D3DPOOL_DEFAULT) {
            dx9_texture::Release(&texture->m_texture);
            dx9_texture::Release(&texture->m_bufferStaging);
        }
}

// The second half of a device reset, after IDxTextureReleaseAll without destroy. Textures that
// still have their Direct3D part are left as they are.
void IDxTextureRecreate(Dx9Context* context) {
    // Comes first because IDxTextureCreate below picks formats from the masks this fills.
    IDxTextureDetectFormats(context);
    std::vector<Dx9Texture*> rebuild;
    for (Dx9Texture* texture = context->textureList.Head(); texture; texture = context->textureList.Next(texture))
        if (!texture->m_texture)
            rebuild.push_back(texture);
    // Render targets are remade first, then high priority textures, then the rest, with larger
    // ones earlier in each group, so that the hardest to place find the most free memory. Equal
    // ones keep their order in the list.
    std::stable_sort(rebuild.begin(), rebuild.end(), [](const Dx9Texture* a, const Dx9Texture* b) {
        if (a->IsRenderTarget() != b->IsRenderTarget())
            return a->IsRenderTarget();
        const bool aHigh = a->m_flags & DX9_TEXTURE_HIGH_PRIORITY, bHigh = b->m_flags & DX9_TEXTURE_HIGH_PRIORITY;
        if (aHigh != bHigh)
            return aHigh;
        return a->m_bytes > b->m_bytes;
    });
    std::vector<u32> ids;
    ids.reserve(rebuild.size());
    for (Dx9Texture* texture : rebuild)
        ids.push_back(texture->m_textureId);
    // Each object is replaced by a new one, not repaired, so type, size, format and contents are
    // asked of the core again. Pointers held from before the reset are no longer valid.
    for (u32 id : ids) {
        IDxTextureDestroy(context->texArray[id]);
        IDxTextureCreate(context, id);
    }
}

// ---- Records of the entry -------------------------------------------------------------------------------------

void IDxTextureUse(Dx9Context* context, const DdiCmdTextureUpdate* cmd) {
    // Covers every id the bit words can name before the loop indexes the array directly.
    dx9_texture::Grow(context, (u64)cmd->wordCount * 32 + 1);
    for (u32 word = 0; word < cmd->wordCount; ++word)
        for (u32 set = cmd->bits[word]; set; set &= set - 1) {
            const u32   id      = 32 * word + (u32)__builtin_ctz(set);
            Dx9Texture* texture = context->texArray[id] ? context->texArray[id] : IDxTextureCreate(context, id);
            dx9_texture::Touch(texture);
        }
}

// Refreshes one rectangle in all levels of a 2D texture. The changed texels go through a scratch
// block into the managed texture itself or, for a default pool texture, into its system memory
// twin and on to the device.
void IDxTextureUpdateRect(Dx9Context* context, const DdiCmdTextureCreate* cmd) {
    Dx9Texture* texture = dx9_texture::Find(context, cmd->textureId);
    // Nothing to do for a texture not yet made: when it is first used, IDxTextureCreate fetches
    // its contents from the core. The placeholder never shows real contents.
    if (!texture || !texture->m_texture || texture->m_format == dx9_texture::NO_FORMAT)
        return;
    ASSERT_MSG(texture->m_type == DDI_TEXTURE_2D, "m_type == DDI_TEXTURE_2D");
    if (texture->m_pool == D3DPOOL_DEFAULT && !dx9_texture::StagingLevels(texture, texture->m_levels))
        return;
    const u32 left = cmd->rect[0], top = cmd->rect[1];
    // rect holds left, top, right and bottom, the last two exclusive. They are clipped to the
    // texture, and a rectangle left empty ends the call before anything is locked.
    const u32 right = std::min(cmd->rect[2], texture->m_width), bottom = std::min(cmd->rect[3], texture->m_height);
    if (left >= right || top >= bottom)
        return;
    IDirect3DTexture9* target = texture->m_bufferStaging ? texture->m_bufferStaging
                                                         : static_cast<IDirect3DTexture9*>(texture->m_texture);
    // The core writes the rectangle of every level into one block whose levels lie one after
    // another (level 0 at the given pitch, smaller levels packed); each level's rectangle then goes
    // into its locked level at that level's pitch.
    const u32 levels = std::min(texture->m_levels, target->GetLevelCount());
    Coord2u   block{};
    ImgFmtGetBlockSize(&block, texture->m_format);
    block.x = std::max(1u, block.x);
    block.y = std::max(1u, block.y);
    const u32 bits = texture->m_bitsPerPixel;
    std::vector<u64> offsets(levels), pitches(levels);
    u64              total = 0;
    for (u32 level = 0; level < levels; ++level) {
        const u32 w = std::max(1u, texture->m_width >> level), h = std::max(1u, texture->m_height >> level);
        // Sizes are rounded up to whole blocks, so rows counts block rows. For DXT1 at 64 x 64,
        // level 0 has 16 blocks across, a pitch of 16 * 4 * 4 * 4 / 8 = 128 bytes and 16 rows, so
        // 2048 bytes; level 1 begins at offset 2048 with a pitch of 64.
        const u64 blocksWide = (w + block.x - 1) / block.x, rows = (h + block.y - 1) / block.y;
        pitches[level]       = blocksWide * block.x * block.y * bits / 8;
        offsets[level]       = total;
        total += pitches[level] * rows;
    }
    std::vector<u8> scratch((size_t)total);
    const u32       position[2] = {left, top};
    const u32       dims[2]     = {texture->m_width, texture->m_height};
    const u32       rect[4]     = {left, top, right, bottom};
    dx9_texture::Core().TextureBltRect(texture->m_textureId, scratch.data(), texture->m_format, position, dims, (u32)pitches[0],
                          rect, levels);
    for (u32 level = 0; level < levels; ++level) {
        D3DLOCKED_RECT locked{};
        // The flag keeps Direct3D from marking the whole level as changed; AddDirtyRect below
        // names just the rectangle, so only that part is transferred.
        DX_ASSERT_RESULT(target->LockRect(level, &locked, nullptr, D3DLOCK_NO_DIRTY_UPDATE));
        ASSERT_MSG(locked.pBits, "lock.pBits");
        const u32 w = std::max(1u, texture->m_width >> level), h = std::max(1u, texture->m_height >> level);
        // The level's texels that cover a changed pixel (the core rebuilt them all, also those a
        // rectangle off the level's grid only partly covers), widened to whole blocks.
        const u32 x0 = (left >> level) / block.x * block.x, y0 = (top >> level) / block.y * block.y;
        // Subtracting 1 before the shift and adding it after rounds the exclusive edge up. A
        // change from 5 to 6 gives x0 = 2 and x1 = 3 on level 1 with 1 x 1 blocks, which is the
        // one texel covering pixel 5.
        const u32 x1 = std::min(w, ((right - 1) >> level) + 1);
        const u32 y1 = std::min(h, ((bottom - 1) >> level) + 1);
        // Width and offset are counted in whole blocks: with DXT1 on level 0 the same change gives
        // x0 = 4 and x1 = 6, so one block of 8 bytes is copied after skipping 8 bytes.
        const u64 rowBytes = (u64)((x1 - x0 + block.x - 1) / block.x) * block.x * block.y * bits / 8;
        const u64 skip     = (u64)(x0 / block.x) * block.x * block.y * bits / 8;
        // One pass per block row. Source and target share the row index and the skip but not the
        // pitch, as the driver may pad its rows.
        for (u32 y = y0; y < y1; y += block.y) {
            const u64 row = y / block.y;
            std::memcpy((u8*)locked.pBits + row * (u64)locked.Pitch + skip,
                        scratch.data() + offsets[level] + row * pitches[level] + skip, (size_t)rowBytes);
        }
        target->UnlockRect(level);
    }
    const RECT dirty = {(i32)left, (i32)top, (i32)right, (i32)bottom};
    target->AddDirtyRect(&dirty);
    // A default pool texture can't be written directly here; UpdateTexture carries the dirty part
    // of the twin over to it.
    if (texture->m_bufferStaging)
        context->device->UpdateTexture(texture->m_bufferStaging, texture->m_texture);
}

// ---- Samplers -------------------------------------------------------------------------------------------------

void IDxTextureBind(Dx9Context* context, u32 samplerCount, const u32* textureIds, float distance) {
    ASSERT_MSG(samplerCount <= DX9_TEXTURE_MAX_SAMPLERS, "samplerCount <= SHADER_MAX_STAGES");
    // Entries above the old count may hold leftovers, so they are marked empty before the loops
    // below compare against them.
    for (u32 i = context->boundTextureCount; i < samplerCount; ++i)
        context->boundTextures[i] = DDI_INVALID_ID;
    context->boundTextureCount = std::max(context->boundTextureCount, samplerCount);
    for (u32 i = context->boundTextureCount; i-- > 0;) {
        if (context->boundTextures[i] == DDI_INVALID_ID)
            continue;
        // The index test must come first: samplers beyond samplerCount have no entry in textureIds
        // and are simply cleared.
        if (i >= samplerCount || textureIds[i] == DDI_INVALID_ID) {
            DX_ASSERT_RESULT(context->device->SetTexture(i, nullptr));
            context->boundTextures[i] = DDI_INVALID_ID;
        }
    }
    for (u32 i = samplerCount; i-- > 0;) {
        const u32 id = textureIds[i];
        if (id == DDI_INVALID_ID || id == context->boundTextures[i])
            continue;
        Dx9Texture* texture = dx9_texture::FindOrCreate(context, id);
        // If this is the first use in the frame, the distance replaces that of earlier frames and
        // the bytes are counted; later binds keep the nearest. Bound at 30 and then at 12, the
        // texture ends with 12.
        if (texture->m_lastFrame != context->frameCounter) {
            texture->m_lastFrame = context->frameCounter;
            context->frameVidMem += texture->m_bytes;
            texture->m_minDistance = distance;
        } else {
            texture->m_minDistance = std::min(texture->m_minDistance, distance);
        }
        context->textureList.LinkTail(texture);
        // If creation failed there is nothing to set, but the sampler must still let go of its
        // former texture so that it isn't drawn in place of this one.
        if (texture->m_texture)
            DX_ASSERT_RESULT(context->device->SetTexture(i, texture->m_texture));
        else if (context->boundTextures[i] != DDI_INVALID_ID)
            DX_ASSERT_RESULT(context->device->SetTexture(i, nullptr));
        context->boundTextures[i] = id;
    }
}

// Clears the samplers through the same record IDxTextureBind keeps, so the next bind sets
// everything anew.
void IDxTextureUnbindAll(Dx9Context* context) {
    for (u32 i = context->boundTextureCount; i-- > 0;)
        if (context->boundTextures[i] != DDI_INVALID_ID) {
            DX_ASSERT_RESULT(context->device->SetTexture(i, nullptr));
            context->boundTextures[i] = DDI_INVALID_ID;
        }
    context->boundTextureCount = 0;
}

// ---- Surfaces -------------------------------------------------------------------------------------------------

u32 IDxTextureGetSurface(Dx9Context* context, u32 textureId, u32 purpose, IDirect3DSurface9** surface, u32 size[2],
                         u32* format) {
    *surface = nullptr;
    // The outputs are defined on every path; once the texture is found, size and format are filled
    // even if the call then fails.
    size[0] = size[1] = 0;
    *format = D3DFMT_UNKNOWN;
    if (textureId == DDI_INVALID_ID)
        return DX9_TEXTURE_NO_TEXTURE;
    // Unlike IDxTextureGetSize, this creates the texture if the id has no object yet.
    Dx9Texture* texture = dx9_texture::FindOrCreate(context, textureId);
    size[0]             = texture->m_width;
    size[1]             = texture->m_height;
    *format             = IDxTextureD3dFormat(texture->m_format);
    const bool readBack = purpose == DX9_SURFACE_READ_BACK;
    // For any purpose but reading back, only a render target will do.
    if (!readBack && !texture->IsRenderTarget())
        return DX9_TEXTURE_NOT_AVAILABLE;
    ASSERT_MSG(texture->m_type == DDI_TEXTURE_2D, "m_type == DDI_TEXTURE_2D");
    if (!texture->m_texture)
        return DX9_TEXTURE_NO_TEXTURE;
    IDirect3DSurface9* level = nullptr;
    const HRESULT      got   = static_cast<IDirect3DTexture9*>(texture->m_texture)->GetSurfaceLevel(0, &level);
    ASSERT_MSG(!D3dFailed(got) && level, "textureSurface");
    // The texture's own level 0 serves here. GetSurfaceLevel added a reference that passes to the
    // caller, who must release the surface.
    if (!readBack || !texture->IsRenderTarget()) {
        *surface = level;
        return DDI_RESULT_OK;
    }
    // A render target in the default pool can't be locked for reading, so its pixels are copied to
    // the twin in system memory, whose level 0 is handed out instead.
    if (!dx9_texture::StagingLevels(texture, 1)) {
        level->Release();
        return DX9_TEXTURE_NO_TEXTURE;
    }
    IDirect3DSurface9* staging = nullptr;
    const HRESULT      staged  = texture->m_bufferStaging->GetSurfaceLevel(0, &staging);
    ASSERT_MSG(!D3dFailed(staged) && staging, "stagingSurface");
    const HRESULT result = context->device->GetRenderTargetData(level, staging);
    level->Release();
    // Only the staging surface goes to the caller, with its reference; the target's level was
    // released just above on success and failure alike.
    if (!D3dFailed(result)) {
        *surface = staging;
        return DDI_RESULT_OK;
    }
    staging->Release();
    switch (result) {
        // Besides reporting the failure, this asks for a device reset through resetRequested.
        case D3DERR_DRIVERINTERNALERROR: context->resetRequested = 1; return DX9_TEXTURE_DRIVER_FAILED;
        case D3DERR_DEVICELOST: return DDI_RESULT_DEVICE_LOST;
        case D3DERR_NOTAVAILABLE: return DX9_TEXTURE_NOT_AVAILABLE;
        default: DxAssertResult(result, __FILE__, __LINE__);
    }
}

// Only looks: an id without an object gives 0 by 0 and false, and nothing is created.
bool IDxTextureGetSize(Dx9Context* context, u32 textureId, u32 size[2]) {
    const Dx9Texture* texture = dx9_texture::Find(context, textureId);
    size[0]                   = texture ? texture->m_width : 0;
    size[1]                   = texture ? texture->m_height : 0;
    return texture != nullptr;
}

// ---- Detail and budget ----------------------------------------------------------------------------------------

bool IDxTextureSetLod(Dx9Texture* texture, u32 level) {
    if (!dx9_texture::Reducible(texture) || level == texture->m_lod)
        return false;
    Dx9Context* context = texture->m_context;
    level               = std::min(level, texture->m_levels - 1);
    // Taken before m_lod changes. The count moves only when the texture crosses the detail
    // setting: with a setting of 1, going from level 1 to 2 adds one, from 2 to 3 nothing, and
    // from 2 to 1 takes one away.
    const bool wasAbove = texture->m_lod > context->textureDetail;
    texture->m_lod      = level;
    texture->m_texture->SetLOD(level);
    const bool isAbove = level > context->textureDetail;
    if (isAbove && !wasAbove)
        ++context->reducedTextureCount;
    else if (!isAbove && wasAbove && context->reducedTextureCount)
        --context->reducedTextureCount;
    texture->m_bytes = texture->BytesAt(level);
    return true;
}

void IDxTextureSetDetail(Dx9Context* context, u32 levels) {
    if (levels == context->textureDetail)
        return;
    // Stored before the loop, since IDxTextureSetLod compares levels with the setting in the
    // context.
    context->textureDetail = levels;
    if (context->devLost)
        return;
    for (Dx9Texture* texture = context->textureList.Head(); texture; texture = context->textureList.Next(texture))
        IDxTextureSetLod(texture, dx9_texture::DetailLevel(texture, levels));
    // Counted afresh because the old number was relative to the former setting, and the steps
    // taken in the loop can't correct for that.
    context->reducedTextureCount = 0;
    for (Dx9Texture* texture = context->textureList.Head(); texture; texture = context->textureList.Next(texture))
        context->reducedTextureCount += texture->m_lod > levels;
}

// Works on what this frame used, so it belongs after the frame's textures are counted. Over budget
// it makes up to four textures coarser per call; with room to spare it makes one finer. fixedBytes
// is the memory that isn't textures but counts against the same budget.
void IDxTextureManageMemory(Dx9Context* context, u32 fixedBytes) {
    const u64 budget = context->resetVidMem;
    // A budget of 0 switches the step off. It also gives up when fixed memory takes 7/8 or more,
    // for example 56 of 64 MB, as textures could then save too little.
    if (!budget || fixedBytes >= budget * 7 / 8)
        return;
    u64        total      = (u64)context->frameVidMem + fixedBytes;
    const u32  frame      = context->frameCounter;
    auto&      candidates = dx9_texture::Candidates();
    candidates.clear();
    if (total > budget) {
        context->lastReductionFrame = frame;
        // A texture already at its last level has nothing left to drop.
        for (Dx9Texture* t = context->textureList.Head(); t; t = context->textureList.Next(t))
            if (dx9_texture::BudgetCandidate(t, frame) && t->m_lod + 1 < t->m_levels)
                candidates.push_back(t);
        std::sort(candidates.begin(), candidates.end(), [](const Dx9Texture* a, const Dx9Texture* b) {
            // The least reduced come first, which spreads the loss over many textures; among
            // equals the farthest goes first, where the loss shows least.
            return a->m_lod != b->m_lod ? a->m_lod < b->m_lod : a->m_minDistance > b->m_minDistance;
        });
        u32 reduced = 0;
        for (Dx9Texture* t : candidates) {
            // Stops as soon as the total fits. The cap of four spreads a large overshoot over
            // several frames.
            if (total <= budget || reduced == 4)
                break;
            const u32 before = t->m_bytes;
            if (IDxTextureSetLod(t, t->m_lod + 1)) {
                total = total - before + t->m_bytes;
                ++reduced;
            }
        }
        return;
    }
    // The margin of 0x100000 bytes (1 MiB) below the budget keeps a texture from being made finer
    // only to push the total over again.
    const u64 roomy = budget > 0x100000 ? budget - 0x100000 : 0;
    // Needs more than 600 frames since the last time over budget. The unsigned difference stays
    // right when the frame counter wraps.
    if (!context->reducedTextureCount || frame - context->lastReductionFrame <= 600 || total >= roomy)
        return;
    for (Dx9Texture* t = context->textureList.Head(); t; t = context->textureList.Next(t))
        if (dx9_texture::BudgetCandidate(t, frame) && t->m_lod > context->textureDetail)
            candidates.push_back(t);
    std::sort(candidates.begin(), candidates.end(), [](const Dx9Texture* a, const Dx9Texture* b) {
        // The reverse of the order above: the most reduced first, and among equals the nearest.
        return a->m_lod != b->m_lod ? a->m_lod > b->m_lod : a->m_minDistance < b->m_minDistance;
    });
    for (Dx9Texture* t : candidates) {
        // m_lod is at least 1 here, since candidates lie above the detail setting, so the
        // subtraction can't wrap. For 256 x 256 at 32 bits, going from level 1 to 0 grows from
        // 87381 to 349525 bytes, by 262144.
        const u64 growth = (u64)t->BytesAt(t->m_lod - 1) - t->m_bytes;
        // A texture that would not fit is passed over for a later, perhaps smaller one; after one
        // success the call ends.
        if (total + growth < roomy && IDxTextureSetLod(t, t->m_lod - 1))
            return;
    }
}
