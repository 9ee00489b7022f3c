// The game window on a real X server (a private Xvfb), checked from outside with the X tools:
// xwininfo finds it, xprop reads its title, xdotool types into it, and a small Xlib client asks
// it to close the way a desktop does.
#include "Engine/Gr/Window/GrWindow.h"

#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Record/GrRecord.h"
#include "Support/FreshProcess.h"
#include "Support/RunCommand.h"
#include "Support/XServer.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using vytest::RunCommand;

namespace {

// A value of xwininfo's report, e.g. "Width: 1024" -> "1024".
std::string Field(const std::string& report, const std::string& name) {
    size_t at = report.find(name + ": ");
    if (at == std::string::npos)
        return "";
    at += name.size() + 2;
    while (at < report.size() && report[at] == ' ')
        ++at;
    return report.substr(at, report.find('\n', at) - at);
}

std::vector<GrWindowEvent> s_events;
u32                        s_quits;
void Collect(const GrWindowEvent* event, void*) {
    s_events.push_back(*event);
}
void CountQuit() {
    ++s_quits;
}

// Pumps the window's events until the condition holds (at most 5 s).
bool PumpUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        GrWindowPump();
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool HasEvent(u32 kind) {
    for (const GrWindowEvent& event : s_events)
        if (event.kind == kind)
            return true;
    return false;
}

class GrWindowXTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.Start()) << "Xvfb did not start";
        s_events.clear();
        s_quits = 0;
        GrWindowSetQuitProcForTest(CountQuit);
        m_window = GrWindowCreate(m_title.c_str(), 0, Collect, nullptr);
        ASSERT_NE(m_window, nullptr) << SDL_GetError() << " on " << getenv("DISPLAY");
        m_window->SetDesktopSize(1024, 768);
        m_window->Show();
        ASSERT_TRUE(PumpUntil([&] { return Field(Info(), "Map State") == "IsViewable"; })) << Info();
    }
    void TearDown() override {
        if (m_window)
            m_window->Destroy();
        GrWindowSetQuitProcForTest(nullptr);
    }

    std::string Info() { return RunCommand("xwininfo -name '" + m_title + "'"); }
    std::string WindowId() {
        const std::string info = Info();
        size_t            at   = info.find("Window id: ");
        if (at == std::string::npos)
            return "";
        at += 11;
        return info.substr(at, info.find(' ', at) - at);
    }
    // Gives the window the keyboard and types keys into it. SDL takes a focus change a moment
    // after the server reports it: keys typed before that would belong to no window.
    void Type(const std::string& keys) {
        RunCommand("xdotool windowfocus --sync " + WindowId());
        SDL_Window* window = (SDL_Window*)m_window->GetHandle();
        ASSERT_TRUE(PumpUntil([&] { return SDL_GetKeyboardFocus() == window; }));
        RunCommand("xdotool key --clearmodifiers " + keys);
    }

    XServer     m_server;
    std::string m_title  = "Vyrelm window test";
    CGrWindow*  m_window = nullptr;
};

TEST_F(GrWindowXTest, WindowIsFoundByItsTitleAndTakesANewOne) {
    ASSERT_NE(WindowId(), "");
    EXPECT_NE(RunCommand("xprop -id " + WindowId() + " WM_NAME").find("\"Vyrelm window test\""), std::string::npos);
    m_window->SetTitle("Another title");
    m_title = "Another title";
    EXPECT_TRUE(PumpUntil([&] { return WindowId() != ""; }));
    EXPECT_NE(RunCommand("xprop -id " + WindowId() + " WM_NAME").find("WM_NAME(STRING) = \"Another title\""),
              std::string::npos);
}

// A device's title reaches the window through its back end, which reads it with the settings.
HGrDevice   s_device;
CGrWindow*  s_deviceWindow;
void ApplyTitle(u32 context, const DdiCmd* cmd) {
    if (cmd->type == DDI_CMD_UPDATE_SETTINGS && (DdiAs<DdiCmdValue>(cmd)->value & GR_SETTING_TITLE))
        s_deviceWindow->SetTitle(GrRecordGetCallbacks(context)->DeviceGetTitle(context));
}

