// The device work both back ends share: the window's placement by the core's metrics and its
// events, the cursor picture, and the fog and haze constants.
#include "Engine/Gr/BackEnd/BackEndDevice.h"
#include "Engine/Gr/BackEnd/BackEndGeoset.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The core's side: metrics by number, the reports it received, one cursor texture.
struct DeviceTestCore {
    // A metric that is absent here makes the get callback answer 0 and leave the caller's value
    // untouched, so a case with an empty map tests the fallback to the window's own rectangle.
    std::map<u32, u32>       metrics;
    std::vector<std::string> reports;  // "mode metric value" with " pending" when marked
    // The default is the one size the cursor code accepts; the cursor test sets 16 to reach the
    // refusal.
    u32                      textureSize = GR_WINDOW_CURSOR_SIZE;
    std::vector<std::string> log;
};
// The callbacks capture nothing, so they reach the test's state through this global. SetUp assigns
// a fresh one, which keeps metrics, reports and log lines from leaking into the next test.
DeviceTestCore g_deviceCore;

// Builds the table of core callbacks. The value-initialised table leaves the entries not assigned
// below empty, so a device function that starts to use another callback needs it added here.
DdiCoreCallbacks DeviceTestCallbacks() {
    DdiCoreCallbacks core{};
    core.DeviceGetMetric = [](u32, u32 metric, u32* value) -> u32 {
        // A missing metric must not write to the output: the caller sees the 0 result and keeps
        // the value it already had. With no metrics at all, placement therefore ends at the
        // window's 10, 20, 650, 500.
        const auto found = g_deviceCore.metrics.find(metric);
        if (found == g_deviceCore.metrics.end())
            return 0;
        *value = found->second;
        return 1;
    };
    core.DeviceSetMetric = [](u32, u32 mode, u32 metric, u32 value, u32 pending) {
        // The cast to signed makes a window left of the screen read as "-8" in the report and not
        // as 4294967288.
        g_deviceCore.reports.push_back(std::to_string(mode) + " " + std::to_string(metric) + " " +
                                       std::to_string((s32)value) + (pending ? " pending" : ""));
    };
    core.TextureGetDesc = [](u32, u32 dims[2], u32* levels, u32* flags) {
        // Both dimensions come from one number, so the tests describe square textures alone.
        dims[0] = dims[1] = g_deviceCore.textureSize;
        *levels           = 1;
        *flags            = 0;
    };
    // Pixel i has alpha 4 i (the first 32 below 128), colour all ones.
    core.TextureBlt = [](u32, void* dest, u32 format, u32, u32) {
        // Fills 32 x 32 = 1024 pixels whatever the last two arguments are, so the destination has
        // to hold a whole, tightly packed cursor picture in the asked format.
        constexpr u32 PIXELS = GR_WINDOW_CURSOR_SIZE * GR_WINDOW_CURSOR_SIZE;
        for (u32 i = 0; i < PIXELS; ++i) {
            // The cast wraps, so alpha repeats after 64 pixels: pixel 31 has 124, pixel 32 has
            // 128, pixel 63 has 252 and pixel 64 has 0 again. The step from 124 to 128 is the
            // boundary the cursor test looks at.
            const u8 alpha = (u8)(4 * i);
            // The 16-bit colour written in the last branch is 0xFFFF for transparent pixels too.
            // It carries no alpha, so the 16-bit cursor can have its first pixels cleared only if
            // alpha is fetched in another format.
            if (format == GR_FORMAT_A8)
                ((u8*)dest)[i] = alpha;
            else if (format == GR_FORMAT_A8R8G8B8)
                ((u32*)dest)[i] = (u32)alpha << 24 | 0xFFFFFF;
            else
                ((u16*)dest)[i] = 0xFFFF;
        }
    };
    return core;
}
// Built once for all tests. The callbacks look at g_deviceCore when they are called, so a new core
// state takes effect without rebuilding this table.
const DdiCoreCallbacks g_deviceCallbacks = DeviceTestCallbacks();

