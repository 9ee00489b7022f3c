// The device's EGL objects and window: creation, teardown, the window surface, the settings update
// and the window's events.
#include "Engine/Gr/Gles3/GlDevice.h"
#include "Engine/Gr/Gles3/GlDraw.h"
#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlBuffer.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/Gles3/GlShaderState.h"
#include "Engine/Gr/Gles3/GlTex.h"
#include "Engine/Gr/Gles3/Gles3Test.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/BackEnd/BackEndDevice.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Window/GrWindow.h"

#include <EGL/eglext.h>
#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstring>

namespace {
bool s_clipDistanceRefused = false;
}  // namespace

void GlTestRefuseClipDistance(bool refuse) {
    s_clipDistanceRefused = refuse;
}

namespace {

u32 s_updating;         // a settings update or a teardown runs
u32 s_failSurfaces;     // tests: surface creations still to refuse

constexpr GLenum GL_MAX_TEXTURE_MAX_ANISOTROPY = 0x84FF;

// The X11 window of the game window when SDL runs on x11, else 0.
unsigned long NativeWindowOf(const GlContext* context) {
    if (!context->devWindow)
        return 0;
    // Asked only of SDL's x11 driver: the others have no native window (and a refusal would leave
    // an error text in the calling thread's storage).
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11"))
        return 0;
    auto*         window = (SDL_Window*)context->devWindow->GetHandle();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return 0;
    return (unsigned long)info.info.x11.window;
}

u32 GlDeviceMetric(const GlContext* context, u32 metric, u32 fallback) {
    return BackEndMetric(context->callbacks, context->deviceId, metric, fallback);
}

void GlDeviceReport(const GlContext* context, u32 mode, u32 metric, u32 value) {
    BackEndReport(context->callbacks, context->deviceId, mode, metric, value, false);
}

void DestroySurface(GlContext* context, EGLDisplay display) {
    if (context->devSurface == EGL_NO_SURFACE)
        return;
    if (context->devSurfaceCurrent)
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(display, context->devSurface);
    context->devSurface        = EGL_NO_SURFACE;
    context->devSurfaceCurrent = 0;
}

// The window placed by the metrics (the rectangle reported) and moved there.
void GlDevicePlaceWindow(GlContext* context, u32 mask) {
    BackEndPlaceWindow(context->callbacks, context, (mask & GL_SETTINGS_FILL) != 0);
    BackEndMoveWindow(context->callbacks, context);
}

// The shader layer's fixed state made anew (its objects and GL names with it); the draw state's
// caches start again from their template, since the render states they mirror did.
void RebuildShaderState(GlContext* context) {
    if (context->fragmentBuffer)
        GlStateShutdown(context);
    GlStateInit(context);
    GlDrawResetState(context);
}

}  // namespace

u32 IGlDeviceUpdating() {
    return s_updating;
}

bool IGlDeviceSurfaceReady(const GlContext* context) {
    return context && context->devContext != EGL_NO_CONTEXT && context->devSurfaceCurrent;
}

bool IGlDeviceContextCurrent(GlContext* context) {
    if (context->devSurfaceCurrent)
        return true;
    if (context->devContext == EGL_NO_CONTEXT)
        return false;
    const EGLDisplay display = GlEglGetDisplay();
    return display != EGL_NO_DISPLAY &&
           eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context->devContext) == EGL_TRUE;
}

void GlDeviceFailSurfacesForTest(u32 count) {
    s_failSurfaces = count;
}

// ---- Creation and teardown -----------------------------------------------------------------------------

