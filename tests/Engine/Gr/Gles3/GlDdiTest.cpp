// The OpenGL ES 3 back end through its entry on Mesa (EGL surfaceless, SDL's offscreen video): a
// scripted core answers the device's metrics and texture questions; GL itself answers what was
// drawn (pixels, viewport) and the read-back callback what the core would receive.
#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/Gles3/GlDevice.h"
#include "Engine/Gr/Gles3/GlTex.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gles3/Gles3Test.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Window/GrWindow.h"
#include "Support/Gl/GlScriptedCore.h"
#include "Support/Gl/GlTestDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- Scripted device side of the core ---------------------------------------------------------------
using Reported = GlScriptedWindow::Reported;
GlScriptedWindow&        g_device = GlScriptedCore::Get().window;
std::vector<std::string> g_log;

void NoCounter(u32, s32) {}

void CaptureLog(u32 severity, const char16_t* text) {
    char line[512];
    StrUtf8Encode(line, text, sizeof(line));
    g_log.push_back(std::string(LogTypeName(severity)) + ": " + line);
}

DdiCoreCallbacks Callbacks() {
    DdiCoreCallbacks table = GlScriptedCore::Get().Callbacks();
    table.PerfAddCounter = NoCounter;
    return table;
}
const DdiCoreCallbacks g_callbacks = Callbacks();

// ---- Read-back --------------------------------------------------------------------------------------
struct ReadBack {
    u32             calls = 0;
    u32             destFormat = 0, sourceFormat = 0;
    i32             pitch = 0;
    u32             destDims[2]{}, sourceDims[2]{};
    std::vector<u8> pixels;  // the rows as the callback walks them, top row first
};
ReadBack g_read;

void ReadCallback(void*, u32 destFormat, const u32* destDims, const void* source, u32 sourceFormat,
                  const u32* sourceDims, i32 pitch) {
    ++g_read.calls;
    g_read.destFormat    = destFormat;
    g_read.destDims[0]   = destDims[0];
    g_read.destDims[1]   = destDims[1];
    g_read.sourceFormat  = sourceFormat;
    g_read.sourceDims[0] = sourceDims[0];
    g_read.sourceDims[1] = sourceDims[1];
    g_read.pitch         = pitch;
    g_read.pixels.clear();
    for (u32 y = 0; y < sourceDims[1]; ++y) {
        const u8* row = (const u8*)source + (intptr_t)y * pitch;
        g_read.pixels.insert(g_read.pixels.end(), row, row + (size_t)sourceDims[0] * 4);
    }
}

// ---- Records ----------------------------------------------------------------------------------------
DdiCmdCreateContext Create(u32 adapter = 0) {
    auto cmd         = DdiMake<DdiCmdCreateContext>(DDI_CMD_CREATE_CONTEXT);
    cmd.adapterIndex = adapter;
    cmd.callbacks    = &g_callbacks;
    return cmd;
}
DdiCmdValue DdiTestValue(u32 type, u32 value) {
    auto cmd  = DdiMake<DdiCmdValue>(type);
    cmd.value = value;
    return cmd;
}
DdiCmdClear Clear(u32 argb, u32 flags = GR_CLEAR_COLOR) {
    auto cmd       = DdiMake<DdiCmdClear>(DDI_CMD_CLEAR);
    cmd.clearFlags = flags;
    cmd.argbColor  = argb;
    return cmd;
}
DdiCmdReadPixels DdiTestRead(u32 width, u32 height) {
    auto cmd     = DdiMake<DdiCmdReadPixels>(DDI_CMD_READ_PIXELS);
    cmd.callback = ReadCallback;
    cmd.format   = GR_FORMAT_A8R8G8B8;
    cmd.width    = width;
    cmd.height   = height;
    return cmd;
}
DdiCmdSetViewport Viewport(float x0, float y0, float x1, float y1) {
    auto cmd    = DdiMake<DdiCmdSetViewport>(DDI_CMD_SET_VIEWPORT);
    cmd.x0      = x0;
    cmd.y0      = y0;
    cmd.x1      = x1;
    cmd.y1      = y1;
    cmd.inFrame = 1;
    return cmd;
}
DdiCmdSetRenderTarget Target(u32 color, u32 useDepth = 0) {
    auto cmd           = DdiMake<DdiCmdSetRenderTarget>(DDI_CMD_SET_RENDER_TARGET);
    cmd.colorTextureId = color;
    cmd.depthTextureId = DDI_INVALID_ID;
    cmd.useDepthBuffer = useDepth;
    return cmd;
}
DdiCmd Plain(u32 type) {
    return DdiMakeRecord<DdiCmd>(type);
}

