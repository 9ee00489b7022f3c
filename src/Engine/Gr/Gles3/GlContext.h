// The per-device record of the OpenGL ES 3 back end. The state numbers and the fragment uniform
// block it holds are GlStateNumbers.h's, the draw path's cache GlDrawCache.h's; its window, metric
// and frame command state BackEndDevice's.
//
//   GlContext                    the context record
//   GlSizeKey, GlSizeHash        the key of the shared depth textures
//
// The back end runs on one thread with the context's GL context current; nothing here locks.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/BackEnd/BackEndDevice.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Gles3/GlDrawCache.h"
#include "Engine/Gr/Gles3/GlStateNumbers.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <array>
#include <cstddef>
#include <unordered_map>
#include <vector>

// ---- Context --------------------------------------------------------------------------------------
struct GlContext;
class CGlTexture;
class GlBufferAllocator;
struct GlVertexArray;
struct GlDepthTexture;
struct GlShaderCache;
class CGlShader;  // GlShader.h
struct GlProgram;

// Key of a shared depth texture: width in the low, height in the high word; hashed by HashKey64.
constexpr u64 GlSizeKey(u32 width, u32 height) {
    return (u64)width | ((u64)height << 32);
}
struct GlSizeHash {
    size_t operator()(u64 key) const;
};

struct GlContext : BackEndDevice {
    GlContext();
    ~GlContext();
    GlContext(const GlContext&)            = delete;
    GlContext& operator=(const GlContext&) = delete;

    DdiCoreCallbacks callbacks{};  // the core's table, copied at creation: the back end's only way to the core
    EGLContext       devContext      = EGL_NO_CONTEXT;
    u64              texFrameBytes   = 0;     // bytes of textures first used in this frame
    u32              shaderOption    = 0;
    u32              shaderQuality   = 3;     // device metric 9: which technique precompiled materials draw
    u32              fogArgb         = 0;     // the fog colour as the last fog command that turned fog on sent it
    float            maxAnisotropy   = 1.0f;  // GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 1 without the extension

    // Shader layer
    std::vector<CGlShader*> shaderArray;  // by shader id
    TList<CGlShader>        shaderList;
    GlShaderCache*          shaderCache = nullptr;
    GlDrawSelected          drawSelected;
    bool                    hazeEnabled = false;  // the vertex shaders compute haze instead of linear fog (haze command)
    u32                     boneCount   = 0;      // bone matrices of the palette grouped vertices read (the draw
                                                  // batch sets maxGroupMatrices)
    u32                     renderState[SHADER_RS_COUNT]{};
    u32                     renderSet[2]{};     // states 0-31, 32-63 holding a value of their own
    u32                     renderPinned[2]{};  // states the device drives; blocks never reset them
    u32                     samplerState[GL_SAMPLER_UNITS][SHADER_SAMPLER_STATE_COUNT]{};
    u32                     samplerSet[GL_SAMPLER_UNITS]{};  // per stage: the states its last block set
    GlFragmentRenderState   fragmentState{};
    GLuint                  fragmentBuffer      = 0;
    GLuint                  boundUniformBuffer  = 0;  // last buffer bound to GL_UNIFORM_BUFFER
    GLuint                  samplers[GL_SAMPLER_UNITS]{};
    GLuint                  depthSampler = 0;

    // Texture layer
    std::vector<CGlTexture*>                    texArray;  // by texture id
    TList<CGlTexture>                           texList;   // least recently used first
    u32                                         texUnitId[GL_SAMPLER_UNITS];  // texture id bound to each unit
    u32                                         texUnitsInUse = 0;
    u32                                         texActiveUnit = 0;
    u32                                         texSupportedFormats       = 0;  // bit per GR_FORMAT_*
    u32                                         texSupportedRenderTargets = 0;
    std::unordered_map<u64, GlDepthTexture*, GlSizeHash> texDepthTextures;  // shared depth textures by size
    u32                                         texMipSkip = 0;  // levels left out of the counted sizes
    u32 texMaxSize     = 0;  // GL_MAX_TEXTURE_SIZE (read when the first texture is made after a rebuild)
    u32 texMaxCubeSize = 0;  // GL_MAX_CUBE_MAP_TEXTURE_SIZE

    // Device, window and surface (GlDevice.h)
    u32        displayAcquired    = 0;  // the context holds a reference on the EGL display
    u32        windowCreated      = 0;  // creation made the window (it may be gone since)
    u32        devCaps            = 0;  // capability word reported to the core
    EGLConfig  devConfig          = nullptr;
    EGLSurface devSurface         = EGL_NO_SURFACE;  // made by the first settings update
    u32        devSurfaceCurrent  = 0;  // 1 while devSurface is current with devContext
    u32        devSurfacePbuffer  = 0;  // 1 when devSurface stands in for a window without a native one
    u32        devSurfaceFailSaid = 0;  // a failed making of the surface was logged; cleared when one is made
    u64        unpresentedMs      = 0;  // when the last frame that found no surface ended (ms), 0 before one
    u32        backBufferSize[2]{};  // EGL_WIDTH, EGL_HEIGHT of the surface
    u32        depthDisabled      = 0;  // the current render target has no depth attachment
    u32        drawInBatch        = 0;
    u32        renderTargetFailed = 0;  // set by the texture layer; draw batches are skipped
    u32        maxGroupMatrices   = 0;  // a geoset whose highest group index reaches it is flattened
    GLuint     framebuffer        = 0;  // the framebuffer object of render targets
    GLuint     boundFramebuffer   = 0;  // 0: the window surface
    GLuint     rtDepthTexture     = 0;  // depth texture of the last render target set with depth
    u32        rtDepthSize[2]{};
    std::vector<u64> reportedLayers;  // material id << 32 | texture layer, each reported once

    // Lights, fog and haze (GlDraw.h)
    GlLight lights[GL_LIGHT_SLOTS];
    u32     fogEnabled = 0;
    float   fogParams[4]{};          // start, end, 1 / (end - start), end / (end - start)
    float   fogColor[4]{0, 0, 0, 1};  // red, green, blue / 255, alpha 1
    float   hazeParams[4]{};         // start, 1 / (2 (end - start)), 1 / (end - start), end / (end - start)

    // Buffers (GlBuffer.h)
    GLuint                     bufferActiveArray = 0;  // bound vertex array object
    GlBufferAllocator*         bufferAllocator   = nullptr;  // made on the first fill
    std::vector<GlVertexArray> dynamicArray;  // by dynamic geometry id
    std::vector<GlVertexArray> geosetArray;   // by geoset id
};

inline u32 IGlDeviceGetRenderTarget(const GlContext* context) {
    return context->devRenderTarget;
}
