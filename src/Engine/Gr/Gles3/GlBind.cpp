// The shared EGL display and the GL error check.
#include "Engine/Gr/Gles3/GlBind.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gles3/Gles3Test.h"

#include <EGL/eglext.h>
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

EGLDisplay s_display  = EGL_NO_DISPLAY;
bool       s_onX11    = false;  // s_display holds a connection of its own to the X server
u32        m_refCount = 0;

EGLDisplay OpenDisplay() {
    const char* driver = SDL_GetCurrentVideoDriver();
    // Without SDL's video (no game window: a start without a display) the question only left an
    // error text in the calling thread's own SDL data, which SDL never frees on the game thread, a
    // worker it did not make: it goes at once.
    if (!driver && !SDL_WasInit(SDL_INIT_VIDEO))
        SDL_TLSCleanup();
    s_onX11 = driver && !std::strcmp(driver, "x11");
    if (s_onX11)
        return eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, EGL_DEFAULT_DISPLAY, nullptr);
    return eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

// The files of the loaded modules, the program's own (empty name) left out.
std::vector<std::string> LoadedModules() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            if (info->dlpi_name && info->dlpi_name[0])
                ((std::vector<std::string>*)out)->push_back(info->dlpi_name);
            return 0;
        },
        &names);
    return names;
}

// The modules the first initialisation loaded (the GL driver and what it needs) stay loaded for
// the process's life: ending the X server's display with its last user would otherwise unload the
// driver, and a window made later would load and set it up again (and what the driver still held
// would be lost with it).
void KeepNewModules(const std::vector<std::string>& before) {
    static bool s_kept = false;
    if (s_kept)
        return;
    s_kept = true;
    for (const std::string& name : LoadedModules()) {
        bool known = false;
        for (const std::string& old : before)
            known = known || old == name;
        if (known)
            continue;
        // Already loaded: this only marks it never to be unloaded.
        if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
            dlclose(handle);
    }
}

void Initialise() {
    if (!eglBindAPI(EGL_OPENGL_ES_API))
        return;
    const std::vector<std::string> before = LoadedModules();
    const EGLDisplay display = OpenDisplay();
    if (display == EGL_NO_DISPLAY) {
        LogMsg(LOG_ERROR, "eglGetPlatformDisplay failed: %s", GlEglErrorName(eglGetError()));
        return;
    }
    if (!eglInitialize(display, nullptr, nullptr)) {
        LogMsg(LOG_ERROR, "eglInitialize failed: %s", GlEglErrorName(eglGetError()));
        return;
    }
    KeepNewModules(before);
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
    if (--m_refCount)
        return;
    // The X server's display is ended with its last user: EGL keeps one display per platform
    // and native display, and this one's connection goes to the X server of the DISPLAY its
    // initialisation saw. A later window (SDL's video started again, perhaps on another server)
    // initialises it anew on the server of that time. The surfaceless display is only forgotten.
    if (s_display != EGL_NO_DISPLAY && s_onX11)
        eglTerminate(s_display);
    s_display = EGL_NO_DISPLAY;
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
