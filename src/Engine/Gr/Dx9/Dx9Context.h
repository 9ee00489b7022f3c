// The per-device record of the Direct3D 9 back end and the adapter record it copies at creation.
//
//   Dx9DeviceInfo, COMPAT_*, DX9_CAPS_*   the adapter: ordinal, work-around flags, capability word, ids,
//                                         video memory, names
//   Dx9Light, Dx9DrawSelected             the light slots and the draw path's cached device state
//   Dx9Context                            the context record, one per DDI device (its window, metric
//                                         and frame command state are BackEndDevice's)
//
// Back-end thread only; nothing here locks.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/BackEnd/BackEndDevice.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Texture.h"
#include "Platform/Direct3D9/D3d9.h"

#include <array>
#include <unordered_map>
#include <vector>

// ---- Results ----------------------------------------------------------------------------------------
// Besides Ddi.h's: what the core distinguishes of this back end's answers.
constexpr u32 DX9_RESULT_NOT_APPLIED    = 1;  // the settings were not applied (DDI_CMD_UPDATE_SETTINGS)
constexpr u32 DX9_RESULT_MODE_RANGE     = 6;  // display-mode index out of range
constexpr u32 DX9_RESULT_FAILED         = 7;  // not supported, or the operation failed
constexpr u32 DX9_RESULT_NO_DEPTH_MEMORY = 8; // out of video memory for a render target's depth surface

// ---- Adapter record ----------------------------------------------------------------------------------
// Driver work-arounds (compatFlags).
constexpr u32 COMPAT_NO_USER_CLIP_PLANES                 = 0x1;
constexpr u32 COMPAT_WINDOW_OWNS_CURSOR                  = 0x2;
constexpr u32 COMPAT_DISABLE_HAZE                        = 0x8;
constexpr u32 COMPAT_DISABLE_ANISOTROPY                  = 0x10;
constexpr u32 COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING  = 0x40;
constexpr u32 COMPAT_PLAIN_BUFFER_LOCKS                  = 0x100;
constexpr u32 COMPAT_DISABLE_MULTISAMPLE                 = 0x200;
constexpr u32 COMPAT_NO_BUMPENVMAP                       = 0x400;
constexpr u32 COMPAT_DISABLE_PIXEL_SHADERS               = 0x800;
constexpr u32 COMPAT_DISABLE_RENDER_TARGETS              = 0x1000;
constexpr u32 COMPAT_NO_DEVICE_RESET                     = 0x2000;
constexpr u32 COMPAT_16BIT_WINDOWED_DEPTH                = 0x4000;
constexpr u32 COMPAT_NO_32BIT_TEXTURES                   = 0x8000;
constexpr u32 COMPAT_DISABLE_VERTEX_SHADERS              = 0x10000;
constexpr u32 COMPAT_SOFTWARE_VERTEX_GROUPS              = 0x20000;
constexpr u32 COMPAT_NO_DXT1_ALPHA                       = 0x200000;
constexpr u32 COMPAT_OLD_DRIVER                          = 0x400000;
constexpr u32 COMPAT_ALWAYS_DEPTH                        = 0x800000;
constexpr u32 COMPAT_SOFTWARE_VS_1_1                     = 0x4000000;
constexpr u32 COMPAT_VIDMEM_16MB                         = 0x8000000;
constexpr u32 COMPAT_VIDMEM_64MB                         = 0x10000000;

// Capability word (devCaps), reported as metric 19.
constexpr u32 DX9_CAPS_CUBE_MIPS          = 0x1;
constexpr u32 DX9_CAPS_ANISOTROPY_4       = 0x2;
constexpr u32 DX9_CAPS_ANISOTROPY_8       = 0x4;
constexpr u32 DX9_CAPS_ANISOTROPY_16      = 0x8;
constexpr u32 DX9_CAPS_MIP_LINEAR         = 0x10;
constexpr u32 DX9_CAPS_FULLSCREEN_GAMMA   = 0x20;
constexpr u32 DX9_CAPS_HAL                = 0x40;
constexpr u32 DX9_CAPS_HW_RASTER          = 0x80;
constexpr u32 DX9_CAPS_HW_TNL             = 0x100;
constexpr u32 DX9_CAPS_MSAA_2             = 0x400;
constexpr u32 DX9_CAPS_MSAA_3             = 0x800;
constexpr u32 DX9_CAPS_MSAA_4             = 0x1000;
constexpr u32 DX9_CAPS_MSAA_8             = 0x2000;
constexpr u32 DX9_CAPS_NONPOW2            = 0x4000;
constexpr u32 DX9_CAPS_PS_1_1             = 0x8000;
constexpr u32 DX9_CAPS_PS_1_4             = 0x10000;
constexpr u32 DX9_CAPS_PS_2_0             = 0x20000;
constexpr u32 DX9_CAPS_PS_3_0             = 0x40000;
constexpr u32 DX9_CAPS_STENCIL            = 0x800000;  // added to metric 19 while the depth buffer has stencil
constexpr u32 DX9_CAPS_VS_CONSTANTS       = 0x1000000;
constexpr u32 DX9_CAPS_VS_1_1             = 0x2000000;
constexpr u32 DX9_CAPS_ALWAYS             = 0x8000000;