class GlDdiTest : public testing::Test {
protected:
    void SetUp() override {
        GlScriptedCore::Get().Reset();
        g_log.clear();
        g_read = ReadBack{};
        GlDeviceFailSurfacesForTest(0);
        ASSERT_EQ(GlDdiContextSlots(), 0u) << "a context of an earlier test is left";
        LogSinkRegister(CaptureLog);
    }
    void TearDown() override {
        LogSinkUnregister(CaptureLog);
        GlTestDestroyDevices();
        EXPECT_EQ(GlDdiContextSlots(), 0u);
        EXPECT_EQ(GlDdiOwnerThread(), 0u);
    }
    // A device whose window has the client size width x height, after its first settings update.
    // A render-target texture of the core under the id.
    static void AddRenderTarget(u32 id, u32 width, u32 height) {
        GlScriptedTexture target;
        target.width                       = width;
        target.height                      = height;
        target.flags                       = 0x10000;
        GlScriptedCore::Get().textures[id] = target;
    }
    void MakeDevice(u32 device, u32 width, u32 height, u32 expectedUpdate = DDI_RESULT_OK) {
        g_device.SetWindow(width, height);
        ASSERT_EQ(DdiExec(device, Create()), DDI_RESULT_OK);
        ASSERT_EQ(DdiExec(device, DdiTestValue(DDI_CMD_UPDATE_SETTINGS, 0x2000)), expectedUpdate);
    }
    bool Logged(const std::string& line) const {
        for (const std::string& l : g_log)
            if (l.find(line) != std::string::npos)
                return true;
        return false;
    }
    static u32 Pixel(u32 x, u32 y) {  // R, G, B, A bytes of the last read-back as 0xAABBGGRR
        u32 value;
        std::memcpy(&value, g_read.pixels.data() + ((size_t)y * g_read.sourceDims[0] + x) * 4, 4);
        return value;
    }
};

TEST_F(GlDdiTest, ClearAndReadBackGiveTheColourTopRowFirst) {
    MakeDevice(0, 64, 48);
    GlContext* context = GlDdiContext(0);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->backBufferSize[0], 64u);
    EXPECT_EQ(context->backBufferSize[1], 48u);
    // The first update reports video memory for all three modes and the capabilities for the mode.
    u32 memoryModes = 0;
    bool caps       = false;
    for (const Reported& r : g_device.reported) {
        if (r.metric == GR_METRIC_VIDEO_MEMORY && r.value == 0x4000000 && !r.pending)
            memoryModes |= 1u << r.mode;
        if (r.metric == GR_METRIC_CAPS && r.mode == GR_MODE_WINDOWED && r.value == 0x07b3c1f1)
            caps = true;
    }
    EXPECT_EQ(memoryModes, 7u);
    EXPECT_TRUE(caps);

    EXPECT_EQ(DdiExec(0, Clear(0xFF336699), DdiTestRead(64, 48)), DDI_RESULT_OK);
    ASSERT_EQ(g_read.calls, 1u);
    EXPECT_EQ(g_read.sourceFormat, (u32)GR_FORMAT_A8B8G8R8);
    EXPECT_EQ(g_read.destFormat, (u32)GR_FORMAT_A8R8G8B8);
    EXPECT_EQ(g_read.destDims[0], 64u);
    EXPECT_EQ(g_read.pitch, -64 * 4);  // GL's rows as they lie, bottom-up
    EXPECT_EQ(g_read.sourceDims[1], 48u);
    for (u32 y = 0; y < 48; ++y)
        for (u32 x = 0; x < 64; ++x)
            ASSERT_EQ(Pixel(x, y), 0xFF996633u) << x << ", " << y;

    // GL's lower half (rows 0-23 from the bottom) cleared again: it must come last.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 64, 24);
    EXPECT_EQ(DdiExec(0, Clear(0xFF102030)), DDI_RESULT_OK);
    glDisable(GL_SCISSOR_TEST);
    EXPECT_EQ(DdiExec(0, DdiTestRead(64, 48)), DDI_RESULT_OK);
    EXPECT_EQ(Pixel(5, 0), 0xFF996633u);
    EXPECT_EQ(Pixel(5, 23), 0xFF996633u);
    EXPECT_EQ(Pixel(5, 24), 0xFF302010u);
    EXPECT_EQ(Pixel(5, 47), 0xFF302010u);
}

TEST_F(GlDdiTest, ARenderTargetOfTwoByTwoReadsBackSixteenBytes) {
    MakeDevice(0, 32, 32);
    AddRenderTarget(5, 2, 2);
    EXPECT_EQ(DdiExec(0, Target(5), Clear(0xFF102030), DdiTestRead(2, 2)), DDI_RESULT_OK);
    ASSERT_EQ(g_read.calls, 1u);
    EXPECT_EQ(g_read.pixels.size(), 16u);
    EXPECT_EQ(g_read.pitch, -8);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(Pixel(i % 2, i / 2), 0xFF302010u);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 2);
    // Back to the window: its own size and pixels again.
    EXPECT_EQ(DdiExec(0, Target(DDI_INVALID_ID), Clear(0xFF336699), DdiTestRead(32, 32)), DDI_RESULT_OK);
    EXPECT_EQ(g_read.pixels.size(), 32u * 32 * 4);
    EXPECT_EQ(Pixel(31, 31), 0xFF996633u);
    // Releasing the target's texture while the window is drawn into.
    DdiCmdRelease release = DdiMake<DdiCmdRelease>(DDI_CMD_RELEASE);
    release.kind          = DDI_ID_TEXTURE;
    release.id            = 5;
    EXPECT_EQ(DdiExec(0, release), DDI_RESULT_OK);
}