// Log sink that keeps a line as "Error: text", severity name first, so that a test can compare
// severity and wording in one string. It has to match the sink signature, hence the UTF-16 input.
void DeviceTestLog(u32 severity, const char16_t* text) {
    char line[512];
    StrUtf8Encode(line, text, sizeof(line));
    g_deviceCore.log.push_back(std::string(LogTypeName(severity)) + ": " + line);
}

// A window whose client rectangle, monitor and minimised state the test sets; it records what it is
// asked to do.
class DeviceTestWindow final : public CGrWindow {
public:
    // 640 wide and 480 high at 10, 20. Placement falls back to these numbers for a metric the core
    // lacks, and the full-screen case keeps 10, 20 as its corner: 10 + 1024 = 1034 and 20 + 768 =
    // 788.
    GrRect                   client{10, 20, 650, 500};
    // Differs from the 0 the placement test stores in the device beforehand, so a 1 found there
    // afterwards must have been read from the window.
    u32                      monitorId = 1;
    bool                     minimized = false;
    std::vector<std::string> calls;
    // When null, Destroy records the call and sends no event.
    BackEndDevice*           owner = nullptr;  // told of the destruction
    u32                      cursorFormat = 99;
    // Copies of the last picture, one vector for each pixel width; the format decides which one is
    // filled, and the other keeps what an earlier call left.
    std::vector<u32>         cursor32;
    std::vector<u16>         cursor16;

    // Sends the destroyed event from inside the call, so the back end is re-entered through
    // BackEndWindowEvent while it is still closing the window. The call is recorded before that,
    // so a second destruction caused by the event would show in the count.
    void Destroy() override {
        calls.push_back("destroy");
        if (owner) {
            const GrWindowEvent event{GR_WINDOW_EVENT_DESTROYED, 0, 0};
            BackEndWindowEvent(g_deviceCallbacks, owner, &event, false);
        }
    }
    void* GetHandle() override { return nullptr; }
    u32   GetMonitor() override { return monitorId; }
    bool  IsMinimized() override { return minimized; }
    void  GetClientRect(GrRect* out) override { *out = client; }
    // Keeps the wanted rectangle on a 1000 x 800 monitor.
    void FitRect(GrRect* out, const GrRect* wanted, bool toCorner) override {
        *out = *wanted;
        // Only the right edge is fitted. A window wanted at 700 with width 800 ends at 1500, so it
        // moves left by 500 to 200..1000 and keeps its width. The bottom is left alone, which is
        // why the far-down case still expects 0x7FFFFFFF there.
        if (out->right > 1000) {
            out->left -= out->right - 1000;
            out->right = 1000;
        }
        // The recorded text shows which kind of fit was asked for; the resulting rectangle is the
        // same for both.
        calls.push_back(toCorner ? "fit to corner" : "fit");
    }
    void SetDesktopSize(u32, u32) override {}
    void SetMode(u32, u32, void*) override {}
    // Records the numbers without moving the client rectangle, so a later GetClientRect still
    // answers what the test set.
    void Place(s32 x, s32 y, s32 width, s32 height) override {
        calls.push_back("place " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
                        std::to_string(height));
    }
    void SetTitle(const char*) override {}
    void Show() override {}
    void ReleaseCursor() override { calls.push_back("release cursor"); }
    // Copies the picture, since the caller's buffer need not outlive the call. The mask argument
    // is ignored: the tests look at the colour bits and the hotspot.
    void SetCursorImage(u32 format, const void* colorBits, const u8*, const s32 hotspot[2]) override {
        constexpr u32 PIXELS = GR_WINDOW_CURSOR_SIZE * GR_WINDOW_CURSOR_SIZE;
        cursorFormat         = format;
        // The format gives the element size to read, 4 bytes or 2. Reading a 16-bit picture as
        // 32-bit pixels would run past the end of the caller's buffer.
        if (format == GR_FORMAT_A8R8G8B8)
            cursor32.assign((const u32*)colorBits, (const u32*)colorBits + PIXELS);
        else
            cursor16.assign((const u16*)colorBits, (const u16*)colorBits + PIXELS);
        calls.push_back("cursor " + std::to_string(hotspot[0]) + " " + std::to_string(hotspot[1]));
    }
    u32 GetDpi() override { return GR_WINDOW_DPI_DEFAULT; }
};

