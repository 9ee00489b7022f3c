// The OpenGL ES 3 back end on a private X server: the probe chooses it once it is installed, the
// window surface is the game window's X11 window, and what a present shows is read back from the
// X server itself.
#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlDdi.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gles3/Gles3Test.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Window/GrWindow.h"
#include "Support/Gl/GlScriptedCore.h"
#include "Support/Gl/GlTestDevice.h"
#include "Support/XServer.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Errors of the back end go to the test's output.
void PrintLog(u32 severity, const char16_t* text) {
    char line[512];
    StrUtf8Encode(line, text, sizeof(line));
    if (severity == LOG_ERROR)
        fprintf(stderr, "Error: %s\n", line);
}

template <class T>
u32 Exec(const T& record) {
    return DdiExec(0, record);
}

// The X server's own copy of the window's pixels (width x height from its top-left corner, RGB),
// read until its corners show the expected colour or many reads later.
std::vector<unsigned long> ReadWindow(Window window, int width, int height, unsigned long expected) {
    std::vector<unsigned long> pixels;
    Display* x = XOpenDisplay(nullptr);
    if (!x)
        return pixels;
    for (int attempt = 0; attempt < 500; ++attempt) {
        XWindowAttributes attributes;
        XSync(x, False);
        if (!XGetWindowAttributes(x, window, &attributes) || attributes.map_state != IsViewable)
            continue;
        XImage* image = XGetImage(x, window, 0, 0, width, height, AllPlanes, ZPixmap);
        if (!image)
            continue;
        pixels.clear();
        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px)
                pixels.push_back(XGetPixel(image, px, py) & 0xFFFFFF);
        XDestroyImage(image);
        if (pixels.front() == expected && pixels.back() == expected)
            break;
    }
    XCloseDisplay(x);
    return pixels;
}

DdiCmdClear ClearColor(u32 argb) {
    auto cmd       = DdiMakeRecord<DdiCmdClear>();
    cmd.clearFlags = GR_CLEAR_COLOR;
    cmd.argbColor  = argb;
    return cmd;
}
DdiCmdValue XTestValue(u32 type, u32 value) {
    auto cmd  = DdiMakeRecord<DdiCmdValue>(type);
    cmd.value = value;
    return cmd;
}

// A private X server, SDL's x11 driver and EGL's X11 platform for the test; everything it made is
// taken down again, even after a failed check, and the environment and EGL's display are left as
// the test found them.
class GlDdiX : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(GlTestEnvironment::VideoRunning()) << "SDL's video runs already: its driver cannot change";
        ASSERT_TRUE(m_server.Start()) << "Xvfb did not start";
        LogSinkRegister(PrintLog);
        GlEglResetForTest();
        GlScriptedCore::Get().Reset();
        GlScriptedCore::Get().window.title = "Vyrelm X test";
        GlScriptedCore::Get().window.SetWindow(64, 48, 20, 30);
    }
    void TearDown() override {
        GlTestDestroyDevices();
        EXPECT_EQ(GlDdiContextSlots(), 0u);
        GrDeviceInstallBackEnd(GR_INTERFACE_GLES3, nullptr);
        GrDeviceResetChoiceForTest();
        if (m_display != EGL_NO_DISPLAY)
            eglTerminate(m_display);
        GlEglResetForTest();
        LogSinkUnregister(PrintLog);
        EXPECT_FALSE(GlTestEnvironment::VideoRunning()) << "the window's end takes SDL's video down";
    }
    // Makes device 0 on the X server and remembers EGL's display, which the test ends.
    void Create() {
        ASSERT_EQ(GlTestCreateDevice(0, &m_callbacks), DDI_RESULT_OK);
        m_display = GlEglGetDisplay();
    }
    // The device's X11 window.
    Window XWindow() {
        void*           window = nullptr;
        auto            get    = DdiMakeRecord<DdiCmdGetWindow>();
        get.window             = &window;
        EXPECT_EQ(Exec(get), DDI_RESULT_OK);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!window || !SDL_GetWindowWMInfo((SDL_Window*)window, &info) || info.subsystem != SDL_SYSWM_X11)
            return 0;
        return info.info.x11.window;
    }

    XServer          m_server;
    DdiCoreCallbacks m_callbacks = GlScriptedCore::Get().Callbacks();
    EGLDisplay       m_display   = EGL_NO_DISPLAY;
};

TEST_F(GlDdiX, ThePresentedClearColourReachesTheXWindow) {
    GrDeviceResetChoiceForTest();
    GrDeviceInstallBackEnd(GR_INTERFACE_GLES3, GlDdiExecute);
    EXPECT_EQ(GrDeviceChooseInterface(), GR_INTERFACE_GLES3);

    ASSERT_NO_FATAL_FAILURE(Create());
    EXPECT_EQ(Exec(ClearColor(0xFF336699)), DDI_RESULT_OK);
    EXPECT_EQ(Exec(XTestValue(DDI_CMD_PRESENT, 0)), DDI_RESULT_OK);

    const Window window = XWindow();
    ASSERT_NE(window, 0u) << "no X11 window";
    const std::vector<unsigned long> pixels = ReadWindow(window, 64, 48, 0x336699);
    ASSERT_EQ(pixels.size(), 64u * 48);
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], 0x336699u) << "pixel " << i;

    EXPECT_EQ(Exec(DdiMakeRecord<DdiCmd>(DDI_CMD_DESTROY_CONTEXT)), DDI_RESULT_OK);
    EXPECT_EQ(GlDdiContextSlots(), 0u);
}

