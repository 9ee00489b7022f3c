// The Direct3D 9 device behind a context: context setup and teardown, the game window, the settings
// update, device creation and reset with their fall-backs, loss and restore, the window's events and
// the small device commands.
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Device.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/Dx9/Dx9PerfHud.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9Texture.h"

#include "Base/Os/Err.h"
#include "Base/Os/Ime.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/BackEnd/BackEndDevice.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Window/GrWindow.h"

#include <SDL.h>

#include <cmath>
#include <cstring>

namespace dx9_device {

// Brings a device in line with the settings the graphics core holds. IDxDeviceUpdate takes a mask
// of changed settings, rereads the mode and metrics and, where the mask asks for it, places the
// window and calls RestoreDevice, which resets an existing device or creates one. Settings
// commands, window events and a scene begun on a lost device lead into that same function. A
// failed restore leaves devLost set, and IDxDeviceBeginScene tries again from there. The flag
// below is shared between contexts: an update and a teardown both assert that it is clear, then
// hold it while they run, so neither may start inside the other.
u32  s_updating;
bool s_reportAdded;  // the crash report's device section, once per process

const DdiCoreCallbacks& Core() {
    return Dx9DdiCallbacks();
}

// The result says whether value can be used. Callers that must tell a metric that is absent from
// one that is 0 come here, as vsync and gamma do; the others use Metric with a fallback.
bool GetMetric(const Dx9Context* context, u32 metric, u32* value) {
    return BackEndGetMetric(Core(), context->deviceId, metric, value);
}

u32 Metric(const Dx9Context* context, u32 metric, u32 fallback) {
    return BackEndMetric(Core(), context->deviceId, metric, fallback);
}

// The mode is a parameter rather than the context's own, so a value can be stored for a mode that
// is not active, as CreateDevice and SwitchToFullScreen do.
void Report(const Dx9Context* context, u32 mode, u32 metric, u32 value, bool pending) {
    BackEndReport(Core(), context->deviceId, mode, metric, value, pending);
}

// Nulling the pointer makes a second call harmless, and RestoreDevice depends on it: a null device
// there means create, not reset.
void Release(IUnknown** object) {
    if (*object)
        (*object)->Release();
    *object = nullptr;
}
// A pointer to a derived interface pointer does not convert to IUnknown**, so each interface type
// gets its own instance of this.
template <class T>
void Release(T** object) {
    if (*object)
        (*object)->Release();
    *object = nullptr;
}

// The 24-bit format counts as 32-bit here: the answer only picks between 32 and 16 bits for full
// screen and decides whether dithering is turned on.
bool Is32Bit(u32 format) {
    return format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

// BuildParameters takes the windowed back buffer format from adapterMode, so this has to run
// before a windowed device is built. A lost device gives no mode, and a 1024 by 768 X8R8G8B8
// desktop with refresh rate 0 is assumed instead; other failures assert.
void ReadDesktopMode(Dx9Context* context) {
    IDirect3D9*   direct3D = IDxGetDirect3D();
    const HRESULT result   = direct3D->GetAdapterDisplayMode(context->adapter.adapter, &context->adapterMode);
    if (result == D3DERR_DEVICELOST)
        context->adapterMode = {1024, 768, 0, D3DFMT_X8R8G8B8};
    else if (D3dFailed(result))
        DxAssertResult(result, __FILE__, __LINE__);
    if (context->devWindow)
        context->devWindow->SetDesktopSize(context->adapterMode.Width, context->adapterMode.Height);
    Report(context, context->devMode, GR_METRIC_DESKTOP_REFRESH, context->adapterMode.RefreshRate, false);
}

// The window's client rectangle by the metrics, fitted to the monitor when windowed; reported and
// kept for the device's back buffer.
void PlaceWindow(Dx9Context* context, u32 mask) {
    // Only the rectangle is worked out and stored; the window itself moves later, in
    // BackEndMoveWindow.
    const GrRect rect      = BackEndPlaceWindow(Core(), context, (mask & DX9_SETTINGS_FILL) != 0);
    context->windowRect[0] = rect.left;
    context->windowRect[1] = rect.top;
    context->windowRect[2] = rect.right;
    context->windowRect[3] = rect.bottom;
}

// Reads windowRect, devMode and adapterMode, so PlaceWindow and the mode update must have run. The
// depth format set here is only a start value: RestoreDevice overwrites it for each attempt.
D3DPRESENT_PARAMETERS BuildParameters(Dx9Context* context) {
    D3DPRESENT_PARAMETERS p{};
    const s32             width  = context->windowRect[2] - context->windowRect[0];
    const s32             height = context->windowRect[3] - context->windowRect[1];
    // An empty or inverted rectangle would give 0 or, once cast to unsigned, a huge size. Left 10
    // and right 10 make a width of 0, which becomes 1.
    p.BackBufferWidth  = (u32)(width > 1 ? width : 1);
    p.BackBufferHeight = (u32)(height > 1 ? height : 1);
    if (context->devMode == GR_MODE_FULLSCREEN) {
        // The desktop's depth is the fallback when the metric is absent. Whatever comes in is then
        // forced to one of two depths, so 24 becomes 32 and 8 becomes 16, and the chosen value is
        // reported back to the core.
        u32 bits = Is32Bit(context->adapterMode.Format) ? 32 : 16;
        GetMetric(context, GR_METRIC_COLOR_BITS, &bits);
        bits = bits > 16 ? 32 : 16;
        Report(context, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, bits, false);
        p.BackBufferFormat           = bits > 16 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
        p.FullScreen_RefreshRateInHz = Metric(context, GR_METRIC_REFRESH_RATE, 0);
    } else {
        // A windowed back buffer follows the desktop format, which IDxDeviceUpdate rereads on each
        // windowed update.
        p.BackBufferFormat = context->adapterMode.Format;
    }
    // Direct3D 9 treats a count of 0 as one back buffer.
    p.BackBufferCount = 0;
    // Anti-aliasing
    const u32 level = Metric(context, GR_METRIC_MULTISAMPLE, 0);
    // Level 0 and levels above 4 leave both multisample fields at zero, which means no
    // anti-aliasing.
    if (!(context->adapter.compatFlags & COMPAT_DISABLE_MULTISAMPLE) && level && level <= 4) {
        if (context->adapter.nonMaskableMultisample && context->adapter.multisampleQuality) {
            p.MultiSampleType    = D3DMULTISAMPLE_NONMASKABLE;
            p.MultiSampleQuality = context->adapter.multisampleQuality[level];
        } else {
            // Indexed by the level, and the values are sample counts: level 1 asks for 2 samples,
            // level 3 for 4 and level 4 for 8.
            static constexpr u32 TYPES[5] = {0, 2, 3, 4, 8};
            p.MultiSampleType = TYPES[level];
        }
    }
    // Direct3D 9 accepts multisampling only with the discard swap effect.
    p.SwapEffect             = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow          = context->devWindow ? context->devWindow->GetHandle() : nullptr;
    p.Windowed               = context->devMode == GR_MODE_FULLSCREEN ? 0 : 1;
    p.EnableAutoDepthStencil = 1;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    // Dialog box mode needs a lockable back buffer. RestoreDevice reads the same metric when it
    // calls SetDialogBoxMode, so the two must stay in step.
    p.Flags                  = Metric(context, GR_METRIC_DIALOG_MODE, 0) ? D3DPRESENTFLAG_LOCKABLE_BACKBUFFER : 0;
    // There are three outcomes: an absent metric leaves the interval to Direct3D's default, 0
    // turns waiting off, and another value waits for one refresh.
    u32 vsync;
    if (!GetMetric(context, GR_METRIC_VSYNC, &vsync))
        p.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    else
        p.PresentationInterval = vsync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    return p;
}

// On failure the device pointer is forced to null, so that the next attempt, or a later
// RestoreDevice, still sees that there is no device. The adapter's facts are reported only after a
// success.
HRESULT CreateDevice(Dx9Context* context, u32 behavior, D3DPRESENT_PARAMETERS* parameters) {
    IDirect3D9*   direct3D = IDxGetDirect3D();
    const HRESULT result   = direct3D->CreateDevice(context->adapter.adapter, context->adapter.deviceType,
                                                    parameters->hDeviceWindow, behavior, parameters, &context->device);
    if (D3dFailed(result)) {
        context->device = nullptr;
        return result;
    }
    // The adapter does not change with the mode, so its values are stored under each mode and stay
    // readable after a switch.
    for (u32 mode = 0; mode < GR_MODES; ++mode) {
        Report(context, mode, GR_METRIC_VIDEO_MEMORY, context->adapter.videoMemory, false);
        Report(context, mode, GR_METRIC_ADAPTER_TIER_A, context->adapter.hardwareClassA, false);
        Report(context, mode, GR_METRIC_ADAPTER_TIER_B, context->adapter.hardwareClassB, false);
        Report(context, mode, GR_METRIC_ADAPTER_DEVICE_ID, context->adapter.deviceId, false);
        Report(context, mode, GR_METRIC_ADAPTER_VENDOR_ID, context->adapter.vendorId, false);
    }
    if (!s_reportAdded) {
        // Set before the text is built, so later device creations, for other contexts too, skip
        // the section.
        s_reportAdded = true;
        D3DADAPTER_IDENTIFIER9 identifier{};
        DX_ASSERT_RESULT(direct3D->GetAdapterIdentifier(context->adapter.adapter, 0, &identifier));
        char text[1024];
        IDxDeviceReportText(identifier, context->adapter, text, sizeof(text));
        ErrReportSection("DirectX Device Info", text);
    }
    return D3D_OK;
}

// Keeps a shadow of the state beside the device: the value, and one bit that says it has been set.
// The bit sits in word state / 32, so state 142 (D3DRS_LOCALVIEWER) is bit 14 of word 4.
void SetRenderState(Dx9Context* context, u32 state, u32 value) {
    DX_ASSERT_RESULT(context->device->SetRenderState(state, value));
    context->renderStates[state] = value;
    context->renderStateSet[state / 32] |= 1u << (state % 32);
}

// Only DX9_MSG_RESET_WANTED is queued as a driver error; other messages, such as the reset notice
// from RestoreDevice, go out as the application message. Without a window the message carries
// window id 0.
void PostMessage(const Dx9Context* context, u32 message) {
    const OsQueuedMsg msg = {IDxDeviceInputWindow(context),
                             message == DX9_MSG_RESET_WANTED ? OS_RAW_DRIVER_ERROR : OS_RAW_APP_MESSAGE_1, 0, 0,
                             nullptr};
    OsInputPostMessage(&msg);
}

// Releases what does not survive a reset.
void ReleaseDeviceResources(Dx9Context* context, bool destroyTextures) {
    // RestoreDevice passes false for the textures and calls IDxTextureRecreate once the device is
    // back; the teardown passes true, as nothing will use them again.
    IDxVertexDeclsRelease(context);
    IDxBufferDestroyAll(context);
    IDxTextureReleaseAll(context, destroyTextures);
    Release(&context->rtDepth);
    context->rtDepthSize[0] = context->rtDepthSize[1] = 0;
}

// Creation or reset of the device; false when it stays lost.
bool RestoreDevice(Dx9Context* context) {
    // Runs before the device is touched, because Direct3D 9 refuses a reset while resources in the
    // default pool are alive.
    ReleaseDeviceResources(context, false);
    ASSERT_MSG(IDxGetDirect3D(), "d3d");
    D3DPRESENT_PARAMETERS parameters = BuildParameters(context);
    ImeSetOwnUi(context->devMode == GR_MODE_FULLSCREEN ? 1 : 0);
    // Depth formats in order of preference. The 16-bit one has no stencil, so ending up there
    // clears hasStencil and changes the caps reported below.
    u32       depths[2] = {D3DFMT_D24S8, D3DFMT_D16};
    u32       first     = 0;
    // Starting at index 1 leaves D3DFMT_D16 as the only attempt for windowed devices with this
    // flag.
    if (context->devMode != GR_MODE_FULLSCREEN && (context->adapter.compatFlags & COMPAT_16BIT_WINDOWED_DEPTH))
        first = 1;
    // Fixed before the attempts start, since CreateDevice fills in the pointer; the end of the
    // function still has to know which path ran.
    const bool reset   = context->device != nullptr;
    bool       success = false;
    u32        used    = depths[first];
    if (reset) {
        // References to the device's own surfaces block a reset just as default pool resources do,
        // so they go first.
        Release(&context->backBuffer);
        Release(&context->deviceDepth);
        Release(&context->readback);
        for (u32 i = first; i < 2 && !success; ++i) {
            parameters.AutoDepthStencilFormat = depths[i];
            context->device->TestCooperativeLevel();
            if (!D3dFailed(context->device->Reset(&parameters))) {
                success = true;
                used    = depths[i];
            }
        }
    } else {
        for (u32 i = first; i < 2 && !success; ++i) {
            parameters.AutoDepthStencilFormat = depths[i];
            const bool software = (context->adapter.compatFlags & COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING) ||
                                  !(context->adapter.devCaps & DX9_CAPS_VS_1_1);
            context->softwareVertexProcessing = software ? 1 : 0;
            const u32 flags = software ? D3DCREATE_SOFTWARE_VERTEXPROCESSING : D3DCREATE_HARDWARE_VERTEXPROCESSING;
            // Up to three attempts for each depth format: a pure device, the same processing
            // without the pure flag, then software vertex processing. The evaluation stops at the
            // first success, so no second device is created over a good one.
            if (!D3dFailed(CreateDevice(context, flags | D3DCREATE_PUREDEVICE, &parameters)) ||
                !D3dFailed(CreateDevice(context, flags, &parameters))) {
                success = true;
            } else if (!D3dFailed(CreateDevice(context, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters))) {
                context->softwareVertexProcessing = 1;
                success                           = true;
            }
            if (success)
                used = depths[i];
        }
    }
    if (!success) {
        // This mark is what makes IDxDeviceBeginScene try a restore later. If only the reset
        // failed, the device object stays and the next attempt is a reset again.
        context->devLost = 1;
        return false;
    }
    context->hasStencil = used == D3DFMT_D24S8 ? 1 : 0;
    context->devLost    = 0;
    if (context->devMode == GR_MODE_FULLSCREEN)
        DX_ASSERT_RESULT(context->device->SetDialogBoxMode(Metric(context, GR_METRIC_DIALOG_MODE, 0) ? 1 : 0));
    DX_ASSERT_RESULT(context->device->GetDisplayMode(0, &context->deviceMode));
    // What was really obtained is kept, not what was first asked for: the depth format that
    // succeeded and the multisample settings that went with it.
    context->depthFormat = used;
    context->msaaType    = parameters.MultiSampleType;
    context->msaaQuality = parameters.MultiSampleQuality;
    context->resetVidMem = context->adapter.videoMemory;

    // A new or reset device starts with default render states, so these are set on each restore,
    // through the shadow so that it matches. Normals are renormalized only with hardware transform
    // and lighting, and dithering is on only for 16-bit displays.
    SetRenderState(context, D3DRS_NORMALIZENORMALS, (context->adapter.devCaps & DX9_CAPS_HW_TNL) ? 1 : 0);
    SetRenderState(context, D3DRS_DITHERENABLE, Is32Bit(context->deviceMode.Format) ? 0 : 1);
    SetRenderState(context, D3DRS_LOCALVIEWER, 0);
    D3DMATERIAL9 material{};
    material.Diffuse = material.Ambient = {1, 1, 1, 1};
    DX_ASSERT_RESULT(context->device->SetMaterial(&material));

    // The reset also cleared bindings, shader state and the gamma ramp, so the cached selections
    // are reset and the textures and gamma brought back before the caller goes on.
    IDxDrawResetSelected(context);
    Dx9ShaderResetDeviceState(context);
    IDxTextureRecreate(context);
    IDxDeviceApplyGamma(context);
    IDxDeviceReportCaps(context);
    // Listeners hear only of resets; a first creation is silent.
    if (reset) {
        PostMessage(context, DX9_MSG_RESET_DONE);
        if (Core().DeviceNotifyReset)
            Core().DeviceNotifyReset(context->deviceId);
    }
    return true;
}

// Makes up to three attempts: full screen at the stored refresh rate, full screen at rate 0, which
// is Direct3D's default, then the earlier mode. With 75 stored, a failure at 75 leads to a try at
// 0, and 75 is put back only if that fails too. The window is checked again between attempts, as
// it may be gone after an update.
void SwitchToFullScreen(Dx9Context* context) {
    u32 remembered = context->devMode;
    Core().DeviceGetMode(context->deviceId, &remembered);
    Core().DeviceSetMode(context->deviceId, GR_MODE_FULLSCREEN, 0);
    if (!context->devWindow || IDxDeviceUpdate(context, DX9_SETTINGS_RESTORE))
        return;
    u32        refresh    = 0;
    const bool hadRefresh = Core().DeviceGetMetric(context->deviceId, GR_METRIC_REFRESH_RATE, &refresh) != 0;
    Report(context, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 0, false);
    if (context->devWindow && IDxDeviceUpdate(context, DX9_SETTINGS_RESTORE))
        return;
    if (hadRefresh)
        Report(context, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, refresh, false);
    Core().DeviceSetMode(context->deviceId, remembered, 0);
    if (context->devWindow)
        IDxDeviceUpdate(context, DX9_SETTINGS_RESTORE);
}

// Has no refresh rate to vary, so one failure leads straight back to the remembered mode.
void SwitchToWindowed(Dx9Context* context) {
    u32 remembered = context->devMode;
    Core().DeviceGetMode(context->deviceId, &remembered);
    Core().DeviceSetMode(context->deviceId, GR_MODE_WINDOWED, 0);
    if (!context->devWindow || IDxDeviceUpdate(context, DX9_SETTINGS_RESTORE))
        return;
    Core().DeviceSetMode(context->deviceId, remembered, 0);
    IDxDeviceUpdate(context, DX9_SETTINGS_RESTORE);
}

}  // namespace dx9_device

void IDxDeviceReportText(const D3DADAPTER_IDENTIFIER9& identifier, const Dx9DeviceInfo& adapter, char* text,
                         u32 chars) {
    // The identifier's text may fill its whole array with no terminator, so it is copied into a
    // buffer one byte longer and ended there.
    char description[sizeof(identifier.Description) + 1];
    std::memcpy(description, identifier.Description, sizeof(identifier.Description));
    description[sizeof(identifier.Description)] = 0;
    // The version packs four 16-bit parts, highest first: 0x0009000E000A1234 prints as
    // 9.14.0010.4660. Video memory is in bytes, and the shift by 20 turns 268435456 into 256 MB.
    const u64 version = identifier.DriverVersion;
    StrPrintf(text, chars,
              "VendorId    = 0x%04x\r\nDeviceId    = 0x%04x\r\nVersion     = %u.%u.%04u.%04u\r\n"
              "Description = %s\r\nCompat      = 0x%08x\r\nVidMem      = %u MB\r\n",
              identifier.VendorId, identifier.DeviceId, (u32)(version >> 48), (u32)(version >> 32) & 0xFFFF,
              (u32)(version >> 16) & 0xFFFF, (u32)version & 0xFFFF, description, adapter.compatFlags,
              adapter.videoMemory >> 20);
}

u32 IDxDeviceUpdating() {
    return dx9_device::s_updating;
}

// Gives SDL's numeric id for the window, which the input queue and the IME calls take; 0 stands
// for no window.
u32 IDxDeviceInputWindow(const Dx9Context* context) {
    if (!context->devWindow || !context->devWindow->GetHandle())
        return 0;
    return SDL_GetWindowID((SDL_Window*)context->devWindow->GetHandle());
}

// ---- Context setup and teardown ----------------------------------------------------------------------------

u32 IDxDeviceCreateContext(Dx9Context* context, const DdiCmdCreateContext* cmd) {
    // The context begins hidden. An early return leaves runtimeRef set, and
    // IDxDeviceDestroyContext reads it to decide whether to release the runtime binding.
    context->devMode    = GR_MODE_HIDDEN;
    context->runtimeRef = 1;
    if (!IDxBindAddRef())
        return DDI_RESULT_NO_RUNTIME;
    if (!IDxEnumCopyDevice(cmd->adapterIndex, &context->adapter))
        return DDI_RESULT_NO_DEVICE;
    const char* title = dx9_device::Core().DeviceGetTitle ? dx9_device::Core().DeviceGetTitle(context->deviceId) : "";
    // The window reports its creation to IDxDeviceWindowEvent during this call, so the context and
    // its adapter must be filled in by now.
    CGrWindow*  window = GrWindowCreate(title, (context->adapter.compatFlags & COMPAT_WINDOW_OWNS_CURSOR) ? GR_WINDOW_FLAG_OWN_CURSOR : 0,
                                        IDxDeviceWindowEvent, context);
    if (!window)
        return DDI_RESULT_NO_DEVICE;
    context->devWindow = window;
    BackEndStartDevice(context);
    if (context->adapter.devCaps & DX9_CAPS_VS_1_1)
        context->maxGroupMatrices = (context->adapter.vertexShaderConstants - 53) / 3;
    return DDI_RESULT_OK;
}

// The order matters: shaders, buffers, textures and surfaces go before the device that made them,
// the device before its window, and the runtime binding last. Clearing runtimeRef keeps a second
// call from releasing the binding twice.
u32 IDxDeviceDestroyContext(Dx9Context* context) {
    ASSERT_MSG(!dx9_device::s_updating, "!s_updating");
    dx9_device::s_updating = 1;
    Dx9ShaderDestroyAll(context);
    dx9_device::ReleaseDeviceResources(context, true);
    dx9_device::Release(&context->backBuffer);
    dx9_device::Release(&context->deviceDepth);
    dx9_device::Release(&context->readback);
    IDxPerfHudDestroy(context);
    dx9_device::Release(&context->device);
    BackEndDestroyWindow(context, true);
    dx9_device::s_updating = 0;
    if (context->runtimeRef)
        IDxBindRelease();
    context->runtimeRef = 0;
    return DDI_RESULT_OK;
}

// ---- Small commands -------------------------------------------------------------------------------------------

u32 IDxDeviceCloseWindow(Dx9Context* context) {
    BackEndCloseWindow(context);
    return DDI_RESULT_OK;
}

u32 IDxDeviceDisableCaps(Dx9Context* context, const DdiCmdValue* cmd) {
    constexpr u32 allowDisable = DX9_CAPS_PS_1_1 | DX9_CAPS_VS_CONSTANTS | DX9_CAPS_VS_1_1;
    u32           caps         = cmd->value;
    ASSERT_MSG(caps & allowDisable, "cmd.disabledDevCaps & allowDisable");
    // Vertex shader constants are of no use without vertex shaders, so taking away the shaders
    // takes away both bits.
    if (caps & DX9_CAPS_VS_1_1)
        caps |= DX9_CAPS_VS_CONSTANTS;
    context->adapter.devCaps &= ~caps;
    IDxDeviceReportCaps(context);
    return DDI_RESULT_OK;
}

u32 IDxDeviceGetAdapterName(Dx9Context* context, const DdiCmdGetAdapterName* cmd) {
    // Both outputs are optional; a null pointer, or a name buffer of length 0, is skipped.
    if (cmd->flag)
        *cmd->flag = (context->adapter.compatFlags & COMPAT_OLD_DRIVER) ? 0 : 1;
    if (cmd->name && cmd->nameChars)
        StrCopy(cmd->name, context->adapter.vendorName, cmd->nameChars);
    return DDI_RESULT_OK;
}

u32 IDxDeviceGetWindow(Dx9Context* context, const DdiCmdGetWindow* cmd) {
    if (!IDxGetDirect3D())
        return DDI_RESULT_NO_RUNTIME;
    *cmd->window = context->devWindow ? context->devWindow->GetHandle() : nullptr;
    return DDI_RESULT_OK;
}

// Without a window the command counts as done. Subcommands 0 and 1 act on the window's id, 2 to 4
// use the record's arguments, and 5 and 6 act on the current composition.
u32 IDxDeviceIme(Dx9Context* context, const DdiCmdIme* cmd) {
    if (!context->devWindow)
        return DDI_RESULT_OK;
    const u32 window = IDxDeviceInputWindow(context);
    switch (cmd->subcommand) {
        case 0: ImeDisable(window); break;
        case 1: ImeEnable(window); break;
        case 2: ImeCandidateClose(cmd->a); break;
        case 3: ImeCandidateSelect(cmd->a, cmd->b); break;
        case 4: ImeCandidateSelectPage(cmd->a, cmd->b); break;
        case 5: ImeCompositionCancel(); break;
        case 6: ImeCompositionComplete(); break;
        default: ErrAssert("No valid case for switch variable 'command'", __FILE__, __LINE__);
    }
    return DDI_RESULT_OK;
}

// A device that is already lost is left for IDxDeviceBeginScene to restore. The result is OK even
// if the restore fails; the loss then shows in devLost and through IDxDeviceUnusable.
u32 IDxDeviceReset(Dx9Context* context) {
    if (!context->device)
        return DDI_RESULT_NO_DEVICE;
    IDxDeviceEndScene(context);
    if (!context->devLost && !(context->adapter.compatFlags & COMPAT_NO_DEVICE_RESET))
        dx9_device::RestoreDevice(context);
    return DDI_RESULT_OK;
}

u32 IDxDeviceUpdateSettings(Dx9Context* context, u32 pendingMask) {
    if (!IDxGetDirect3D())
        return DDI_RESULT_NO_RUNTIME;
    // IDxDeviceUpdate would answer false without a window, so this case is settled first and does
    // not count as a failed update.
    if (!context->devWindow)
        return DDI_RESULT_OK;
    return IDxDeviceUpdate(context, pendingMask) ? DDI_RESULT_OK : DX9_RESULT_NOT_APPLIED;
}

u32 IDxDeviceUnusable(const Dx9Context* context) {
    if (!context->device)
        return DDI_RESULT_NO_DEVICE;
    return context->devLost ? DDI_RESULT_DEVICE_LOST : DDI_RESULT_OK;
}

// Only leaves a mark; the device is not touched inside this call.
void IDxDeviceRequestReset(Dx9Context* context) {
    context->resetRequested = 1;
}

// Comes from the display mode that RestoreDevice reads after a success, so it means nothing before
// the first one.
u32 IDxDeviceGetBackBufferFormat(const Dx9Context* context) {
    return context->deviceMode.Format;
}

// The stencil bit is not part of devCaps but follows the depth format in use, so the caps are
// reported again after each restore.
void IDxDeviceReportCaps(Dx9Context* context) {
    dx9_device::Report(context, context->devMode, GR_METRIC_CAPS,
                       context->adapter.devCaps | (context->hasStencil ? DX9_CAPS_STENCIL : 0), false);
}

// May be called at any time, as it does nothing outside a scene. Reset and update call it first
// because a device must not be reset between BeginScene and EndScene.
void IDxDeviceEndScene(Dx9Context* context) {
    if (!context->inScene)
        return;
    context->inScene = 0;
    if (context->device)
        context->device->EndScene();
}

// A scene that is already open counts as success. On a lost device this is where recovery happens:
// each call tries one restore and answers DEVICE_LOST until one succeeds.
u32 IDxDeviceBeginScene(Dx9Context* context) {
    if (context->inScene)
        return DDI_RESULT_OK;
    if (context->devLost && !IDxDeviceUpdate(context, DX9_SETTINGS_RESTORE))
        return DDI_RESULT_DEVICE_LOST;
    if (!context->device)
        return DDI_RESULT_NO_DEVICE;
    if (D3dFailed(context->device->BeginScene()))
        return DDI_RESULT_DEVICE_LOST;
    context->inScene = 1;
    return DDI_RESULT_OK;
}

void IDxDeviceApplyGamma(Dx9Context* context) {
    u32 metric;
    if (!context->device || !(context->adapter.devCaps & DX9_CAPS_FULLSCREEN_GAMMA) ||
        !dx9_device::GetMetric(context, GR_METRIC_GAMMA, &metric))
        return;
    // The metric is 16.16 fixed point: 131072 is a gamma of 2.0, and 0 is read as 1.0, which also
    // avoids a division by zero. At 2.0, entry 64 becomes floor(sqrt(64 / 255) * 65535) = 32831.
    const double gamma = metric ? (double)metric / 65536.0 : 1.0;
    D3DGAMMARAMP ramp{};
    for (u32 i = 0; i < 256; ++i) {
        const u16 value = (u16)std::floor(std::pow((double)i / 255.0, 1.0 / gamma) * 65535.0);
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = value;
    }
    D3DGAMMARAMP current{};
    context->device->GetGammaRamp(0, &current);
    // The driver must always see a change.
    if (!std::memcmp(&current, &ramp, sizeof(ramp))) {
        // The last entry is 65535 for any gamma, so flipping its low bit gives 65534, a change too
        // small to see.
        ramp.red[255] ^= 1;
        ramp.green[255] ^= 1;
        ramp.blue[255] ^= 1;
    }
    context->device->SetGammaRamp(0, 0, &ramp);
}

// ---- Settings update ------------------------------------------------------------------------------------------

bool IDxDeviceUpdate(Dx9Context* context, u32 mask) {
    if (!context->devWindow)
        return false;
    // Settings put off earlier are taken in and cleared at once, so they are applied in this pass.
    mask |= context->deferredSettings;
    context->deferredSettings = 0;
    IDxDeviceEndScene(context);
    ASSERT_MSG(!dx9_device::s_updating, "!s_updating");
    dx9_device::s_updating = 1;

    // Starts as the current mode, which stays in force if the core writes nothing. The mode has to
    // be settled before the desktop read, the window style and the present parameters, which all
    // depend on it.
    u32 mode = context->devMode;
    dx9_device::Core().DeviceGetMode(context->deviceId, &mode);
    context->devMode = mode;
    dx9_device::Core().DeviceSetMode(context->deviceId, mode, 0);
    if (context->devMode == GR_MODE_WINDOWED || (mask & DX9_SETTINGS_DESKTOP))
        dx9_device::ReadDesktopMode(context);
    const bool shadersDestroyed = (mask & DX9_SETTINGS_QUALITY) != 0;
    if (shadersDestroyed)
        Dx9ShaderDestroyAll(context);
    if (mask & DX9_SETTINGS_TITLE)
        context->devWindow->SetTitle(dx9_device::Core().DeviceGetTitle(context->deviceId));
    if (mask & DX9_SETTINGS_FRAMERATE) {
        const u32 rate      = dx9_device::Metric(context, GR_METRIC_FRAME_RATE_LIMIT, 0);
        // Whole milliseconds, rounded down: a limit of 60 gives 16, and 0 means no limit.
        context->minFrameMs = rate ? 1000 / rate : 0;
    }

    if (mask & DX9_SETTINGS_DEVICE) {
        // A minimized window keeps its device as it is: at most the placement is updated. As
        // RestoreDevice does not run on this path, the shader state has to be reset here when the
        // shaders were destroyed.
        if (context->devWindow->IsMinimized()) {
            if (mask & DX9_SETTINGS_PLACE) {
                dx9_device::PlaceWindow(context, mask);
                BackEndMoveWindow(dx9_device::Core(), context);
            }
            if (shadersDestroyed)
                Dx9ShaderResetDeviceState(context);
        } else {
            // Style, rectangle, device: RestoreDevice sizes the back buffer from the rectangle
            // that PlaceWindow stores, so it must come after it.
            context->devWindow->SetMode(context->devMode, dx9_device::Metric(context, GR_METRIC_BORDERLESS, 0),
                                        dx9_device::Core().DeviceGetParentWindow
                                            ? dx9_device::Core().DeviceGetParentWindow(context->deviceId)
                                            : nullptr);
            dx9_device::PlaceWindow(context, mask);
            const bool restored = dx9_device::RestoreDevice(context);
            if (context->device && restored) {
                // The size is read back from the device, so the core gets what was really created.
                // GetBackBuffer adds a reference, and keeping it would make the next reset fail.
                IDirect3DSurface9* back = nullptr;
                DX_ASSERT_RESULT(context->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back));
                DX_ASSERT_RESULT(back->GetDesc(&context->backBufferDesc));
                back->Release();
                dx9_device::Report(context, context->devMode, GR_METRIC_WIDTH, context->backBufferDesc.Width, false);
                dx9_device::Report(context, context->devMode, GR_METRIC_HEIGHT, context->backBufferDesc.Height, false);
            } else if (!context->device) {
                context->backBufferDesc.Width = context->backBufferDesc.Height = 0;
            }
            // The flag has to be cleared on this early way out too, or the next update would
            // assert. The steps below are skipped.
            if (!restored) {
                ASSERT_MSG(context->devLost, "context->devLost");
                dx9_device::s_updating = 0;
                return false;
            }
            BackEndMoveWindow(dx9_device::Core(), context);
            if (context->devWindow)
                context->devWindow->Show();
        }
    } else {
        if (mask & DX9_SETTINGS_PLACE) {
            dx9_device::PlaceWindow(context, mask);
            BackEndMoveWindow(dx9_device::Core(), context);
        }
        if (shadersDestroyed)
            Dx9ShaderResetDeviceState(context);
    }

