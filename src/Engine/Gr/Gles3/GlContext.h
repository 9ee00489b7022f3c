// The per-device record of the OpenGL ES 3 back end and the Direct3D 9 style state numbering its
// layers keep.
//
//   SHADER_*                     sizes of the render-, sampler- and texture-stage state tables
//   DRS_*, DSS_*, DTSS_*, DCMP_*  Direct3D 9 numbers of the states and comparisons the back end maps
//   GlFragmentRenderState        the 208-byte std140 uniform block every generated fragment shader reads
//   GlDrawSelected               the shader object, shaders and program of the pass being drawn
//   GlContext                    the context record
//
// The back end runs on one thread with the context's GL context current; nothing here locks.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/ShaderGen/ShaderConst.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <array>
#include <cstddef>
#include <unordered_map>
#include <vector>

// ---- State tables ---------------------------------------------------------------------------------
constexpr u32 SHADER_RS_COUNT            = 64;  // render states 0..63
constexpr u32 SHADER_SAMPLER_STATE_COUNT = 32;  // sampler states 0..31 of one stage
constexpr u32 SHADER_TSS_COUNT           = 32;  // texture-stage states 0..31 of one stage
constexpr u32 SHADER_MAX_STAGES          = 7;   // textures of one pass
constexpr u32 GL_SAMPLER_UNITS           = 8;   // sampler objects, bound to texture units 0-7
constexpr u32 GL_DEPTH_SAMPLER_UNIT      = 8;   // the depth-comparison sampler's unit

// Render states
constexpr u32 DRS_FILLMODE         = 8;
constexpr u32 DRS_ALPHATESTENABLE  = 15;
constexpr u32 DRS_SRCBLEND         = 19;
constexpr u32 DRS_DESTBLEND        = 20;
constexpr u32 DRS_CULLMODE         = 22;
constexpr u32 DRS_ALPHAREF         = 24;
constexpr u32 DRS_ALPHAFUNC        = 25;
constexpr u32 DRS_ALPHABLENDENABLE = 27;
constexpr u32 DRS_FOGENABLE        = 28;
constexpr u32 DRS_FOGCOLOR         = 34;
constexpr u32 DRS_STENCILPASS      = 55;
constexpr u32 DRS_STENCILFUNC      = 56;
constexpr u32 DRS_TEXTUREFACTOR    = 60;

// Sampler states
constexpr u32 DSS_ADDRESSU      = 1;
constexpr u32 DSS_ADDRESSV      = 2;
constexpr u32 DSS_ADDRESSW      = 3;
constexpr u32 DSS_MAGFILTER     = 5;
constexpr u32 DSS_MINFILTER     = 6;
constexpr u32 DSS_MIPFILTER     = 7;
constexpr u32 DSS_MIPMAPLODBIAS = 8;
constexpr u32 DSS_MAXANISOTROPY = 10;

// Texture-stage states that have defaults
constexpr u32 DTSS_COLOROP                = 1;
constexpr u32 DTSS_COLORARG1              = 2;
constexpr u32 DTSS_COLORARG2              = 3;
constexpr u32 DTSS_ALPHAOP                = 4;
constexpr u32 DTSS_ALPHAARG1              = 5;
constexpr u32 DTSS_ALPHAARG2              = 6;
constexpr u32 DTSS_BUMPENVMAT00           = 7;  // 7-10: the bump matrix
constexpr u32 DTSS_BUMPENVMAT11           = 10;
constexpr u32 DTSS_TEXCOORDINDEX          = 11;
constexpr u32 DTSS_TEXTURETRANSFORMFLAGS  = 24;

// Comparison functions (alpha test, stencil, depth)
constexpr u32 DCMP_NEVER        = 1;
constexpr u32 DCMP_LESS         = 2;
constexpr u32 DCMP_EQUAL        = 3;
constexpr u32 DCMP_LESSEQUAL    = 4;
constexpr u32 DCMP_GREATER      = 5;
constexpr u32 DCMP_NOTEQUAL     = 6;
constexpr u32 DCMP_GREATEREQUAL = 7;
constexpr u32 DCMP_ALWAYS       = 8;

// ---- Fragment uniform block -----------------------------------------------------------------------
// Uniform block "GlFragmentRenderState" (instance gr_fragmentRenderState), std140, buffer binding 0.
// discardSettings: x alpha test on (1) or off (0); y alpha reference in 0..1 (-1 while off);
// z depth test against s_fragmentDepth on; w the alpha comparison as its DCMP_* number (1-8): a
// fragment is kept when `alpha <comparison> reference` holds.
struct GlFragmentRenderState {
    float textureFactor[4];
    float fogColor[4];         // -1 in all four while fog is off
    float samplerBiases[2][4];  // stage n: vector n / 4, component n % 4
    float bumpEnvMat[8][4];     // stage n: m00, m01, m10, m11
    float discardSettings[4];
};
static_assert(sizeof(GlFragmentRenderState) == 208);
static_assert(offsetof(GlFragmentRenderState, fogColor) == 16);
static_assert(offsetof(GlFragmentRenderState, samplerBiases) == 32);
static_assert(offsetof(GlFragmentRenderState, bumpEnvMat) == 64);
static_assert(offsetof(GlFragmentRenderState, discardSettings) == 192);
constexpr u32 GL_UNIFORM_BINDING_FRAGMENT_STATE = 0;