// Joins a device and a recording window in both directions and catches the log. The device starts
// in windowed mode; tests that need another mode set it themselves.
class BackEndDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_deviceCore = DeviceTestCore{};
        // The window needs the device to report its destruction, and the device needs the window
        // to act on it. Both links are set again before a test, as closing the window clears the
        // device's side.
        m_window.owner    = &m_device;
        m_device.devWindow = &m_window;
        LogSinkRegister(DeviceTestLog);
    }
    // The sink has to go when the test ends, or log lines of later tests would still be added to
    // this core's list.
    void TearDown() override { LogSinkUnregister(DeviceTestLog); }

    BackEndDevice    m_device{GR_MODE_WINDOWED};
    DeviceTestWindow m_window;
};

// Runs placement over a table of metrics and compares four results for a case: the returned
// rectangle, the fit calls, the monitor taken over, and the metrics reported back.
TEST_F(BackEndDeviceTest, PlacementTakesTheMetricsFitsWhenWindowedAndReportsWhatItGot) {
    struct Case {
        const char*              name;
        u32                      mode;
        std::map<u32, u32>       metrics;
        bool                     fillChanged;
        GrRect                   expected;
        std::vector<std::string> calls;
    };
    // In the second case 700 + 800 = 1500 is fitted to 200..1000, and 5 + 600 gives 605. Where the
    // place lies at the end of the signed range, the far edge is held at 0x7FFFFFFF and the near
    // edge follows from the size: the top becomes 0x7FFFFFFF - 600, and the fit then brings left
    // to 200. Adding the size to the place directly would overflow.
    const Case cases[] = {
        {"windowed, no metrics: the window's own", GR_MODE_WINDOWED, {}, false, {10, 20, 650, 500}, {"fit"}},
        {"windowed: place and size, fitted",
         GR_MODE_WINDOWED,
         {{GR_METRIC_WINDOW_X, 700}, {GR_METRIC_WINDOW_Y, 5}, {GR_METRIC_WIDTH, 800}, {GR_METRIC_HEIGHT, 600}},
         false,
         {200, 5, 1000, 605},
         {"fit"}},
        // A change of the fill setting is fitted too (a borderless fill takes the work area or the
        // monitor), a framed window to the work area's corner.
        {"windowed, fill changed: fitted to the corner",
         GR_MODE_WINDOWED,
         {{GR_METRIC_WINDOW_X, 700}, {GR_METRIC_WIDTH, 800}},
         true,
         {200, 20, 1000, 500},
         {"fit to corner"}},
        // The place and size come from the player's local profile, which may hold any number.
        {"windowed at the far end of the signed range: the size is kept, the place fitted",
         GR_MODE_WINDOWED,
         {{GR_METRIC_WINDOW_X, 0x7FFFFFFF}, {GR_METRIC_WINDOW_Y, 5}, {GR_METRIC_WIDTH, 800}, {GR_METRIC_HEIGHT, 600}},
         false,
         {200, 5, 1000, 605},
         {"fit"}},
        {"windowed far down: the far edges stay within the signed range",
         GR_MODE_WINDOWED,
         {{GR_METRIC_WINDOW_X, 0x7FFFFFF0}, {GR_METRIC_WINDOW_Y, 0x7FFFFFFF}, {GR_METRIC_WIDTH, 800}, {GR_METRIC_HEIGHT, 600}},
         true,
         {200, 0x7FFFFFFF - 600, 1000, 0x7FFFFFFF},
         {"fit to corner"}},
        {"full-screen: the place metrics are not read",
         GR_MODE_FULLSCREEN,
         {{GR_METRIC_WINDOW_X, 700}, {GR_METRIC_WIDTH, 1024}, {GR_METRIC_HEIGHT, 768}},
         false,
         {10, 20, 1034, 788},
         {}},
    };
    for (const Case& c : cases) {
        // One device and one window serve all cases, so metrics, reports, calls, mode and monitor
        // are set anew here; otherwise a case would see the results of the one before.
        g_deviceCore.metrics = c.metrics;
        g_deviceCore.reports.clear();
        m_window.calls.clear();
        m_device.devMode = c.mode;
        m_device.monitor = 0;
        const GrRect rect = BackEndPlaceWindow(g_deviceCallbacks, &m_device, c.fillChanged);
        EXPECT_EQ(std::vector<s32>({rect.left, rect.top, rect.right, rect.bottom}),
                  std::vector<s32>({c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}))
            << c.name;
        // The full-screen case expects an empty list: its rectangle is not fitted.
        EXPECT_EQ(m_window.calls, c.calls) << c.name;
        EXPECT_EQ(m_device.monitor, 1u) << c.name;
        const std::string mode = std::to_string(c.mode) + " ";
        // The reports carry the rectangle after fitting, not the wanted one: asked for 700, the
        // core hears 200. The order is x, y, width, height, and none of the four is marked
        // pending.
        EXPECT_EQ(g_deviceCore.reports,
                  (std::vector<std::string>{mode + std::to_string(GR_METRIC_WINDOW_X) + " " + std::to_string(rect.left),
                                            mode + std::to_string(GR_METRIC_WINDOW_Y) + " " + std::to_string(rect.top),
                                            mode + std::to_string(GR_METRIC_WIDTH) + " " +
                                                std::to_string(rect.right - rect.left),
                                            mode + std::to_string(GR_METRIC_HEIGHT) + " " +
                                                std::to_string(rect.bottom - rect.top)}))
            << c.name;
    }

    // The move goes to the metrics' rectangle; hidden, or without a window, nothing moves.
    g_deviceCore.metrics = {
        {GR_METRIC_WINDOW_X, 3}, {GR_METRIC_WINDOW_Y, 4}, {GR_METRIC_WIDTH, 50}, {GR_METRIC_HEIGHT, 60}};
    // Cleared once for the two moves that follow, so the single entry expected at the end shows
    // that the hidden device added nothing.
    m_window.calls.clear();
    m_device.devMode = GR_MODE_WINDOWED;
    // The rectangle 3, 4, 50, 60 goes straight to Place; no fit call appears in the expected list.
    BackEndMoveWindow(g_deviceCallbacks, &m_device);
    m_device.devMode = GR_MODE_HIDDEN;
    BackEndMoveWindow(g_deviceCallbacks, &m_device);
    EXPECT_EQ(m_window.calls, std::vector<std::string>{"place 3 4 50 60"});
}