    // These settings live in the device, so they are applied only when there is one that is not
    // lost.
    if (!context->devLost && context->device) {
        if (mask & DX9_SETTINGS_CLIP)
            IDxDeviceApplyClipPlanes(context);
        if (mask & DX9_SETTINGS_CURSOR)
            IDxDeviceApplyCursor(context);
        if (mask & DX9_SETTINGS_GAMMA)
            IDxDeviceApplyGamma(context);
        if (mask & DX9_SETTINGS_VIEWPORT)
            IDxDeviceApplyViewport(context);
    }
    if (mask & DX9_SETTINGS_SHADERS) {
        // The option needs both a nonzero metric and the adapter's support. Shaders are destroyed
        // after it is set, so those made later see the new value.
        context->shaderOption = dx9_device::Metric(context, GR_METRIC_MIP_FILTER, 0) != 0 &&
                                        (context->adapter.devCaps & DX9_CAPS_MIP_LINEAR)
                                    ? 1
                                    : 0;
        Dx9ShaderDestroyAll(context);
        Dx9ShaderResetDeviceState(context);
    }
    if (shadersDestroyed)
        context->shaderQuality = dx9_device::Metric(context, GR_METRIC_SHADER_QUALITY, 3);
    if (mask & DX9_SETTINGS_DETAIL)
        IDxTextureSetDetail(context, dx9_device::Metric(context, GR_METRIC_TEXTURE_LOD, 0));
    dx9_device::s_updating = 0;
    return true;
}

