// The frame commands of the Direct3D 9 device: clear, clip planes, copy of the back buffer, cursor,
// fog and haze, the overlay switch, present with the frame limiter, read-back, render targets and
// the viewport.
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Device.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9PerfHud.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9Test.h"
#include "Engine/Gr/Dx9/Dx9Texture.h"

#include "Base/Os/Err.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/BackEnd/BackEndDevice.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Window/GrWindow.h"

#include <chrono>
#include <thread>

namespace dx9_frame {

// Turns frame commands into calls on the context's Direct3D 9 device. A clear opens the scene,
// while copy, present and read-back close it before they touch surfaces. IDxDeviceSetRenderTarget
// takes references to the back buffer and the device's depth surface and picks the depth surface
// for a texture target; IDxDevicePresent drops those two references again, but leaves rtDepth and
// readback cached for later frames. Viewport, clip planes, fog and haze go into the context, so
// storing a value and applying it to the device are separate steps.
u64 (*s_now)()           = nullptr;
void (*s_sleep)(u32 ms)  = nullptr;

// Counts in units of 100 ns, as the limiter in IDxDevicePresent relies on when it divides by
// 10000; a replacement clock has to use the same unit.
u64 Now() {
    return s_now ? s_now() : TimeGetFileTime();
}

void Sleep(u32 milliseconds) {
    if (s_sleep)
        s_sleep(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

const DdiCoreCallbacks& Core() {
    return Dx9DdiCallbacks();
}

// Decides between 4 and 2 bytes a pixel in the memory estimate of IDxDevicePresent, and is handed
// to the core as the colour depth for cursors.
bool Is32Bit(u32 format) {
    return format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
}

// Clears the pointer as well, so a second call on the same variable does nothing and a cached
// surface reads as absent afterwards.
void Release(IDirect3DSurface9** surface) {
    if (*surface)
        (*surface)->Release();
    *surface = nullptr;
}

// The target's size: the render-target texture's when it is known, else the back buffer's.
void TargetSize(Dx9Context* context, u32 size[2]) {
    if (context->devRenderTarget != DDI_INVALID_ID && IDxTextureGetSize(context, context->devRenderTarget, size))
        return;
    size[0] = context->backBufferDesc.Width;
    size[1] = context->backBufferDesc.Height;
}

// The graphics core's format of a readable Direct3D colour format.
u32 GrFormatOf(u32 format) {
    // An X format has the same bit layout as its A counterpart and differs only in its unused top
    // bits, so both map to one core format.
    switch (format) {
        case D3DFMT_R8G8B8: return GR_FORMAT_R8G8B8;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8: return GR_FORMAT_A8R8G8B8;
        case D3DFMT_R5G6B5: return GR_FORMAT_R5G6B5;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: return GR_FORMAT_A1R5G5B5;
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: return GR_FORMAT_A4R4G4B4;
        default: ErrAssert("No valid case for switch variable 'mode.Format'", __FILE__, __LINE__);
    }
}

// Needs a live device, so a lost one skips it. The overlay is drawn on the default pass;
// afterwards the cached vertex format is forgotten, so that the next draw batch does not rely on a
// format the overlay may have replaced.
void DrawOverlay(Dx9Context* context) {
    if (!context->perfHud || context->devLost)
        return;
    Dx9ShaderApplyDefaultPass(context);
    IDxPerfHudDraw(context);
    IDxDrawForgetFormat(context);
}

}  // namespace dx9_frame

// Null for either argument brings back the real clock or the real sleep.
void Dx9SetTimeForTest(u64 (*now)(), void (*sleep)(u32 milliseconds)) {
    dx9_frame::s_now   = now;
    dx9_frame::s_sleep = sleep;
}

// DDI_INVALID_ID stands for the back buffer.
u32 IDxDeviceGetRenderTarget(const Dx9Context* context) {
    return context->devRenderTarget;
}

// ---- Clear --------------------------------------------------------------------------------------------------

u32 IDxDeviceClear(Dx9Context* context, const DdiCmdClear* cmd) {
    // A failed creation is retried by the scene's opening, as for a lost device.
    if (const u32 result = IDxDeviceBeginScene(context); result != DDI_RESULT_OK)
        return result;
    u32 flags = 0;
    if (cmd->clearFlags & GR_CLEAR_COLOR)
        flags |= D3DCLEAR_TARGET;
    if (cmd->clearFlags & GR_CLEAR_DEPTH)
        flags |= D3DCLEAR_ZBUFFER;
    // Direct3D refuses a stencil clear when the depth surface has no stencil bits, and that would
    // fail the colour and depth clear in the same call, so the bit is dropped here.
    if ((cmd->clearFlags & GR_CLEAR_STENCIL) && context->hasStencil)
        flags |= D3DCLEAR_STENCIL;
    // depthDisabled is set by IDxDeviceSetRenderTarget for a texture target bound without depth
    // use; a depth or stencil clear is a caller's error then.
    if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))
        ASSERT_MSG(!context->depthDisabled, "!context->depthDisabled");
    // Nothing may be left to clear, for example when only stencil was asked for and there is none.
    // Without rectangles Direct3D clears the current viewport, not necessarily the whole target;
    // depth goes to 1.0, the far end of the MinZ to MaxZ range set in IDxDeviceApplyViewport.
    if (flags)
        DX_ASSERT_RESULT(context->device->Clear(0, nullptr, flags, cmd->argbColor, 1.0f, 0));
    return DDI_RESULT_OK;
}

