// The Direct3D 9 layer: our own small in-memory Direct3D 9, written from the public documentation
// of the interfaces the Direct3D 9 back end calls. There is no Direct3D 9 runtime on this platform;
// the layer stands in for it so that the back end builds and its logic runs in tests.
//
//   HRESULT values       D3D_OK, E_FAIL, E_OUTOFMEMORY, D3DERR_*, D3dFailed
//   Constants            D3DFMT_*, D3DPOOL_*, D3DUSAGE_*, D3DLOCK_*, D3DCREATE_*, D3DCLEAR_*, D3DRS_*,
//                        caps bits, D3DFVF_*, D3DDECL*, DDSCAPS_*
//   Records              D3DCAPS9, D3DADAPTER_IDENTIFIER9, D3DDISPLAYMODE, D3DPRESENT_PARAMETERS,
//                        D3DSURFACE_DESC, D3DLOCKED_RECT, D3DVIEWPORT9, D3DGAMMARAMP, D3DMATERIAL9,
//                        D3DVERTEXELEMENT9, DXGI_ADAPTER_DESC, DDSCAPS2
//   Interfaces           IDirect3D9, IDirect3DDevice9, IDirect3DSurface9, IDirect3DVertexBuffer9,
//                        IDirect3DIndexBuffer9, IDirect3DVertexDeclaration9, IDXGIFactory, IDXGIAdapter,
//                        IDirectDraw, IDirectDraw7
//   Entry points         Direct3DCreate9, CreateDXGIFactory, DirectDrawCreate
//
// Behind the interfaces is a runtime in memory: adapters come from a test profile
// (Direct3D9Test.h); without one installed, Direct3DCreate9 answers null and the other entry
// points fail, as on a system without the runtime. Resources hold real bytes: locks hand out their
// memory, Clear fills the viewport of the render target and the depth surface, StretchRect,
// GetRenderTargetData and the gamma ramp copy real data. Every call is logged with its arguments.
// The runtime enforces what the documented one does and callers rely on: lock ranges, Reset
// refused while a default-pool resource or a back-buffer reference lives, a lost device that
// turns not-reset. One thread at a time, as the back end calls it.
#pragma once

#include "Base/Os/Types.h"

// ---- Results -------------------------------------------------------------------------------------------
using HRESULT = i32;
constexpr HRESULT D3D_OK                     = 0;
constexpr HRESULT E_FAIL                     = (HRESULT)0x80004005u;
constexpr HRESULT E_NOINTERFACE              = (HRESULT)0x80004002u;
constexpr HRESULT E_OUTOFMEMORY              = (HRESULT)0x8007000Eu;
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY    = (HRESULT)0x8876017Cu;
constexpr HRESULT D3DERR_DRIVERINTERNALERROR = (HRESULT)0x88760827u;
constexpr HRESULT D3DERR_NOTFOUND            = (HRESULT)0x88760866u;
constexpr HRESULT D3DERR_DEVICELOST          = (HRESULT)0x88760868u;
constexpr HRESULT D3DERR_DEVICENOTRESET      = (HRESULT)0x88760869u;
constexpr HRESULT D3DERR_NOTAVAILABLE        = (HRESULT)0x8876086Au;
constexpr HRESULT D3DERR_INVALIDCALL         = (HRESULT)0x8876086Cu;
constexpr HRESULT DXGI_ERROR_NOT_FOUND       = (HRESULT)0x887A0002u;
constexpr HRESULT DDERR_GENERIC              = E_FAIL;

constexpr bool D3dFailed(HRESULT result) {
    return result < 0;
}

constexpr u32 D3D_SDK_VERSION = 32;