u32 IGlDeviceCreateContext(GlContext* context, const DdiCmdCreateContext* cmd) {
    if (cmd->callbacks)
        context->callbacks = *cmd->callbacks;
    // The window comes before the display: the video driver SDL runs on decides the platform of
    // the EGL display (the X server's under x11).
    context->displayAcquired = 1;
    if (cmd->adapterIndex == 0) {
        context->devWindow =
            GrWindowCreate(context->callbacks.DeviceGetTitle(context->deviceId), 0, IGlDeviceWindowEvent, context);
        context->windowCreated = context->devWindow ? 1 : 0;
    }
    if (!GlEglAcquire()) {
        if (context->devWindow)
            context->devWindow->Destroy();
        context->windowCreated = 0;
        return DDI_RESULT_NO_RUNTIME;
    }
    const EGLDisplay display = GlEglGetDisplay();
    if (cmd->adapterIndex != 0)
        return DDI_RESULT_NO_DEVICE;
    context->devCaps = GL_DEVICE_CAPS;
    if (!context->devWindow)
        return DDI_RESULT_NO_DEVICE;
    BackEndStartDevice(context);
    context->maxGroupMatrices = GL_MAX_GROUP_MATRICES;

    // A window surface on the X11 window; without a native window a pbuffer stands in for it.
    const EGLint surfaceType  = NativeWindowOf(context) ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT;
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT_KHR, EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER,
                                 EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 24,
                                 EGL_STENCIL_SIZE, 8, EGL_SURFACE_TYPE, surfaceType, EGL_NONE};
    EGLint configs = 0;
    if (eglChooseConfig(display, attributes, &context->devConfig, 1, &configs) && configs > 0) {
        const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
        context->devContext = eglCreateContext(display, context->devConfig, EGL_NO_CONTEXT, contextAttributes);
        if (context->devContext != EGL_NO_CONTEXT)
            return DDI_RESULT_OK;
        LogMsg(LOG_ERROR, "eglCreateContext failed: %s", GlEglErrorName(eglGetError()));
    } else {
        LogMsg(LOG_ERROR, "eglChooseConfig found no configuration: %s", GlEglErrorName(eglGetError()));
    }
    if (context->devContext != EGL_NO_CONTEXT)
        eglDestroyContext(display, context->devContext);
    context->devContext = EGL_NO_CONTEXT;
    DestroySurface(context, display);
    context->devWindow->Destroy();  // its destruction event clears devWindow and hides the mode
    context->devWindow     = nullptr;
    context->windowCreated = 0;
    return DDI_RESULT_NO_DEVICE;
}

u32 IGlDeviceDestroyContext(GlContext* context) {
    // A context whose creation found no display has no EGL objects: it only gives its reference back.
    const EGLDisplay display = context->displayAcquired ? GlEglGetDisplay() : EGL_NO_DISPLAY;
    ASSERT_MSG(!s_updating, "!s_updating");
    s_updating = 1;
    if (display != EGL_NO_DISPLAY && context->devContext != EGL_NO_CONTEXT) {
        // GL objects are deleted while the context is current; without a surface it is made
        // current without one.
        IGlDeviceContextCurrent(context);
        if (context->fragmentBuffer)
            GlStateShutdown(context);
        GlBufferShutdown(context);
        GlTextureDestroyAll(context);
        if (context->framebuffer)
            glDeleteFramebuffers(1, &context->framebuffer);
        context->framebuffer = context->boundFramebuffer = 0;
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        context->devSurfaceCurrent = 0;
        eglDestroyContext(display, context->devContext);
        context->devContext = EGL_NO_CONTEXT;
    }
    if (display != EGL_NO_DISPLAY)
        DestroySurface(context, display);
    BackEndDestroyWindow(context, context->windowCreated != 0);
    s_updating = 0;
    if (context->displayAcquired)
        GlEglRelease();
    context->displayAcquired = 0;
    return DDI_RESULT_OK;
}

// ---- Window surface ------------------------------------------------------------------------------------

namespace {

// A surface that cannot be made is tried again at every update and present: the failure is said
// once until a surface is made, not at frame rate for as long as it lasts.
void SurfaceFailed(GlContext* context, const char* call, EGLint error) {
    if (context->devSurfaceFailSaid)
        return;
    context->devSurfaceFailSaid = 1;
    LogMsg(LOG_ERROR, "%s failed: %s", call, GlEglErrorName(error));
}

}  // namespace

