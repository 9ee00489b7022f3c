// The EGL display all GL contexts of the process share, and the GL error check.
//
//   GlEglGetDisplay, GlEglAcquire, GlEglRelease   the shared display and its references
//   GlEglErrorName                                 an EGL error code as text
//   GlCheckError, GL_CHECK                         an error after our own GL calls is a broken invariant
//
// The display is the X server's (EGL_PLATFORM_X11_KHR on the default X display) when SDL's video
// driver is x11, and Mesa's surfaceless platform otherwise (headless runs). The X server's display
// ends with its last reference, so that the next window's display connects to the X server of its
// own time; the GL driver stays loaded meanwhile. Back-end thread only.
#pragma once

#include "Base/Os/Types.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>

EGLDisplay  GlEglGetDisplay();  // initialised on first need; EGL_NO_DISPLAY when that fails (logged)
bool        GlEglAcquire();     // true when a display exists (initialising it if needed); a reference either way
void        GlEglRelease();     // drops a reference (asserts "m_refCount"); the last one ends the X server's display, forgets the surfaceless one
const char* GlEglErrorName(EGLint code);  // "EGL_BAD_ALLOC", ...; "EGL error 0x%04x" for codes without a name

// Ends the process with the assertion "result != GL_NO_ERROR, result = 0x%04x" at file and line.
[[noreturn]] void GlCheckError(GLenum error, const char* sourceFile, int line);

// Reads glGetError after our own GL calls; any error is a broken invariant.
#define GL_CHECK()                                      \
    do {                                                \
        const GLenum glCheckError_ = glGetError();      \
        if (glCheckError_ != GL_NO_ERROR)               \
            GlCheckError(glCheckError_, __FILE__, __LINE__); \
    } while (0)
