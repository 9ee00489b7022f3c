// The OpenGL ES 3 back end on a private X server: the probe chooses it once it is installed, the
// window surface is the game window's X11 window, and what a present shows is read back from the
// X server itself.
#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlDdi.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Window/GrWindow.h"
#include "Support/XServer.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

std::map<u32, u32> g_metrics;

u32 GetMetric(u32, u32 metric, u32* value) {
    auto it = g_metrics.find(metric);
    if (it == g_metrics.end())
        return 0;
    *value = it->second;
    return 1;
}
u32 GetMode(u32, u32* mode) {
    *mode = GR_MODE_WINDOWED;
    return 1;
}
void* GetParent(u32) {
    return nullptr;
}
const char* GetTitle(u32) {
    return "Vyrelm X test";
}
void SetMetric(u32, u32, u32 metric, u32 value, u32) {
    g_metrics[metric] = value;
}
void SetMode(u32, u32, u32) {}

// Errors of the back end go to the test's output.
void PrintLog(u32 severity, const char16_t* text) {
    char line[512];
    StrUtf8Encode(line, text, sizeof(line));
    if (severity == LOG_ERROR)
        fprintf(stderr, "Error: %s\n", line);
}

template <class T>
u32 Exec(const T& record) {
    return GlDdiExecute(0, sizeof(record), (const DdiCmd*)&record);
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

DdiCoreCallbacks ScriptedCallbacks() {
    DdiCoreCallbacks callbacks{};
    callbacks.DeviceGetMetric       = GetMetric;
    callbacks.DeviceGetMode         = GetMode;
    callbacks.DeviceGetParentWindow = GetParent;
    callbacks.DeviceGetTitle        = GetTitle;
    callbacks.DeviceSetMetric       = SetMetric;
    callbacks.DeviceSetMode         = SetMode;
    return callbacks;
}

TEST(GlDdiX, ThePresentedClearColourReachesTheXWindow) {
    XServer server;
    ASSERT_TRUE(server.Start()) << "Xvfb did not start";
    LogSinkRegister(PrintLog);
    GlEglResetForTest();

    GrDeviceResetChoiceForTest();
    GrDeviceInstallBackEnd(GR_INTERFACE_GLES3, GlDdiExecute);
    EXPECT_EQ(GrDeviceChooseInterface(), GR_INTERFACE_GLES3);

    DdiCoreCallbacks callbacks = ScriptedCallbacks();
    g_metrics = {{GR_METRIC_WINDOW_X, 20}, {GR_METRIC_WINDOW_Y, 30}, {GR_METRIC_WIDTH, 64}, {GR_METRIC_HEIGHT, 48}};

    DdiCmdCreateContext create{{sizeof(DdiCmdCreateContext), DDI_CMD_CREATE_CONTEXT}, 0, &callbacks};
    ASSERT_EQ(Exec(create), DDI_RESULT_OK);
    const EGLDisplay display = GlEglGetDisplay();
    EXPECT_EQ(Exec(DdiCmdValue{{sizeof(DdiCmdValue), DDI_CMD_UPDATE_SETTINGS}, 0x2000}), DDI_RESULT_OK);
    EXPECT_EQ(Exec(DdiCmdClear{{sizeof(DdiCmdClear), DDI_CMD_CLEAR}, GR_CLEAR_COLOR, 0xFF336699}), DDI_RESULT_OK);
    EXPECT_EQ(Exec(DdiCmdValue{{sizeof(DdiCmdValue), DDI_CMD_PRESENT}, 0}), DDI_RESULT_OK);

    void*           window = nullptr;
    DdiCmdGetWindow get{{sizeof(DdiCmdGetWindow), DDI_CMD_GET_WINDOW}, &window};
    ASSERT_EQ(Exec(get), DDI_RESULT_OK);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo((SDL_Window*)window, &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);

    const std::vector<unsigned long> pixels = ReadWindow(info.info.x11.window, 64, 48, 0x336699);
    ASSERT_EQ(pixels.size(), 64u * 48);
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], 0x336699u) << "pixel " << i;

    EXPECT_EQ(Exec(DdiCmd{sizeof(DdiCmd), DDI_CMD_DESTROY_CONTEXT}), DDI_RESULT_OK);
    EXPECT_EQ(GlDdiContextSlots(), 0u);
    GrDeviceInstallBackEnd(GR_INTERFACE_GLES3, nullptr);
    GrDeviceResetChoiceForTest();
    eglTerminate(display);
    GlEglResetForTest();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    LogSinkUnregister(PrintLog);
}