// ---- Clip planes --------------------------------------------------------------------------------------------

u32 IDxDeviceSetClipPlanes(Dx9Context* context, const DdiCmdSetClipPlanes* cmd) {
    if (!context->device)
        return DDI_RESULT_NO_DEVICE;
    // Stored even while the device is lost or outside a frame; only the applying step is skipped
    // then.
    BackEndStoreClipPlanes(context, cmd);
    if (cmd->inFrame && !context->devLost)
        IDxDeviceApplyClipPlanes(context);
    return DDI_RESULT_OK;
}

// Only the count is published here; the planes themselves stay in clipPlaneArray.
void IDxDeviceApplyClipPlanes(Dx9Context* context) {
    // The device never receives user clip planes: the draw batch folds one into the projection.
    context->clipPlanes = (u32)context->clipPlaneArray.size();
}

// ---- Copy of the back buffer ----------------------------------------------------------------------------------

u32 IDxDeviceCopyBackBuffer(Dx9Context* context, const DdiCmdTexture* cmd) {
    if (const u32 unusable = IDxDeviceUnusable(context))
        return unusable;
    IDxDeviceEndScene(context);
    ASSERT_MSG(context->devRenderTarget == DDI_INVALID_ID, "context->devRenderTarget == DDI_INVALID_ID");
    IDirect3DSurface9* back = nullptr;
    DX_ASSERT_RESULT(context->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back));
    IDirect3DSurface9* surface = nullptr;
    u32                size[2]{};
    u32                format = 0;
    IDxTextureGetSurface(context, cmd->id, DX9_SURFACE_COPY_TARGET, &surface, size, &format);
    // Stands as the answer when the texture gives no surface or its size differs from the back
    // buffer's.
    u32 result = DX9_RESULT_FAILED;
    // StretchRect would scale between unequal sizes; demanding equal ones keeps the copy pixel for
    // pixel.
    if (surface && size[0] == context->backBufferDesc.Width && size[1] == context->backBufferDesc.Height) {
        const HRESULT copied = context->device->StretchRect(back, nullptr, surface, nullptr, D3DTEXF_NONE);
        // A lost device is an expected outcome and is answered without a log line; other failures
        // are logged and asserted, and leave the failed result in place.
        if (copied == D3DERR_DEVICELOST) {
            result = DDI_RESULT_DEVICE_LOST;
        } else if (D3dFailed(copied)) {
            LogMsg(LOG_ERROR, "Failed to copy %u to %u.\n", context->backBufferDesc.Format, format);
            DxAssertResult(copied, __FILE__, __LINE__);
        } else {
            result = DDI_RESULT_OK;
        }
    }
    // Both references are owned here. A back-buffer reference left over would make a later device
    // reset fail.
    dx9_frame::Release(&surface);
    dx9_frame::Release(&back);
    return result;
}