TEST_F(GrWindowXTest, DeviceTitleShowsAsTheWindowName) {
    GrRecordInstall(GR_INTERFACE_GLES3);
    s_device       = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    s_deviceWindow = m_window;
    ASSERT_NE(s_device, nullptr);
    GrRecordSetObserver(ApplyTitle);
    GrDeviceSetTitle(s_device, u"Vyrelm device title");
    ASSERT_TRUE(GrDeviceApplySettings(s_device));
    m_title = "Vyrelm device title";
    ASSERT_TRUE(PumpUntil([&] { return WindowId() != ""; }));
    EXPECT_NE(RunCommand("xprop -id " + WindowId() + " WM_NAME").find("\"Vyrelm device title\""), std::string::npos);
    HandleClose(s_device);
    GrRecordUninstall(GR_INTERFACE_GLES3);
}

TEST_F(GrWindowXTest, FullScreenModeTakesTheScreensGeometry) {
    m_window->SetMode(GR_MODE_FULLSCREEN, 0, nullptr);
    EXPECT_TRUE(PumpUntil([&] {
        const std::string info = Info();
        return Field(info, "Width") == "1024" && Field(info, "Height") == "768";
    })) << Info();
    const std::string info = Info();
    EXPECT_EQ(Field(info, "Absolute upper-left X"), "0");
    EXPECT_EQ(Field(info, "Absolute upper-left Y"), "0");
    GrRect client;
    m_window->GetClientRect(&client);
    EXPECT_EQ(client.right, 1024);
    EXPECT_EQ(client.bottom, 768);
}

TEST_F(GrWindowXTest, AltEnterAsksForFullScreenWhenWindowedAndForAWindowWhenFullScreen) {
    Type("alt+Return");
    ASSERT_TRUE(PumpUntil([] { return HasEvent(GR_WINDOW_EVENT_TO_FULLSCREEN); }));
    EXPECT_FALSE(HasEvent(GR_WINDOW_EVENT_TO_WINDOWED));
    m_window->SetMode(GR_MODE_FULLSCREEN, 0, nullptr);
    s_events.clear();
    Type("alt+Return");
    ASSERT_TRUE(PumpUntil([] { return HasEvent(GR_WINDOW_EVENT_TO_WINDOWED); }));
    EXPECT_FALSE(HasEvent(GR_WINDOW_EVENT_TO_FULLSCREEN));
}

TEST_F(GrWindowXTest, TabAndAltCharactersBecomeTheirEvents) {
    Type("Tab shift+Tab alt+x");
    ASSERT_TRUE(PumpUntil([] { return HasEvent(GR_WINDOW_EVENT_SYSCHAR); }));
    std::vector<GrWindowEvent> keys;
    for (const GrWindowEvent& event : s_events)
        if (event.kind == GR_WINDOW_EVENT_TAB || event.kind == GR_WINDOW_EVENT_SYSCHAR)
            keys.push_back(event);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].kind, GR_WINDOW_EVENT_TAB);
    EXPECT_EQ(keys[0].a, 0u);
    EXPECT_EQ(keys[1].a, 1u);  // with Shift
    EXPECT_EQ(keys[2].kind, GR_WINDOW_EVENT_SYSCHAR);
    EXPECT_EQ(keys[2].a, (unsigned_ptr)'x');
}

TEST_F(GrWindowXTest, PlacedWindowReportsItsMoveAndSize) {
    m_window->Place(50, 60, 400, 300);
    ASSERT_TRUE(PumpUntil([] {
        for (const GrWindowEvent& event : s_events)
            if (event.kind == GR_WINDOW_EVENT_RESIZED && event.a == 400 && event.b == 300)
                return true;
        return false;
    }));
    const std::string info = Info();
    EXPECT_EQ(Field(info, "Width"), "400");
    EXPECT_EQ(Field(info, "Height"), "300");
    GrRect client;
    m_window->GetClientRect(&client);
    EXPECT_EQ(client.right - client.left, 400);
}

// What a desktop sends when the user closes a window: a WM_PROTOCOLS client message carrying
// WM_DELETE_WINDOW.
bool SendDeleteWindow(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event               = {};
    event.xclient.type         = ClientMessage;
    event.xclient.window       = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format       = 32;
    event.xclient.data.l[0]    = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1]    = CurrentTime;
    Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return sent != 0;
}

TEST_F(GrWindowXTest, DesktopCloseRequestBecomesTheQuitRequestAndTheWindowStays) {
    ASSERT_TRUE(SendDeleteWindow(std::stoul(WindowId(), nullptr, 16)));
    ASSERT_TRUE(PumpUntil([] { return s_quits == 1; }));
    EXPECT_EQ(Field(Info(), "Map State"), "IsViewable");
    EXPECT_FALSE(HasEvent(GR_WINDOW_EVENT_DESTROYED));
    s_events.clear();
    m_window->Destroy();  // the last visible window: a second quit request
    m_window = nullptr;
    EXPECT_EQ(s_quits, 2u);
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_EQ(s_events[0].kind, GR_WINDOW_EVENT_DESTROYED);
    EXPECT_NE(Info().find("No window with name"), std::string::npos);
}

