// The shared EGL display and the GL error check.
#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/Gles3Test.h"

#include "Support/XServer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Counts the OpenGL ES 3 configurations of a display that can draw into windows, which tells the
// tests what kind of display they were given: none on the surfaceless platform, at least one under
// an X server. The display tests reset the shared display first, because its state outlives a
// single test, then acquire, query and release it. Broken rules, such as one release too many, end
// the process and are therefore checked in child processes.
EGLint WindowConfigs(EGLDisplay display) {
    const EGLint attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_NONE};
    EGLint       configs   = 0;
    // With no array to fill, eglChooseConfig just reports how many configurations match.
    eglChooseConfig(display, attribs, nullptr, 0, &configs);
    return configs;
}

}  // namespace

TEST(GlBind, DisplayIsSharedAndCountedAndForgottenWithItsLastReference) {
    GlEglResetForTest();
    ASSERT_TRUE(GlEglAcquire());
    const EGLDisplay display = GlEglGetDisplay();
    ASSERT_NE(display, EGL_NO_DISPLAY);
    // A second reference to the same display, which is why two releases follow.
    EXPECT_TRUE(GlEglAcquire());
    EXPECT_EQ(GlEglGetDisplay(), display);
    // The display works: it offers an OpenGL ES 3 configuration.
    const EGLint attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLint       configs   = 0;
    EXPECT_TRUE(eglChooseConfig(display, attribs, nullptr, 0, &configs));
    EXPECT_GT(configs, 0);
    EXPECT_EQ(WindowConfigs(display), 0);  // without SDL on X11: the surfaceless platform
    GlEglRelease();
    GlEglRelease();
    // Initialised again on next need.
    EXPECT_NE(GlEglGetDisplay(), EGL_NO_DISPLAY);
    GlEglResetForTest();
}

TEST(GlBind, ReleasingMoreOftenThanAcquiredAsserts) {
    // The threadsafe style starts the child as a fresh run of this test instead of continuing in a
    // fork, which matters once a library has started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GlEglResetForTest();
    EXPECT_EXIT(GlEglRelease(), testing::ExitedWithCode(1), "m_refCount");
    // One acquire allows one release; the second finds the count at zero.
    EXPECT_EXIT(
        {
            GlEglAcquire();
            GlEglRelease();
            GlEglRelease();
        },
        testing::ExitedWithCode(1), "m_refCount");
}

TEST(GlBind, ErrorCodesPrintByName) {
    EXPECT_STREQ(GlEglErrorName(EGL_BAD_ALLOC), "EGL_BAD_ALLOC");
    EXPECT_STREQ(GlEglErrorName(EGL_NOT_INITIALIZED), "EGL_NOT_INITIALIZED");
    EXPECT_STREQ(GlEglErrorName(EGL_CONTEXT_LOST), "EGL_CONTEXT_LOST");
    // A code without a name is printed as hexadecimal.
    EXPECT_STREQ(GlEglErrorName(0x1234), "EGL error 0x1234");
}

TEST(GlBind, GlErrorIsABrokenInvariantNamingItsCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(GlCheckError(GL_INVALID_ENUM, "GlTest.cpp", 12), testing::ExitedWithCode(1),
                "result != GL_NO_ERROR, result = 0x0500");
}

TEST(GlBind, UnderX11TheDisplayIsTheXServers) {
    XServer server;
    ASSERT_TRUE(server.Start()) << "Xvfb did not start";
    // The server has to run before SDL connects to it, and SDL has to use X11 before the display
    // is first asked for.
    ASSERT_EQ(SDL_VideoInit("x11"), 0) << SDL_GetError();
    ASSERT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
    GlEglResetForTest();
    const EGLDisplay display = GlEglGetDisplay();
    ASSERT_NE(display, EGL_NO_DISPLAY);
    EXPECT_GT(WindowConfigs(display), 0);  // windows of the X server can be drawn into
    // The display is terminated while SDL still runs, before SDL_VideoQuit closes the video side.
    eglTerminate(display);
    GlEglResetForTest();
    SDL_VideoQuit();  // the server's end gives the environment back
}