// ---- Cursor ---------------------------------------------------------------------------------------------------

u32 IDxDeviceSetCursor(Dx9Context* context, const DdiCmdSetCursor* cmd) {
    // Refused before the core sees the command when the adapter lacks the hardware capability.
    if (!(context->adapter.devCaps & DX9_CAPS_HAL))
        return DX9_RESULT_FAILED;
    BackEndSetCursor(dx9_frame::Core(), context, cmd, dx9_frame::Is32Bit(context->deviceMode.Format));
    return DDI_RESULT_OK;
}

void IDxDeviceApplyCursor(Dx9Context* context) {
    BackEndApplyCursor(dx9_frame::Core(), context, dx9_frame::Is32Bit(context->deviceMode.Format));
}

// ---- Fog and haze ---------------------------------------------------------------------------------------------

u32 IDxDeviceSetFog(Dx9Context* context, const DdiCmdSetFog* cmd) {
    // The parameters and colour are written straight into the context's arrays, and the return
    // value says whether fog is on. When it is off, fogArgb keeps its last colour.
    context->fogEnabled = BackEndFogParams(cmd, context->fogParams, context->fogColor) ? 1 : 0;
    if (context->fogEnabled)
        context->fogArgb = cmd->argbColor;
    return DDI_RESULT_OK;
}

u32 IDxDeviceSetHaze(Dx9Context* context, const DdiCmdSetHaze* cmd) {
    // With the compatibility flag set the command still succeeds, but hazeEnabled and hazeParams
    // keep their earlier values.
    if (!(context->adapter.compatFlags & COMPAT_DISABLE_HAZE))
        context->hazeEnabled = BackEndHazeParams(cmd, context->hazeParams) ? 1 : 0;
    return DDI_RESULT_OK;
}

// ---- Overlay switch -------------------------------------------------------------------------------------------

u32 IDxDevicePerfHud(Dx9Context* context, const DdiCmdValue* cmd) {
    if (const u32 unusable = IDxDeviceUnusable(context))
        return unusable;
    if (cmd->value) {
        // Created at the first switch-on and kept while hidden. A failed creation leaves null and
        // is not reported as an error; the next switch-on tries again.
        if (!context->perfHud)
            context->perfHud = IDxPerfHudCreate(context);
        if (context->perfHud)
            IDxPerfHudShow(context, true);
    } else if (context->perfHud) {
        IDxPerfHudShow(context, false);
    }
    return DDI_RESULT_OK;
}

// ---- Present --------------------------------------------------------------------------------------------------