// ---- Context --------------------------------------------------------------------------------------
struct GlContext;
class CGlTexture;
class CGrWindow;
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

// Built-in uniforms of the generated programs (ShaderGen/ShaderConst.h names them): one location
// word each.
constexpr u32 GL_DRAW_LOCATIONS   = SHADER_CONST_COUNT;
constexpr u32 GL_DRAW_MAX_LIGHTS  = 8;   // directional and omni lights a draw collects, each
constexpr u32 GL_LIGHT_SLOTS      = 32;  // light slots of a context
constexpr u32 GL_LIGHT_DIRECTIONAL = 0;
constexpr u32 GL_LIGHT_OMNI        = 1;

struct DdiCmdDraw;
struct DdiCmdDrawGroup;
struct DdiCmdDrawState;

// The draw path's state: the shader layer's selection of the pass being drawn, and the draw
// batch's caches of GL state and of the loaded frustum. The draw batch's part is reset from a
// template with every new surface (GlDrawResetState). Matrices are row-major for row vectors.
struct GlDrawSelected {
    // Shader layer
    CGlShader* shader         = nullptr;
    u32        fragmentShader = 0;
    u32        vertexShader   = 0;
    GlProgram* program        = nullptr;  // the current program record (in use)

    // Draw batch
    float                  cameraPosition[4]{0, 0, 0, 1};
    const DdiCmdDrawGroup* group         = nullptr;  // whose textures are bound
    u32                    colorMask     = 0xFFFFFFFF;
    u32                    textureFactor = 0xFFFFFFFF;
    float                  polygonOffset = 0;
    u32                    depthFunc     = GL_LESS;
    u8                     depthWrite    = 1;
    u8                     depthTest     = 0;
    u32                    frustumId     = DDI_INVALID_ID;  // frustum whose matrices are loaded
    const DdiCmdDraw*      item          = nullptr;
    float                  ambient[4]{};  // sum of the ambient colours of the draw's lights
    u32                    dirCount = 0;
    u32                    dirSlots[GL_DRAW_MAX_LIGHTS]{};
    u32                    omniCount = 0;
    u32                    omniSlots[GL_DRAW_MAX_LIGHTS]{};
    u32                    itemFlags = 0x100;  // last item flags, 0x100 added while fog is off
    float                  projection[16]{};   // after the depth mapping
    float                  clipPlane[4]{};     // the user clip plane in clip space; zero without one
    float                  view[16]{};
    float                  viewProj[16]{};
    u32                    pass         = 0;        // shader pass of the bound textures
    const DdiCmdDrawState* drawState    = nullptr;  // the state record being drawn
    u32                    samplerCount = 0;
    u32                    texCoordCount = 0;
    u32                    locations[GL_DRAW_LOCATIONS]{};  // GL_LOCATION_NONE or rows << 16 | location
};

// One light slot, as the last light command set it; colours red, green, blue, 0.
struct GlLight {
    u32   type = GL_LIGHT_DIRECTIONAL;
    float position[3]{};  // direction of a directional light
    float diffuse[4]{};
    float ambient[4]{};
    float rangeScale = 0;  // 32 / range
    float range      = 0;
};

struct GlContext {
    GlContext();
    ~GlContext();
    GlContext(const GlContext&)            = delete;
    GlContext& operator=(const GlContext&) = delete;

    u32              deviceId = 0;
    DdiCoreCallbacks callbacks{};  // the core's table, copied at creation: the back end's only way to the core
    EGLContext       devContext      = EGL_NO_CONTEXT;
    u32              devRenderTarget = DDI_INVALID_ID;  // texture id of the current render target
    u32              frameCounter    = 1;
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
    u32        devMode            = 2;  // GR_MODE_*
    CGrWindow* devWindow          = nullptr;  // null once the window is gone
    u32        monitor            = 0;  // the window's display at the last placement
    u32        deferredSettings   = 0;  // settings bits a display change left for the next update
    EGLConfig  devConfig          = nullptr;
    EGLSurface devSurface         = EGL_NO_SURFACE;  // made by the first settings update
    u32        devSurfaceCurrent  = 0;  // 1 while devSurface is current with devContext
    u32        devSurfacePbuffer  = 0;  // 1 when devSurface stands in for a window without a native one
    u32        backBufferSize[2]{};  // EGL_WIDTH, EGL_HEIGHT of the surface
    u32        depthDisabled      = 0;  // the current render target has no depth attachment
    u32        drawInBatch        = 0;
    u32        renderTargetFailed = 0;  // set by the texture layer; draw batches are skipped
    u32        maxGroupMatrices   = 0;  // a geoset whose last group index reaches it is flattened
    u32        cursor[3]{0, 0, DDI_INVALID_ID};  // hotspot x, y, texture id
    float      viewport[4]{0, 0, 1, 1};  // fractions x0, y0, x1, y1 of the current target
    GLuint     framebuffer        = 0;  // the framebuffer object of render targets
    GLuint     boundFramebuffer   = 0;  // 0: the window surface
    GLuint     rtDepthTexture     = 0;  // depth texture of the last render target set with depth
    u32        rtDepthSize[2]{};
    u32        clipPlanes         = 0;  // user clip planes in force
    std::vector<std::array<float, 4>> clipPlaneArray;  // as last sent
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