TEST_F(GlDdiTest, ViewportFractionsBecomeTheLowerLeftPartOfTheTarget) {
    MakeDevice(0, 800, 600);
    ASSERT_EQ(GlDdiContext(0)->backBufferSize[0], 800u);
    struct Row {
        float x0, y0, x1, y1;
        GLint expected[4];
    } rows[] = {{0, 0, 0.5f, 0.5f, {0, 0, 400, 300}},
                {0.5f, 0.5f, 1, 1, {400, 300, 400, 300}},
                {0, 0, 1, 1, {0, 0, 800, 600}},
                {0.25f, 0.1f, 0.75f, 0.9f, {200, 60, 400, 480}}};
    for (const Row& row : rows) {
        EXPECT_EQ(DdiExec(0, Viewport(row.x0, row.y0, row.x1, row.y1)), DDI_RESULT_OK);
        GLint viewport[4];
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), std::vector<GLint>(row.expected, row.expected + 4));
    }
    // Outside a frame the fractions are only kept; the next settings update applies them.
    auto stored    = Viewport(0, 0, 0.5f, 0.5f);
    stored.inFrame = 0;
    EXPECT_EQ(DdiExec(0, Viewport(0, 0, 1, 1), stored), DDI_RESULT_OK);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 800);
    EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_UPDATE_SETTINGS, 0x40000)), DDI_RESULT_OK);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 400);
}

TEST_F(GlDdiTest, PresentAdvancesTheFrameCounterAndSkipsZero) {
    MakeDevice(0, 16, 16);
    GlContext* context = GlDdiContext(0);
    EXPECT_EQ(context->frameCounter, 1u);
    EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_PRESENT, 1)), DDI_RESULT_OK);
    EXPECT_EQ(context->frameCounter, 2u);
    context->texFrameBytes = 100;
    context->frameCounter  = 0xFFFFFFFF;
    EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_PRESENT, 0)), DDI_RESULT_OK);
    EXPECT_EQ(context->frameCounter, 1u);
    EXPECT_EQ(context->texFrameBytes, 0u);
}

TEST_F(GlDdiTest, UnimplementedCommandsAnswerNineAndLogWhileTheRecordsBeforeThemRun) {
    MakeDevice(0, 8, 8);
    // (The copy of the back buffer is implemented: post-processing's surfaces need it.)
    EXPECT_EQ(DdiExec(0, Clear(0xFF336699), DdiTestRead(8, 8), DdiTestValue(DDI_CMD_DISABLE_CAPS, 1)),
              DDI_RESULT_NOT_SUPPORTED);
    EXPECT_EQ(g_read.calls, 1u) << "the records before it ran";
    EXPECT_TRUE(Logged("Debug: GlES DDI command not implemented: 6"));
    struct Row {
        u32 type, bytes;
    } rows[] = {{DDI_CMD_DISABLE_CAPS, 12}, {DDI_CMD_GET_ADAPTER_NAME, 28}, {DDI_CMD_IME, 20}, {19, 8},
                {DDI_CMD_DRAW_STATE, 16},   {31, 8},                        {35, 8},          {200, 12}};
    for (const Row& row : rows) {
        std::vector<u32> record(row.bytes / 4, 0);
        record[0] = row.bytes;
        record[1] = row.type;
        EXPECT_EQ(GlDdiExecute(0, row.bytes, DdiRecordsAt(record.data())), DDI_RESULT_NOT_SUPPORTED) << row.type;
        EXPECT_TRUE(Logged("GlES DDI command not implemented: " + std::to_string(row.type)));
    }
    // Performance commands and the release of a graph are accepted and change nothing.
    auto graph    = DdiMake<DdiCmdPerfGraph>(DDI_CMD_PERF_GRAPH);
    auto release  = DdiMake<DdiCmdRelease>(DDI_CMD_RELEASE);
    release.kind  = DDI_ID_PERF_GRAPH;
    release.id    = 3;
    EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_PERF_HUD, 1), graph, release), DDI_RESULT_OK);
}

