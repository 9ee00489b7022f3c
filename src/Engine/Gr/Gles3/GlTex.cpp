// GL textures: records by texture id, GL storage and pixels from the core, texture units.
#include "Engine/Gr/Gles3/GlTex.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr GLenum U = GL_TEX_UNSUPPORTED;

constexpr GlTexFormat FORMATS[GR_FORMATS] = {
    {U, GL_RGBA, GL_UNSIGNED_BYTE, 32, 4},                       // A8R8G8B8
    {U, GL_RGBA, GL_UNSIGNED_BYTE, 32, 4},                       // X8R8G8B8
    {U, U, U, 16, 4},                                            // A4R4G4B4
    {U, U, U, 16, 4},                                            // A1R5G5B5
    {U, GL_RGB, GL_UNSIGNED_BYTE, 24, 4},                        // R8G8B8
    {U, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, 4},                 // R5G6B5
    {U, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16, 4},              // X1R5G5B5
    {GL_R32F, GL_RED, GL_FLOAT, 32, 0},                          // R32F
    {U, U, U, 16, 0},                                            // A8L8
    {U, U, U, 8, 0},                                             // A4L4
    {U, U, U, 8, 0},                                             // AL8
    {U, U, U, 8, 0},                                             // L8
    {U, U, U, 8, 0},                                             // A8
    {U, U, U, 8, 0},                                             // P8
    {U, U, U, 16, 0},                                            // V8U8
    {U, GL_RGB, U, 4, GL_TEX_FORMAT_COMPRESSED},                 // DXT1
    {U, GL_RGBA, U, 8, GL_TEX_FORMAT_COMPRESSED},                // DXT2
    {U, GL_RGBA, U, 8, GL_TEX_FORMAT_COMPRESSED},                // DXT3
    {U, GL_RGBA, U, 8, GL_TEX_FORMAT_COMPRESSED},                // DXT4
    {U, GL_RGBA, U, 8, GL_TEX_FORMAT_COMPRESSED},                // DXT5
    {U, U, U, 8, GL_TEX_FORMAT_COMPRESSED},                      // DXTA
    {U, GL_RGBA, U, 8, GL_TEX_FORMAT_COMPRESSED},                // DXTL
    {U, GL_RGBA, U, 8, GL_TEX_FORMAT_COMPRESSED},                // DXTN
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 32, 4},  // DEPTH
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 32, 4},                // A8B8G8R8
    {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 24, 4},                  // B8G8R8
    {GL_RG8_SNORM, GL_RG, GL_BYTE, 16, 0},                       // RG8_SNORM
};

GLenum Target(u32 type) {
    switch (type) {
        case DDI_TEXTURE_2D: return GL_TEXTURE_2D;
        case DDI_TEXTURE_VOLUME: return GL_TEXTURE_3D;
        case DDI_TEXTURE_CUBE: return GL_TEXTURE_CUBE_MAP;
        default: ErrAssert("No valid case for switch variable 'type'", __FILE__, __LINE__);
    }
}

u32 Shifted(u32 size, u32 level) {
    return std::max(1u, size >> level);
}

CGlTexture* Find(const GlContext* context, u32 textureId) {
    return textureId < context->texArray.size() ? context->texArray[textureId] : nullptr;
}

// What a unit samples for a texture: its own GL texture, except for a depth surface (a render
// target of the depth format). A render target draws into the depth texture shared by the targets
// of its size, never into a depth surface named beside it, so the depth surface reads as that
// shared depth texture: the depth of what was last drawn at its size.
GLuint SampledName(const CGlTexture* texture) {
    if (texture->m_texture && texture->m_format == GR_FORMAT_DEPTH && texture->m_depth)
        return texture->m_depth->texture;
    return texture->m_texture;
}

// Creating a texture binds it on the active unit: the unit gets back what the context says it
// holds, so that the unit's record of its texture stays true.
void RestoreActiveUnit(GlContext* context, GLenum target) {
    glBindTexture(target, 0);
    const u32   unit  = context->texActiveUnit;
    CGlTexture* bound = unit < GL_SAMPLER_UNITS ? Find(context, context->texUnitId[unit]) : nullptr;
    if (bound && bound->m_texture && Target(bound->m_type) == target)
        glBindTexture(target, SampledName(bound));
}

