// The Direct3D 9 device over the layer: the first frame's calls, clear and read-back with the
// viewport, the 16-bit and multisampled back buffers, creation fall-backs, loss and restore, the
// reset messages, the gamma ramp against Python, the frame limiter on a test clock, and the answers
// of the frame commands without a device.
#include "Dx9TestDevice.h"

#include "Base/Os/OsInput.h"
#include "Engine/Gr/Dx9/Dx9Device.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Window/GrWindow.h"
#include "Support/PythonOracle.h"

#include <cstdio>

namespace {

using Dx9DeviceTest = Dx9TestEnvironment;

// The pixel at (x, y) of the back buffer as the layer holds it.
u32 BackPixel(u32 x, u32 y) {
    std::vector<u8> bytes;
    u32             w = 0, h = 0, format = 0, pitch = 0;
    if (!D3d9LayerBackBufferForTest(&bytes, &w, &h, &format, &pitch) || x >= w || y >= h)
        return 0xDEADBEEF;
    u32 pixel = 0;
    std::memcpy(&pixel, bytes.data() + (size_t)y * pitch + (size_t)x * (format == D3DFMT_R5G6B5 ? 2 : 4),
                format == D3DFMT_R5G6B5 ? 2 : 4);
    return pixel;
}

// OS input records of the two device messages waiting now (the queue is emptied).
void CountMessages(u32* wanted, u32* done) {
    *wanted = *done = 0;
    OsMsg msg;
    while (OsInputGetMsg(&msg)) {
        *wanted += msg.type == OS_MSG_DRIVER_ERROR;
        *done += msg.type == OS_MSG_APP_MESSAGE_1;
    }
}

u32 g_notified = 0;
void CountNotify(u32) {
    ++g_notified;
}

TEST_F(Dx9DeviceTest, FirstFrameFromPackedBytes) {
    // The records as Python packs them: CREATE_CONTEXT, UPDATE_SETTINGS with every bit,
    // CLEAR 0x7 0xFF336699, SET_VIEWPORT (0, 0, 1, 1) in frame, PRESENT 0.
    const std::vector<std::string> hex = PythonOracleRun(R"PY(
import struct
b = struct.pack('<IIIQ', 20, 12, 0, 0)
b += struct.pack('<III', 12, 17, 0xFFFFFFFF)
b += struct.pack('<IIII', 16, 0, 7, 0xFF336699)
b += struct.pack('<IIffffI', 28, 20, 0.0, 0.0, 1.0, 1.0, 1)
b += struct.pack('<III', 12, 15, 0)
print(b.hex())
)PY");
    ASSERT_EQ(hex.size(), 1u);
    std::vector<u8> bytes;
    for (size_t i = 0; i + 1 < hex[0].size(); i += 2)
        bytes.push_back((u8)std::stoul(hex[0].substr(i, 2), nullptr, 16));
    const DdiCoreCallbacks* callbacks = Dx9TestCallbacks();
    std::memcpy(bytes.data() + 12, &callbacks, sizeof(callbacks));  // the table lives in this process
    Install();
    ASSERT_EQ(Dx9DdiExecute(0, (u32)bytes.size(), DdiRecordsAt(bytes.data())), DDI_RESULT_OK);

    // The calls written out from the device's creation and the frame commands.
    const std::vector<std::string> expected = {
        "CreateDevice(0, 1, window, 0x50, 640x480 fmt 22 ms 0/0 windowed 1 depth 1/75 flags 0x0 refresh 0 interval 0x0)",
        "GetDisplayMode(0)",
        "SetRenderState(143, 0x1)",
        "SetRenderState(26, 0x0)",
        "SetRenderState(142, 0x0)",
        "SetMaterial(1 1 1 1, 1 1 1 1, 0)",
        "GetDisplayMode(0)",  // the texture formats' display format
        "GetGammaRamp(0)",  // absent: metric 4 is not set, so no ramp
        "GetBackBuffer(0, 0, 0)",
        "SetViewport(0, 0, 640, 480, 0, 1)",  // the update's viewport (bit 0x80)
        "BeginScene()",
        "Clear(0, null, 0x7, 0xff336699, 1, 0)",
        "SetViewport(0, 0, 640, 480, 0, 1)",
        "EndScene()",
        "Present(null, null, null, null)",
    };
    // The shader state's reset of every cached state (Dx9ShaderTest checks it) and the texture
    // format queries (Dx9TextureTest) are left out.
    const auto shaderReset = [](const std::string& line) {
        for (const char* prefix : {"SetSamplerState(", "SetTextureStageState(", "SetPixelShaderConstantF(",
                                   "SetVertexShaderConstantF(", "CheckDeviceFormat(", "CheckDepthStencilMatch("})
            if (line.rfind(prefix, 0) == 0)
                return true;
        u32 state = 0;
        return std::sscanf(line.c_str(), "SetRenderState(%u,", &state) == 1 && state < 64 &&
               Dx9ShaderRenderStateDefaultOrNone(state) != SHADER_NODEF;
    };
    std::vector<std::string> seen;
    bool                     created = false;
    for (const std::string& line : D3d9LayerLogForTest()) {
        created = created || line.rfind("CreateDevice(", 0) == 0;
        if (shaderReset(line))
            continue;
        if (created && line.rfind("Get", 0) != 0 && line.rfind("Surface#", 0) != 0)
            seen.push_back(line);
        else if (created && (line == "GetDisplayMode(0)" || line == "GetBackBuffer(0, 0, 0)"))
            seen.push_back(line);
    }
    std::vector<std::string> want;
    for (const std::string& line : expected)
        if (line != "GetGammaRamp(0)")
            want.push_back(line);
    EXPECT_EQ(seen, want);
    EXPECT_EQ(BackPixel(0, 0), 0xFF336699u);
    EXPECT_EQ(BackPixel(639, 479), 0xFF336699u);
}

TEST_F(Dx9DeviceTest, ClearReadBackAndViewport) {
    Dx9Context* context = MakeDevice();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->backBufferDesc.Width, 640u);
    EXPECT_EQ(context->hasStencil, 1u);
    ASSERT_EQ(Dx9Block().Add(Dx9Clear(0xFF000000)).Add(Dx9Viewport(0, 0, 1, 0.5f)).Add(Dx9Clear(0xFF336699)).Execute(),
              DDI_RESULT_OK);
    EXPECT_TRUE(Logged("SetViewport(0, 240, 640, 240, 0, 1)"));
    EXPECT_EQ(BackPixel(10, 10), 0xFF000000u);    // upper half kept
    EXPECT_EQ(BackPixel(10, 300), 0xFF336699u);   // lower half cleared
    ASSERT_EQ(Dx9Run(Dx9ReadPixels()), DDI_RESULT_OK);
    const Dx9ReadBack& read = Dx9Read();
    ASSERT_EQ(read.calls, 1u);
    EXPECT_EQ(read.sourceFormat, (u32)GR_FORMAT_A8R8G8B8);
    ASSERT_EQ(read.pixels.size(), 640u * 4 * 480);
    // Top row first: the first row is the upper half, the last the lower.
    EXPECT_EQ(read.pixels[0], 0x00);
    EXPECT_EQ(read.pixels[3], 0xFF);
    const u8* last = read.pixels.data() + (size_t)479 * read.pitch;
    EXPECT_EQ(last[0], 0x99);  // blue, green, red, alpha in memory
    EXPECT_EQ(last[1], 0x66);
    EXPECT_EQ(last[2], 0x33);
    EXPECT_EQ(last[3], 0xFF);
    // The read-back surface is kept for the next read of the same size and format.
    Dx9Run(Dx9ReadPixels());
    EXPECT_EQ(CountLogged("CreateOffscreenPlainSurface("), 1u);

