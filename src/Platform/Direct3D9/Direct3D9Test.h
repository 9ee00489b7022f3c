// Test controls of the Direct3D 9 layer: the profile that makes the runtime exist, the call log and
// the injection of results. Never called by the program, which finds no runtime.
//
//   D3d9Adapter, D3d9Profile       what the runtime reports and accepts
//   D3d9LayerInstallForTest        installs a profile (null: no runtime); resets log and injections
//   D3d9LayerLogForTest            every call since the install or the last clear, with its arguments
//   D3d9LayerSetLoggingForTest     the log switched off and on
//   D3d9LayerInjectForTest         the n-th next call of a name answers a result instead
//   D3d9LayerLoseDeviceForTest     the live device becomes lost
//   D3d9LayerLiveObjectsForTest    objects of the runtime still referenced (devices, resources)
//   D3d9LayerDrawnForTest          draws and primitives that reached a device that was not lost
//   D3d9LayerShaderRefusalForTest  why the last refused shader was refused
//   D3d9LayerCaptureDrawsForTest   draws kept with the state they drew with (vertices, shader, constants)
#pragma once

#include "Platform/Direct3D9/D3d9.h"

#include <string>
#include <vector>

struct D3d9Adapter {
    D3DCAPS9               caps{};
    D3DADAPTER_IDENTIFIER9 identifier{};
    D3DDISPLAYMODE         desktop{1024, 768, 60, D3DFMT_X8R8G8B8};
    std::vector<D3DDISPLAYMODE> modes;                   // the X8R8G8B8 modes
    u32                    multisampleMask = 0;          // bit n: n samples pass (n 2..16)
    u32                    nonMaskableLevels = 0;        // quality levels of the non-maskable type; 0: refused
    bool                   hasDxgi        = true;        // DXGI lists this adapter
    u64                    dxgiDedicated  = 0;
    u64                    dxgiShared     = 0;
    char16_t               dxgiDescription[128]{};
    u32                    ddrawTotal     = 0;           // DirectDraw's local video memory
    bool                   depthD24S8     = true;        // devices may have a D24S8 depth buffer
    bool                   hardwareVertexProcessing = true;
    bool                   pureDevice     = true;
    std::vector<u32>       refreshRates   = {60};        // full-screen rates accepted besides 0
    bool                   fullScreenGamma = true;
    std::vector<u32>       textureFormats;               // formats of textures (CheckDeviceFormat, usage 0)
    std::vector<u32>       renderTargetFormats;          // formats of render targets
    bool                   depthTextures  = true;        // the readable depth-texture format (INTZ)
    bool                   mixedDepthWidths = true;      // a 16-bit depth buffer goes with a 32-bit colour buffer
};

struct D3d9Profile {
    std::vector<D3d9Adapter> adapters;
    bool                     dxgi  = true;  // CreateDXGIFactory succeeds
    bool                     ddraw = true;  // DirectDrawCreate succeeds
    u32                      lostPolls = 1; // TestCooperativeLevel answers lost this many times before not-reset
};

// A capable adapter of one vendor and device: hardware device, shaders 3.0, 256 vertex constants,
// gamma, filters, multisampling 2, 4 and 8, 256 MiB over DXGI, 8 lights, textures up to 4096 with
// mip-mapped cubes, the usual 16- and 32-bit, luminance, bump and compressed texture formats, 16-
// and 32-bit and R32F render targets, INTZ depth textures.
D3d9Adapter D3d9DefaultAdapter(u32 vendorId = 0x10DE, u32 deviceId = 0x0400, u64 driverVersion = 0x00060010000D0000ull);

void D3d9LayerInstallForTest(const D3d9Profile* profile);
const std::vector<std::string>& D3d9LayerLogForTest();
void D3d9LayerClearLogForTest();
void D3d9LayerSetLoggingForTest(bool logging);  // off: calls are not logged (benchmarks); on again at install
// The nth (1 = the next) call of `name` (a method name such as "Present" or "CreateDevice") from now
// answers `result` and does nothing else; D3DERR_DEVICELOST also loses the device.
void D3d9LayerInjectForTest(const char* name, u32 nth, HRESULT result);
void D3d9LayerLoseDeviceForTest();
u32  D3d9LayerLiveObjectsForTest();
// The device's back buffer bytes as they are now (format of the back buffer), with its size.
bool D3d9LayerBackBufferForTest(std::vector<u8>* bytes, u32* width, u32* height, u32* format, u32* pitch);
// The last presentation parameters a CreateDevice or Reset accepted.
const D3DPRESENT_PARAMETERS& D3d9LayerParametersForTest();
// Draw calls and primitives drawn since the install (a lost device draws nothing).
void D3d9LayerDrawnForTest(u64* drawCalls, u64* primitives);
// Why the last CreateVertexShader or CreatePixelShader that was refused was refused.
const std::string& D3d9LayerShaderRefusalForTest();

// A draw that passed the device's checks, with what it drew from. Stream 0's bytes run from its
// offset to the buffer's end (a draw from the caller's vertices: exactly those vertices).
struct D3d9CapturedDraw {
    const char*                    call = "";  // "DrawPrimitive", "DrawIndexedPrimitive" or "DrawPrimitiveUP"
    u32                            type = 0, primitives = 0;
    u32                            startVertex = 0;  // DrawPrimitive
    i32                            baseVertex  = 0;  // DrawIndexedPrimitive
    u32                            minIndex = 0, vertexCount = 0, startIndex = 0;
    u32                            fvf = 0;          // when no declaration is set
    std::vector<D3DVERTEXELEMENT9> declaration;      // empty: none set
    std::vector<u32>               vertexShader;     // its tokens; empty: none set
    std::vector<float>             vertexConstants;  // four floats a register, every register
    std::vector<u8>                vertices;
    u32                            stride = 0;
    std::vector<u8>                indices;          // the whole index buffer
    u32                            indexBytes = 0;   // 2 or 4
    IDirect3DBaseTexture9*         texture0   = nullptr;  // sampler 0 (not referenced)
};
// Keeps every draw from now on (true) or stops and forgets them (false); off at install.
void D3d9LayerCaptureDrawsForTest(bool capture);
const std::vector<D3d9CapturedDraw>& D3d9LayerCapturedDrawsForTest();