void UnbindUnit(GlContext* context, u32 unit) {
    if (context->texActiveUnit != unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        context->texActiveUnit = unit;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    context->texUnitId[unit] = DDI_INVALID_ID;
}

GlDepthTexture* AcquireDepth(GlContext* context, u32 width, u32 height) {
    const u64 key = GlSizeKey(width, height);
    auto      it  = context->texDepthTextures.find(key);
    if (it != context->texDepthTextures.end()) {
        ++it->second->refCount;
        return it->second;
    }
    GlDepthTexture* depth = new GlDepthTexture{width, height, 1, 0};
    glGenTextures(1, &depth->texture);
    glBindTexture(GL_TEXTURE_2D, depth->texture);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_DEPTH24_STENCIL8, (GLsizei)width, (GLsizei)height);
    RestoreActiveUnit(context, GL_TEXTURE_2D);
    context->texDepthTextures.emplace(key, depth);
    return depth;
}

void ReleaseDepth(GlContext* context, GlDepthTexture* depth) {
    ASSERT(depth->refCount);
    if (--depth->refCount)
        return;
    // The window's draws test against the depth of the last render target drawn with depth: once
    // that depth is gone there is nothing to test against, and GL may give its name to another
    // texture.
    if (context->rtDepthTexture == depth->texture)
        context->rtDepthTexture = 0;
    glDeleteTextures(1, &depth->texture);
    context->texDepthTextures.erase(GlSizeKey(depth->width, depth->height));
    delete depth;
}

// The first counted level for a mip skip.
u32 FirstLevel(u32 skip, u32 flags, u32 levels) {
    const u32 last = levels ? levels - 1 : 0;
    if ((flags & DDI_TEXTURE_LEVEL_SKIP_LESS) && skip >= 1)
        return std::min(skip - 1, last);
    return std::min(skip, last);
}

void Touch(GlContext* context, CGlTexture* texture) {
    if (texture->m_lastFrame != context->frameCounter) {
        texture->m_lastFrame = context->frameCounter;
        context->texFrameBytes += texture->m_size;
    }
    context->texList.LinkTail(texture);
}

// Row bytes of a level: 4 x 4 blocks for compressed formats, else whole pixels.
u64 RowBytes(u32 width, u32 bits, bool compressed) {
    if (compressed)
        return (u64)std::max(1u, (width + 3) / 4) * bits * 16 / 8;
    return (u64)width * bits / 8;
}

// The largest texture the context's GL takes, read once the context is current.
u32 MaxSize(GlContext* context, u32 type) {
    if (!context->texMaxSize) {
        GLint size = 0, cube = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &cube);
        context->texMaxSize     = size > 0 ? (u32)size : 2048;  // GL ES 3 promises 2048
        context->texMaxCubeSize = cube > 0 ? (u32)cube : 2048;
    }
    return type == DDI_TEXTURE_CUBE ? context->texMaxCubeSize : context->texMaxSize;
}

CGlTexture* FindOrCreate(GlContext* context, u32 textureId) {
    CGlTexture* texture = Find(context, textureId);
    if (!texture) {
        GlTextureCreate(context, textureId);
        texture = Find(context, textureId);
    }
    ASSERT(texture);
    return texture;
}

}  // namespace

const GlTexFormat& GlTexFormatGet(u32 format) {
    ASSERT(format < GR_FORMATS);
    return FORMATS[format];
}

// ---- Records ---------------------------------------------------------------------------------------
// Sizes are 64-bit products: a 16384 x 8192 level of 32 bits is 2^32 bits.
u64 CGlTexture::LevelBytes(u32 level) const {
    const u32 width = Shifted(m_width, level), height = Shifted(m_height, level);
    if (FORMATS[m_format].flags & GL_TEX_FORMAT_COMPRESSED)
        return RowBytes(width, m_bits, true) * std::max(1u, (height + 3) / 4);
    return RowBytes(width, m_bits, false) * height;
}

