// A live input method: a private Xvfb and D-Bus session, ibus-daemon with its Hangul engine in
// Hangul mode, and xdotool typing into the game window; with the layer enabled the composition
// comes back through it as composition records, and the space that commits it ends the
// composition; with the layer off only the commit comes back, as the input method's characters.
// Runs only with VY_LIVE_IME=1, and when IBus and its Hangul engine are installed: it depends on
// outside daemons whose start races with the window's input context (before the settling pumps
// below, one run in four missed the composition), so it stays out of the regular runs.
#include "Engine/Gr/Window/GrWindow.h"

#include "Base/Os/Ime.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/OsInputTest.h"
#include "Engine/Gr/GrTest.h"
#include "Support/RunCommand.h"
#include "Support/XServer.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using vytest::RunCommand;

namespace {

void ImeNoQuit() {}
void ImeIgnoreEvent(const GrWindowEvent*, void*) {}

struct Composition {
    u32            composing;
    std::u16string text;
};

class GrWindowImeXTest : public testing::Test {
protected:
    void SetUp() override {
        if (!getenv("VY_LIVE_IME") || std::strcmp(getenv("VY_LIVE_IME"), "1") != 0)
            GTEST_SKIP() << "the live input-method check runs with VY_LIVE_IME=1";
        if (RunCommand("command -v ibus-daemon && test -x /usr/libexec/ibus-engine-hangul && echo found").find("found") ==
            std::string::npos)
            GTEST_SKIP() << "ibus-daemon or ibus-hangul is not installed";
        ASSERT_TRUE(m_server.Start()) << "Xvfb did not start";
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XMODIFIERS", "SDL_IM_MODULE", "GSETTINGS_BACKEND"}) {
            const char* value = getenv(name);
            m_saved.push_back({name, value ? value : "", value != nullptr});
        }
        // A private session bus: its address and process id, one a line.
        const std::string bus = RunCommand("dbus-daemon --session --fork --print-address=1 --print-pid=1");
        const size_t      nl  = bus.find('\n');
        ASSERT_NE(nl, std::string::npos) << bus;
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.substr(0, nl).c_str(), 1);
        m_busPid = std::atoi(bus.c_str() + nl + 1);
        ASSERT_GT(m_busPid, 0) << bus;
        setenv("XMODIFIERS", "@im=ibus", 1);
        setenv("SDL_IM_MODULE", "ibus", 1);
        setenv("GSETTINGS_BACKEND", "keyfile", 1);
        RunCommand("gsettings set org.freedesktop.ibus.engine.hangul initial-input-mode hangul");
        RunCommand("gsettings set org.freedesktop.ibus.general preload-engines \"['hangul']\"");
        RunCommand("gsettings set org.freedesktop.ibus.general use-global-engine true");
        RunCommand("ibus-daemon -x -r -d -n vy-ime-test");
        bool up = false;
        for (int i = 0; i < 100 && !up; ++i) {
            up = RunCommand("ibus engine hangul && echo set").find("set") != std::string::npos;
            if (!up)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(up) << "ibus-daemon did not answer";

        GrWindowSetQuitProcForTest(ImeNoQuit);
        m_window = GrWindowCreate(m_title.c_str(), 0, ImeIgnoreEvent, nullptr);
        ASSERT_NE(m_window, nullptr) << SDL_GetError();
        m_window->Place(0, 0, 320, 200);
        m_window->Show();
        OsInputResetForTest();
        SDL_Window* window = (SDL_Window*)m_window->GetHandle();
        RunCommand("xdotool search --sync --name '" + m_title + "' windowfocus --sync");
        ASSERT_TRUE(PumpUntil([&] { return SDL_GetKeyboardFocus() == window; }));
        if (Enabled())
            ImeEnable(SDL_GetWindowID(window));
        ImeSetText(u"", 0);
        ImeSetSelection(0, 0, 0);
        PumpUntil([] { return false; }, 30);
        RunCommand("ibus engine hangul");
        PumpUntil([] { return false; }, 30);
        m_comps.clear();
        m_chars.clear();
        m_imeChars.clear();
    }
    // Whether an edit asked for the input method (the Direct3D 9 back end passes that on).
    virtual bool Enabled() const { return true; }
    void TearDown() override {
        if (m_window)
            m_window->Destroy();
        GrWindowSetQuitProcForTest(nullptr);
        OsInputResetForTest();
        if (m_busPid > 0) {
            RunCommand("ibus exit");
            kill(m_busPid, SIGTERM);
        }
        for (const Saved& s : m_saved) {
            if (s.set)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
    }

    // Pumps and reads records until the condition holds (at most steps x 10 ms).
    bool PumpUntil(const std::function<bool()>& condition, int steps = 500) {
        for (int i = 0; i < steps; ++i) {
            int quit = 0;
            while (!quit && OsInputPumpMessage(&quit)) {
            }
            OsMsg msg;
            while (OsInputGetMsg(&msg)) {
                if (msg.type == OS_MSG_IME_COMPOSITION) {
                    u32 header[8];
                    std::memcpy(header, msg.data, sizeof(header));
                    const char16_t* text = (const char16_t*)((const u8*)msg.data + 32);
                    m_comps.push_back({header[3], std::u16string(text, header[6] / 2 - 1)});
                } else if (msg.type == OS_MSG_CHAR) {
                    m_chars.push_back((char16_t)msg.code);
                } else if (msg.type == OS_MSG_IME_CHAR) {
                    m_imeChars.push_back((char16_t)msg.code);
                }
                MemFree(msg.data);
            }
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    struct Saved {
        const char* name;
        std::string value;
        bool        set;
    };
    XServer                  m_server;
    std::vector<Saved>       m_saved;
    int                      m_busPid = 0;
    std::string              m_title  = "Vyrelm ime test";
    CGrWindow*               m_window = nullptr;
    std::vector<Composition> m_comps;
    std::u16string           m_chars;
    std::u16string           m_imeChars;
};

class GrWindowImeXOffTest : public GrWindowImeXTest {
protected:
    bool Enabled() const override { return false; }
};

TEST_F(GrWindowImeXTest, HangulCompositionComesWholeAndTheSpaceCommitsIt) {
    RunCommand("xdotool type --delay 100 gks");
    const bool composed = PumpUntil([&] { return !m_comps.empty() && m_comps.back().text == u"\ud55c"; });
    ASSERT_TRUE(composed) << "compositions seen: " << m_comps.size() << ", characters: " << m_chars.size();
    EXPECT_EQ(m_comps.back().composing, 1u);
    EXPECT_TRUE(m_chars.empty());
    RunCommand("xdotool key space");
    // The input method commits 한: as the result of the composition or, when it ends the
    // composition first, as a character at the end's position; either way the text reads 한.
    const bool committed = PumpUntil([&] {
        if (m_comps.empty() || m_comps.back().composing)
            return false;
        std::u16string text = m_comps.back().text;
        return text + m_chars.substr(0, 1) == u"\ud55c" || text == u"\ud55c";
    });
    EXPECT_TRUE(committed) << "compositions " << m_comps.size() << ", characters: " << m_chars.size();
}

// Not enabled (the OpenGL ES 3 back end does not pass the edit's request on): the composition
// stays the input method's, and its commit, which came with no key-down of the keys it took,
// arrives as the input method's characters.
TEST_F(GrWindowImeXOffTest, TheCommitComesAsInputMethodCharacters) {
    RunCommand("xdotool type --delay 100 gks");
    RunCommand("xdotool key space");
    const bool committed = PumpUntil([&] { return !m_imeChars.empty(); });
    ASSERT_TRUE(committed) << "compositions seen: " << m_comps.size() << ", characters: " << m_chars.size();
    PumpUntil([] { return false; }, 30);
    EXPECT_EQ(m_imeChars, u"\ud55c");
    EXPECT_TRUE(m_comps.empty());
}

}  // namespace