TEST_F(GlDdiTest, TheQueriesTrimTheTableAndReleaseTheOwnerThread) {
    u32  flags   = 0;
    auto adapter = DdiMake<DdiCmdGetAdapterInfo>(DDI_CMD_GET_ADAPTER_INFO);
    adapter.flags = &flags;
    EXPECT_EQ(DdiExec(5, adapter), DDI_RESULT_OK);
    EXPECT_EQ(flags, 0x07b3c1f1u);
    EXPECT_EQ(GlDdiContextSlots(), 0u);
    EXPECT_EQ(GlDdiOwnerThread(), 0u);

    u32  w = 0, h = 0, bits = 0, rate = 0;
    auto mode        = DdiMake<DdiCmdGetDisplayMode>(DDI_CMD_GET_DISPLAY_MODE);
    mode.width       = &w;
    mode.height      = &h;
    mode.colorBits   = &bits;
    mode.refreshRate = &rate;
    EXPECT_EQ(DdiExec(5, mode), 6u);
    EXPECT_EQ(GlDdiContextSlots(), 6u) << "no trimming after a display-mode query";
    EXPECT_NE(GlDdiOwnerThread(), 0u);
    EXPECT_EQ(w + h + bits + rate, 0u);

    MakeDevice(0, 8, 8);
    MakeDevice(1, 8, 8);
    EXPECT_EQ(DdiExec(5, adapter), DDI_RESULT_OK);
    EXPECT_EQ(GlDdiContextSlots(), 2u);
    EXPECT_EQ(DdiExec(1, Plain(DDI_CMD_DESTROY_CONTEXT)), DDI_RESULT_OK);
    EXPECT_EQ(GlDdiContextSlots(), 1u);
    EXPECT_NE(GlDdiOwnerThread(), 0u);
    EXPECT_EQ(DdiExec(0, Plain(DDI_CMD_DESTROY_CONTEXT)), DDI_RESULT_OK);
    EXPECT_EQ(GlDdiContextSlots(), 0u);
    EXPECT_EQ(GlDdiOwnerThread(), 0u);

    // The back end is free: another thread takes it, and gives it back when its table empties.
    u32 answered = 99, ownedBy = 0, ownerAfter = 99;
    std::thread other([&] {
        answered   = DdiExec(3, mode);
        ownedBy    = GlDdiOwnerThread();
        DdiExec(3, adapter);
        ownerAfter = GlDdiOwnerThread();
    });
    const u32 mainThread = (u32)gettid();
    other.join();
    EXPECT_EQ(answered, 6u);
    EXPECT_NE(ownedBy, 0u);
    EXPECT_NE(ownedBy, mainThread);
    EXPECT_EQ(ownerAfter, 0u);
}

TEST_F(GlDdiTest, ACreationForAnotherAdapterAnswersFourAndItsTeardownSucceeds) {
    const u32 visible = GrWindowGetVisibleCount();
    EXPECT_EQ(DdiExec(2, Create(1)), DDI_RESULT_NO_DEVICE);
    EXPECT_EQ(GrWindowGetVisibleCount(), visible);
    ASSERT_NE(GlDdiContext(2), nullptr) << "the failed context stays until its destruction";
    EXPECT_EQ(DdiExec(2, Plain(DDI_CMD_DESTROY_CONTEXT)), DDI_RESULT_OK);
}

TEST_F(GlDdiTest, ASurfaceThatCannotBeMadeIsTriedAgainAndFrameCommandsWaitForIt) {
    GlDeviceFailSurfacesForTest(1);
    MakeDevice(0, 16, 16, DDI_RESULT_NO_DEVICE);
    EXPECT_TRUE(Logged("Error: eglCreateWindowSurface failed"));
    // Until a surface is current the frame commands do nothing.
    EXPECT_EQ(DdiExec(0, Clear(0xFF336699)), DDI_RESULT_NO_DEVICE);
    EXPECT_EQ(DdiExec(0, DdiTestRead(16, 16)), DDI_RESULT_NO_DEVICE);
    EXPECT_EQ(g_read.calls, 0u);
    EXPECT_EQ(DdiExec(0, Viewport(0, 0, 1, 1)), DDI_RESULT_NO_DEVICE);
    EXPECT_EQ(DdiExec(0, Target(DDI_INVALID_ID)), DDI_RESULT_NO_DEVICE);
    EXPECT_EQ(DdiExec(0, Plain(DDI_CMD_RESET)), DDI_RESULT_NO_DEVICE);
    auto batch       = DdiMake<DdiCmdDrawBatch>(DDI_CMD_DRAW_BATCH);
    batch.batchBytes = sizeof(batch);
    EXPECT_EQ(DdiExec(0, batch), DDI_RESULT_NO_DEVICE);
    auto prepare = DdiMake<DdiCmdTexture>(DDI_CMD_PREPARE_MATERIAL);
    EXPECT_EQ(DdiExec(0, prepare), DDI_RESULT_NO_DEVICE);
    // The next settings update makes it; drawing resumes.
    EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_UPDATE_SETTINGS, 0)), DDI_RESULT_OK);
    EXPECT_EQ(DdiExec(0, Clear(0xFF336699), DdiTestRead(16, 16)), DDI_RESULT_OK);
    ASSERT_EQ(g_read.calls, 1u);
    EXPECT_EQ(Pixel(15, 15), 0xFF996633u);
    EXPECT_EQ(DdiExec(0, Plain(DDI_CMD_RESET)), DDI_RESULT_OK);

    // A present without a surface tries again too; the frame it ends was not drawn.
    GlDeviceFailSurfacesForTest(1);
    EXPECT_EQ(DdiExec(0, Plain(DDI_CMD_RESET)), DDI_RESULT_NO_DEVICE);
    EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_PRESENT, 0)), DDI_RESULT_NO_DEVICE);
    EXPECT_EQ(DdiExec(0, Clear(0xFF102030), DdiTestRead(16, 16)), DDI_RESULT_OK);
    EXPECT_EQ(Pixel(0, 0), 0xFF302010u);
}

