// The Direct3D 9 runtime: loading and unloading, the adapter table built at each load (capability
// word, video memory, names, work-around flags), the adapter and display-mode queries and the
// check of results that must not fail.
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Test.h"

#include "Base/Os/Err.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace dx9_bind {

// Loads Direct3D 9 on first use and keeps a table of the usable adapters, from which the queries
// are answered. IDxGetDirect3D calls Load, which creates the Direct3D object and, if possible, a
// DXGI factory, and then rebuilds the table through AddAdapter. There the work-around flags are
// found first, then the video memory, and last the capability word, which depends on those flags.
// Users hold the runtime with IDxBindAddRef and IDxBindRelease; the last release unloads it and
// empties the table.
struct Runtime {
    IDirect3D9*   direct3D    = nullptr;
    IDXGIFactory* dxgiFactory = nullptr;
    u32           m_refCount  = 0;
    bool          dxgiFailed  = false;
};
Runtime                    s_runtime;
// An index here need not be the Direct3D ordinal, because unusable adapters are left out: if
// adapter 0 is skipped, adapter 1 sits at index 0. Calls into Direct3D must use the entry's
// adapter field.
std::vector<Dx9DeviceInfo> s_adapters;
u32                        s_osVersion = 0;  // the system's version word; 0 here: no Windows version

const u32 QUALITY_NVIDIA[5] = {0, 0, 1, 2, 2};
const u32 QUALITY_OTHER[5]  = {0, 0, 0, 1, 1};

constexpr u32 VIDMEM_FALLBACK = 0x20000000;  // 512 MiB when nothing says more
// One byte below 3.5 GiB. Limiting 64-bit sums to this keeps them within the 32-bit videoMemory
// field.
constexpr u32 VIDMEM_CAP      = 0xDFFFFFFF;

// Video memory from DirectDraw's local video memory; 0 when it cannot tell.
u32 DirectDrawMemory() {
    IDirectDraw* ddraw = nullptr;
    // A null GUID selects the active display driver, so the answer is not tied to the adapter
    // being examined.
    if (D3dFailed(DirectDrawCreate(nullptr, &ddraw, nullptr)) || !ddraw)
        return 0;
    u32           total   = 0;
    IDirectDraw7* ddraw7  = nullptr;
    // The memory query needs the newer interface; without it the total stays 0 and the caller uses
    // its fallback.
    if (!D3dFailed(ddraw->QueryInterface(IID_IDirectDraw7, (void**)&ddraw7)) && ddraw7) {
        DDSCAPS2 caps{};
        caps.dwCaps = DDSCAPS_LOCALVIDMEM | DDSCAPS_3DDEVICE;
        u32 free    = 0;
        // Takes the total and ignores the free amount. The total is reset on failure, so a
        // half-written value is not reported.
        if (D3dFailed(ddraw7->GetAvailableVidMem(&caps, &total, &free)))
            total = 0;
        ddraw7->Release();
    }
    ddraw->Release();
    return total;
}

void CompatDetect(IDirect3D9* direct3D, Dx9DeviceInfo* device) {
    // Set before the early return, so a device that is not HAL still has defined values: no flags
    // and class 2.
    device->compatFlags    = 0;
    device->hardwareClassA = 2;
    device->hardwareClassB = 2;
    if (device->deviceType != D3DDEVTYPE_HAL)
        return;
    D3DADAPTER_IDENTIFIER9 identifier{};
    DX_ASSERT_RESULT(direct3D->GetAdapterIdentifier(device->adapter, 0, &identifier));
    device->deviceId = identifier.DeviceId;
    device->vendorId = identifier.VendorId;
    // One byte longer than the source, so the text is terminated even when the identifier fills
    // its whole field.
    char description[sizeof(identifier.Description) + 1];
    std::memcpy(description, identifier.Description, sizeof(identifier.Description));
    description[sizeof(identifier.Description)] = 0;
    OsStrAnsiToWide(device->description, description, 128);
    // Four 16-bit parts packed from the top down: 0x0009000F00040007 prints as 9.15.4.7.
    const u64 version = identifier.DriverVersion;
    StrPrintf(device->driverVersion, 20, u"%u.%u.%u.%u", (u32)(version >> 48), (u32)(version >> 32) & 0xFFFF,
              (u32)(version >> 16) & 0xFFFF, (u32)version & 0xFFFF);
    u32 vendorClass, deviceClass;
    IDxCompatClassify(identifier.VendorId, identifier.DeviceId, &vendorClass, &deviceClass);
    // Just the low 16 bits of the version word take part in the choice of the system class.
    const u32 osClass = IDxCompatOsClass(s_osVersion & 0xFFFF);
    // The rules depend on vendor, device, system and driver version together.
    // COMPAT_NO_USER_CLIP_PLANES is added for each HAL device, whatever they say.
    device->compatFlags = IDxCompatRuleFlags(vendorClass, deviceClass, osClass, version) | COMPAT_NO_USER_CLIP_PLANES;
    IDxCompatHardwareClass(deviceClass, &device->hardwareClassA, &device->hardwareClassB);
    StrCopy(device->vendorName, IDxCompatVendorName(vendorClass), 32);
}

