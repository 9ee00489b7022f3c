// The frame commands of the device: clear, present, read pixels, render targets, viewport, cursor,
// and the window and adapter queries.
#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlBuffer.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlDevice.h"
#include "Engine/Gr/Gles3/GlDraw.h"
#include "Engine/Gr/Gles3/GlTex.h"
#include "Engine/Gr/Gles3/Gles3Test.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/BackEnd/BackEndDevice.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Window/GrWindow.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include <SDL.h>

namespace {

u64 (*s_nowMs)()       = nullptr;  // tests: the clock and the sleep of PaceWithoutSurface
void (*s_sleepMs)(u32) = nullptr;

u64 NowMs() {
    if (s_nowMs)
        return s_nowMs();
    return (u64)std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SleepMs(u32 ms) {
    if (s_sleepMs)
        s_sleepMs(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// With vertical sync asked for, the frame loop is left unpaced: the swap waits for the display.
// A frame that finds no surface to swap waits out one refresh period (60 Hz when the display's
// rate is unknown) instead, so that the loop does not run at full speed for as long as the
// surface is refused.
void PaceWithoutSurface(GlContext* context) {
    if (!BackEndMetric(context->callbacks, context->deviceId, GR_METRIC_VSYNC, 0))
        return;
    u32 refresh = BackEndMetric(context->callbacks, context->deviceId, GR_METRIC_DESKTOP_REFRESH, 0);
    if (!refresh)
        refresh = 60;
    const u32 periodMs = std::max<u32>(1000 / refresh, 1);
    u64 now = NowMs();
    if (context->unpresentedMs && now - context->unpresentedMs < periodMs) {
        const u32 wait = periodMs - (u32)(now - context->unpresentedMs);
        SleepMs(wait);
        now += wait;
    }
    context->unpresentedMs = now;
}

// The size of the current target: the render target's texture when the texture layer knows it,
// else the window surface.
void GlDeviceTargetSize(GlContext* context, u32 size[2]) {
    if (context->devRenderTarget != DDI_INVALID_ID && GlTextureGetSize(context, context->devRenderTarget, size))
        return;
    size[0] = context->backBufferSize[0];
    size[1] = context->backBufferSize[1];
}

}  // namespace

u32 IGlDeviceClear(GlContext* context, const DdiCmdClear* cmd) {
    if (!IGlDeviceSurfaceReady(context))
        return DDI_RESULT_NO_DEVICE;
    GLbitfield bits = 0;
    if (cmd->clearFlags & GR_CLEAR_COLOR) {
        const u32 argb = cmd->argbColor;
        glClearColor((float)((argb >> 16) & 0xFF) / 255.0f, (float)((argb >> 8) & 0xFF) / 255.0f,
                     (float)(argb & 0xFF) / 255.0f, (float)(argb >> 24) / 255.0f);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (cmd->clearFlags & GR_CLEAR_DEPTH) {
        ASSERT_MSG(!context->depthDisabled, "!context->depthDisabled");
        // Depth writes may be off after a draw: on for the clear, and the draw state's cache knows.
        if (!context->drawSelected.depthWrite) {
            glDepthMask(GL_TRUE);
            context->drawSelected.depthWrite = 1;
        }
        bits |= GL_DEPTH_BUFFER_BIT;
        if (!context->boundFramebuffer)
            context->rtDepthTexture = 0;
    }
    if (cmd->clearFlags & GR_CLEAR_STENCIL) {
        ASSERT_MSG(!context->depthDisabled, "!context->depthDisabled");
        bits |= GL_STENCIL_BUFFER_BIT;
    }
    glClear(bits);
    return DDI_RESULT_OK;
}

void GlDeviceSetClockForTest(u64 (*nowMs)(), void (*sleepMs)(u32 ms)) {
    s_nowMs   = nowMs;
    s_sleepMs = sleepMs;
}

u32 IGlDevicePresent(GlContext* context, const DdiCmdValue* cmd) {
    if (!context->devWindow)
        return DDI_RESULT_OK;
    if (!IGlDeviceSurfaceReady(context)) {
        // The surface is tried again; this frame was not drawn.
        if (context->devContext != EGL_NO_CONTEXT)
            IGlDeviceRecreateSurface(context);
        PaceWithoutSurface(context);
        return DDI_RESULT_NO_DEVICE;
    }
    // On a broken display connection Mesa's software path spins for many seconds in each swap,
    // and the frame after the loss is the one that quits the program.
    if (cmd->value == 0 && !context->devSurfacePbuffer && !GrWindowDisplayLost())
        eglSwapBuffers(GlEglGetDisplay(), context->devSurface);
    GlBufferEndFrame(context);
    OsInputTrimQueue(0);  // input records two presented frames old are dropped
    BackEndNextFrame(context);
    context->texFrameBytes = 0;
    return DDI_RESULT_OK;
}

u32 IGlDeviceReadPixels(GlContext* context, const DdiCmdReadPixels* cmd) {
    if (!IGlDeviceSurfaceReady(context))
        return DDI_RESULT_NO_DEVICE;
    u32 size[2];
    GlDeviceTargetSize(context, size);
    const u32 pitch  = size[0] * 4;
    const u64 bytes  = (u64)pitch * size[1];
    ASSERT(bytes <= 0x7FFFFFFF);
    u8* pixels = (u8*)MemAlloc(bytes ? (u32)bytes : 4, 0, __FILE__, __LINE__);
    // GL reads the bottom row first. The rows go to the callback as they lie, from the top row
    // with a negative pitch: its conversion turns them the right way up in the same pass.
    const u8* top  = pixels;
    i32       step = 0;
    if (bytes) {
        glReadPixels(0, 0, (GLsizei)size[0], (GLsizei)size[1], GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        top  = pixels + (size_t)(size[1] - 1) * pitch;
        step = -(i32)pitch;
    }
    cmd->callback(cmd->bits, cmd->format, &cmd->width, top, GR_FORMAT_A8B8G8R8, size, step);
    MemFree(pixels);
    return DDI_RESULT_OK;
}

u32 IGlDeviceSetRenderTarget(GlContext* context, const DdiCmdSetRenderTarget* cmd) {
    if (!IGlDeviceSurfaceReady(context)) {
        // Nothing is bound without a surface. The target held until now is forgotten, since the
        // core holds it no longer and may release it; the window is the target once a surface is
        // made again (its re-creation unbinds the framebuffer), until the core names another.
        context->devRenderTarget = DDI_INVALID_ID;
        context->depthDisabled   = 0;
        return DDI_RESULT_NO_DEVICE;
    }
    context->devRenderTarget = cmd->colorTextureId;
    if (cmd->colorTextureId == DDI_INVALID_ID) {
        context->depthDisabled = 0;
        if (context->boundFramebuffer) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            context->boundFramebuffer = 0;
        }
        if (context->rtDepthSize[0] != context->backBufferSize[0] ||
            context->rtDepthSize[1] != context->backBufferSize[1])
            context->rtDepthTexture = 0;
        IGlDeviceApplyViewport(context);
        return DDI_RESULT_OK;
    }
    u32       format = 0;
    u32       dims[2];
    GLuint    color = 0, depth = 0;
    const u32 result = GlTextureGetTarget(context, cmd->colorTextureId, false, true, &format, dims, &color,
                                          cmd->useDepthBuffer ? &depth : nullptr);
    if (!color)
        return result;
    context->depthDisabled = cmd->useDepthBuffer ? 0 : 1;
    if (!context->framebuffer)
        glGenFramebuffers(1, &context->framebuffer);
    if (context->boundFramebuffer != context->framebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, context->framebuffer);
        context->boundFramebuffer = context->framebuffer;
    }
    // Draws into a target never test against a target's depth: the test goes off now rather than at
    // the target's first draw, so that the window's next test binds the depth texture then current
    // (a target only cleared may bring a new depth texture, perhaps under the name of one deleted
    // while the window tested against it).
    GlDrawWindowDepthTest(context, false);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
    if (cmd->useDepthBuffer) {
        context->rtDepthTexture = depth;
        context->rtDepthSize[0] = dims[0];
        context->rtDepthSize[1] = dims[1];
    }
    glViewport(0, 0, (GLsizei)dims[0], (GLsizei)dims[1]);
    return result;
}

// The back buffer's pixels into a render target of its size (a multisampled back buffer is
// resolved on the way), through a framebuffer of its own so that no binding changes.
u32 IGlDeviceCopyBackBuffer(GlContext* context, const DdiCmdTexture* cmd) {
    if (!IGlDeviceSurfaceReady(context))
        return DDI_RESULT_NO_DEVICE;
    u32       format = 0;
    u32       dims[2];
    GLuint    color  = 0;
    const u32 result = GlTextureGetTarget(context, cmd->id, false, true, &format, dims, &color, nullptr);
    if (!color)
        return result;
    const GLsizei width  = (GLsizei)std::min(dims[0], context->backBufferSize[0]);
    const GLsizei height = (GLsizei)std::min(dims[1], context->backBufferSize[1]);
    GLuint        target = 0;
    glGenFramebuffers(1, &target);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, context->boundFramebuffer);
    glDeleteFramebuffers(1, &target);
    return result;
}

u32 IGlDeviceSetViewport(GlContext* context, const DdiCmdSetViewport* cmd) {
    BackEndStoreViewport(context, cmd);
    if (!cmd->inFrame)
        return DDI_RESULT_OK;
    if (!IGlDeviceSurfaceReady(context))
        return DDI_RESULT_NO_DEVICE;
    IGlDeviceApplyViewport(context);
    return DDI_RESULT_OK;
}

void IGlDeviceApplyViewport(GlContext* context) {
    ASSERT_MSG(context->devSurfaceCurrent, "context->devSurface");
    u32 size[2];
    GlDeviceTargetSize(context, size);
    BackEndCheckTargetSize(context, size, context->backBufferSize[0], context->backBufferSize[1]);
    const float    width  = (float)size[0];
    const float    height = (float)size[1];
    const unsigned left   = MathRoundU(context->viewport[0] * width);
    const unsigned bottom = MathRoundU(context->viewport[1] * height);
    const unsigned right  = MathRoundU(context->viewport[2] * width);
    const unsigned top    = MathRoundU(context->viewport[3] * height);
    glViewport((GLint)left, (GLint)bottom, (GLsizei)(right - left), (GLsizei)(top - bottom));
}

u32 IGlDeviceSetCursor(GlContext* context, const DdiCmdSetCursor* cmd) {
    BackEndSetCursor(context->callbacks, context, cmd, true);
    return DDI_RESULT_OK;
}

void IGlDeviceApplyCursor(GlContext* context) {
    BackEndApplyCursor(context->callbacks, context, true);
}

u32 IGlDeviceCloseWindow(GlContext* context) {
    BackEndCloseWindow(context);
    return DDI_RESULT_OK;
}

u32 IGlDeviceGetWindow(GlContext* context, const DdiCmdGetWindow* cmd) {
    ASSERT_MSG(GlEglGetDisplay() != EGL_NO_DISPLAY, "display");
    *cmd->window = context->devWindow ? context->devWindow->GetHandle() : nullptr;
    return DDI_RESULT_OK;
}

u32 IGlDeviceGetAdapterInfo(const DdiCmdGetAdapterInfo* cmd) {
    if (cmd->flags)
        *cmd->flags = GL_DEVICE_CAPS;
    return DDI_RESULT_OK;
}

// The display's modes as SDL lists them (a size once per pixel format); no mode before the video
// system runs or past the last one.
u32 IGlDeviceGetDisplayMode(const DdiCmdGetDisplayMode* cmd) {
    constexpr u32 NO_MODE = 6;
    if (!SDL_WasInit(SDL_INIT_VIDEO) || cmd->adapter > (u32)INT32_MAX || cmd->modeIndex > (u32)INT32_MAX)
        return NO_MODE;
    SDL_DisplayMode mode{};
    if (SDL_GetDisplayMode((int)cmd->adapter, (int)cmd->modeIndex, &mode) != 0 || mode.w <= 0 || mode.h <= 0)
        return NO_MODE;
    *cmd->width       = (u32)mode.w;
    *cmd->height      = (u32)mode.h;
    *cmd->colorBits   = SDL_BITSPERPIXEL(mode.format);
    *cmd->refreshRate = mode.refresh_rate > 0 ? (u32)mode.refresh_rate : 0;
    return DDI_RESULT_OK;
}