void CGlTexture::CountSize() {
    const u32 width = Shifted(m_width, m_firstLevel), height = Shifted(m_height, m_firstLevel);
    u64       size  = (u64)width * height * m_bits / 8;
    if (m_levels >= 2)
        size = size * 4 / 3;
    m_size = size;
}

CGlTexture::CGlTexture(GlContext* context, u32 textureId)
    : m_context(context), m_priority(std::numeric_limits<float>::infinity()), m_textureId(textureId) {
    const DdiCoreCallbacks& core = context->callbacks;
    m_type = core.TextureGetType(textureId);
    u32 dims[2] = {0, 0};
    core.TextureGetDesc(textureId, dims, &m_levels, &m_flags);
    m_width  = dims[0];
    m_height = dims[1];
    const bool renderTarget = (m_flags & DDI_TEXTURE_RENDER_TARGET) != 0;

    // The first candidate the context takes; with none, the last one offered.
    m_format = GR_FORMATS;
    u32 format = 0, bits = 0;
    for (u32 index = 0; core.TextureEnumFormats(textureId, index, &format, &bits); ++index) {
        ASSERT(format < GR_FORMATS);
        m_format = format;
        m_bits   = bits;
        const u32 mask = renderTarget ? context->texSupportedRenderTargets : context->texSupportedFormats;
        if ((mask & (1u << format)) && !(renderTarget && bits == 16))
            break;
    }
    ASSERT(m_format != GR_FORMATS);
    const GlTexFormat& gl     = FORMATS[m_format];
    const GLenum       target = Target(m_type);

    // What the device cannot hold is refused before anything is allocated: the record stays
    // without GL storage and is drawn unbound.
    const bool keepCopy = m_type == DDI_TEXTURE_2D && !renderTarget && !(m_flags & DDI_TEXTURE_TRANSFER_DEVICE);
    u64        bytes    = 0;
    if (!renderTarget && gl.internalFormat != GL_TEX_UNSUPPORTED && m_levels <= 32)
        for (u32 level = 0; level < (keepCopy ? m_levels : std::min(m_levels, 1u)); ++level)
            bytes += LevelBytes(level);
    const u32 maxSize = MaxSize(context, m_type);
    if (gl.internalFormat != GL_TEX_UNSUPPORTED &&
        (m_width > maxSize || m_height > maxSize || m_levels > 32 || bytes > GL_TEX_MAX_BYTES)) {
        LogMsg(LOG_ERROR, "Texture %u of %u x %u, %u levels (%llu bytes) is larger than the device holds (%u x %u, "
               "%llu bytes): it is drawn without pixels",
               textureId, m_width, m_height, m_levels, (unsigned long long)bytes, maxSize, maxSize,
               (unsigned long long)GL_TEX_MAX_BYTES);
    } else if (gl.internalFormat == GL_TEX_UNSUPPORTED) {
        // A 4 x 4 placeholder in place of pixels the context cannot hold.
        m_flags &= ~DDI_TEXTURE_RENDER_TARGET;
        ASSERT_MSG(m_type != DDI_TEXTURE_VOLUME, "0");
        glGenTextures(1, &m_texture);
        glBindTexture(target, m_texture);
        if (m_type == DDI_TEXTURE_2D) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA4, 4, 4, 0, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, nullptr);
        } else {
            for (u32 face = 0; face < 6; ++face)
                glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA4, 4, 4, 0, GL_RGBA,
                             GL_UNSIGNED_SHORT_4_4_4_4, nullptr);
        }
        RestoreActiveUnit(context, target);
    } else {
        ASSERT(!renderTarget || (context->texSupportedRenderTargets & (1u << m_format)));
        glGenTextures(1, &m_texture);
        glBindTexture(target, m_texture);
        if (m_type != DDI_TEXTURE_VOLUME)
            glTexStorage2D(target, (GLsizei)m_levels, gl.internalFormat, (GLsizei)m_width, (GLsizei)m_height);
        if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
            // GL could not make the storage (out of memory, or levels it does not take): no pixels
            // are copied for a texture that has nowhere to go.
            LogMsg(LOG_ERROR, "Texture %u of %u x %u, %u levels: GL refused its storage (error 0x%x): it is drawn "
                   "without pixels",
                   textureId, m_width, m_height, m_levels, error);
            glBindTexture(target, 0);
            glDeleteTextures(1, &m_texture);
            m_texture = 0;
        }
        u8* scratch = nullptr;
        if (m_texture && !renderTarget) {
            if (keepCopy)
                m_buffer = (u8*)ALLOC((u32)bytes);
            else
                scratch = (u8*)ALLOC((u32)bytes);
        }

        if (m_texture && !renderTarget && m_type != DDI_TEXTURE_VOLUME) {
            // Rows are packed without padding (an RGB level of width 1 has 3-byte rows).
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            u8* level0 = keepCopy ? m_buffer : scratch;
            u8* dest   = level0;
            for (u32 level = 0; level < m_levels; ++level) {
                const u32 width = Shifted(m_width, level), height = Shifted(m_height, level);
                const u32 pitch = (u32)RowBytes(width, m_bits, gl.flags & GL_TEX_FORMAT_COMPRESSED);
                const u32 faces = m_type == DDI_TEXTURE_CUBE ? 6 : 1;
                for (u32 face = 0; face < faces; ++face) {
                    const GLenum faceTarget = m_type == DDI_TEXTURE_CUBE ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target;
                    if (m_type == DDI_TEXTURE_CUBE)
                        core.TextureCubeBlt(textureId, face, dest, m_format, pitch, level);
                    else
                        core.TextureBlt(textureId, dest, m_format, pitch, level);
                    if (gl.flags & GL_TEX_FORMAT_COMPRESSED)
                        glCompressedTexSubImage2D(faceTarget, (GLint)level, 0, 0, (GLsizei)width, (GLsizei)height,
                                                  gl.format, (GLsizei)LevelBytes(level), dest);
                    else
                        glTexSubImage2D(faceTarget, (GLint)level, 0, 0, (GLsizei)width, (GLsizei)height, gl.format,
                                        gl.type, dest);
                }
                if (keepCopy)
                    dest += LevelBytes(level);
            }
        }
        RestoreActiveUnit(context, target);

        if (m_texture && !renderTarget && (m_flags & DDI_TEXTURE_TRANSFER_DEVICE))
            core.TextureDiscardBits(textureId);
        FREE(scratch);
        ASSERT(keepCopy || !m_buffer);
    }

    m_firstLevel = FirstLevel(context->texMipSkip, m_flags, m_levels);
    CountSize();
}