// Sends window events one after another to the same device and compares the whole list of reports
// at the end, so a report too many or in the wrong order fails as well as a missing one.
TEST_F(BackEndDeviceTest, EventsReportPendingMetricsExceptDuringAnUpdate) {
    // Squeezes both values to 16 bits without sign extension, so -8 arrives as 0xFFF8 and the back
    // end has to widen it as a signed number to report -8.
    const auto send = [this](u32 kind, s32 a, s32 b, bool updating) {
        const GrWindowEvent event{kind, (unsigned_ptr)(u16)a, (unsigned_ptr)(u16)b};
        return BackEndWindowEvent(g_deviceCallbacks, &m_device, &event, updating);
    };
    // 640 differs from the 300 of the resize event, so the last report can be told to come from
    // the metric and not from the window.
    g_deviceCore.metrics = {{GR_METRIC_WIDTH, 640}};
    // Equals the window's monitor, so the first move does not count as a change of monitor and
    // reports no width.
    m_device.monitor     = 1;
    EXPECT_TRUE(send(GR_WINDOW_EVENT_MOVED, -8, 30, false));   // 16-bit values keep their sign
    EXPECT_TRUE(send(GR_WINDOW_EVENT_MOVED, 1, 1, true));      // during an update: nothing
    // An event counts as handled, with a true result, even when the running update keeps it from
    // being reported.
    EXPECT_TRUE(send(GR_WINDOW_EVENT_RESIZED, 300, 200, true));
    EXPECT_TRUE(send(GR_WINDOW_EVENT_RESIZED, 300, 200, false));
    m_window.minimized = true;
    EXPECT_TRUE(send(GR_WINDOW_EVENT_MOVED, 2, 2, false));     // minimised: nothing
    m_window.minimized = false;
    // The device still holds monitor 1, so the next move reports x and y and then the width
    // metric, 640, once more.
    m_window.monitorId = 2;                                    // to another monitor: the width again
    EXPECT_TRUE(send(GR_WINDOW_EVENT_MOVED, 5, 6, false));
    // A kind this function does not deal with gives false and adds no report.
    EXPECT_FALSE(send(GR_WINDOW_EVENT_TAB, 0, 0, false));
    const std::string width = "2 " + std::to_string(GR_METRIC_WIDTH), height = "2 " + std::to_string(GR_METRIC_HEIGHT);
    // The leading 2 is the device's mode, and 6 and 7 are the metrics for x and y. Seven reports
    // remain of the events sent: two for the first move, two for the resize outside an update, and
    // three for the move to the other monitor.
    EXPECT_EQ(g_deviceCore.reports,
              (std::vector<std::string>{"2 6 -8 pending", "2 7 30 pending", width + " 300 pending",
                                        height + " 200 pending", "2 6 5 pending", "2 7 6 pending",
                                        width + " 640 pending"}));

    // A display change waits for the end of an update, else asks for one now.
    EXPECT_FALSE(BackEndDisplayChange(&m_device, true, 0x2005));
    // During an update the call answers false and stores the settings in the device, so that they
    // are not lost; outside one it answers true at once.
    EXPECT_EQ(m_device.deferredSettings, 0x2005u);
    EXPECT_TRUE(BackEndDisplayChange(&m_device, false, 0x2005));

    // Closed: the window, its monitor and the mode are gone; a second close does nothing.
    BackEndCloseWindow(&m_device);
    // The first close already passed through the destroyed event, so this call finds no window and
    // must neither destroy it again nor follow a null pointer.
    BackEndCloseWindow(&m_device);
    EXPECT_EQ(m_device.devWindow, nullptr);
    EXPECT_EQ(m_device.monitor, 0u);
    EXPECT_EQ(m_device.devMode, GR_MODE_HIDDEN);
    // Without a window a display change asks for nothing, even outside an update.
    EXPECT_FALSE(BackEndDisplayChange(&m_device, false, 0x2005));
    EXPECT_EQ(std::count(m_window.calls.begin(), m_window.calls.end(), "destroy"), 1);
}