TEST_F(GrWindowXTest, CursorImageOfAnotherFormatLeavesNoCustomCursor) {
    SDL_Cursor* before = SDL_GetCursor();
    std::vector<u32> colors(32 * 32, 0xFFFF0000);
    std::vector<u8>  alpha(32 * 32, 255);
    const s32        hotspot[2] = {3, 4};
    m_window->SetCursorImage(GR_FORMAT_A8R8G8B8, colors.data(), alpha.data(), hotspot);
    SDL_Cursor* custom = SDL_GetCursor();
    EXPECT_NE(custom, before);
    m_window->SetCursorImage(3, colors.data(), alpha.data(), hotspot);
    EXPECT_EQ(SDL_GetCursor(), before);  // back to the window's own (invisible) cursor
    m_window->SetCursorImage(GR_FORMAT_R5G6B5, colors.data(), alpha.data(), hotspot);
    EXPECT_NE(SDL_GetCursor(), before);
    m_window->ReleaseCursor();
    EXPECT_EQ(SDL_GetCursor(), before);
}

// Without any display SDL would fall back to its offscreen driver: the game window is not made
// then, unless that driver was asked for (as the tests do).
TEST(GrWindowNoDisplay, NoWindowWithoutADisplayUnlessTheOffscreenDriverIsAskedFor) {
    struct Saved {
        const char* name;
        bool        set;
        std::string value;
    } saved[] = {{"DISPLAY", false, ""}, {"WAYLAND_DISPLAY", false, ""}, {"SDL_VIDEODRIVER", false, ""}};
    for (Saved& entry : saved) {
        const char* value = getenv(entry.name);
        entry.set = value != nullptr;
        entry.value = value ? value : "";
        unsetenv(entry.name);
    }
    GrWindowSetQuitProcForTest(CountQuit);
    EXPECT_EQ(GrWindowCreate("Vyrelm no display", 0, nullptr, nullptr), nullptr);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    CGrWindow* window = GrWindowCreate("Vyrelm no display", 0, nullptr, nullptr);
    EXPECT_NE(window, nullptr);
    if (window)
        window->Destroy();
    GrWindowSetQuitProcForTest(nullptr);
    for (const Saved& entry : saved) {
        if (entry.set)
            setenv(entry.name, entry.value.c_str(), 1);
        else
            unsetenv(entry.name);
    }
}

// The desktop kills the program's connection to the display: nothing ends at once, the next pump
// asks for the quit once, and the window then goes without another word to the server. In a
// process of its own: SDL's video stays behind with the dead connection.
TEST(GrWindowDisplayLoss, BrokenConnectionBecomesOneQuitRequest) {
    VY_EXPECT_IN_FRESH_PROCESS([] {
        XServer server;
        ASSERT_TRUE(server.Start()) << "Xvfb did not start";
        s_events.clear();
        s_quits = 0;
        GrWindowSetQuitProcForTest(CountQuit);
        const std::string title = "Vyrelm loss test";
        CGrWindow* window = GrWindowCreate(title.c_str(), 0, Collect, nullptr);
        ASSERT_NE(window, nullptr);
        window->SetDesktopSize(1024, 768);
        window->Show();
        auto info = [&] { return RunCommand("xwininfo -name '" + title + "'"); };
        ASSERT_TRUE(PumpUntil([&] { return Field(info(), "Map State") == "IsViewable"; }));
        const std::string report = info();
        const size_t at = report.find("Window id: ") + 11;
        RunCommand("xdotool windowkill " + report.substr(at, report.find(' ', at) - at));
        EXPECT_TRUE(PumpUntil([] { return s_quits == 1; }));
        for (int i = 0; i < 5; ++i)
            GrWindowPump();
        EXPECT_EQ(s_quits, 1u);
        window->Destroy();  // the last window: the second quit request
        EXPECT_EQ(s_quits, 2u);
        EXPECT_TRUE(HasEvent(GR_WINDOW_EVENT_DESTROYED));
        GrWindowSetQuitProcForTest(nullptr);
    });
}

}  // namespace