CGlTexture::~CGlTexture() {
    ASSERT(this == m_context->texArray[m_textureId]);
    m_context->texArray[m_textureId] = nullptr;
    // GL unbinds a deleted texture from every unit: the units forget the id too, so that a new
    // texture under the same id is bound again.
    for (u32& id : m_context->texUnitId)
        if (id == m_textureId)
            id = DDI_INVALID_ID;
    if (m_texture)
        glDeleteTextures(1, &m_texture);
    FREE(m_buffer);
    if (m_depth)
        ReleaseDepth(m_context, m_depth);
}

void GlTextureCreate(GlContext* context, u32 textureId) {
    ASSERT(textureId != DDI_INVALID_ID);
    if (context->texArray.size() <= textureId)
        context->texArray.resize(textureId + 1, nullptr);
    ASSERT(!context->texArray[textureId]);
    CGlTexture* texture            = new CGlTexture(context, textureId);
    context->texArray[textureId]   = texture;
    context->texList.LinkTail(texture);
    context->callbacks.IdRequest(context->deviceId, DDI_ID_TEXTURE, textureId);
}

void GlTextureRelease(GlContext* context, u32 textureId) {
    CGlTexture* texture = Find(context, textureId);
    if (!texture)
        return;
    if (texture->m_flags & DDI_TEXTURE_RENDER_TARGET)
        ASSERT(textureId != IGlDeviceGetRenderTarget(context));
    delete texture;
    ASSERT(!context->texArray[textureId]);
}

void GlTextureTouch(GlContext* context, u32 wordCount, const u32* bits) {
    for (u32 word = 0; word < wordCount; ++word)
        for (u32 set = bits[word]; set; set &= set - 1)
            Touch(context, FindOrCreate(context, 32 * word + (u32)__builtin_ctz(set)));
}

