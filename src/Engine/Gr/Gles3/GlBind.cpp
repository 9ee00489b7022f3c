// The shared EGL display and the GL error check.
#include "Engine/Gr/Gles3/GlBind.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gles3/Gles3Test.h"

#include <EGL/eglext.h>
#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace {

EGLDisplay s_display  = EGL_NO_DISPLAY;
u32        m_refCount = 0;

EGLDisplay OpenDisplay() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && !std::strcmp(driver, "x11"))
        return eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, EGL_DEFAULT_DISPLAY, nullptr);
    return eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

void Initialise() {
    if (!eglBindAPI(EGL_OPENGL_ES_API))
        return;
    const EGLDisplay display = OpenDisplay();
    if (display == EGL_NO_DISPLAY) {
        LogMsg(LOG_ERROR, "eglGetPlatformDisplay failed: %s", GlEglErrorName(eglGetError()));
        return;
    }
    if (!eglInitialize(display, nullptr, nullptr)) {
        LogMsg(LOG_ERROR, "eglInitialize failed: %s", GlEglErrorName(eglGetError()));
        return;
    }
    s_display = display;
}

}  // namespace

EGLDisplay GlEglGetDisplay() {
    if (s_display == EGL_NO_DISPLAY)
        Initialise();
    return s_display;
}

bool GlEglAcquire() {
    const bool exists = GlEglGetDisplay() != EGL_NO_DISPLAY;
    ++m_refCount;
    return exists;
}

void GlEglRelease() {
    ASSERT(m_refCount);
    if (!--m_refCount)
        s_display = EGL_NO_DISPLAY;  // forgotten, not terminated: other users of EGL may hold it
}

void GlEglResetForTest() {
    s_display  = EGL_NO_DISPLAY;
    m_refCount = 0;
}

const char* GlEglErrorName(EGLint code) {
    switch (code) {
        case EGL_SUCCESS: return "EGL_SUCCESS";
        case EGL_NOT_INITIALIZED: return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS: return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC: return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE: return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONTEXT: return "EGL_BAD_CONTEXT";
        case EGL_BAD_CONFIG: return "EGL_BAD_CONFIG";
        case EGL_BAD_CURRENT_SURFACE: return "EGL_BAD_CURRENT_SURFACE";
        case EGL_BAD_DISPLAY: return "EGL_BAD_DISPLAY";
        case EGL_BAD_SURFACE: return "EGL_BAD_SURFACE";
        case EGL_BAD_MATCH: return "EGL_BAD_MATCH";
        case EGL_BAD_PARAMETER: return "EGL_BAD_PARAMETER";
        case EGL_BAD_NATIVE_PIXMAP: return "EGL_BAD_NATIVE_PIXMAP";
        case EGL_BAD_NATIVE_WINDOW: return "EGL_BAD_NATIVE_WINDOW";
        case EGL_CONTEXT_LOST: return "EGL_CONTEXT_LOST";
        default: break;
    }
    // Back-end thread only, like the rest of this file.
    static char s_unknown[32];
    std::snprintf(s_unknown, sizeof(s_unknown), "EGL error 0x%04x", (unsigned)code);
    return s_unknown;
}

void GlCheckError(GLenum error, const char* sourceFile, int line) {
    char text[64];
    std::snprintf(text, sizeof(text), "result != GL_NO_ERROR, result = 0x%04x", (unsigned)error);
    ErrAssert(text, sourceFile, line);
}