bool IGlDeviceRecreateSurface(GlContext* context) {
    const EGLDisplay display = GlEglGetDisplay();
    // Buffers and vertex array objects are made again for the new surface.
    if (context->devSurfaceCurrent)
        GlBufferShutdown(context);
    DestroySurface(context, display);
    if (context->devContext == EGL_NO_CONTEXT || !context->devWindow)
        return false;

    const unsigned long native = NativeWindowOf(context);
    EGLSurface          surface = EGL_NO_SURFACE;
    if (s_failSurfaces) {
        --s_failSurfaces;
        SurfaceFailed(context, "eglCreateWindowSurface", EGL_BAD_ALLOC);
        return false;
    }
    if (native) {
        surface = eglCreateWindowSurface(display, context->devConfig, (EGLNativeWindowType)native, nullptr);
        context->devSurfacePbuffer = 0;
    } else {
        GrRect rect;
        context->devWindow->GetClientRect(&rect);
        const EGLint size[] = {EGL_WIDTH, std::max<EGLint>(rect.right - rect.left, 1), EGL_HEIGHT,
                               std::max<EGLint>(rect.bottom - rect.top, 1), EGL_NONE};
        surface = eglCreatePbufferSurface(display, context->devConfig, size);
        context->devSurfacePbuffer = 1;
    }
    if (surface == EGL_NO_SURFACE) {
        SurfaceFailed(context, "eglCreateWindowSurface", eglGetError());
        return false;
    }
    context->devSurface = surface;
    if (!eglMakeCurrent(display, surface, surface, context->devContext)) {
        SurfaceFailed(context, "eglMakeCurrent", eglGetError());
        return false;
    }
    context->devSurfaceCurrent  = 1;
    context->devSurfaceFailSaid = 0;
    EGLint width = 0, height = 0;
    eglQuerySurface(display, surface, EGL_WIDTH, &width);
    eglQuerySurface(display, surface, EGL_HEIGHT, &height);
    context->backBufferSize[0] = (u32)width;
    context->backBufferSize[1] = (u32)height;
    // The window's draws test against a render target's depth only while the sizes agree, as when
    // the window becomes the target: a surface of another size (a resize in mid-frame) forgets it.
    if (context->rtDepthSize[0] != context->backBufferSize[0] || context->rtDepthSize[1] != context->backBufferSize[1])
        context->rtDepthTexture = 0;
    // The window became the target while no surface was current: the framebuffer of the target
    // before goes now.
    if (context->devRenderTarget == DDI_INVALID_ID && context->boundFramebuffer) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        context->boundFramebuffer = 0;
    }
    // GL keeps the viewport it had; the one the core set last is applied, since a viewport set
    // while no surface was current was only stored (the core sends it once, in its frame).
    IGlDeviceApplyViewport(context);
    while (glGetError() != GL_NO_ERROR) {
    }

    context->maxAnisotropy = 1.0f;
    bool  clipDistance = false;
    GLint extensions   = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    for (GLint i = 0; i < extensions; ++i) {
        const char* name = (const char*)glGetStringi(GL_EXTENSIONS, (GLuint)i);
        if (name && !std::strcmp(name, "GL_EXT_texture_filter_anisotropic"))
            glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &context->maxAnisotropy);
        if (name && !std::strcmp(name, "GL_EXT_clip_cull_distance"))
            clipDistance = true;
    }
    GlslSetClipDistance(clipDistance && !s_clipDistanceRefused);
    for (u32 mode = 0; mode < GR_MODES; ++mode)
        GlDeviceReport(context, mode, GR_METRIC_VIDEO_MEMORY, GL_DEVICE_VIDEO_MEMORY);

    RebuildShaderState(context);  // the draw state of the draw batch with it
    GlTextureRebuild(context);
    GlDeviceReport(context, context->devMode, GR_METRIC_CAPS, context->devCaps);
    return true;
}