void GlTextureUpdateRect(GlContext* context, u32 textureId, u32 left, u32 top, u32 right, u32 bottom) {
    CGlTexture* texture = Find(context, textureId);
    if (!texture || !texture->m_texture)
        return;
    ASSERT(texture->m_buffer);
    ASSERT(texture->m_type == DDI_TEXTURE_2D);
    const GlTexFormat& gl = FORMATS[texture->m_format];
    ASSERT(!(gl.flags & GL_TEX_FORMAT_COMPRESSED));
    right  = std::min(right, texture->m_width);
    bottom = std::min(bottom, texture->m_height);
    if (left >= right || top >= bottom)
        return;

    // The core writes the rectangle of every level into the copy, whose levels lie one after
    // another, each with rows of its own width.
    const u32 position[2] = {left, top};
    const u32 dims[2]     = {texture->m_width, texture->m_height};
    const u32 rect[4]     = {left, top, right, bottom};
    context->callbacks.TextureBltRect(textureId, texture->m_buffer, texture->m_format, position, dims,
                                      (u32)RowBytes(texture->m_width, texture->m_bits, false), rect,
                                      texture->m_levels);

    glBindTexture(GL_TEXTURE_2D, texture->m_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const u32 bytesPerPixel = texture->m_bits / 8;
    const u8* level0        = texture->m_buffer;
    for (u32 level = 0; level < texture->m_levels; ++level) {
        // Every texel of the level that covers a changed pixel: the core rebuilt them all in the
        // copy, also those a rectangle off the level's grid only partly covers.
        const u32 levelWidth = Shifted(texture->m_width, level), levelHeight = Shifted(texture->m_height, level);
        const u32 x = left >> level, y = top >> level;
        const u32 width  = std::min(levelWidth, ((right - 1) >> level) + 1) - x;
        const u32 height = std::min(levelHeight, ((bottom - 1) >> level) + 1) - y;
        glPixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)levelWidth);
        glTexSubImage2D(GL_TEXTURE_2D, (GLint)level, (GLint)x, (GLint)y, (GLsizei)width, (GLsizei)height, gl.format,
                        gl.type, level0 + ((size_t)y * levelWidth + x) * bytesPerPixel);
        level0 += texture->LevelBytes(level);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    RestoreActiveUnit(context, GL_TEXTURE_2D);
}

void GlTextureMarkStale(GlContext* context, u32 textureId) {
    if (CGlTexture* texture = Find(context, textureId))
        texture->m_stale = true;
}

// ---- Texture units ---------------------------------------------------------------------------------
void GlTextureBind(GlContext* context, u32 unit, u32 type, GLuint texture) {
    if (context->texActiveUnit != unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        context->texActiveUnit = unit;
    }
    glBindTexture(Target(type), texture);
}

void GlTextureBindStages(GlContext* context, u32 samplerCount, const u32* textureId, float priority) {
    ASSERT(samplerCount <= SHADER_MAX_STAGES);
    // Units the draw leaves out, and units it names none for, from the highest down.
    for (u32 unit = std::max(context->texUnitsInUse, samplerCount); unit-- > 0;) {
        const bool drop = unit >= samplerCount ? unit < context->texUnitsInUse : textureId[unit] == DDI_INVALID_ID;
        if (drop && context->texUnitId[unit] != DDI_INVALID_ID)
            UnbindUnit(context, unit);
    }
    context->texUnitsInUse = samplerCount;

    for (u32 index = samplerCount; index-- > 0;) {
        if (textureId[index] == context->texUnitId[index])
            continue;
        ASSERT(textureId[index] != DDI_INVALID_ID);
        CGlTexture* texture = FindOrCreate(context, textureId[index]);
        if (texture->m_lastFrame != context->frameCounter) {
            texture->m_priority = priority;
        } else if (priority < texture->m_priority) {
            texture->m_priority = priority;
        }
        Touch(context, texture);
        if (texture->m_texture && texture->m_format == GR_FORMAT_DEPTH &&
            (texture->m_flags & DDI_TEXTURE_RENDER_TARGET) && !texture->m_depth)
            texture->m_depth = AcquireDepth(context, texture->m_width, texture->m_height);
        // A texture without GL storage is drawn unbound, not with what the unit held before.
        GlTextureBind(context, index, texture->m_type, SampledName(texture));
        context->texUnitId[index] = textureId[index];
    }
}