TEST_F(GlDdiTest, ASurfaceThatStaysUnmadeIsLoggedOnceUntilOneIsMade) {
    const auto failures = [] {
        u32 count = 0;
        for (const std::string& line : g_log)
            count += line.find("Error: eglCreateWindowSurface failed") != std::string::npos;
        return count;
    };
    GlDeviceFailSurfacesForTest(30);
    MakeDevice(0, 16, 16, DDI_RESULT_NO_DEVICE);
    for (u32 frame = 0; frame < 10; ++frame) {  // each frame tries again at its update and present
        EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_UPDATE_SETTINGS, 0)), DDI_RESULT_NO_DEVICE);
        EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_PRESENT, 0)), DDI_RESULT_NO_DEVICE);
    }
    EXPECT_EQ(failures(), 1u);
    // Once a surface was made, the next loss is said again.
    GlDeviceFailSurfacesForTest(0);
    EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_UPDATE_SETTINGS, 0)), DDI_RESULT_OK);
    GlDeviceFailSurfacesForTest(5);
    EXPECT_EQ(DdiExec(0, Plain(DDI_CMD_RESET)), DDI_RESULT_NO_DEVICE);
    for (u32 frame = 0; frame < 4; ++frame) {
        EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_PRESENT, 0)), DDI_RESULT_NO_DEVICE);
    }
    EXPECT_EQ(failures(), 2u);
}

// With vertical sync on, the frame loop is unpaced and the swap waits for the display; while no
// surface can be made there is no swap, and each present waits out the rest of a refresh period.
u64              g_nowMs;
std::vector<u32> g_sleeps;

TEST_F(GlDdiTest, PresentsWithoutASurfaceKeepTheRefreshRateWhenVerticalSyncIsOn) {
    GlDeviceSetClockForTest([] { return g_nowMs; },
                            [](u32 ms) {
                                g_sleeps.push_back(ms);
                                g_nowMs += ms;
                            });
    g_nowMs = 1000;
    g_sleeps.clear();
    g_device.metrics[{GR_MODE_WINDOWED, GR_METRIC_VSYNC}]           = 1;
    g_device.metrics[{GR_MODE_WINDOWED, GR_METRIC_DESKTOP_REFRESH}] = 50;  // 20 ms
    GlDeviceFailSurfacesForTest(100);
    MakeDevice(0, 16, 16, DDI_RESULT_NO_DEVICE);
    const struct {
        u32              vsync, refresh, advanceMs;
        std::vector<u32> sleeps;
    } rows[] = {
        {1, 50, 0, {}},      // the first frame without a surface
        {1, 50, 5, {15}},    // 5 ms of work: 15 ms more
        {1, 50, 0, {20}},    // no work at all: the whole period
        {1, 50, 25, {}},     // a slow frame waits for nothing
        {1, 0, 4, {12}},     // the display's rate unknown: 60 Hz (16 ms)
        {0, 50, 0, {}},      // without vertical sync the frame rate paces the loop
    };
    for (const auto& row : rows) {
        g_device.metrics[{GR_MODE_WINDOWED, GR_METRIC_VSYNC}]           = row.vsync;
        g_device.metrics[{GR_MODE_WINDOWED, GR_METRIC_DESKTOP_REFRESH}] = row.refresh;
        g_nowMs += row.advanceMs;
        g_sleeps.clear();
        EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_PRESENT, 0)), DDI_RESULT_NO_DEVICE);
        EXPECT_EQ(g_sleeps, row.sleeps) << row.vsync << " " << row.refresh << " " << row.advanceMs;
    }
    // Once a surface is made, presents swap and the swap does the waiting.
    GlDeviceFailSurfacesForTest(0);
    g_device.metrics[{GR_MODE_WINDOWED, GR_METRIC_VSYNC}] = 1;
    EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_UPDATE_SETTINGS, 0)), DDI_RESULT_OK);
    g_sleeps.clear();
    EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_PRESENT, 0)), DDI_RESULT_OK);
    EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_PRESENT, 0)), DDI_RESULT_OK);
    EXPECT_TRUE(g_sleeps.empty());
    GlDeviceSetClockForTest(nullptr, nullptr);
}