u32 IGlDeviceReset(GlContext* context) {
    if (!IGlDeviceSurfaceReady(context))
        return DDI_RESULT_NO_DEVICE;
    return IGlDeviceRecreateSurface(context) ? DDI_RESULT_OK : DDI_RESULT_NO_DEVICE;
}

// ---- Settings ------------------------------------------------------------------------------------------

u32 IGlDeviceUpdateSettings(GlContext* context, u32 pendingMask) {
    ASSERT_MSG(GlEglGetDisplay() != EGL_NO_DISPLAY, "display");
    if (!context->devWindow)
        return DDI_RESULT_OK;
    const u32 mask = pendingMask | context->deferredSettings;
    context->deferredSettings = 0;
    ASSERT_MSG(!s_updating, "!s_updating");
    s_updating = 1;

    u32 mode = context->devMode;
    context->callbacks.DeviceGetMode(context->deviceId, &mode);
    context->devMode = mode;
    context->callbacks.DeviceSetMode(context->deviceId, mode, 0);
    if (mask & GL_SETTINGS_TITLE)
        context->devWindow->SetTitle(context->callbacks.DeviceGetTitle(context->deviceId));

    // A surface that could not be made is tried again with every update.
    const bool minimized = context->devWindow->IsMinimized();
    if (((mask & GL_SETTINGS_SURFACE) || !context->devSurfaceCurrent) && !minimized) {
        context->devWindow->SetMode(context->devMode, GlDeviceMetric(context, GR_METRIC_BORDERLESS, 0),
                                    context->callbacks.DeviceGetParentWindow(context->deviceId));
        GlDevicePlaceWindow(context, mask);
        IGlDeviceRecreateSurface(context);
        context->devWindow->Show();
    } else if (mask & GL_SETTINGS_PLACE) {
        GlDevicePlaceWindow(context, mask);
    }
    if (mask & GL_SETTINGS_CLIP)
        context->clipPlanes = (u32)context->clipPlaneArray.size();
    if (mask & GL_SETTINGS_CURSOR)
        IGlDeviceApplyCursor(context);
    if ((mask & GL_SETTINGS_VIEWPORT) && context->devSurfaceCurrent)
        IGlDeviceApplyViewport(context);
    if (mask & GL_SETTINGS_SHADERS) {
        context->shaderOption = GlDeviceMetric(context, GR_METRIC_MIP_FILTER, 0) != 0 ? 1 : 0;
        if (context->devSurfaceCurrent)
            RebuildShaderState(context);
    }
    if (mask & GL_SETTINGS_QUALITY)
        context->shaderQuality = GlDeviceMetric(context, GR_METRIC_SHADER_QUALITY, 3);
    if ((mask & GL_SETTINGS_DETAIL) && context->devSurfaceCurrent)
        GlTextureSetMipSkip(context, GlDeviceMetric(context, GR_METRIC_TEXTURE_LOD, 0));
    s_updating = 0;
    // Settings refused while no surface is current stay pending in the core, which sends them again.
    return context->devSurfaceCurrent || minimized ? DDI_RESULT_OK : DDI_RESULT_NO_DEVICE;
}

// ---- Window events -------------------------------------------------------------------------------------

void IGlDeviceWindowEvent(const GrWindowEvent* event, void* argument) {
    auto* context = (GlContext*)argument;
    if (BackEndWindowEvent(context->callbacks, context, event, s_updating))
        return;
    if (event->kind == GR_WINDOW_EVENT_DISPLAY_CHANGE && context->devMode == GR_MODE_WINDOWED &&
        BackEndDisplayChange(context, s_updating, GL_SETTINGS_DISPLAY))
        IGlDeviceUpdateSettings(context, context->deferredSettings | GL_SETTINGS_DISPLAY);
}