void GlTextureUnbindAll(GlContext* context) {
    for (u32 unit = context->texUnitsInUse; unit-- > 0;)
        UnbindUnit(context, unit);
    context->texUnitsInUse = 0;
}

// ---- Queries ---------------------------------------------------------------------------------------
u32 GlTextureGetTarget(GlContext* context, u32 textureId, bool refuseRenderTarget, bool requireRenderTarget,
                       u32* format, u32 dims[2], GLuint* texture, GLuint* depthTexture) {
    CGlTexture* record = FindOrCreate(context, textureId);
    ASSERT(record->m_type == DDI_TEXTURE_2D);
    *format                 = record->m_format;
    dims[0]                 = record->m_width;
    dims[1]                 = record->m_height;
    const bool renderTarget = (record->m_flags & DDI_TEXTURE_RENDER_TARGET) != 0;
    *texture                = 0;
    if (requireRenderTarget && !renderTarget)
        return GL_TEX_TARGET_REFUSED;
    if (!record->m_texture)
        return GL_TEX_TARGET_NO_STORE;
    if (refuseRenderTarget && renderTarget)
        return GL_TEX_TARGET_REFUSED;
    *texture = record->m_texture;
    if (depthTexture) {
        if (!record->m_depth)
            record->m_depth = AcquireDepth(context, record->m_width, record->m_height);
        *depthTexture = record->m_depth->texture;
    }
    return GL_TEX_TARGET_OK;
}

bool GlTextureGetSize(GlContext* context, u32 textureId, u32 dims[2]) {
    const CGlTexture* texture = Find(context, textureId);
    dims[0] = texture ? texture->m_width : 0;
    dims[1] = texture ? texture->m_height : 0;
    return texture != nullptr;
}

// ---- Context-wide ----------------------------------------------------------------------------------
void GlTextureSetMipSkip(GlContext* context, u32 level) {
    if (level == context->texMipSkip)
        return;
    context->texMipSkip = level;
    for (CGlTexture* texture = context->texList.Head(); texture; texture = context->texList.Next(texture)) {
        texture->m_firstLevel = FirstLevel(level, texture->m_flags, texture->m_levels);
        texture->CountSize();
    }
}

void GlTextureDestroyAll(GlContext* context) {
    for (CGlTexture* texture : context->texArray)
        delete texture;
    context->texArray.clear();
    context->texArray.shrink_to_fit();
}

void GlTextureRebuild(GlContext* context) {
    context->texSupportedFormats       = 0;
    context->texSupportedRenderTargets = 0;
    for (u32 format = 0; format < GR_FORMATS; ++format) {
        if (FORMATS[format].internalFormat == GL_TEX_UNSUPPORTED)
            continue;
        context->texSupportedFormats |= 1u << format;
        if (FORMATS[format].flags & GL_TEX_FORMAT_RENDER_TARGET)
            context->texSupportedRenderTargets |= 1u << format;
    }

    std::vector<CGlTexture*> missing;
    for (CGlTexture* texture : context->texArray)
        if (texture && (!texture->m_texture || texture->m_stale))
            missing.push_back(texture);
    std::stable_sort(missing.begin(), missing.end(), [](const CGlTexture* a, const CGlTexture* b) {
        const bool aTarget = a->m_flags & DDI_TEXTURE_RENDER_TARGET, bTarget = b->m_flags & DDI_TEXTURE_RENDER_TARGET;
        if (aTarget != bTarget)
            return aTarget;
        const bool aEarly = a->m_flags & DDI_TEXTURE_REBUILD_EARLY, bEarly = b->m_flags & DDI_TEXTURE_REBUILD_EARLY;
        if (aEarly != bEarly)
            return aEarly;
        return a->m_size > b->m_size;
    });
    for (CGlTexture* texture : missing) {
        const u32 id = texture->m_textureId;
        delete texture;
        GlTextureCreate(context, id);
    }
}