TEST_F(GlDdiTest, AClosedWindowLeavesPresentsAndUpdatesWithNothingToDo) {
    MakeDevice(0, 16, 16);
    void* window = nullptr;
    auto  get    = DdiMake<DdiCmdGetWindow>(DDI_CMD_GET_WINDOW);
    get.window   = &window;
    EXPECT_EQ(DdiExec(0, get), DDI_RESULT_OK);
    EXPECT_NE(window, nullptr);
    EXPECT_EQ(DdiExec(0, Plain(DDI_CMD_CLOSE_WINDOW)), DDI_RESULT_OK);
    GlContext* context = GlDdiContext(0);
    EXPECT_EQ(context->devWindow, nullptr);
    EXPECT_EQ(context->devMode, (u32)GR_MODE_HIDDEN);
    EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_PRESENT, 0)), DDI_RESULT_OK);
    EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_UPDATE_SETTINGS, 0xFFF7FFFF)), DDI_RESULT_OK);
    EXPECT_EQ(DdiExec(0, get), DDI_RESULT_OK);
    EXPECT_EQ(window, nullptr);
}

GlContext* g_updating;
void DisplayChangeDuringUpdate() {
    const GrWindowEvent event{GR_WINDOW_EVENT_DISPLAY_CHANGE, 0, 0};
    IGlDeviceWindowEvent(&event, g_updating);
    const GrWindowEvent moved{GR_WINDOW_EVENT_MOVED, 40, 50};
    IGlDeviceWindowEvent(&moved, g_updating);  // ignored while the update runs
}

TEST_F(GlDdiTest, WindowEventsReportMetricsAndADisplayChangeDuringAnUpdateIsDeferred) {
    MakeDevice(0, 16, 16);
    GlContext* context = GlDdiContext(0);
    g_updating         = context;
    g_device.onSetMode = DisplayChangeDuringUpdate;
    g_device.reported.clear();
    EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_UPDATE_SETTINGS, 0x1000)), DDI_RESULT_OK);
    g_device.onSetMode = nullptr;
    EXPECT_EQ(context->deferredSettings, 0x2005u);
    for (const Reported& r : g_device.reported)
        EXPECT_FALSE(r.pending) << "a move during the update reported metric " << r.metric;

    const GrWindowEvent resized{GR_WINDOW_EVENT_RESIZED, 320, 200};
    IGlDeviceWindowEvent(&resized, context);
    ASSERT_GE(g_device.reported.size(), 2u);
    const Reported& width  = g_device.reported[g_device.reported.size() - 2];
    const Reported& height = g_device.reported.back();
    EXPECT_EQ(width.metric, (u32)GR_METRIC_WIDTH);
    EXPECT_EQ(width.value, 320u);
    EXPECT_TRUE(width.pending);
    EXPECT_EQ(height.value, 200u);
    // The deferred bits join the next update, which makes the surface of the new size.
    EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_UPDATE_SETTINGS, 0)), DDI_RESULT_OK);
    EXPECT_EQ(context->deferredSettings, 0u);
    EXPECT_EQ(context->backBufferSize[0], 320u);
    EXPECT_EQ(context->backBufferSize[1], 200u);
}

TEST_F(GlDdiTest, AWindowSurfaceMadeAgainAtAnotherSizeForgetsTheRenderTargetsDepthTexture) {
    MakeDevice(0, 32, 32);
    AddRenderTarget(6, 32, 32);
    GlContext* context = GlDdiContext(0);
    // The window's depth test reads the target's depth at the window's pixel positions: a surface of
    // the same size keeps it, one of another size (a resize after the window became the target) not.
    for (const u32 width : {32u, 48u}) {
        EXPECT_EQ(DdiExec(0, Target(6, 1), Clear(0, GR_CLEAR_COLOR | GR_CLEAR_DEPTH), Target(DDI_INVALID_ID)),
                  DDI_RESULT_OK);
        ASSERT_NE(context->rtDepthTexture, 0u);
        g_device.SetWindow(width, 32);
        EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_UPDATE_SETTINGS, 0x2000)), DDI_RESULT_OK);
        ASSERT_EQ(context->backBufferSize[0], width);
        EXPECT_EQ(context->rtDepthTexture != 0, width == 32) << width;
        g_device.SetWindow(32, 32);
        EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_UPDATE_SETTINGS, 0x2000)), DDI_RESULT_OK);
    }
}