u32 IDxDevicePresent(Dx9Context* context, const DdiCmdValue* cmd) {
    if (!context->device)
        return DDI_RESULT_NO_DEVICE;
    // Without a window the command succeeds at once, and the end-of-frame work below is skipped
    // too.
    if (!context->devWindow)
        return DDI_RESULT_OK;
    IDxDeviceEndScene(context);

    // The estimate starts with one surface of the mode's size: 1024 x 768 at 4 bytes gives
    // 3,145,728 bytes. The surfaces held by the context are added next, so this must come before
    // the releases further down.
    const u32 modeBytes = dx9_frame::Is32Bit(context->deviceMode.Format) ? 4 : 2;
    u32       estimate  = context->deviceMode.Width * context->deviceMode.Height * modeBytes;
    for (IDirect3DSurface9* held : {context->backBuffer, context->deviceDepth, context->rtDepth})
        if (held)
            estimate += IDxSurfaceBytes(held);
    if (dx9_frame::Core().PerfAddCounter) {
        // The resources counter takes what this frame accumulated in frameVidMem; the total adds
        // the surface estimate to it.
        dx9_frame::Core().PerfAddCounter(GR_COUNTER_VIDMEM_RESOURCES, (s32)context->frameVidMem);
        dx9_frame::Core().PerfAddCounter(GR_COUNTER_VIDMEM_TOTAL, (s32)(estimate + context->frameVidMem));
    }
    // IDxDeviceSetRenderTarget fetches these two again when it finds them null. rtDepth is not
    // released, so its memory is reused by later frames.
    dx9_frame::Release(&context->backBuffer);
    dx9_frame::Release(&context->deviceDepth);
    dx9_frame::DrawOverlay(context);

    // A value other than 0 skips the present and the limiter, yet the end-of-frame work below
    // still runs.
    if (cmd->value == 0) {
        // The loss is only noted here; commands that ask IDxDeviceUnusable then answer with the
        // lost result until the device is restored.
        if (context->device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST)
            context->devLost = 1;
        if (context->minFrameMs) {
            const u64 now     = dx9_frame::Now();
            // 10000 units of 100 ns make one millisecond. With minFrameMs 16 and 50,000 units
            // since the stored time, elapsed is 5 and the sleep lasts 11 ms; from 16 on there is
            // no sleep.
            const u64 elapsed = (now - context->lastPresentTime) / 10000;
            if (elapsed < context->minFrameMs)
                dx9_frame::Sleep(context->minFrameMs - (u32)elapsed);
            context->lastPresentTime = now;
        }
    }
    IDxBufferEndFrame(context);
    IDxTextureManageMemory(context, estimate);
    BackEndNextFrame(context);
    // Reset only after the counters above have reported it, so the next frame counts from zero.
    context->frameVidMem = 0;
    OsInputTrimQueue(IDxDeviceInputWindow(context));
    if (context->resetRequested) {
        // The device is not reset here: a driver-error message is queued for the device's window
        // instead. Clearing the flag first means one request posts one message.
        context->resetRequested = 0;
        const OsQueuedMsg msg = {IDxDeviceInputWindow(context), OS_RAW_DRIVER_ERROR, 0, 0, nullptr};
        OsInputPostMessage(&msg);
        if (dx9_frame::Core().NullProc)
            dx9_frame::Core().NullProc();
    }
    return DDI_RESULT_OK;
}

// ---- Read-back ------------------------------------------------------------------------------------------------