// Tries DXGI, then DirectDraw, then the fixed fallback, so videoMemory never ends up 0 here. A
// missing factory is allowed.
void VideoMemory(Dx9DeviceInfo* device, IDXGIFactory* factory) {
    u64 memory = 0;
    if (factory) {
        IDXGIAdapter* adapter = nullptr;
        // The Direct3D ordinal serves as the DXGI adapter index.
        if (!D3dFailed(factory->EnumAdapters(device->adapter, &adapter)) && adapter) {
            DXGI_ADAPTER_DESC desc{};
            if (!D3dFailed(adapter->GetDesc(&desc))) {
                // Dedicated and shared memory count together: 512 MiB and 1 GiB give 1.5 GiB.
                memory = std::min<u64>(desc.DedicatedVideoMemory + desc.SharedSystemMemory, VIDMEM_CAP);
                // Replaces the name CompatDetect stored, so this function has to run after it. The
                // last character is forced to zero in case the name fills the array.
                std::memcpy(device->description, desc.Description, sizeof(device->description));
                device->description[127] = 0;
            }
            adapter->Release();
        }
    }
    // Zero covers a missing factory, a failed lookup and an adapter that reports no memory.
    if (!memory) {
        memory = DirectDrawMemory();
        if (!memory)
            memory = VIDMEM_FALLBACK;
    }
    device->videoMemory = (u32)std::min<u64>(memory, VIDMEM_CAP);
}