// Sets the cursor in both colour formats, then makes the texture the wrong size, then gives no
// texture. In the last two cases the old cursor has to be released so that it does not stay on the
// screen.
TEST_F(BackEndDeviceTest, TheCursorPictureClearsTranslucentPixelsAndRefusesOtherSizes) {
    auto cmd      = DdiMakeRecord<DdiCmdSetCursor>();
    cmd.textureId = 9;
    cmd.hotspotX  = 3;
    cmd.hotspotY  = 4;
    // The flag selects the picture format: 32-bit with alpha when true, 16-bit without alpha when
    // false.
    for (const bool full : {true, false}) {
        m_window.calls.clear();
        BackEndSetCursor(g_deviceCallbacks, &m_device, &cmd, full);
        EXPECT_EQ(m_window.calls, std::vector<std::string>{"cursor 3 4"});
        EXPECT_EQ(m_window.cursorFormat, full ? GR_FORMAT_A8R8G8B8 : GR_FORMAT_R5G6B5);
        // Alpha 4 i: the first 32 pixels are below 128.
        for (const u32 i : {0u, 31u, 32u, 33u}) {
            // Pixel 31 has alpha 124 and becomes 0, colour included. Pixel 32 has 128 and stays:
            // 0x80FFFFFF in 32 bits, 0xFFFF in 16. Pixel 33 gives 0x84FFFFFF, so alpha is kept as
            // it was and not raised to full.
            const u32 expected = i < 32 ? 0 : full ? (4 * i) << 24 | 0xFFFFFF : 0xFFFF;
            EXPECT_EQ(full ? m_window.cursor32[i] : m_window.cursor16[i], expected) << full << " pixel " << i;
        }
    }
    // The device remembers the texture's id, which is what lets BackEndApplyCursor below work
    // without a command.
    EXPECT_EQ(m_device.cursor[2], 9u);

    g_deviceCore.textureSize = 16;
    m_window.calls.clear();
    // Applies the remembered cursor again. The texture has shrunk to 16 x 16 in the meantime, so
    // the size is checked on this call too and not just when the cursor is set.
    BackEndApplyCursor(g_deviceCallbacks, &m_device, true);
    EXPECT_EQ(m_window.calls, std::vector<std::string>{"release cursor"});
    EXPECT_EQ(g_deviceCore.log, std::vector<std::string>{"Error: Cursor texture 9 is 16 x 16, not 32 x 32"});

    // The invalid id means no cursor: the old one is released and no picture is set.
    cmd.textureId = DDI_INVALID_ID;
    m_window.calls.clear();
    BackEndSetCursor(g_deviceCallbacks, &m_device, &cmd, true);
    EXPECT_EQ(m_window.calls, std::vector<std::string>{"release cursor"});
}