    // A clear of depth and stencil on a device without stencil clears depth only.
    context->hasStencil = 0;
    D3d9LayerClearLogForTest();
    Dx9Run(Dx9Clear(0, GR_CLEAR_DEPTH | GR_CLEAR_STENCIL));
    EXPECT_TRUE(Logged("Clear(0, null, 0x2, "));
}

TEST_F(Dx9DeviceTest, SixteenBitAndMultisampledBackBuffers) {
    profile.adapters[0].desktop.Format = D3DFMT_R5G6B5;
    MakeDevice();
    Dx9Run(Dx9Clear(0xFF336699));
    EXPECT_EQ(BackPixel(0, 0), (u32)(((0x33 >> 3) << 11) | ((0x66 >> 2) << 5) | (0x99 >> 3)));
    ASSERT_EQ(Dx9Run(Dx9ReadPixels()), DDI_RESULT_OK);
    EXPECT_EQ(Dx9Read().sourceFormat, (u32)GR_FORMAT_R5G6B5);
    EXPECT_EQ(Dx9Read().pitch, 640 * 2);
    Dx9RunPlain(DDI_CMD_DESTROY_CONTEXT);

    profile.adapters[0].desktop.Format = D3DFMT_X8R8G8B8;
    GlScriptedCore::Get().window.metrics[{GR_MODE_WINDOWED, GR_METRIC_MULTISAMPLE}] = 1;
    Dx9Context* context = MakeDevice();
    EXPECT_EQ(context->msaaType, 2u);
    Dx9Run(Dx9Clear(0xFF102030));
    ASSERT_EQ(Dx9Run(Dx9ReadPixels()), DDI_RESULT_OK);
    EXPECT_TRUE(Logged("CreateRenderTarget(640, 480, 22, 0, 0, 0)"));
    ASSERT_FALSE(Dx9Read().pixels.empty());
    u32 pixel;
    std::memcpy(&pixel, Dx9Read().pixels.data(), 4);
    EXPECT_EQ(pixel, 0xFF102030u);

    // Without a resolve surface the back buffer is read directly, which a multisampled one refuses:
    // the callback still runs.
    D3d9LayerInjectForTest("CreateRenderTarget", 1, D3DERR_OUTOFVIDEOMEMORY);
    D3d9LayerInjectForTest("CreateRenderTarget", 2, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(Dx9Run(Dx9ReadPixels()), DDI_RESULT_NOT_SUPPORTED);
    EXPECT_EQ(Dx9Read().calls, 3u);
    EXPECT_TRUE(Logged("EvictManagedResources()"));
}

TEST_F(Dx9DeviceTest, CreationFallBacks) {
    // D24S8 refused: D16, no stencil, metric 19 without 0x800000.
    profile.adapters[0].depthD24S8 = false;
    Dx9Context* context = MakeDevice();
    EXPECT_EQ(context->hasStencil, 0u);
    EXPECT_EQ(context->depthFormat, (u32)D3DFMT_D16);
    EXPECT_EQ(GlScriptedCore::Get().window.Metric(GR_METRIC_CAPS) & DX9_CAPS_STENCIL, 0u);
    Dx9RunPlain(DDI_CMD_DESTROY_CONTEXT);

    // Hardware vertex processing refused: the software device.
    profile.adapters[0].depthD24S8               = true;
    profile.adapters[0].hardwareVertexProcessing = false;
    context = MakeDevice();
    EXPECT_EQ(context->softwareVertexProcessing, 1u);
    EXPECT_EQ(GlScriptedCore::Get().window.Metric(GR_METRIC_CAPS) & DX9_CAPS_STENCIL, DX9_CAPS_STENCIL);
    Dx9RunPlain(DDI_CMD_DESTROY_CONTEXT);

    // Every attempt fails: the update answers 1 and the device is lost; the next clear tries again.
    profile.adapters[0].hardwareVertexProcessing = true;
    Install();
    ASSERT_EQ(Dx9Run(Dx9Create()), DDI_RESULT_OK);
    for (u32 i = 1; i <= 6; ++i)
        D3d9LayerInjectForTest("CreateDevice", i, E_FAIL);
    EXPECT_EQ(Dx9Run(Dx9Value(DDI_CMD_UPDATE_SETTINGS, 0xFFFFFFFF)), DX9_RESULT_NOT_APPLIED);
    context = Dx9DdiContext(0);
    EXPECT_EQ(context->devLost, 1u);
    EXPECT_EQ(context->device, nullptr);
    EXPECT_EQ(CountLogged("CreateDevice("), 6u);
    EXPECT_EQ(Dx9Run(Dx9Clear(0xFF000000)), DDI_RESULT_OK);
    EXPECT_NE(context->device, nullptr);
    EXPECT_EQ(context->devLost, 0u);
}

TEST_F(Dx9DeviceTest, LossRestoreAndResetMessages) {
    profile.lostPolls = 3;
    Dx9Context* context = MakeDevice();
    u32         wanted, done;
    CountMessages(&wanted, &done);
    DdiCoreCallbacks table   = *Dx9TestCallbacks();
    table.DeviceNotifyReset  = CountNotify;
    g_notified               = 0;
    // The core's table is copied at creation; a second context hands over the counting one.
    ASSERT_EQ(Dx9Run(Dx9Create(0, &table), 1), DDI_RESULT_OK);

    D3d9LayerLoseDeviceForTest();
    EXPECT_EQ(Dx9Run(Dx9Value(DDI_CMD_PRESENT, 0)), DDI_RESULT_OK);
    EXPECT_EQ(context->devLost, 1u);
    // While lost, the restore inside the scene's opening is refused (two depth choices, each one
    // poll of the lost device): the clear answers 2, which the entry passes on as 0.
    EXPECT_EQ(Dx9Run(Dx9Clear(0xFF000000)), DDI_RESULT_OK);
    EXPECT_EQ(context->devLost, 1u);
    EXPECT_EQ(g_notified, 0u);
    // Not-reset now: the next opening resets.
    EXPECT_EQ(Dx9Run(Dx9Clear(0xFF000000)), DDI_RESULT_OK);
    EXPECT_EQ(context->devLost, 0u);
    EXPECT_EQ(g_notified, 1u);
    CountMessages(&wanted, &done);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(wanted, 0u);

    // A default-pool resource still alive makes the reset fail; released, the reset succeeds.
    IDirect3DVertexBuffer9* leak = nullptr;
    ASSERT_EQ(context->device->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, &leak, nullptr), D3D_OK);
    EXPECT_EQ(Dx9RunPlain(DDI_CMD_RESET), DDI_RESULT_OK);
    EXPECT_EQ(context->devLost, 1u);
    leak->Release();
    EXPECT_EQ(Dx9Run(Dx9Clear(0xFF000000)), DDI_RESULT_OK);
    EXPECT_EQ(context->devLost, 0u);

    // A driver-internal error asks for a reset: 0x8000 at the next present, once.
    IDxDeviceRequestReset(context);
    Dx9Run(Dx9Value(DDI_CMD_PRESENT, 0));
    Dx9Run(Dx9Value(DDI_CMD_PRESENT, 0));
    CountMessages(&wanted, &done);
    EXPECT_EQ(wanted, 1u);
    EXPECT_EQ(context->resetRequested, 0u);
}