struct Dx9DeviceInfo {
    u32        adapter;
    u32        compatFlags;
    u32        deviceType;
    u32        devCaps;
    u32        deviceId;
    u32        vendorId;
    u32        maxUserClipPlanes;
    u32        vertexShaderConstants;  // MaxVertexShaderConst clamped to 96..256 with vertex shaders, else 0
    u32        nonMaskableMultisample;
    const u32* multisampleQuality;     // quality per anti-alias level 0..4 (non-maskable case)
    u32        hardwareClassA;
    u32        hardwareClassB;
    u32        pixelShaderVersion;
    u32        textureStages;
    u32        vertexShaderVersion;
    u32        videoMemory;            // bytes
    char16_t   vendorName[32];
    char16_t   description[128];
    char16_t   driverVersion[20];
};

// ---- Draw state ------------------------------------------------------------------------------------------
struct Dx9Light {
    u32   type;          // GR_LIGHT_DIRECTIONAL (0) or GR_LIGHT_OMNI (1)
    float vector[3];     // direction or position
    float diffuse[4];    // red, green, blue, 0
    float ambient[4];
    float inverseRange;  // 32 / range as sent
    float range;         // at most 1e19
};

// The device state the draw path last gave the device (the draw batch keeps more of it).
struct Dx9DrawSelected {
    u32                     fvf          = 0;        // vertex format in force; 0 unknown
    IDirect3DVertexBuffer9* vertexBuffer = nullptr;  // stream 0 (not referenced)
    u32                     stride       = 0;
    IDirect3DIndexBuffer9*  indexBuffer  = nullptr;  // not referenced
    IDirect3DVertexShader9* vertexShader = nullptr;  // set on the device (the shader cache's)
    IDirect3DPixelShader9*  pixelShader  = nullptr;

    // The draw batch's (Dx9DrawBatch.cpp).
    float                  eye[4]        = {0, 0, 0, 1};  // camera position of the current frustum
    const DdiCmdDrawGroup* group         = nullptr;       // the group whose textures are bound
    const DdiCmdDrawState* shader        = nullptr;       // the state whose passes are drawn
    const DdiCmdDraw*      item          = nullptr;
    // Render states only the draw sets (material blocks never name them), as last set.
    u32                    colorWrite    = 0xFFFFFFFF;  // D3DRS_COLORWRITEENABLE
    u32                    textureFactor = 0xFFFFFFFF;
    float                  depthBias     = 0;
    u32                    depthFunc     = 4;  // D3DCMP_LESSEQUAL
    u32                    depthWrite    = 1;
    u32                    depthTest     = 1;
    u32                    frustumId     = 0xFFFFFFFF;  // DDI_INVALID_ID: no matrices loaded
    float                  ambient[4]{};                // the item's lights' ambient sum
    u32                    dirCount      = 0;
    s32                    dirSlots[8]   = {-1, -1, -1, -1, -1, -1, -1, -1};
    u32                    omniCount     = 0;
    s32                    omniSlots[8]  = {-1, -1, -1, -1, -1, -1, -1, -1};
    u32                    renderFlags   = 0;  // item flags last applied
    float                  projection[16]{}, view[16]{}, viewProj[16]{};
    u32                    pass          = 0;  // pass whose textures are bound
    u32                    layerCount    = 0;
    u32                    texCoordCount = 0;
    u32                    constRegs[54]{};     // register word per engine constant; -1 not read
};