u32 IDxDeviceReadPixels(Dx9Context* context, const DdiCmdReadPixels* cmd) {
    if (const u32 unusable = IDxDeviceUnusable(context))
        return unusable;
    IDxDeviceEndScene(context);
    // Drawn before the pixels are fetched, so a visible overlay can be part of the picture read
    // back.
    dx9_frame::DrawOverlay(context);

    IDirect3DSurface9* source = nullptr;
    u32                size[2]{};
    u32                grFormat = 0;
    u32                result   = DDI_RESULT_OK;
    if (context->devRenderTarget != DDI_INVALID_ID) {
        u32 format = 0;
        result = IDxTextureGetSurface(context, context->devRenderTarget, DX9_SURFACE_READ_BACK, &source, size, &format);
        // Without a surface or with an empty size the callback is not called, even if the result
        // is OK.
        if (result != DDI_RESULT_OK || !source || !size[0] || !size[1]) {
            dx9_frame::Release(&source);
            return result;
        }
        grFormat = dx9_frame::GrFormatOf(format);
    } else {
        size[0] = context->backBufferDesc.Width;
        size[1] = context->backBufferDesc.Height;
        if (!size[0] || !size[1])
            return DDI_RESULT_OK;
        const u32 mode = context->deviceMode.Format;
        grFormat       = dx9_frame::GrFormatOf(mode);
        // GetRenderTargetData needs a system-memory surface of the same size and format as its
        // source. The surface is kept between calls and remade when width, height or format
        // changes; the third entry of readbackSize holds the format.
        if (!context->readback || context->readbackSize[0] != size[0] || context->readbackSize[1] != size[1] ||
            context->readbackSize[2] != mode) {
            dx9_frame::Release(&context->readback);
            const HRESULT made = context->device->CreateOffscreenPlainSurface(size[0], size[1], mode, D3DPOOL_SYSTEMMEM,
                                                                              &context->readback, nullptr);
            if (made == D3DERR_INVALIDCALL)
                LogMsg(LOG_ERROR, "(%u, %u, %u)\n", size[0], size[1], mode);
            if (D3dFailed(made))
                DxAssertResult(made, __FILE__, __LINE__);
            context->readbackSize[0] = size[0];
            context->readbackSize[1] = size[1];
            context->readbackSize[2] = mode;
        }
        IDirect3DSurface9* back = nullptr;
        DX_ASSERT_RESULT(context->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back));
        IDirect3DSurface9* resolved = nullptr;
        // GetRenderTargetData does not accept a multisampled source, so an anti-aliased back
        // buffer is first resolved into a plain render target of the same size and format.
        if (context->msaaType) {
            HRESULT made = context->device->CreateRenderTarget(size[0], size[1], mode, D3DMULTISAMPLE_NONE, 0, 0,
                                                               &resolved, nullptr);
            if (D3dFailed(made)) {
                // Managed textures can be uploaded again from their system-memory copies, so
                // evicting them frees video memory for one more try.
                context->device->EvictManagedResources();
                made = context->device->CreateRenderTarget(size[0], size[1], mode, D3DMULTISAMPLE_NONE, 0, 0, &resolved,
                                                           nullptr);
            }
            if (D3dFailed(made)) {
                resolved = nullptr;
                LogMsgW(LOG_ERROR,
                        u"Unable to create temp resolving surface for anti-aliased back buffer. (%u, %u) %u 0x%08x",
                        size[0], size[1], mode, (u32)made);
            } else if (const HRESULT stretched = context->device->StretchRect(back, nullptr, resolved, nullptr,
                                                                              D3DTEXF_POINT);
                       D3dFailed(stretched)) {
                LogMsgW(LOG_ERROR, u"StretchRect to resolve surface failed. (%u, %u) %u 0x%08x", size[0], size[1],
                        mode, (u32)stretched);
                // Released and nulled, so that the copy below takes the back buffer instead of a
                // target that was never filled.
                dx9_frame::Release(&resolved);
            }
        }
        const HRESULT copied = context->device->GetRenderTargetData(resolved ? resolved : back, context->readback);
        if (copied == D3DERR_DEVICELOST)
            result = DDI_RESULT_DEVICE_LOST;
        else if (copied == D3DERR_NOTAVAILABLE)
            result = DX9_RESULT_FAILED;
        else if (D3dFailed(copied))
            result = DDI_RESULT_NOT_SUPPORTED;
        dx9_frame::Release(&resolved);
        dx9_frame::Release(&back);
        source = context->readback;
        // The context keeps its own reference to the cached surface. This extra one balances the
        // common release at the end, which also serves the texture path.
        source->AddRef();
    }
    D3DLOCKED_RECT locked{};
    if (!D3dFailed(source->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        // The pitch goes along because a locked row may be longer than its pixels; the callback
        // has to step by it and not by width times pixel size.
        cmd->callback(cmd->bits, cmd->format, &cmd->width, locked.pBits, grFormat, size, locked.Pitch);
        DX_ASSERT_RESULT(source->UnlockRect());
    } else {
        // A failed lock still reaches the callback, with null pixels and a pitch of 0, so a
        // callback must handle null.
        cmd->callback(cmd->bits, cmd->format, &cmd->width, nullptr, grFormat, size, 0);
    }
    dx9_frame::Release(&source);
    return result;
}