// ---- Formats, pools, usages, flags ---------------------------------------------------------------------
constexpr u32 D3DFMT_UNKNOWN  = 0;
constexpr u32 D3DFMT_R8G8B8   = 20;
constexpr u32 D3DFMT_A8R8G8B8 = 21;
constexpr u32 D3DFMT_X8R8G8B8 = 22;
constexpr u32 D3DFMT_R5G6B5   = 23;
constexpr u32 D3DFMT_X1R5G5B5 = 24;
constexpr u32 D3DFMT_A1R5G5B5 = 25;
constexpr u32 D3DFMT_A4R4G4B4 = 26;
constexpr u32 D3DFMT_A8       = 28;
constexpr u32 D3DFMT_X4R4G4B4 = 30;
constexpr u32 D3DFMT_D24S8    = 75;
constexpr u32 D3DFMT_D16      = 80;
constexpr u32 D3DFMT_INDEX16  = 101;
constexpr u32 D3DFMT_INDEX32  = 102;

constexpr u32 D3DPOOL_DEFAULT   = 0;
constexpr u32 D3DPOOL_MANAGED   = 1;
constexpr u32 D3DPOOL_SYSTEMMEM = 2;
constexpr u32 D3DPOOL_SCRATCH   = 3;

constexpr u32 D3DUSAGE_RENDERTARGET       = 0x1;
constexpr u32 D3DUSAGE_DEPTHSTENCIL       = 0x2;
constexpr u32 D3DUSAGE_WRITEONLY          = 0x8;
constexpr u32 D3DUSAGE_SOFTWAREPROCESSING = 0x10;
constexpr u32 D3DUSAGE_DYNAMIC            = 0x200;

constexpr u32 D3DLOCK_READONLY    = 0x10;
constexpr u32 D3DLOCK_NOSYSLOCK   = 0x800;
constexpr u32 D3DLOCK_NOOVERWRITE = 0x1000;
constexpr u32 D3DLOCK_DISCARD     = 0x2000;

constexpr u32 D3DDEVTYPE_HAL = 1;

constexpr u32 D3DCREATE_PUREDEVICE                = 0x10;
constexpr u32 D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
constexpr u32 D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;

constexpr u32 D3DMULTISAMPLE_NONE        = 0;
constexpr u32 D3DMULTISAMPLE_NONMASKABLE = 1;
constexpr u32 D3DMULTISAMPLE_2_SAMPLES   = 2;
constexpr u32 D3DMULTISAMPLE_3_SAMPLES   = 3;
constexpr u32 D3DMULTISAMPLE_4_SAMPLES   = 4;
constexpr u32 D3DMULTISAMPLE_8_SAMPLES   = 8;

constexpr u32 D3DSWAPEFFECT_DISCARD               = 1;
constexpr u32 D3DPRESENT_INTERVAL_DEFAULT         = 0;
constexpr u32 D3DPRESENT_INTERVAL_ONE             = 1;
constexpr u32 D3DPRESENT_INTERVAL_IMMEDIATE       = 0x80000000u;
constexpr u32 D3DPRESENTFLAG_LOCKABLE_BACKBUFFER  = 0x1;
constexpr u32 D3DBACKBUFFER_TYPE_MONO             = 0;

constexpr u32 D3DCLEAR_TARGET  = 0x1;
constexpr u32 D3DCLEAR_ZBUFFER = 0x2;
constexpr u32 D3DCLEAR_STENCIL = 0x4;

constexpr u32 D3DTEXF_NONE  = 0;
constexpr u32 D3DTEXF_POINT = 1;

constexpr u32 D3DRS_DITHERENABLE     = 26;
constexpr u32 D3DRS_AMBIENT          = 139;
constexpr u32 D3DRS_LOCALVIEWER      = 142;
constexpr u32 D3DRS_NORMALIZENORMALS = 143;
constexpr u32 D3DRS_COUNT            = 256;  // states are below this

// Caps bits the back end reads.
constexpr u32 D3DCAPS2_FULLSCREENGAMMA          = 0x20000;
constexpr u32 D3DDEVCAPS_HWTRANSFORMANDLIGHT    = 0x10000;
constexpr u32 D3DDEVCAPS_HWRASTERIZATION        = 0x80000;
constexpr u32 D3DPTEXTURECAPS_POW2              = 0x2;
constexpr u32 D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
constexpr u32 D3DPTFILTERCAPS_MINFANISOTROPIC   = 0x400;
constexpr u32 D3DPTFILTERCAPS_MIPFPOINT         = 0x10000;
constexpr u32 D3DPTFILTERCAPS_MIPFLINEAR        = 0x20000;