// Starts from the bits that are always present, adds what the hardware reports, then applies the
// work-around flags. The order matters: later steps test and remove bits set by earlier ones, so
// compatFlags must be final before the call.
void BuildCaps(Dx9DeviceInfo* device, const D3DCAPS9& caps, IDirect3D9* direct3D) {
    const bool hal  = device->deviceType == D3DDEVTYPE_HAL;
    u32        bits = DX9_CAPS_ALWAYS;
    if (hal) {
        bits |= DX9_CAPS_HAL;
        if (caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION)
            bits |= DX9_CAPS_HW_RASTER;
        if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
            bits |= DX9_CAPS_HW_TNL;
    }
    if (caps.Caps2 & D3DCAPS2_FULLSCREENGAMMA)
        bits |= DX9_CAPS_FULLSCREEN_GAMMA;
    // The bits add up: a maximum of 8 sets those for 4 and 8 but not 16. The work-around flag
    // suppresses them altogether.
    if ((caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) && !(device->compatFlags & COMPAT_DISABLE_ANISOTROPY)) {
        if (caps.MaxAnisotropy >= 4)
            bits |= DX9_CAPS_ANISOTROPY_4;
        if (caps.MaxAnisotropy >= 8)
            bits |= DX9_CAPS_ANISOTROPY_8;
        if (caps.MaxAnisotropy >= 16)
            bits |= DX9_CAPS_ANISOTROPY_16;
    }
    if (caps.TextureFilterCaps & D3DPTFILTERCAPS_MIPFLINEAR)
        bits |= DX9_CAPS_MIP_LINEAR;
    if (caps.CubeTextureFilterCaps & D3DPTFILTERCAPS_MIPFPOINT)
        bits |= DX9_CAPS_CUBE_MIPS;
    // Direct3D version words grow with the version and can be compared as numbers. Version 2.0
    // sets the bits for 1.1, 1.4 and 2.0.
    const u32 ps = caps.PixelShaderVersion;
    if (ps >= D3DPS_VERSION(1, 1))
        bits |= DX9_CAPS_PS_1_1;
    if (ps >= D3DPS_VERSION(1, 4))
        bits |= DX9_CAPS_PS_1_4;
    if (ps >= D3DPS_VERSION(2, 0))
        bits |= DX9_CAPS_PS_2_0;
    if (ps >= D3DPS_VERSION(3, 0))
        bits |= DX9_CAPS_PS_3_0;
    if (caps.VertexShaderVersion >= D3DVS_VERSION(1, 1))
        bits |= DX9_CAPS_VS_1_1;
    // Sizes that are not powers of two count as supported when there is no power-of-two limit at
    // all, or when it is lifted under conditions.
    if ((caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || !(caps.TextureCaps & D3DPTEXTURECAPS_POW2))
        bits |= DX9_CAPS_NONPOW2;
    // Vertex shaders run in software here, so version 1.1 and the transform bit are reported
    // whatever the hardware says. That requires hardware vertex processing to be disabled too.
    if (device->compatFlags & COMPAT_SOFTWARE_VS_1_1) {
        ASSERT_MSG(device->compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING,
                   "device->compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING");
        device->vertexShaderVersion = D3DVS_VERSION(1, 1);
        bits |= DX9_CAPS_VS_1_1 | DX9_CAPS_HW_TNL;
    }
    // Vertex shaders are not offered without pixel shaders. This is tested before the two disable
    // flags, so COMPAT_DISABLE_PIXEL_SHADERS alone leaves the vertex shader bit set.
    if ((bits & DX9_CAPS_VS_1_1) && !(bits & DX9_CAPS_PS_1_1))
        bits &= ~DX9_CAPS_VS_1_1;
    if (device->compatFlags & COMPAT_DISABLE_PIXEL_SHADERS)
        bits &= ~DX9_CAPS_PS_1_1;
    if (device->compatFlags & COMPAT_DISABLE_VERTEX_SHADERS)
        bits &= ~DX9_CAPS_VS_1_1;
    if (bits & DX9_CAPS_VS_1_1) {
        bits |= DX9_CAPS_VS_CONSTANTS;
        // Keeps the count between 96 and 256: a reported 8192 becomes 256. Without vertex shaders
        // it is 0.
        device->vertexShaderConstants = std::clamp<u32>(caps.MaxVertexShaderConst, 96, 256);
    } else {
        device->vertexShaderConstants = 0;
    }

    // Anti-aliasing
    if (!(device->compatFlags & COMPAT_DISABLE_MULTISAMPLE)) {
        // Parallel to BITS. The numbers are also the Direct3D sample type values, so they go
        // straight into the check, which asks about full-screen X8R8G8B8.
        static constexpr u32 SAMPLES[] = {2, 3, 4, 8};
        static constexpr u32 BITS[]    = {DX9_CAPS_MSAA_2, DX9_CAPS_MSAA_3, DX9_CAPS_MSAA_4, DX9_CAPS_MSAA_8};
        for (u32 i = 0; i < 4; ++i)
            if (!D3dFailed(direct3D->CheckDeviceMultiSampleType(device->adapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0,
                                                                SAMPLES[i], nullptr)))
                bits |= BITS[i];
        u32 quality = 0;
        // The non-maskable type is a substitute, tried when 2, 3 and 4 samples have all failed.
        // Support for 8 samples does not prevent it.
        if (!(bits & (DX9_CAPS_MSAA_2 | DX9_CAPS_MSAA_3 | DX9_CAPS_MSAA_4)) &&
            !D3dFailed(direct3D->CheckDeviceMultiSampleType(device->adapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0,
                                                            D3DMULTISAMPLE_NONMASKABLE, &quality))) {
            device->nonMaskableMultisample = 1;
            bits |= DX9_CAPS_MSAA_2;
            if (device->vendorId == 0x10DE) {
                // Points at a static table, so copies of the device entry can share it without
                // owning anything.
                device->multisampleQuality = QUALITY_NVIDIA;
                if (quality >= 1)
                    bits |= DX9_CAPS_MSAA_3;
                if (quality >= 2)
                    bits |= DX9_CAPS_MSAA_4;
            } else {
                device->multisampleQuality = QUALITY_OTHER;
                if (quality >= 1)
                    bits |= DX9_CAPS_MSAA_4;
            }
        }
    }
    device->devCaps = bits;
}

// Adapters without HAL caps or hardware rasterisation are silently left out of the table.
void AddAdapter(IDirect3D9* direct3D, IDXGIFactory* factory, u32 ordinal) {
    D3DCAPS9 caps{};
    if (D3dFailed(direct3D->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &caps)) ||
        !(caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION))
        return;
    Dx9DeviceInfo device{};
    device.adapter             = ordinal;
    device.deviceType          = D3DDEVTYPE_HAL;
    device.maxUserClipPlanes   = caps.MaxUserClipPlanes;
    device.pixelShaderVersion  = caps.PixelShaderVersion;
    // Both limits apply to a stage with a texture: 8 blend stages with 4 simultaneous textures
    // leave 4.
    device.textureStages       = std::min(caps.MaxTextureBlendStages, caps.MaxSimultaneousTextures);
    device.vertexShaderVersion = caps.VertexShaderVersion;
    CompatDetect(direct3D, &device);
    VideoMemory(&device, factory);
    // The first Direct3D adapter is the one described in the system information. This happens
    // before the memory overrides below, so the figure is the detected one; the shift turns bytes
    // into MiB, 0x20000000 into 512.
    if (ordinal == 0) {
        OsSysInfoVideo video{};
        video.vendorId      = device.vendorId;
        video.deviceId      = device.deviceId;
        video.videoMemoryMb = device.videoMemory >> 20;
        OsStrWideToAnsi(video.description, device.description, sizeof(video.description));
        OsStrWideToAnsi(video.driver, device.driverVersion, sizeof(video.driver));
        OsSysInfoSetVideo(&video);
    }
    if (!device.maxUserClipPlanes)
        device.compatFlags |= COMPAT_NO_USER_CLIP_PLANES;
    // Some work-arounds replace the detected memory with 16 MiB or 64 MiB. The smaller value wins
    // when both flags are set.
    if (device.compatFlags & COMPAT_VIDMEM_16MB)
        device.videoMemory = 0x1000000;
    else if (device.compatFlags & COMPAT_VIDMEM_64MB)
        device.videoMemory = 0x4000000;
    BuildCaps(&device, caps, direct3D);
    s_adapters.push_back(device);
}

