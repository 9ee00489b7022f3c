// The OpenGL ES 3 back end on a private X server: the probe chooses it once it is installed, the
// window surface is the game window's X11 window, and what a present shows is read back from the
// X server itself.
#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlDdi.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Support/XServer.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <map>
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

TEST(GlDdiX, ThePresentedClearColourReachesTheXWindow) {
    XServer server;
    ASSERT_TRUE(server.Start()) << "Xvfb did not start";
    LogSinkRegister(PrintLog);
    GlEglResetForTest();

    GrDeviceResetChoiceForTest();
    GrDeviceInstallBackEnd(GR_INTERFACE_GLES3, GlDdiExecute);
    EXPECT_EQ(GrDeviceChooseInterface(), GR_INTERFACE_GLES3);

    DdiCoreCallbacks callbacks{};
    callbacks.DeviceGetMetric       = GetMetric;
    callbacks.DeviceGetMode         = GetMode;
    callbacks.DeviceGetParentWindow = GetParent;
    callbacks.DeviceGetTitle        = GetTitle;
    callbacks.DeviceSetMetric       = SetMetric;
    callbacks.DeviceSetMode         = SetMode;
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

    // The X server's own copy of the window's pixels, read until the present has reached it.
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    std::vector<unsigned long> pixels;
    for (int attempt = 0; attempt < 500; ++attempt) {
        XWindowAttributes attributes;
        XSync(x, False);
        if (!XGetWindowAttributes(x, info.info.x11.window, &attributes) || attributes.map_state != IsViewable)
            continue;
        XImage* image = XGetImage(x, info.info.x11.window, 0, 0, 64, 48, AllPlanes, ZPixmap);
        if (!image)
            continue;
        pixels.clear();
        for (int py = 0; py < 48; ++py)
            for (int px = 0; px < 64; ++px)
                pixels.push_back(XGetPixel(image, px, py) & 0xFFFFFF);
        XDestroyImage(image);
        if (pixels.front() == 0x336699 && pixels.back() == 0x336699)
            break;
    }
    XCloseDisplay(x);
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

}  // namespace