// ---- Window events --------------------------------------------------------------------------------------------

void IDxDeviceWindowEvent(const GrWindowEvent* event, void* argument) {
    auto* context = (Dx9Context*)argument;
    // The shared back end sees each event first; true means it has dealt with it, and nothing more
    // happens here.
    if (BackEndWindowEvent(dx9_device::Core(), context, event, dx9_device::s_updating))
        return;
    switch (event->kind) {
        case GR_WINDOW_EVENT_CREATED:
            // Sent before the creation returns: the window object comes with it.
            context->devWindow = (CGrWindow*)event->a;
            if (IDxGetDirect3D())
                dx9_device::ReadDesktopMode(context);
            break;
        case GR_WINDOW_EVENT_DISPLAY_CHANGE:
            // In a window the new desktop format can call for a new back buffer, so the device is
            // updated unless BackEndDisplayChange says no. In full screen only the stored desktop
            // mode is refreshed, and in other modes the event is ignored.
            if (context->devMode == GR_MODE_WINDOWED) {
                if (BackEndDisplayChange(context, dx9_device::s_updating, DX9_SETTINGS_DISPLAY))
                    IDxDeviceUpdate(context, context->deferredSettings | DX9_SETTINGS_DISPLAY);
            } else if (context->devMode == GR_MODE_FULLSCREEN && IDxGetDirect3D()) {
                dx9_device::ReadDesktopMode(context);
            }
            break;
        case GR_WINDOW_EVENT_TO_FULLSCREEN: dx9_device::SwitchToFullScreen(context); break;
        case GR_WINDOW_EVENT_TO_WINDOWED: dx9_device::SwitchToWindowed(context); break;
        case GR_WINDOW_EVENT_TAB:
            if (context->perfHud)
                IDxPerfHudSelect(context, event->a != 0);
            break;
        case GR_WINDOW_EVENT_SYSCHAR:
            if (context->perfHud)
                IDxPerfHudKey(context, (u32)event->a & 0xFF);
            break;
        default: break;
    }
}