void EnumAdapters(IDirect3D9* direct3D, IDXGIFactory* factory) {
    // The table is rebuilt from scratch, so loading again does not duplicate entries.
    s_adapters.clear();
    const u32 count = direct3D->GetAdapterCount();
    for (u32 ordinal = 0; ordinal < count; ++ordinal)
        AddAdapter(direct3D, factory, ordinal);
    s_adapters.shrink_to_fit();
}

// Succeeds when Direct3D exists; DXGI is optional and merely improves the memory figures and
// names. Objects that are already there are reused.
bool Load() {
    if (!s_runtime.direct3D) {
        s_runtime.direct3D = Direct3DCreate9(D3D_SDK_VERSION);
        if (!s_runtime.direct3D)
            return false;
    }
    if (!s_runtime.dxgiFactory && !s_runtime.dxgiFailed) {
        void* factory = nullptr;
        if (D3dFailed(CreateDXGIFactory(IID_IDXGIFactory, &factory)) || !factory)
            s_runtime.dxgiFailed = true;
        else
            s_runtime.dxgiFactory = static_cast<IDXGIFactory*>(factory);
    }
    EnumAdapters(s_runtime.direct3D, s_runtime.dxgiFactory);
    return true;
}

void Unload() {
    s_adapters.clear();
    s_adapters.shrink_to_fit();
    if (s_runtime.direct3D)
        s_runtime.direct3D->Release();
    s_runtime.direct3D = nullptr;
    if (s_runtime.dxgiFactory)
        s_runtime.dxgiFactory->Release();
    s_runtime.dxgiFactory = nullptr;
}

}  // namespace dx9_bind

// The count rises even when the result is false, so it still takes an IDxBindRelease to bring it
// down.
bool IDxBindAddRef() {
    ++dx9_bind::s_runtime.m_refCount;
    return IDxGetDirect3D() != nullptr;
}

void IDxBindRelease() {
    ASSERT_MSG(dx9_bind::s_runtime.m_refCount, "m_refCount");
    if (!--dx9_bind::s_runtime.m_refCount)
        dx9_bind::Unload();
}