constexpr u32 D3DPS_VERSION(u32 major, u32 minor) {
    return 0xFFFF0000u | (major << 8) | minor;
}
constexpr u32 D3DVS_VERSION(u32 major, u32 minor) {
    return 0xFFFE0000u | (major << 8) | minor;
}

// Vertex formats
constexpr u32 D3DFVF_XYZ               = 0x2;
constexpr u32 D3DFVF_XYZB1             = 0x6;
constexpr u32 D3DFVF_POSITION_MASK     = 0x400E;
constexpr u32 D3DFVF_NORMAL            = 0x10;
constexpr u32 D3DFVF_DIFFUSE           = 0x40;
constexpr u32 D3DFVF_TEXCOUNT_SHIFT    = 8;
constexpr u32 D3DFVF_LASTBETA_D3DCOLOR = 0x8000;

constexpr u8 D3DDECLTYPE_FLOAT2   = 1;
constexpr u8 D3DDECLTYPE_FLOAT3   = 2;
constexpr u8 D3DDECLTYPE_D3DCOLOR = 4;
constexpr u8 D3DDECLTYPE_UNUSED   = 17;

constexpr u8 D3DDECLMETHOD_DEFAULT = 0;

constexpr u8 D3DDECLUSAGE_POSITION     = 0;
constexpr u8 D3DDECLUSAGE_BLENDINDICES = 2;
constexpr u8 D3DDECLUSAGE_NORMAL       = 3;
constexpr u8 D3DDECLUSAGE_TEXCOORD     = 5;
constexpr u8 D3DDECLUSAGE_TANGENT      = 6;
constexpr u8 D3DDECLUSAGE_BINORMAL     = 7;
constexpr u8 D3DDECLUSAGE_COLOR        = 10;

// DirectDraw surface caps of the video-memory query.
constexpr u32 DDSCAPS_3DDEVICE    = 0x2000;
constexpr u32 DDSCAPS_LOCALVIDMEM = 0x10000000;

// ---- Records -----------------------------------------------------------------------------------------
struct RECT {
    i32 left, top, right, bottom;
};

struct D3DCAPS9 {
    u32   DeviceType;
    u32   AdapterOrdinal;
    u32   Caps2;
    u32   DevCaps;
    u32   TextureCaps;
    u32   TextureFilterCaps;
    u32   CubeTextureFilterCaps;
    u32   MaxAnisotropy;
    u32   MaxUserClipPlanes;
    u32   MaxTextureBlendStages;
    u32   MaxSimultaneousTextures;
    u32   VertexShaderVersion;
    u32   MaxVertexShaderConst;
    u32   PixelShaderVersion;
};

struct D3DADAPTER_IDENTIFIER9 {
    char Driver[512];
    char Description[512];
    char DeviceName[32];
    u64  DriverVersion;  // product, version in the high part; sub-version, build in the low part
    u32  VendorId;
    u32  DeviceId;
    u32  SubSysId;
    u32  Revision;
};

struct D3DDISPLAYMODE {
    u32 Width;
    u32 Height;
    u32 RefreshRate;
    u32 Format;
};

struct D3DPRESENT_PARAMETERS {
    u32   BackBufferWidth;
    u32   BackBufferHeight;
    u32   BackBufferFormat;
    u32   BackBufferCount;
    u32   MultiSampleType;
    u32   MultiSampleQuality;
    u32   SwapEffect;
    void* hDeviceWindow;
    u32   Windowed;
    u32   EnableAutoDepthStencil;
    u32   AutoDepthStencilFormat;
    u32   Flags;
    u32   FullScreen_RefreshRateInHz;
    u32   PresentationInterval;
};

struct D3DSURFACE_DESC {
    u32 Format;
    u32 Type;
    u32 Usage;
    u32 Pool;
    u32 MultiSampleType;
    u32 MultiSampleQuality;
    u32 Width;
    u32 Height;
};

