// The game window's input on a real X server (a private Xvfb), typed and clicked with xdotool:
// what the OS input layer reads from SDL's X11 driver.
#include "Engine/Gr/Window/GrWindow.h"

#include "Base/Os/Mem.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/OsInputTest.h"
#include "Support/RunCommand.h"
#include "Support/XServer.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using vytest::RunCommand;

void Ignore(const GrWindowEvent*, void*) {}
void NoQuit() {}

class GrWindowInputXTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.Start()) << "Xvfb did not start";
        GrWindowSetQuitProcForTest(NoQuit);
        m_window = GrWindowCreate(m_title.c_str(), 0, Ignore, nullptr);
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

}  // namespace