// Loads on demand without touching the count, and tries again on the next call if creation failed.
// The returned pointer carries no extra reference, so callers must not keep it past the unload.
IDirect3D9* IDxGetDirect3D() {
    if (!dx9_bind::s_runtime.direct3D)
        dx9_bind::Load();
    return dx9_bind::s_runtime.direct3D;
}

u32 IDxBindRefCount() {
    return dx9_bind::s_runtime.m_refCount;
}

// Does not load the runtime: before a load the table is empty and any index fails. The caller gets
// a copy that outlives the table.
bool IDxEnumCopyDevice(u32 adapter, Dx9DeviceInfo* destination) {
    if (adapter >= dx9_bind::s_adapters.size())
        return false;
    *destination = dx9_bind::s_adapters[adapter];
    return true;
}

u32 IDxEnumAdapterCount() {
    return (u32)dx9_bind::s_adapters.size();
}

u32 IDxEnumGetAdapterInfo(const DdiCmdGetAdapterInfo* cmd) {
    // Fetched before the index test, because this call may be what fills the table.
    IDirect3D9* direct3D = IDxGetDirect3D();
    if (!direct3D)
        return DDI_RESULT_NO_RUNTIME;
    if (cmd->adapter >= dx9_bind::s_adapters.size())
        return DDI_RESULT_NO_DEVICE;
    const Dx9DeviceInfo&   device = dx9_bind::s_adapters[cmd->adapter];
    D3DADAPTER_IDENTIFIER9 identifier{};
    DX_ASSERT_RESULT(direct3D->GetAdapterIdentifier(device.adapter, 0, &identifier));
    // The outputs are optional, and null ones are skipped. The name comes fresh from Direct3D, not
    // from the stored description.
    if (cmd->name && cmd->nameChars) {
        char description[sizeof(identifier.Description) + 1];
        std::memcpy(description, identifier.Description, sizeof(identifier.Description));
        description[sizeof(identifier.Description)] = 0;
        OsStrAnsiToWide(cmd->name, description, cmd->nameChars);
    }
    if (cmd->flags)
        *cmd->flags = device.devCaps;
    if (cmd->extra)
        *cmd->extra = device.videoMemory;
    return DDI_RESULT_OK;
}

// Unlike the adapter query, this one needs all four output pointers.
u32 IDxEnumGetDisplayMode(const DdiCmdGetDisplayMode* cmd) {
    IDirect3D9* direct3D = IDxGetDirect3D();
    if (!direct3D)
        return DDI_RESULT_NO_RUNTIME;
    if (cmd->adapter >= dx9_bind::s_adapters.size())
        return DDI_RESULT_NO_DEVICE;
    const u32 ordinal = dx9_bind::s_adapters[cmd->adapter].adapter;
    // A caller can count modeIndex up from 0 until this result marks the end of the list.
    if (cmd->modeIndex >= direct3D->GetAdapterModeCount(ordinal, D3DFMT_X8R8G8B8))
        return DX9_RESULT_MODE_RANGE;
    D3DDISPLAYMODE mode{};
    DX_ASSERT_RESULT(direct3D->EnumAdapterModes(ordinal, D3DFMT_X8R8G8B8, cmd->modeIndex, &mode));
    *cmd->width       = mode.Width;
    *cmd->height      = mode.Height;
    *cmd->refreshRate = mode.RefreshRate;
    *cmd->colorBits   = (mode.Format == D3DFMT_R8G8B8 || mode.Format == D3DFMT_A8R8G8B8 ||
                       mode.Format == D3DFMT_X8R8G8B8)
                            ? 24
                            : 16;
    return DDI_RESULT_OK;
}

// Puts the code into the message in hexadecimal, so an invalid call reads "!FAILED(result), result
// = 0x8876086c". The file and line are those passed in.
void DxAssertResult(HRESULT result, const char* file, u32 line) {
    char text[64];
    StrPrintf(text, sizeof(text), "!FAILED(result), result = 0x%x", (u32)result);
    ErrAssert(text, file, line);
}

// Affects the next load, since the flags are worked out when the table is built; existing entries
// keep theirs.
void Dx9SetOsVersionForTest(u32 version) {
    dx9_bind::s_osVersion = version;
}

void Dx9UnloadForTest() {
    ASSERT_MSG(!dx9_bind::s_runtime.m_refCount, "!m_refCount");
    dx9_bind::Unload();
    // Lets the next load try DXGI again, which a normal unload does not.
    dx9_bind::s_runtime.dxgiFailed = false;
}