TEST(BackEndFrameTest, FogAndHazeConstants) {
    struct Case {
        float start, end;
        bool  fog, haze;
    };
    // Fog is on when start is at most end and end is above 0; haze needs end above start. So 20,
    // 20 has fog but no haze, and -5, 0 has haze but no fog. NaN fails every ordered comparison,
    // which turns both off.
    const Case cases[] = {
        {10, 50, true, true},  {0, 0, false, false},         {50, 10, false, false},
        {20, 20, true, false}, {NAN, NAN, false, false},     {-5, 0, false, true},
    };
    for (const Case& c : cases) {
        auto fog      = DdiMakeRecord<DdiCmdSetFog>();
        fog.start     = c.start;
        fog.end       = c.end;
        fog.argbColor = 0x80FF3300;
        // No expected value is -1 in the first parameter, so a -1 left there proves that it was
        // not written.
        float params[4] = {-1, -1, -1, -1}, color[4] = {-1, -1, -1, -1};
        EXPECT_EQ(BackEndFogParams(&fog, params, color), c.fog) << c.start << " " << c.end;
        // With start equal to end the expected terms would divide by zero, so for 20, 20 the
        // on/off answer alone is checked.
        if (c.fog && c.end > c.start) {
            // For 10 to 50 this is 10, 50, 1/40 = 0.025 and 50/40 = 1.25. The fog factor at
            // distance d is then 1.25 - 0.025 d: 1 at 10 and 0 at 50.
            EXPECT_EQ(std::vector<float>(params, params + 4),
                      (std::vector<float>{c.start, c.end, 1 / (c.end - c.start), c.end / (c.end - c.start)}));
            // From 0x80FF3300: 0xFF / 255 = 1, 0x33 / 255 = 0.2 and 0. The last component is 1, so
            // the colour's own alpha of 0x80 is not passed on.
            EXPECT_EQ(std::vector<float>(color, color + 4), (std::vector<float>{1, 0.2f, 0, 1}));
        } else if (!c.fog) {
            EXPECT_EQ(params[0], -1) << "nothing written when off";
        }
        auto haze  = DdiMakeRecord<DdiCmdSetHaze>();
        haze.start = c.start;
        haze.end   = c.end;
        float hazeParams[4] = {-1, -1, -1, -1};
        EXPECT_EQ(BackEndHazeParams(&haze, hazeParams), c.haze) << c.start << " " << c.end;
        if (c.haze) {
            const float range = c.end - c.start;
            // For 10 to 50 the range is 40, which gives 10, 1/80, 1/40 and 1.25; for -5 to 0 it is
            // 5, which gives -5, 0.1, 0.2 and 0.
            EXPECT_EQ(std::vector<float>(hazeParams, hazeParams + 4),
                      (std::vector<float>{c.start, 1 / (2 * range), 1 / range, c.end / range}));
        }
    }
}