// ---- Render targets -------------------------------------------------------------------------------------------

u32 IDxDeviceSetRenderTarget(Dx9Context* context, const DdiCmdSetRenderTarget* cmd) {
    if (const u32 unusable = IDxDeviceUnusable(context))
        return unusable;
    if (!context->backBuffer)
        DX_ASSERT_RESULT(context->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &context->backBuffer));
    // Has to run before SetDepthStencilSurface below, since the query returns whatever depth
    // surface is bound at that moment.
    if (!context->deviceDepth)
        context->device->GetDepthStencilSurface(&context->deviceDepth);
    // Set before the viewport is applied: TargetSize reads it to choose between the texture's size
    // and the back buffer's.
    context->devRenderTarget = cmd->colorTextureId;

    IDirect3DSurface9* depthTarget = nullptr;
    if (cmd->depthTextureId != DDI_INVALID_ID) {
        u32 size[2], format;
        IDxTextureGetSurface(context, cmd->depthTextureId, DX9_SURFACE_DEPTH, &depthTarget, size, &format);
        ASSERT_MSG(depthTarget, "depthTarget");
    }
    u32 result = DDI_RESULT_OK;
    if (cmd->colorTextureId == DDI_INVALID_ID) {
        context->depthDisabled = 0;
        DX_ASSERT_RESULT(context->device->SetRenderTarget(0, context->backBuffer));
        // A depth texture named by the command takes precedence over the device's own depth
        // surface.
        DX_ASSERT_RESULT(context->device->SetDepthStencilSurface(depthTarget ? depthTarget : context->deviceDepth));
        // Direct3D sets the viewport to the full target whenever render target 0 changes, so the
        // stored viewport must be applied again.
        IDxDeviceApplyViewport(context);
    } else {
        IDirect3DSurface9* surface = nullptr;
        u32                size[2]{};
        u32                format = 0;
        result = IDxTextureGetSurface(context, cmd->colorTextureId, DX9_SURFACE_RENDER_TARGET, &surface, size, &format);
        if (surface) {
            // Follows the command alone. Under COMPAT_ALWAYS_DEPTH a depth surface may be bound
            // below although depthDisabled is 1.
            context->depthDisabled = cmd->useDepthBuffer ? 0 : 1;
            IDirect3DSurface9* depth = nullptr;
            if (cmd->useDepthBuffer || (context->adapter.compatFlags & COMPAT_ALWAYS_DEPTH)) {
                if (depthTarget) {
                    depth = depthTarget;
                } else if (size[0] > context->backBufferDesc.Width || size[1] > context->backBufferDesc.Height ||
                           context->msaaType) {
                    // Direct3D wants a depth surface at least as large as the colour target and
                    // with the same multisampling. Larger targets, or a multisampled device,
                    // therefore use this separate surface, which is remade only when it is too
                    // small in either direction.
                    if (!context->rtDepth || size[0] > context->rtDepthSize[0] || size[1] > context->rtDepthSize[1]) {
                        // Grows in both directions so that earlier targets still fit: holding 1024
                        // x 512 and asked for 512 x 1024, it becomes 1024 x 1024.
                        const u32 width  = std::max(size[0], context->rtDepthSize[0]);
                        const u32 height = std::max(size[1], context->rtDepthSize[1]);
                        // The old surface goes first to make room for the new one. The zeroed size
                        // keeps a failed creation from leaving dimensions that no surface has.
                        dx9_frame::Release(&context->rtDepth);
                        context->rtDepthSize[0] = context->rtDepthSize[1] = 0;
                        context->device->EvictManagedResources();
                        const HRESULT made = context->device->CreateDepthStencilSurface(
                            width, height, context->depthFormat, D3DMULTISAMPLE_NONE, 0, 1, &context->rtDepth, nullptr);
                        if (made == D3DERR_OUTOFVIDEOMEMORY) {
                            context->rtDepth = nullptr;
                            // The colour target is still bound below, with no depth surface; the
                            // result tells the caller about the missing depth.
                            result           = DX9_RESULT_NO_DEPTH_MEMORY;
                        } else if (D3dFailed(made)) {
                            DxAssertResult(made, __FILE__, __LINE__);
                        } else {
                            context->rtDepthSize[0] = width;
                            context->rtDepthSize[1] = height;
                        }
                    }
                    depth = context->rtDepth;
                } else {
                    // Reached when the target fits inside the back buffer and the device is not
                    // multisampled, so the device's depth surface matches.
                    depth = context->deviceDepth;
                }
            }
            const HRESULT set = context->device->SetRenderTarget(0, surface);
            // Handled by asking for a reset instead of asserting. This path returns early, so it
            // must drop both surface references itself.
            if (set == D3DERR_DRIVERINTERNALERROR) {
                dx9_frame::Release(&surface);
                IDxDeviceRequestReset(context);
                dx9_frame::Release(&depthTarget);
                return DDI_RESULT_LOST_RESET;
            }
            DX_ASSERT_RESULT(set);
            // A null depth unbinds the depth surface, which is how a target without depth use is
            // set up.
            DX_ASSERT_RESULT(context->device->SetDepthStencilSurface(depth));
            dx9_frame::Release(&surface);
        }
    }
    // Direct3D holds its own reference to a bound surface, so the one taken here can go; when no
    // depth texture was named this does nothing.
    dx9_frame::Release(&depthTarget);
    return result;
}