TEST_F(GlDdiTest, ClearingTheWindowsDepthForgetsTheRenderTargetsDepthTexture) {
    MakeDevice(0, 32, 32);
    AddRenderTarget(6, 32, 32);
    AddRenderTarget(7, 16, 16);
    GlContext* context = GlDdiContext(0);
    EXPECT_EQ(DdiExec(0, Target(6, 1), Clear(0, GR_CLEAR_COLOR | GR_CLEAR_DEPTH), Target(DDI_INVALID_ID)),
              DDI_RESULT_OK);
    EXPECT_NE(context->rtDepthTexture, 0u) << "same size as the window: kept";
    EXPECT_EQ(DdiExec(0, Clear(0, GR_CLEAR_DEPTH)), DDI_RESULT_OK);
    EXPECT_EQ(context->rtDepthTexture, 0u);
    EXPECT_EQ(DdiExec(0, Target(7, 1), Target(DDI_INVALID_ID)), DDI_RESULT_OK);
    EXPECT_EQ(context->rtDepthTexture, 0u) << "another size than the window: forgotten";
}

TEST_F(GlDdiTest, ACursorPictureOfAnotherSizeIsRefused) {
    MakeDevice(0, 16, 16);
    GlScriptedTexture picture;
    picture.width = picture.height = 64;
    GlScriptedCore::Get().textures[8] = picture;
    auto cursor      = DdiMake<DdiCmdSetCursor>(DDI_CMD_SET_CURSOR);
    cursor.textureId = 8;
    EXPECT_EQ(DdiExec(0, cursor), DDI_RESULT_OK);
    EXPECT_TRUE(Logged("Error: Cursor texture 8 is 64 x 64, not 32 x 32"));
    EXPECT_EQ(GlScriptedCore::Get().Count("TextureBlt"), 0u);
}

// A rectangle the core changed while no surface is current is not lost: the texture is made
// again from the core's pixels once a surface is.
TEST_F(GlDdiTest, ARectangleChangedWhileNoSurfaceIsCurrentReachesGlOnceOneIs) {
    MakeDevice(0, 16, 16);
    GlScriptedCore&   core = GlScriptedCore::Get();
    GlScriptedTexture picture;
    picture.width = picture.height = 8;
    picture.seed                   = 1;
    core.textures[5]               = picture;
    GlContext* context             = GlDdiContext(0);
    GlTextureCreate(context, 5);
    ASSERT_NE(context->texArray[5]->m_texture, 0u);

    GlDeviceFailSurfacesForTest(1);
    EXPECT_EQ(DdiExec(0, Plain(DDI_CMD_RESET)), DDI_RESULT_NO_DEVICE);
    core.textures[5].seed = 2;  // the core's pixels changed
    auto rect             = DdiMakeRecord<DdiCmdTextureCreate>(DDI_CMD_TEXTURE_DIRTY_RECT);
    rect.textureId        = 5;
    rect.rect[2] = rect.rect[3] = 8;
    EXPECT_EQ(DdiExec(0, rect), DDI_RESULT_OK);
    EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_UPDATE_SETTINGS, 0)), DDI_RESULT_OK);

    ASSERT_TRUE(context->texArray.size() > 5 && context->texArray[5]);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, context->texArray[5]->m_texture, 0);
    std::vector<u32> pixels(64);
    glReadPixels(0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, context->boundFramebuffer);
    glDeleteFramebuffers(1, &framebuffer);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            ASSERT_EQ(pixels[y * 8 + x], GlScriptedCore::Pixel(2, x, y, 0)) << x << "," << y;
}

// What goes while no surface is current gives its GL names back: GL does nothing for a call made
// with no context current, so a texture released then kept its storage for the context's life.
TEST_F(GlDdiTest, ATextureReleasedWhileNoSurfaceIsCurrentGivesItsGlNamesBack) {
    MakeDevice(0, 16, 16);
    GlScriptedCore&   core = GlScriptedCore::Get();
    GlScriptedTexture picture;
    picture.width = picture.height = 8;
    core.textures[5]               = picture;
    AddRenderTarget(6, 16, 16);
    GlContext* context = GlDdiContext(0);
    GlTextureCreate(context, 5);
    EXPECT_EQ(DdiExec(0, Target(6, 1), Target(DDI_INVALID_ID)), DDI_RESULT_OK);
    ASSERT_TRUE(context->texArray.size() > 6 && context->texArray[5] && context->texArray[6]);
    ASSERT_NE(context->texArray[6]->m_depth, nullptr);
    const GLuint names[3] = {context->texArray[5]->m_texture, context->texArray[6]->m_texture,
                             context->texArray[6]->m_depth->texture};

    GlDeviceFailSurfacesForTest(1);
    EXPECT_EQ(DdiExec(0, Plain(DDI_CMD_RESET)), DDI_RESULT_NO_DEVICE);
    for (u32 id : {5u, 6u}) {
        DdiCmdRelease release = DdiMake<DdiCmdRelease>(DDI_CMD_RELEASE);
        release.kind          = DDI_ID_TEXTURE;
        release.id            = id;
        EXPECT_EQ(DdiExec(0, release), DDI_RESULT_OK);
    }
    EXPECT_EQ(context->texArray[5], nullptr);
    EXPECT_EQ(context->texArray[6], nullptr);
    EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_UPDATE_SETTINGS, 0)), DDI_RESULT_OK);
    for (GLuint name : names) {
        ASSERT_NE(name, 0u);
        EXPECT_FALSE(glIsTexture(name)) << "texture " << name;
    }
}