// Checks which vertex format is uploaded for a source format and a state, then the search for the
// highest group index in raw vertices.
TEST(BackEndFrameTest, TheUploadedFormatOfAGeoset) {
    constexpr u32 FRAME = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;
    struct Case {
        u32 source, state, expected;
    };
    // Lighting adds a normal to a bare position but not to vertices that bring a diffuse colour,
    // while the normals state adds one to those as well. The tangent-frame state replaces the
    // separate parts by the packed frame, even when the source has a normal alone.
    const Case cases[] = {
        {GR_FVF_POSITION, 0, GR_FVF_POSITION},
        {GR_FVF_POSITION, BACKEND_STATE_LIT, GR_FVF_POSITION | GR_FVF_NORMAL},
        {GR_FVF_POSITION | GR_FVF_DIFFUSE, BACKEND_STATE_LIT, GR_FVF_POSITION | GR_FVF_DIFFUSE},
        {GR_FVF_POSITION | GR_FVF_DIFFUSE, BACKEND_STATE_NORMALS, GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_NORMAL},
        {GR_FVF_POSITION | FRAME, BACKEND_STATE_TANGENT_FRAME, GR_FVF_POSITION | GR_FVF_TANGENT_FRAME},
        {GR_FVF_POSITION | GR_FVF_NORMAL, BACKEND_STATE_TANGENT_FRAME, GR_FVF_POSITION | GR_FVF_TANGENT_FRAME},
        // A packed frame without all three parts stays as it is.
        {GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_NORMAL, BACKEND_STATE_TANGENT_FRAME,
         GR_FVF_POSITION | GR_FVF_TANGENT_FRAME | GR_FVF_NORMAL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BackEndGeosetFvf(c.source, c.state), c.expected) << std::hex << c.source << " " << c.state;

    // Three vertices of position and group: the group index follows the position, and the highest
    // counts wherever it lies (a model file's vertices need not be sorted by group).
    const u32 fvf = GR_FVF_POSITION | GR_FVF_GROUP;
    const u32 stride = GrFvfGetStride(fvf);
    // Zero-filled, so the first vertex has group 0 without being written.
    std::vector<u8> vertices(3 * stride);
    const u32       group = 70, lower = 3;
    // The group lies 12 bytes into a vertex, after the three floats of the position. The middle
    // vertex gets 70 and the last one 3, so a search that trusted the last vertex would answer 3.
    std::memcpy(&vertices[stride + 12], &group, 4);
    EXPECT_EQ(BackEndHighestGroup(vertices.data(), 2, fvf, stride), 70u);
    std::memcpy(&vertices[2 * stride + 12], &lower, 4);
    EXPECT_EQ(BackEndHighestGroup(vertices.data(), 3, fvf, stride), 70u);
    EXPECT_EQ(BackEndHighestGroup(vertices.data(), 2, GR_FVF_GROUP, 4), 0u);  // no position: the vertex's first word
}

}  // namespace