// The game window's end ends EGL's display of the X server with it: a window made afterwards, with
// SDL's video started again on another X server (the first one gone meanwhile), draws on that
// server. (EGL keeps its X11 display, and the connection its initialisation opened, between
// uses; a display left initialised on the first server's dead connection crashed the driver.)
TEST_F(GlDdiX, AWindowMadeAfterTheLastOneEndedDrawsOnTheXServerOfItsTime) {
    const unsigned long colours[2] = {0x336699, 0x996633};
    XServer second;
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            m_server.Stop();
            ASSERT_TRUE(second.Start()) << "the second Xvfb did not start";
        }
        ASSERT_EQ(GlTestCreateDevice(0, &m_callbacks), DDI_RESULT_OK) << "round " << round;
        EXPECT_EQ(Exec(ClearColor(0xFF000000u | (u32)colours[round])), DDI_RESULT_OK);
        EXPECT_EQ(Exec(XTestValue(DDI_CMD_PRESENT, 0)), DDI_RESULT_OK);
        const Window window = XWindow();
        ASSERT_NE(window, 0u) << "no X11 window in round " << round;
        const std::vector<unsigned long> pixels = ReadWindow(window, 64, 48, colours[round]);
        ASSERT_EQ(pixels.size(), 64u * 48) << "round " << round;
        EXPECT_EQ(pixels.front(), colours[round]) << "round " << round;
        EXPECT_EQ(pixels.back(), colours[round]) << "round " << round;
        EXPECT_EQ(Exec(DdiMakeRecord<DdiCmd>(DDI_CMD_DESTROY_CONTEXT)), DDI_RESULT_OK);
        EXPECT_FALSE(GlTestEnvironment::VideoRunning()) << "round " << round;
    }
}

// A resize from outside (xdotool on the X window) reaches the back end through the window's
// events as the new size, pending; the next settings update makes the surface again at that size,
// and what is presented then fills the whole resized window.
TEST_F(GlDdiX, AResizedWindowGetsASurfaceOfItsNewSize) {
    ASSERT_NO_FATAL_FAILURE(Create());
    EXPECT_EQ(Exec(XTestValue(DDI_CMD_PRESENT, 0)), DDI_RESULT_OK);
    const GlContext* context = GlDdiContext(0);
    ASSERT_NE(context, nullptr);
    EGLint size[2] = {};
    eglQuerySurface(m_display, context->devSurface, EGL_WIDTH, &size[0]);
    eglQuerySurface(m_display, context->devSurface, EGL_HEIGHT, &size[1]);
    EXPECT_EQ(size[0], 64);
    EXPECT_EQ(size[1], 48);

    const Window window = XWindow();
    ASSERT_NE(window, 0u) << "no X11 window";
    const std::string command = "xdotool windowsize " + std::to_string(window) + " 200 150";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    // The window's events arrive through the pump; the resize is reported as the new size.
    const GlScriptedWindow& side = GlScriptedCore::Get().window;
    for (int pumps = 0; pumps < 3000 && (side.Metric(GR_METRIC_WIDTH) != 200 || side.Metric(GR_METRIC_HEIGHT) != 150);
         ++pumps) {
        GrWindowPump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(side.Metric(GR_METRIC_WIDTH), 200u);
    ASSERT_EQ(side.Metric(GR_METRIC_HEIGHT), 150u);

    EXPECT_EQ(Exec(XTestValue(DDI_CMD_UPDATE_SETTINGS, 0x2000)), DDI_RESULT_OK);
    eglQuerySurface(m_display, context->devSurface, EGL_WIDTH, &size[0]);
    eglQuerySurface(m_display, context->devSurface, EGL_HEIGHT, &size[1]);
    EXPECT_EQ(size[0], 200);
    EXPECT_EQ(size[1], 150);
    EXPECT_EQ(Exec(ClearColor(0xFF996633)), DDI_RESULT_OK);
    EXPECT_EQ(Exec(XTestValue(DDI_CMD_PRESENT, 0)), DDI_RESULT_OK);
    const std::vector<unsigned long> pixels = ReadWindow(window, 200, 150, 0x996633);
    ASSERT_EQ(pixels.size(), 200u * 150);
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], 0x996633u) << "pixel " << i;

    EXPECT_EQ(Exec(DdiMakeRecord<DdiCmd>(DDI_CMD_DESTROY_CONTEXT)), DDI_RESULT_OK);
}

}  // namespace