// A target the core sets while no surface is current cannot be bound; the back end forgets the one
// it had, so that a release of that texture (the core holds it no longer) finds it unbound, and
// when a surface is made again the window is drawn, until the core names a target again.
TEST_F(GlDdiTest, ATargetSetWhileNoSurfaceIsCurrentLeavesTheWindowTheTargetWhenOneIs) {
    MakeDevice(0, 16, 16);
    AddRenderTarget(6, 8, 8);
    AddRenderTarget(7, 4, 4);
    GlContext* context = GlDdiContext(0);
    for (const u32 next : {DDI_INVALID_ID, 7u}) {
        EXPECT_EQ(DdiExec(0, Target(6, 1)), DDI_RESULT_OK);
        GlDeviceFailSurfacesForTest(1);
        EXPECT_EQ(DdiExec(0, Plain(DDI_CMD_RESET)), DDI_RESULT_NO_DEVICE);
        EXPECT_EQ(DdiExec(0, Target(next)), DDI_RESULT_NO_DEVICE);
        DdiCmdRelease release = DdiMake<DdiCmdRelease>(DDI_CMD_RELEASE);
        release.kind          = DDI_ID_TEXTURE;
        release.id            = 6;
        EXPECT_EQ(DdiExec(0, release), DDI_RESULT_OK) << next;
        EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_UPDATE_SETTINGS, 0)), DDI_RESULT_OK);
        EXPECT_EQ(context->devRenderTarget, DDI_INVALID_ID);
        EXPECT_EQ(DdiExec(0, Clear(0xFF336699), DdiTestRead(16, 16)), DDI_RESULT_OK);
        ASSERT_EQ(g_read.pixels.size(), 16u * 16u * 4u) << next;
        for (u32 y = 0; y < 16; ++y)
            for (u32 x = 0; x < 16; ++x)
                ASSERT_EQ(Pixel(x, y), 0xFF996633u) << next << ": " << x << "," << y;
    }
}

// A viewport the core sets in its frame while no surface is current is only stored: a surface
// made again applies it, instead of GL keeping the one before (a part of the window a capture or a
// pass drew into, which the window's drawing stayed confined to).
TEST_F(GlDdiTest, AViewportSetWhileNoSurfaceIsCurrentIsAppliedWhenOneIs) {
    MakeDevice(0, 16, 16);
    GLint viewport[4] = {};
    EXPECT_EQ(DdiExec(0, Viewport(0, 0, 0.5f, 0.5f)), DDI_RESULT_OK);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 8);
    GlDeviceFailSurfacesForTest(1);
    EXPECT_EQ(DdiExec(0, Plain(DDI_CMD_RESET)), DDI_RESULT_NO_DEVICE);
    EXPECT_EQ(DdiExec(0, Viewport(0, 0, 1, 1)), DDI_RESULT_NO_DEVICE);
    EXPECT_EQ(DdiExec(0, DdiTestValue(DDI_CMD_UPDATE_SETTINGS, 0)), DDI_RESULT_OK);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 0);
    EXPECT_EQ(viewport[1], 0);
    EXPECT_EQ(viewport[2], 16);
    EXPECT_EQ(viewport[3], 16);
}

using GlDdiDeathTest = GlDdiTest;

TEST_F(GlDdiDeathTest, RecordsOutsideTheirBlockAndForeignThreadsAreBrokenInvariants) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    u32 empty[2] = {0, DDI_CMD_PERF_HUD};
    EXPECT_DEATH(GlDdiExecute(0, 8, DdiRecordsAt(empty)), "record->bytes >= sizeof");
    u32 beyond[3] = {16, DDI_CMD_PERF_HUD, 0};
    EXPECT_DEATH(GlDdiExecute(0, 12, DdiRecordsAt(beyond)), "record->bytes <= remaining");
    const auto group          = DdiMakeRecord<DdiCmdDrawGroup>();
    u32        groupRecord[4] = {group.hdr.bytes, group.hdr.type, 0, 0};
    EXPECT_DEATH(GlDdiExecute(0, 16, DdiRecordsAt(groupRecord)), "Encountered draw command outside of draw batch");
    EXPECT_DEATH(
        {
            MakeDevice(0, 8, 8);
            std::thread other([] { DdiExec(0, DdiTestValue(DDI_CMD_PERF_HUD, 0)); });
            other.join();
        },
        "s_threadId == threadId");
}

}  // namespace