// ---- Viewport -------------------------------------------------------------------------------------------------

u32 IDxDeviceSetViewport(Dx9Context* context, const DdiCmdSetViewport* cmd) {
    // Stored before any check, so a viewport sent outside a frame, without a device or during a
    // loss is kept for a later IDxDeviceApplyViewport.
    BackEndStoreViewport(context, cmd);
    if (!cmd->inFrame)
        return DDI_RESULT_OK;
    if (!context->device)
        return DDI_RESULT_NO_DEVICE;
    if (context->devLost)
        return DDI_RESULT_OK;
    return IDxDeviceApplyViewport(context);
}

u32 IDxDeviceApplyViewport(Dx9Context* context) {
    if (!context->device)
        return DDI_RESULT_NO_DEVICE;
    u32 size[2];
    dx9_frame::TargetSize(context, size);
    BackEndCheckTargetSize(context, size, context->backBufferDesc.Width, context->backBufferDesc.Height);
    const u32 width = size[0], height = size[1];
    const float* v = context->viewport;
    D3DVIEWPORT9 viewport{};
    // The stored viewport is left, bottom, right, top as fractions measured from the lower left,
    // while Direct3D counts rows from the top, hence the 1 - v. For 0, 0.5, 1, 1 on 1280 x 720: X
    // 0, Y 0, width 1280, height 360, the upper half.
    viewport.X      = MathRoundU(v[0] * (float)width);
    viewport.Y      = MathRoundU((1.0f - v[3]) * (float)height);
    // Edges are rounded first and subtracted afterwards. Two viewports that share a fraction thus
    // share the same pixel edge, with no gap or overlap; rounding the width by itself could be one
    // pixel off.
    viewport.Width  = MathRoundU(v[2] * (float)width) - viewport.X;
    viewport.Height = MathRoundU((1.0f - v[1]) * (float)height) - viewport.Y;
    viewport.MinZ   = 0.0f;
    viewport.MaxZ   = 1.0f;
    return D3dFailed(context->device->SetViewport(&viewport)) ? DX9_RESULT_FAILED : DDI_RESULT_OK;
}