TEST_F(Dx9DeviceTest, NoDeviceAnswersWithoutAsserting) {
    Install();
    ASSERT_EQ(Dx9Run(Dx9Create()), DDI_RESULT_OK);  // the first update makes the device
    auto target           = DdiMakeRecord<DdiCmdSetRenderTarget>();
    target.colorTextureId = DDI_INVALID_ID;
    target.depthTextureId = DDI_INVALID_ID;
    auto planes           = DdiMakeRecord<DdiCmdSetClipPlanes>();
    planes.hdr.bytes      = sizeof(planes);  // one plane
    planes.count          = 1;
    planes.inFrame        = 1;
    struct Case {
        const char* name;
        Dx9Block    block;
        u32         expected;
    };
    Case cases[] = {
        {"clear", Dx9Block().Add(Dx9Clear(0)), DDI_RESULT_NO_DEVICE},
        {"present", Dx9Block().Add(Dx9Value(DDI_CMD_PRESENT, 0)), DDI_RESULT_NO_DEVICE},
        {"read pixels", Dx9Block().Add(Dx9ReadPixels()), DDI_RESULT_NO_DEVICE},
        {"render target", Dx9Block().Add(target), DDI_RESULT_NO_DEVICE},
        {"viewport in frame", Dx9Block().Add(Dx9Viewport(0, 0, 1, 1)), DDI_RESULT_NO_DEVICE},
        {"viewport later", Dx9Block().Add(Dx9Viewport(0, 0, 1, 1, 0)), DDI_RESULT_OK},
        {"clip planes", Dx9Block().Add(planes), DDI_RESULT_NO_DEVICE},
        {"reset", Dx9Block().Add(DdiMakeRecord<DdiCmd>(DDI_CMD_RESET)), DDI_RESULT_NO_DEVICE},
        {"overlay", Dx9Block().Add(Dx9Value(DDI_CMD_PERF_HUD, 1)), DDI_RESULT_NO_DEVICE},
        {"material", Dx9Block().Add(DdiMakeRecord<DdiCmdTexture>(DDI_CMD_PREPARE_MATERIAL)), DDI_RESULT_NO_DEVICE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.block.Execute(), c.expected) << c.name;
    void* window = nullptr;
    auto  get    = DdiMakeRecord<DdiCmdGetWindow>();
    get.window   = &window;
    EXPECT_EQ(Dx9Run(get), DDI_RESULT_OK);
    EXPECT_NE(window, nullptr);
    Dx9RunPlain(DDI_CMD_DESTROY_CONTEXT);

    // Without a runtime: the window and the settings update answer 5.
    D3d9LayerInstallForTest(nullptr);
    Dx9UnloadForTest();
    ASSERT_EQ(Dx9Run(Dx9Create()), DDI_RESULT_NO_RUNTIME);
    EXPECT_EQ(Dx9Run(get), DDI_RESULT_NO_RUNTIME);
    EXPECT_EQ(Dx9Run(Dx9Value(DDI_CMD_UPDATE_SETTINGS, 0xFFFFFFFF)), DDI_RESULT_NO_RUNTIME);
    EXPECT_EQ(Dx9Run(Dx9Clear(0)), DDI_RESULT_NO_DEVICE);
}

TEST_F(Dx9DeviceTest, GammaRampAgainstPython) {
    Dx9Context* context = MakeDevice();
    const std::vector<std::string> lines = PythonOracleRun(R"PY(
import math
for g in (65536, 45875, 98304, 131072, 0):
    gamma = g / 65536.0 if g else 1.0
    print(g, ' '.join(str(math.floor((i / 255.0) ** (1.0 / gamma) * 65535.0)) for i in range(256)))
)PY");
    ASSERT_EQ(lines.size(), 5u);
    D3DGAMMARAMP previous{};
    context->device->GetGammaRamp(0, &previous);
    for (const std::string& line : lines) {
        std::vector<u32> values;
        size_t           at = 0;
        while (at < line.size()) {
            size_t next = line.find(' ', at);
            values.push_back((u32)std::stoul(line.substr(at, next - at)));
            at = next == std::string::npos ? line.size() : next + 1;
        }
        ASSERT_EQ(values.size(), 257u);
        GlScriptedCore::Get().window.metrics[{GR_MODE_WINDOWED, GR_METRIC_GAMMA}] = values[0];
        IDxDeviceApplyGamma(context);
        D3DGAMMARAMP ramp{};
        context->device->GetGammaRamp(0, &ramp);
        for (u32 i = 0; i < 255; ++i)
            ASSERT_EQ(ramp.red[i], values[i + 1]) << line.substr(0, 8) << " entry " << i;
        // Entry 255 flips its lowest bit when the ramp would not change the device's.
        const bool same = previous.red[255] == values[256] &&
                          !std::memcmp(previous.red, ramp.red, 255 * sizeof(u16));
        EXPECT_EQ(ramp.red[255], same ? (values[256] ^ 1) : values[256]) << line.substr(0, 8);
        EXPECT_EQ(ramp.blue[255], ramp.red[255]);
        previous = ramp;
    }
}

u64 g_clock = 0;
u32 g_slept = 0;
u64 TestClock() {
    return g_clock;
}
void TestSleep(u32 ms) {
    g_slept += ms;
}

TEST_F(Dx9DeviceTest, FrameLimiterAndPresentFlags) {
    GlScriptedCore::Get().window.metrics[{GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE_LIMIT}] = 62;  // 16 ms
    Dx9Context* context = MakeDevice();
    EXPECT_EQ(context->minFrameMs, 16u);
    Dx9SetTimeForTest(TestClock, TestSleep);
    g_clock                  = 1000000000ull;
    context->lastPresentTime = g_clock - 10 * 10000;  // 10 ms ago
    g_slept                  = 0;
    const u32 frame          = context->frameCounter;
    Dx9Run(Dx9Value(DDI_CMD_PRESENT, 0));
    EXPECT_EQ(g_slept, 6u);
    EXPECT_EQ(context->lastPresentTime, g_clock);
    EXPECT_EQ(context->frameCounter, frame + 1);
    // Flags 1: the frame ends without Present and without the limiter.
    D3d9LayerClearLogForTest();
    g_slept = 0;
    Dx9Run(Dx9Value(DDI_CMD_PRESENT, 1));
    EXPECT_FALSE(Logged("Present("));
    EXPECT_EQ(g_slept, 0u);
    EXPECT_EQ(context->frameCounter, frame + 2);
    context->frameCounter = 0xFFFFFFFF;
    Dx9Run(Dx9Value(DDI_CMD_PRESENT, 1));
    EXPECT_EQ(context->frameCounter, 1u);
}

TEST_F(Dx9DeviceTest, SmallCommands) {
    Dx9Context* context = MakeDevice();
    // Fog and haze constants.
    auto fog      = DdiMakeRecord<DdiCmdSetFog>();
    fog.argbColor = 0xFF336699;
    fog.start     = 10;
    fog.end       = 30;
    Dx9Run(fog);
    EXPECT_EQ(context->fogEnabled, 1u);
    EXPECT_FLOAT_EQ(context->fogParams[2], 1.0f / 20);
    EXPECT_FLOAT_EQ(context->fogParams[3], 1.5f);
    EXPECT_FLOAT_EQ(context->fogColor[0], 0x33 / 255.0f);
    fog.start = 50;
    fog.end   = 0;  // end 0 turns fog off whatever the start
    Dx9Run(fog);
    EXPECT_EQ(context->fogEnabled, 0u);
    EXPECT_FLOAT_EQ(context->fogParams[0], 10.0f);  // nothing else changes
    auto haze  = DdiMakeRecord<DdiCmdSetHaze>();
    haze.start = 5;
    haze.end   = 15;
    Dx9Run(haze);
    EXPECT_EQ(context->hazeEnabled, 1u);
    EXPECT_FLOAT_EQ(context->hazeParams[1], 1.0f / 20);
    haze.end = 5;
    Dx9Run(haze);
    EXPECT_EQ(context->hazeEnabled, 0u);

    // The cursor needs a hardware device.
    context->adapter.devCaps &= ~DX9_CAPS_HAL;
    auto cursor      = DdiMakeRecord<DdiCmdSetCursor>();
    cursor.textureId = 7;
    EXPECT_EQ(Dx9Run(cursor), DX9_RESULT_FAILED);
    EXPECT_EQ(context->cursor[2], DDI_INVALID_ID);

    // Disabling vertex shaders takes their constants with them; metric 19 is reported again.
    const u32 before = context->adapter.devCaps;
    Dx9Run(Dx9Value(DDI_CMD_DISABLE_CAPS, DX9_CAPS_VS_1_1));
    EXPECT_EQ(context->adapter.devCaps, before & ~(DX9_CAPS_VS_1_1 | DX9_CAPS_VS_CONSTANTS));
    EXPECT_EQ(GlScriptedCore::Get().window.Metric(GR_METRIC_CAPS), context->adapter.devCaps | DX9_CAPS_STENCIL);

    // The adapter's name and whether its driver is current.
    u32      current = 7;
    char16_t name[4];
    auto     adapterName = DdiMakeRecord<DdiCmdGetAdapterName>();
    adapterName.flag      = &current;
    adapterName.nameChars = 4;
    adapterName.name      = name;
    Dx9Run(adapterName);
    EXPECT_EQ(current, 1u);
    EXPECT_EQ(std::u16string(name), u"NVI");

    // The crash report's device section.
    D3DADAPTER_IDENTIFIER9 identifier{};
    identifier.VendorId      = 0x10DE;
    identifier.DeviceId      = 0x0400;
    identifier.DriverVersion = IDxCompatVersion(6, 14, 11, 9062);
    std::strcpy(identifier.Description, "Test adapter");
    char text[512];
    IDxDeviceReportText(identifier, context->adapter, text, sizeof(text));
    char expected[512];
    std::snprintf(expected, sizeof(expected),
                  "VendorId    = 0x10de\r\nDeviceId    = 0x0400\r\nVersion     = 6.14.0011.9062\r\n"
                  "Description = Test adapter\r\nCompat      = 0x%08x\r\nVidMem      = 256 MB\r\n",
                  context->adapter.compatFlags);
    EXPECT_STREQ(text, expected);

    const DdiCmdValue caps = Dx9Value(DDI_CMD_DISABLE_CAPS, 0x4);
    EXPECT_DEATH(IDxDeviceDisableCaps(context, &caps), "cmd.disabledDevCaps & allowDisable");
}

// The input-method commands reach the input-method layer with the game window; without a window
// they do nothing.
TEST_F(Dx9DeviceTest, InputMethodCommands) {
    Dx9Context* context = MakeDevice();
    OsMsg       msg;
    while (OsInputGetMsg(&msg)) {
    }
    auto ime = DdiMakeRecord<DdiCmdIme>();
    std::vector<u32> codes;
    for (u32 sub : {1u, 0u}) {
        ime.subcommand = sub;
        EXPECT_EQ(Dx9Run(ime), DDI_RESULT_OK);
        while (OsInputGetMsg(&msg))
            if (msg.type == OS_MSG_IME_STATE)
                codes.push_back(msg.code);
    }
    EXPECT_EQ(codes, (std::vector<u32>{1, 0}));  // on, then off
    for (u32 sub = 2; sub <= 6; ++sub) {
        ime.subcommand = sub;
        EXPECT_EQ(Dx9Run(ime), DDI_RESULT_OK) << sub;
    }
    ime.subcommand = 7;
    EXPECT_DEATH(IDxDeviceIme(context, &ime), "No valid case for switch variable 'command'");
    Dx9RunPlain(DDI_CMD_CLOSE_WINDOW);
    EXPECT_EQ(context->devWindow, nullptr);
    EXPECT_EQ(context->devMode, (u32)GR_MODE_HIDDEN);
    ime.subcommand = 1;
    EXPECT_EQ(Dx9Run(ime), DDI_RESULT_OK);
    EXPECT_FALSE(OsInputGetMsg(&msg));
}

TEST_F(Dx9DeviceTest, WindowEvents) {
    Dx9Context* context = MakeDevice();
    // A display change during an update is left for the next one.
    GrWindowEvent display{GR_WINDOW_EVENT_DISPLAY_CHANGE, 0, 0};
    GlScriptedCore::Get().window.onSetMode = [] {
        GrWindowEvent event{GR_WINDOW_EVENT_DISPLAY_CHANGE, 0, 0};
        IDxDeviceWindowEvent(&event, Dx9DdiContext(0));
    };
    Dx9Run(Dx9Value(DDI_CMD_UPDATE_SETTINGS, 0x10));
    GlScriptedCore::Get().window.onSetMode = nullptr;
    EXPECT_EQ(context->deferredSettings, DX9_SETTINGS_DISPLAY);
    Dx9Run(Dx9Value(DDI_CMD_UPDATE_SETTINGS, 0x10));
    EXPECT_EQ(context->deferredSettings, 0u);
    // Outside an update the change runs an update at once.
    D3d9LayerClearLogForTest();
    IDxDeviceWindowEvent(&display, context);
    EXPECT_TRUE(Logged("Reset("));

    // Alt+Enter to a refresh rate the display refuses: full-screen at the default rate.
    profile.adapters[0].refreshRates = {60};
    GlScriptedCore::Get().window.metrics[{GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE}] = 75;
    GlScriptedCore::Get().window.metrics[{GR_MODE_FULLSCREEN, GR_METRIC_WINDOW_X}]     = 0;
    GlScriptedCore::Get().window.metrics[{GR_MODE_FULLSCREEN, GR_METRIC_WINDOW_Y}]     = 0;
    GrWindowEvent toFull{GR_WINDOW_EVENT_TO_FULLSCREEN, 0, 0};
    IDxDeviceWindowEvent(&toFull, context);
    EXPECT_EQ(context->devMode, (u32)GR_MODE_FULLSCREEN);
    EXPECT_EQ(context->devLost, 0u);
    EXPECT_EQ(GlScriptedCore::Get().window.metrics[(std::pair<u32, u32>{GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE})],
              0u);
    EXPECT_EQ(D3d9LayerParametersForTest().Windowed, 0u);
    GrWindowEvent toWindowed{GR_WINDOW_EVENT_TO_WINDOWED, 0, 0};
    IDxDeviceWindowEvent(&toWindowed, context);
    EXPECT_EQ(context->devMode, (u32)GR_MODE_WINDOWED);
    EXPECT_EQ(D3d9LayerParametersForTest().Windowed, 1u);
}

}  // namespace