// A resize from outside (xdotool on the X window) reaches the back end through the window's
// events as the new size, pending; the next settings update makes the surface again at that size,
// and what is presented then fills the whole resized window.
TEST(GlDdiX, AResizedWindowGetsASurfaceOfItsNewSize) {
    XServer server;
    ASSERT_TRUE(server.Start()) << "Xvfb did not start";
    LogSinkRegister(PrintLog);
    GlEglResetForTest();

    DdiCoreCallbacks callbacks = ScriptedCallbacks();
    g_metrics = {{GR_METRIC_WINDOW_X, 20}, {GR_METRIC_WINDOW_Y, 30}, {GR_METRIC_WIDTH, 64}, {GR_METRIC_HEIGHT, 48}};
    DdiCmdCreateContext create{{sizeof(DdiCmdCreateContext), DDI_CMD_CREATE_CONTEXT}, 0, &callbacks};
    ASSERT_EQ(Exec(create), DDI_RESULT_OK);
    const EGLDisplay display = GlEglGetDisplay();
    EXPECT_EQ(Exec(DdiCmdValue{{sizeof(DdiCmdValue), DDI_CMD_UPDATE_SETTINGS}, 0x2000}), DDI_RESULT_OK);
    EXPECT_EQ(Exec(DdiCmdValue{{sizeof(DdiCmdValue), DDI_CMD_PRESENT}, 0}), DDI_RESULT_OK);
    const GlContext* context = GlDdiContext(0);
    ASSERT_NE(context, nullptr);
    EGLint size[2] = {};
    eglQuerySurface(display, context->devSurface, EGL_WIDTH, &size[0]);
    eglQuerySurface(display, context->devSurface, EGL_HEIGHT, &size[1]);
    EXPECT_EQ(size[0], 64);
    EXPECT_EQ(size[1], 48);

    void*           window = nullptr;
    DdiCmdGetWindow get{{sizeof(DdiCmdGetWindow), DDI_CMD_GET_WINDOW}, &window};
    ASSERT_EQ(Exec(get), DDI_RESULT_OK);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo((SDL_Window*)window, &info));
    ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
    const std::string command = "xdotool windowsize " + std::to_string(info.info.x11.window) + " 200 150";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    // The window's events arrive through the pump; the resize is reported as the new size.
    for (int pumps = 0; pumps < 3000 && (g_metrics[GR_METRIC_WIDTH] != 200 || g_metrics[GR_METRIC_HEIGHT] != 150);
         ++pumps) {
        GrWindowPump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(g_metrics[GR_METRIC_WIDTH], 200u);
    ASSERT_EQ(g_metrics[GR_METRIC_HEIGHT], 150u);

    EXPECT_EQ(Exec(DdiCmdValue{{sizeof(DdiCmdValue), DDI_CMD_UPDATE_SETTINGS}, 0x2000}), DDI_RESULT_OK);
    eglQuerySurface(display, context->devSurface, EGL_WIDTH, &size[0]);
    eglQuerySurface(display, context->devSurface, EGL_HEIGHT, &size[1]);
    EXPECT_EQ(size[0], 200);
    EXPECT_EQ(size[1], 150);
    EXPECT_EQ(Exec(DdiCmdClear{{sizeof(DdiCmdClear), DDI_CMD_CLEAR}, GR_CLEAR_COLOR, 0xFF996633}), DDI_RESULT_OK);
    EXPECT_EQ(Exec(DdiCmdValue{{sizeof(DdiCmdValue), DDI_CMD_PRESENT}, 0}), DDI_RESULT_OK);
    const std::vector<unsigned long> pixels = ReadWindow(info.info.x11.window, 200, 150, 0x996633);
    ASSERT_EQ(pixels.size(), 200u * 150);
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], 0x996633u) << "pixel " << i;

    EXPECT_EQ(Exec(DdiCmd{sizeof(DdiCmd), DDI_CMD_DESTROY_CONTEXT}), DDI_RESULT_OK);
    eglTerminate(display);
    GlEglResetForTest();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    LogSinkUnregister(PrintLog);
}

}  // namespace
