// The game window's input on a real X server (a private Xvfb), typed and clicked with xdotool:
// what the OS input layer reads from SDL's X11 driver.
#include "Engine/Gr/Window/GrWindow.h"

#include "Base/Os/Err.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Io.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/OsInputTest.h"
#include "Base/Os/OsTest.h"
#include "Engine/Gr/GrTest.h"
#include "Support/RunCommand.h"
#include "Support/XServer.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using vytest::RunCommand;

namespace {

void InputIgnoreEvent(const GrWindowEvent*, void*) {}
void InputNoQuit() {}

class GrWindowInputXTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.Start()) << "Xvfb did not start";
        GrWindowSetQuitProcForTest(InputNoQuit);
        m_window = GrWindowCreate(m_title.c_str(), 0, InputIgnoreEvent, nullptr);
        ASSERT_NE(m_window, nullptr) << SDL_GetError();
        m_window->SetDesktopSize(1024, 768);
        m_window->Place(0, 0, 640, 480);
        m_window->Show();
        OsInputResetForTest();
        RunCommand("xdotool search --sync --name '" + m_title + "' windowfocus --sync");
        SDL_Window* window = (SDL_Window*)m_window->GetHandle();
        ASSERT_TRUE(PumpUntil([&] { return SDL_GetKeyboardFocus() == window; }));
        m_records.clear();
    }
    void TearDown() override {
        RunCommand("setxkbmap us");
        if (m_window)
            m_window->Destroy();
        GrWindowSetQuitProcForTest(nullptr);
        OsInputResetForTest();
    }

    // Pumps and reads records until the condition holds (at most 5 s).
    bool PumpUntil(const std::function<bool()>& condition) {
        for (int i = 0; i < 500; ++i) {
            int quit = 0;
            while (!quit && OsInputPumpMessage(&quit)) {
            }
            OsMsg msg;
            while (OsInputGetMsg(&msg)) {
                m_records.push_back(msg);
                MemFree(msg.data);
            }
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::vector<OsMsg> Of(u32 type) {
        std::vector<OsMsg> out;
        for (const OsMsg& msg : m_records)
            if (msg.type == type)
                out.push_back(msg);
        return out;
    }
    std::string Xdotool(const std::string& args) { return RunCommand("xdotool " + args); }

    XServer            m_server;
    std::string        m_title  = "Vyrelm input test";
    CGrWindow*         m_window = nullptr;
    std::vector<OsMsg> m_records;
};

TEST_F(GrWindowInputXTest, KeysOfTheUsLayoutGiveTheirNumbers) {
    struct Row {
        const char* key;
        u32         osKey;
    };
    const Row rows[] = {{"a", 65}, {"F5", 36}, {"KP_7", 102}, {"Print", 16}, {"super", 116}, {"Shift_R", 2},
                        {"Control_R", 115}, {"grave", 17}, {"KP_Enter", 105}};
    for (const Row& row : rows) {
        m_records.clear();
        Xdotool(std::string("key ") + row.key);
        ASSERT_TRUE(PumpUntil([&] { return !Of(OS_MSG_KEY_UP).empty(); })) << row.key;
        // xdotool may hold a modifier around the key (Num Lock for the pad's 7): the key comes last.
        const std::vector<OsMsg> downs = Of(OS_MSG_KEY_DOWN);
        ASSERT_FALSE(downs.empty()) << row.key;
        EXPECT_EQ(downs.back().code, row.osKey) << row.key;
    }
    // The numeric pad's 7 is 102 with Num Lock off as well (its Home).
    m_records.clear();
    Xdotool("key KP_Home");
    ASSERT_TRUE(PumpUntil([&] { return !Of(OS_MSG_KEY_UP).empty(); }));
    EXPECT_EQ(Of(OS_MSG_KEY_DOWN).back().code, 102u);
}

TEST_F(GrWindowInputXTest, PhysicalKeyStaysUnderAnotherLayoutAndItsCharacterFollowsTheLayout) {
    ASSERT_EQ(OsInputGetKeyChar(89), (u32)'Y');
    RunCommand("setxkbmap de");
    // SDL learns of the new keymap from the server's mapping notice.
    ASSERT_TRUE(PumpUntil([] { return OsInputGetKeyChar(89) == 'Z'; }));
    m_records.clear();
    Xdotool("key z");  // the key printed z on the German layout is the US layout's y
    ASSERT_TRUE(PumpUntil([&] { return !Of(OS_MSG_KEY_UP).empty(); }));
    EXPECT_EQ(Of(OS_MSG_KEY_DOWN)[0].code, 89u);
}

// On the French layout the key of the digit 2 types an accented e.
TEST_F(GrWindowInputXTest, TypedAccentedLetterIsOneCharacter) {
    RunCommand("setxkbmap fr");
    ASSERT_TRUE(PumpUntil([] { return OsInputGetKeyChar(81) == 'A'; }));  // the layout is in force
    m_records.clear();
    Xdotool("key eacute");
    ASSERT_TRUE(PumpUntil([&] { return !Of(OS_MSG_CHAR).empty(); }));
    EXPECT_EQ(Of(OS_MSG_CHAR)[0].code, 0xE9u);
    EXPECT_EQ(Of(OS_MSG_KEY_DOWN)[0].code, 50u);
}

TEST_F(GrWindowInputXTest, ClicksButtonsAndWheelInWindowCoordinates) {
    int width = 0, height = 0;
    SDL_GetWindowSize((SDL_Window*)m_window->GetHandle(), &width, &height);
    Xdotool("mousemove --window $(xdotool search --name '" + m_title + "') 10 0 click 1");
    ASSERT_TRUE(PumpUntil([&] { return !Of(OS_MSG_MOUSE_UP).empty(); }));
    EXPECT_EQ(Of(OS_MSG_MOUSE_DOWN)[0].b, 0);
    EXPECT_EQ(Of(OS_MSG_MOUSE_DOWN)[0].a, 10);
    struct Row {
        int  xButton;
        u32  type;
        u32  code;
    };
    const Row rows[] = {{2, OS_MSG_MOUSE_DOWN, 1}, {3, OS_MSG_MOUSE_DOWN, 2}, {8, OS_MSG_MOUSE_DOWN, 3},
                        {9, OS_MSG_MOUSE_DOWN, 4}, {4, OS_MSG_MOUSE_WHEEL, 120}, {5, OS_MSG_MOUSE_WHEEL, (u32)-120}};
    for (const Row& row : rows) {
        m_records.clear();
        Xdotool("click " + std::to_string(row.xButton));
        ASSERT_TRUE(PumpUntil([&] { return !Of(row.type).empty(); })) << row.xButton;
        EXPECT_EQ(Of(row.type)[0].code, row.code) << row.xButton;
    }
    EXPECT_EQ(OsInputHeldButtonsForTest(), 0u);
}

// Keys held while another program's window takes the focus: SDL releases them before the focus
// goes, so their releases pass as records ahead of the focus loss and no key stays held.
TEST_F(GrWindowInputXTest, KeysHeldWhenAnotherWindowTakesTheFocusAreReleasedBeforeTheFocusGoes) {
    Xdotool("keydown shift keydown w");
    ASSERT_TRUE(PumpUntil([&] { return Of(OS_MSG_KEY_DOWN).size() >= 2; }));
    EXPECT_EQ(OsInputIsKeyDown(OS_KEY_SHIFT), 1);
    const std::string pid = RunCommand("xmessage -title 'Vyrelm other' other </dev/null >/dev/null 2>&1 & echo $!");
    m_records.clear();
    Xdotool("search --sync --name 'Vyrelm other' windowfocus --sync");
    const bool lost = PumpUntil([&] { return !Of(OS_MSG_FOCUS_LOST).empty(); });
    Xdotool("keyup w keyup shift");
    RunCommand("kill " + std::to_string(std::stoi(pid)));
    ASSERT_TRUE(lost);
    std::vector<u32> ups;
    size_t lastUp = 0, focusLost = 0;
    for (size_t i = 0; i < m_records.size(); ++i) {
        if (m_records[i].type == OS_MSG_KEY_UP) {
            ups.push_back(m_records[i].code);
            lastUp = i;
        } else if (m_records[i].type == OS_MSG_FOCUS_LOST && !focusLost) {
            focusLost = i;
        }
    }
    std::sort(ups.begin(), ups.end());
    EXPECT_EQ(ups, (std::vector<u32>{2, 87})) << "Shift and W";
    EXPECT_LT(lastUp, focusLost);
    EXPECT_EQ(OsInputIsKeyDown(OS_KEY_SHIFT), 0);
}

// The watchdog's probe asks the server, not the pumped events: keys held down count at once.
TEST_F(GrWindowInputXTest, KeyStateProbeSeesTheChordHeldOnTheServer) {
    EXPECT_EQ(OsInputIsKeyDownAsync(OS_KEY_D), 0);
    Xdotool("keydown d keydown l keydown alt keydown shift keydown ctrl");
    EXPECT_EQ(OsInputIsKeyDownAsync(OS_KEY_D), 1);
    EXPECT_EQ(OsInputIsKeyDownAsync(OS_KEY_L), 1);
    EXPECT_EQ(OsInputIsKeyDownAsync(OS_KEY_ALT), 1);
    EXPECT_EQ(OsInputIsKeyDownAsync(OS_KEY_SHIFT), 1);
    EXPECT_EQ(OsInputIsKeyDownAsync(OS_KEY_CTRL), 1);
    Xdotool("keyup d keyup l keyup alt keyup shift keyup ctrl");
    EXPECT_EQ(OsInputIsKeyDownAsync(OS_KEY_SHIFT), 0);
    EXPECT_EQ(OsInputIsKeyDownAsync(OS_KEY_D), 0);
}

// The watchdog while the game thread hangs and pumps nothing: the report chord held on the
// server gives one deadlock check report at each 5-second check, listing the hung thread, and
// none once the keys are up.
struct WatchdogReport {
    u32                       atMs;
    std::vector<std::u16string> threads;
};
std::mutex                  s_watchdogLock;
std::vector<WatchdogReport> s_watchdogReports;

void CaptureWatchdogReport(const ErrThreadInfo* threads, u32 count) {
    WatchdogReport report{ExeTimeGetMs(), {}};
    for (u32 i = 0; i < count; ++i)
        report.threads.push_back(threads[i].name);
    std::lock_guard<std::mutex> hold(s_watchdogLock);
    s_watchdogReports.push_back(report);
}

size_t WatchdogReports() {
    std::lock_guard<std::mutex> hold(s_watchdogLock);
    return s_watchdogReports.size();
}

u32 HangUntilReleased(ExeThread* thread) {
    auto* release = (std::atomic<bool>*)thread->data;
    while (!release->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
}

TEST_F(GrWindowInputXTest, HeldChordGivesOneDeadlockReportPerWatchdogCheckWhileTheGameThreadHangs) {
    // The watchdog's shutdown waits for every named thread: none but the test's own may run.
    ASSERT_EQ(IoPerfGet(IOPERF_THREADS_RUNNING), 0) << "named threads of the test program run";
    s_watchdogReports.clear();
    ExeThreadSetReportForTest(CaptureWatchdogReport);
    OsInputRegisterRawMouse();  // installs the keyboard probe the watchdog asks
    std::atomic<bool> release{false};
    ExeThreadHandle game = ExeThreadCreate(HangUntilReleased, &release, u"Game");

    Xdotool("keydown d keydown l keydown alt keydown shift keydown ctrl");
    const u32 start = ExeTimeGetMs();
    ExeWatchdogConfig(EXE_WATCHDOG_CHORD, 0);
    // Nothing is pumped meanwhile: the probe asks the X server itself.
    while (WatchdogReports() < 2 && (i32)(ExeTimeGetMs() - start) < 14000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Xdotool("keyup d keyup l keyup alt keyup shift keyup ctrl");
    const size_t whileHeld = WatchdogReports();
    std::this_thread::sleep_for(std::chrono::milliseconds(EXE_WATCHDOG_INTERVAL_MS + 1500));
    release = true;
    ExeThreadJoin(game);
    // The options outlive the watchdog's thread: a later start in this process must not ask the chord.
    ExeWatchdogConfig(0, EXE_WATCHDOG_CHORD);
    ExeWatchdogShutdown(EXE_WAIT_INFINITE);
    ExeThreadSetReportForTest(nullptr);
    ExeWatchdogSetChordProbe(nullptr);

    EXPECT_EQ(whileHeld, 2u);
    std::lock_guard<std::mutex> hold(s_watchdogLock);
    ASSERT_EQ(s_watchdogReports.size(), 2u) << "a report after the keys went up";
    EXPECT_NEAR((i32)(s_watchdogReports[0].atMs - start), EXE_WATCHDOG_INTERVAL_MS, 1000);
    EXPECT_NEAR((i32)(s_watchdogReports[1].atMs - s_watchdogReports[0].atMs), EXE_WATCHDOG_INTERVAL_MS, 1000);
    for (const WatchdogReport& report : s_watchdogReports)
        EXPECT_EQ(report.threads, std::vector<std::u16string>{u"Game"});
}

}  // namespace