struct D3DLOCKED_RECT {
    i32   Pitch;
    void* pBits;
};

struct D3DVIEWPORT9 {
    u32   X;
    u32   Y;
    u32   Width;
    u32   Height;
    float MinZ;
    float MaxZ;
};

struct D3DGAMMARAMP {
    u16 red[256];
    u16 green[256];
    u16 blue[256];
};

struct D3DCOLORVALUE {
    float r, g, b, a;
};
struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    float         Power;
};

struct D3DVERTEXELEMENT9 {
    u16 Stream;
    u16 Offset;
    u8  Type;
    u8  Method;
    u8  Usage;
    u8  UsageIndex;
};
static_assert(sizeof(D3DVERTEXELEMENT9) == 8);
constexpr D3DVERTEXELEMENT9 D3DDECL_END = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};

struct DXGI_ADAPTER_DESC {
    char16_t Description[128];
    u32      VendorId;
    u32      DeviceId;
    u32      SubSysId;
    u32      Revision;
    u64      DedicatedVideoMemory;
    u64      DedicatedSystemMemory;
    u64      SharedSystemMemory;
};

struct DDSCAPS2 {
    u32 dwCaps;
    u32 dwCaps2;
    u32 dwCaps3;
    u32 dwCaps4;
};

struct GUID {
    u32 Data1;
    u16 Data2;
    u16 Data3;
    u8  Data4[8];
};
extern const GUID IID_IDXGIFactory;
extern const GUID IID_IDirectDraw7;

// ---- Interfaces ----------------------------------------------------------------------------------------
// Reference counted as the documented objects are: a creation or a Get hands out one reference,
// Release drops one, and the object goes at zero.
class IUnknown {
public:
    virtual u32 AddRef()  = 0;
    virtual u32 Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

class IDirect3DSurface9 : public IUnknown {
public:
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc)                              = 0;
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, u32 flags) = 0;
    virtual HRESULT UnlockRect()                                                 = 0;
};

class IDirect3DVertexBuffer9 : public IUnknown {
public:
    virtual HRESULT Lock(u32 offset, u32 bytes, void** data, u32 flags) = 0;
    virtual HRESULT Unlock()                                             = 0;
};

class IDirect3DIndexBuffer9 : public IUnknown {
public:
    virtual HRESULT Lock(u32 offset, u32 bytes, void** data, u32 flags) = 0;
    virtual HRESULT Unlock()                                             = 0;
};

class IDirect3DVertexDeclaration9 : public IUnknown {
public:
    // elements null: *count receives the element count, end included.
    virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, u32* count) = 0;
};

