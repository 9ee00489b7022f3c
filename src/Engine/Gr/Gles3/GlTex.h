// GL textures: one GL texture for every graphics-core texture id a context draws with, made from
// the first format the context supports among the core's candidates and filled level by level
// through the core's blit callbacks.
//
//   GlTexFormat, GlTexFormatGet    the GL format table by GR_FORMAT_* id
//   CGlTexture, GlDepthTexture     a texture record and a shared depth texture
//   GlTextureCreate, GlTextureRelease, GlTextureTouch, GlTextureUpdateRect,
//   GlTextureMarkStale                                                      records
//   GlTextureBindStages, GlTextureUnbindAll, GlTextureBind                   texture units
//   GlTextureGetTarget, GlTextureGetSize                                     queries
//   GlTextureSetMipSkip, GlTextureDestroyAll, GlTextureRebuild               context-wide
//
// Runs on the back end's thread with the context's GL context current.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/Gles3/GlContext.h"

constexpr u32 DDI_TEXTURE_VOLUME = 1;  // never offered by the core

// Texture flags of DdiTextureGetDesc
constexpr u32 DDI_TEXTURE_LEVEL_SKIP_LESS  = 0x8;      // mip skip drops one level fewer
constexpr u32 DDI_TEXTURE_REBUILD_EARLY    = 0x200;    // rebuilt right after the render targets
// DDI_TEXTURE_RENDER_TARGET and DDI_TEXTURE_TRANSFER_DEVICE: Ddi.h

constexpr u32    GL_TEX_FORMAT_COMPRESSED   = 2;  // 4 x 4 blocks
constexpr u32    GL_TEX_FORMAT_RENDER_TARGET = 4;
constexpr GLenum GL_TEX_UNSUPPORTED        = 0x500;  // GL_INVALID_ENUM: the back end does not take the format

// The most bytes one texture's pixels may take on their way to GL (all levels of the CPU copy, or
// one level of one face): a larger texture is refused with a log line and drawn without pixels.
// It keeps every size and offset of the upload within GL's 32-bit sizes.
constexpr u64 GL_TEX_MAX_BYTES = 1ull << 30;

struct GlTexFormat {
    GLenum internalFormat;  // GL_TEX_UNSUPPORTED when the format is not taken
    GLenum format;
    GLenum type;
    u32    bitsPerPixel;
    u32    flags;  // GL_TEX_FORMAT_*
};
const GlTexFormat& GlTexFormatGet(u32 format);  // asserts "format < GR_FORMATS"

// A depth texture shared by the render targets of one size.
struct GlDepthTexture {
    u32    width;
    u32    height;
    u32    refCount;
    GLuint texture;  // GL_DEPTH24_STENCIL8, one level
};

class CGlTexture {
public:
    CGlTexture(GlContext* context, u32 textureId);  // Creating a texture record
    ~CGlTexture();                                   // Destroying a record
    CGlTexture(const CGlTexture&)            = delete;
    CGlTexture& operator=(const CGlTexture&) = delete;

    u64  LevelBytes(u32 level) const;  // bytes of one level of one face
    void CountSize();                  // m_size from m_firstLevel

    GLuint            m_texture = 0;  // 0 when making GL storage failed
    u8*               m_buffer  = nullptr;  // CPU copy of all levels, or none
    GlContext*        m_context;
    float             m_priority = 0;
    GlDepthTexture*   m_depth    = nullptr;
    u32               m_width    = 0;
    u32               m_height   = 0;
    u32               m_flags    = 0;
    u32               m_format   = 0;
    u32               m_bits     = 0;  // bits per pixel of the chosen candidate
    u32               m_lastFrame  = 0;
    u32               m_levels     = 0;
    u32               m_firstLevel = 0;  // first counted level (mip skip)
    u32               m_textureId;
    u32               m_type = DDI_TEXTURE_2D;
    u64               m_size = 0;  // counted bytes
    bool              m_stale = false;  // the core changed pixels while no surface was current
    TLink<CGlTexture> m_link;
};

void GlTextureCreate(GlContext* context, u32 textureId);
void GlTextureRelease(GlContext* context, u32 textureId);
void GlTextureTouch(GlContext* context, u32 wordCount, const u32* bits);
void GlTextureUpdateRect(GlContext* context, u32 textureId, u32 left, u32 top, u32 right, u32 bottom);
// The core changed pixels while no surface is current (GL cannot take them): the texture is made
// again at the next rebuild.
void GlTextureMarkStale(GlContext* context, u32 textureId);
void GlTextureBindStages(GlContext* context, u32 samplerCount, const u32* textureIds, float priority);
void GlTextureUnbindAll(GlContext* context);
void GlTextureBind(GlContext* context, u32 unit, u32 type, GLuint texture);

constexpr u32 GL_TEX_TARGET_OK       = 0;
constexpr u32 GL_TEX_TARGET_REFUSED  = 7;  // a render target refused or a plain texture where one is required
constexpr u32 GL_TEX_TARGET_NO_STORE = 8;  // the texture has no GL storage
u32 GlTextureGetTarget(GlContext* context, u32 textureId, bool refuseRenderTarget, bool requireRenderTarget,
                       u32* format, u32 dims[2], GLuint* texture, GLuint* depthTexture);
bool GlTextureGetSize(GlContext* context, u32 textureId, u32 dims[2]);  // false when there is no record
void GlTextureSetMipSkip(GlContext* context, u32 level);
void GlTextureDestroyAll(GlContext* context);
void GlTextureRebuild(GlContext* context);  // makes again the records without GL storage or marked stale