class CDx9Shader;
struct Dx9PerfHud;
struct Dx9ShaderCache;

// ---- Context ----------------------------------------------------------------------------------------------
struct Dx9Context : BackEndDevice {
    Dx9Context();
    ~Dx9Context();
    Dx9Context(const Dx9Context&)            = delete;
    Dx9Context& operator=(const Dx9Context&) = delete;

    u32           depthDisabled  = 0;
    Dx9DeviceInfo adapter{};
    IDirect3DDevice9* device     = nullptr;
    u32           devLost        = 0;
    u32           drawInBatch    = 0;
    u32           resetRequested = 0;
    u32           resetVidMem    = 0;
    u32           frameVidMem    = 0;
    float         fogColor[4]{};
    u32           fogArgb        = 0;
    u32           fogEnabled     = 0;
    float         hazeParams[4]{};
    u32           hazeEnabled    = 0;
    float         fogParams[4]{};
    u32           inScene        = 0;
    Dx9Light      lights[32]{};
    u32           maxGroupMatrices = 0;
    u32           msaaQuality    = 0;
    u32           msaaType       = 0;
    Dx9PerfHud*   perfHud        = nullptr;  // the performance overlay (Dx9PerfHud.h), from the first enable
    float         psConstCache[8][4]{};
    u32           shaderQuality  = 3;
    u32           softwareVertexProcessing = 0;
    u32           hasStencil     = 0;
    u32           shaderOption   = 0;
    float         vsConstCache[53][4]{};
    DxBufferAllocator* bufferAllocator = nullptr;
    std::vector<DxBufferAllocSlot> geosetIb;  // by geoset id: {allocation, vertex count}
    std::vector<DxBufferAllocSlot> geosetVb;  // by geoset id: {allocation, vertex format, software-transformed}
    IDirect3DSurface9* backBuffer = nullptr;
    D3DSURFACE_DESC    backBufferDesc{};
    IDirect3DSurface9* deviceDepth = nullptr;
    IDirect3DSurface9* rtDepth     = nullptr;
    u32                rtDepthSize[2]{};
    u32                depthFormat = 0;
    D3DDISPLAYMODE     adapterMode{};
    D3DDISPLAYMODE     deviceMode{};
    u64                lastPresentTime = 0;
    u32                minFrameMs      = 0;
    s32                windowRect[4]{};
    IDirect3DSurface9* readback = nullptr;
    u32                readbackSize[3]{};  // width, height, format
    u32                ambient          = 0;
    Dx9DrawSelected    drawSelected;
    std::unordered_map<u32, IDirect3DVertexDeclaration9*>* vertexDecls = nullptr;  // by vertex code
    u32                renderStates[D3DRS_COUNT]{};  // cached render states
    u32                renderStateSet[D3DRS_COUNT / 32]{};
    u32                runtimeRef = 0;  // the context holds a reference on the runtime

    // Shader objects and the state caches (Dx9Shader.h).
    std::vector<CDx9Shader*> shaderArray;  // by shader id; null: not made yet
    Dx9ShaderCache*    shaderCache = nullptr;  // made by the first device-state reset
    u32                rsMask[2]{};        // render states 0-63 last given a non-default value
    u32                rsValues[64]{};     // last value given to each render state
    u32                samplerMask[7]{};   // per sampler, the states last given a non-default value
    u32                samplerValues[7][32]{};
    u32                stageMask[7]{};     // per texture stage, likewise
    u32                stageValues[7][32]{};

    // Textures (Dx9Texture.h).
    std::vector<Dx9Texture*> texArray;  // by texture id; null: no object
    TList<Dx9Texture>  textureList{LINK_OFFSET(Dx9Texture, m_link)};  // least recently used first
    u32                textureDetail       = 0;  // mip levels dropped from every managed texture
    u32                reducedTextureCount = 0;  // textures whose m_lod is above textureDetail
    u32                lastReductionFrame  = 0;
    u32                boundTextureCount   = 0;
    u32                boundTextures[DX9_TEXTURE_MAX_SAMPLERS]{};  // DDI_INVALID_ID: empty sampler
    std::vector<u64>   reportedLayers;  // material id << 32 | texture layer, each reported once
    u32                texSupportedFormats       = 0;  // bit f: pixel format f can be a texture
    u32                texSupportedRenderTargets = 0;  // bit f: ... a render target
};