class IDirect3DDevice9 : public IUnknown {
public:
    virtual HRESULT TestCooperativeLevel()                                                                  = 0;
    virtual HRESULT EvictManagedResources()                                                                 = 0;
    virtual HRESULT GetDisplayMode(u32 swapChain, D3DDISPLAYMODE* mode)                                     = 0;
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* parameters)                                                = 0;
    virtual HRESULT Present(const RECT* source, const RECT* dest, void* window, const void* dirtyRegion)     = 0;
    virtual HRESULT GetBackBuffer(u32 swapChain, u32 index, u32 type, IDirect3DSurface9** surface)          = 0;
    virtual HRESULT SetDialogBoxMode(u32 enable)                                                            = 0;
    virtual void    SetGammaRamp(u32 swapChain, u32 flags, const D3DGAMMARAMP* ramp)                        = 0;
    virtual void    GetGammaRamp(u32 swapChain, D3DGAMMARAMP* ramp)                                         = 0;
    virtual HRESULT CreateVertexBuffer(u32 bytes, u32 usage, u32 fvf, u32 pool, IDirect3DVertexBuffer9** buffer,
                                       void** shared)                                                       = 0;
    virtual HRESULT CreateIndexBuffer(u32 bytes, u32 usage, u32 format, u32 pool, IDirect3DIndexBuffer9** buffer,
                                      void** shared)                                                        = 0;
    virtual HRESULT CreateRenderTarget(u32 width, u32 height, u32 format, u32 multiSample, u32 quality,
                                       u32 lockable, IDirect3DSurface9** surface, void** shared)            = 0;
    virtual HRESULT CreateDepthStencilSurface(u32 width, u32 height, u32 format, u32 multiSample, u32 quality,
                                              u32 discard, IDirect3DSurface9** surface, void** shared)      = 0;
    virtual HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest)           = 0;
    virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                const RECT* destRect, u32 filter)                                           = 0;
    virtual HRESULT CreateOffscreenPlainSurface(u32 width, u32 height, u32 format, u32 pool,
                                                IDirect3DSurface9** surface, void** shared)                 = 0;
    virtual HRESULT SetRenderTarget(u32 index, IDirect3DSurface9* surface)                                  = 0;
    virtual HRESULT GetRenderTarget(u32 index, IDirect3DSurface9** surface)                                 = 0;
    virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface)                                      = 0;
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface)                                     = 0;
    virtual HRESULT BeginScene()                                                                            = 0;
    virtual HRESULT EndScene()                                                                              = 0;
    virtual HRESULT Clear(u32 count, const RECT* rects, u32 flags, u32 color, float z, u32 stencil)         = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport)                                               = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT9* viewport)                                                     = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL9* material)                                               = 0;
    virtual HRESULT SetRenderState(u32 state, u32 value)                                                    = 0;
    virtual HRESULT GetRenderState(u32 state, u32* value)                                                   = 0;
    virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                            IDirect3DVertexDeclaration9** declaration)                      = 0;
    virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)                          = 0;
    virtual HRESULT SetFVF(u32 fvf)                                                                         = 0;
    virtual HRESULT SetStreamSource(u32 stream, IDirect3DVertexBuffer9* buffer, u32 offset, u32 stride)     = 0;
    virtual HRESULT SetIndices(IDirect3DIndexBuffer9* buffer)                                               = 0;
};

class IDirect3D9 : public IUnknown {
public:
    virtual u32     GetAdapterCount()                                                                     = 0;
    virtual HRESULT GetAdapterIdentifier(u32 adapter, u32 flags, D3DADAPTER_IDENTIFIER9* identifier)      = 0;
    virtual u32     GetAdapterModeCount(u32 adapter, u32 format)                                          = 0;
    virtual HRESULT EnumAdapterModes(u32 adapter, u32 format, u32 mode, D3DDISPLAYMODE* out)              = 0;
    virtual HRESULT GetAdapterDisplayMode(u32 adapter, D3DDISPLAYMODE* mode)                              = 0;
    virtual HRESULT CheckDeviceMultiSampleType(u32 adapter, u32 deviceType, u32 format, u32 windowed,
                                               u32 type, u32* qualityLevels)                              = 0;
    virtual HRESULT GetDeviceCaps(u32 adapter, u32 deviceType, D3DCAPS9* caps)                            = 0;
    virtual HRESULT CreateDevice(u32 adapter, u32 deviceType, void* focusWindow, u32 behaviorFlags,
                                 D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** device)            = 0;
};

class IDXGIAdapter : public IUnknown {
public:
    virtual HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
};

class IDXGIFactory : public IUnknown {
public:
    virtual HRESULT EnumAdapters(u32 index, IDXGIAdapter** adapter) = 0;
};

class IDirectDraw7 : public IUnknown {
public:
    virtual HRESULT GetAvailableVidMem(DDSCAPS2* caps, u32* total, u32* free) = 0;
};

class IDirectDraw : public IUnknown {
public:
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
};

// ---- Entry points ---------------------------------------------------------------------------------------
// The runtime's object; null when no runtime is there (no profile installed) or the SDK version
// is not the layer's.
IDirect3D9* Direct3DCreate9(u32 sdkVersion);
// The DXGI factory; fails when the profile has no DXGI.
HRESULT CreateDXGIFactory(const GUID& iid, void** factory);
// The DirectDraw object; fails when the profile has no DirectDraw.
HRESULT DirectDrawCreate(const GUID* driver, IDirectDraw** object, void* outer);
