// The alerts as a player meets them, on a private X server driven with xdotool: Enter on a fresh
// message alert, the yes/no alert's Tab and Shift+Tab, a click on the link (the game window is
// asked to minimise and the browser's opener gets the address) and the window system's close.
#include "Alert/Alert.h"
#include "Alert/AlertCtl.h"
#include "AlertTestUrl.h"

#include "Base/Os/OsTest.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Url.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Record/GrRecord.h"
#include "Engine/Gr/Window/GrWindow.h"
#include "Support/ModalDeadline.h"
#include "Support/RunCommand.h"
#include "Support/XDesktop.h"
#include "Support/XServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

using vytest::RunCommand;

void Ignore(const GrWindowEvent*, void*) {}
void NoQuit() {}

std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

class AlertXTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.Start()) << "Xvfb did not start";
        // The browser's opener of this test writes down what it is given.
        m_dir = std::filesystem::path(testing::TempDir()) / ("alert-x-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        std::filesystem::remove(m_dir / "opened");
        std::ofstream(m_dir / "xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << (m_dir / "opened").string() << "'\n";
        std::filesystem::permissions(m_dir / "xdg-open", std::filesystem::perms::owner_all);
        m_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The pointer rests at the screen's centre, over the centred alert's link: out of the way,
        // or its rest would move the focus there.
        RunCommand("xdotool mousemove 0 0");
        setenv("PATH", (m_dir.string() + ":" + m_path).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", m_path.c_str(), 1);
        if (m_device) {
            HandleClose(m_device);
            GrRecordUninstall(GR_INTERFACE_GLES3);
        }
        if (m_game)
            m_game->Destroy();
        GrWindowSetQuitProcForTest(nullptr);
    }
    // The game's window with a device whose back end hands it out.
    void MakeGame() {
        GrWindowSetQuitProcForTest(NoQuit);
        m_game = GrWindowCreate("Game window", 0, Ignore, nullptr);
        ASSERT_NE(m_game, nullptr);
        m_game->SetDesktopSize(1024, 768);
        m_game->Place(0, 0, 640, 480);
        m_game->Show();
        GrRecordInstall(GR_INTERFACE_GLES3);
        m_device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrRecordSetWindow(m_game->GetHandle());
    }
    // Finds the alert by its caption (the product's name) and acts on it from another thread
    // while the test's thread runs the alert.
    void Drive(const std::string& actions) {
        m_driver = std::thread([this, actions] {
            // Mapped, and given time for its first paint: a click before the window is viewable
            // goes to the root window on a loaded machine.
            m_alertWindow = Trim(RunCommand("xdotool search --sync --onlyvisible --name '^Vyrelm$' | head -1"));
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            std::string command = actions;
            if (const size_t at = command.find("ALERT"); at != std::string::npos)
                command.replace(at, 5, m_alertWindow);
            RunCommand(command);
        });
    }
    void Join() {
        if (m_driver.joinable())
            m_driver.join();
    }
    std::string Opened() {
        std::ifstream in(m_dir / "opened");
        std::stringstream text;
        text << in.rdbuf();
        return Trim(text.str());
    }

    XServer               m_server;
    std::filesystem::path m_dir;
    std::string           m_path;
    CGrWindow*            m_game   = nullptr;
    HGrDevice             m_device = nullptr;
    std::thread           m_driver;
    std::string           m_alertWindow;
};

TEST_F(AlertXTest, EnterOnAFreshMessageAlertDismissesIt) {
    ModalDeadline deadline(20);
    Drive("xdotool key Return");
    AlertShow("The graphics device could not be made.", URL_NO_3D);
    Join();
    EXPECT_FALSE(deadline.Fired()) << "the alert did not take Enter";
    EXPECT_EQ(Opened(), "");
}

// Yes, No, the link, then back twice: Shift+Tab walks backward, so Enter answers Yes.
TEST_F(AlertXTest, TabAndShiftTabWalkTheYesNoAlert) {
    ModalDeadline deadline(20);
    Drive("xdotool key Tab Tab shift+Tab shift+Tab Return");
    EXPECT_TRUE(AlertAsk("This graphics card is not supported.", "Do you want to continue?", URL_NO_3D));
    Join();
    EXPECT_FALSE(deadline.Fired());
}

// The link asks the window manager to minimise the game window and hands the support page to the
// desktop's opener; the alert stays until the window system closes it, which answers false.
TEST_F(AlertXTest, LinkMinimisesTheGameAndOpensThePageAndClosingAnswersNo) {
    MakeGame();
    const std::string gameWindow = Trim(RunCommand("xdotool search --sync --name '^Game window$' | head -1"));
    ASSERT_NE(gameWindow, "");
    XIconifyWatch iconify;
    ASSERT_TRUE(iconify.Ok());
    char url[ALERT_URL_CHARS];
    UrlGet(URL_NO_3D, ALERT_URL_CHARS, url);

    ModalDeadline deadline(20);
    Drive("xdotool mousemove --window ALERT 40 106 click 1");
    std::thread closer([&] {
        // The page was handed over while the alert stayed open; then the desktop closes it.
        for (int i = 0; i < 1000 && Opened().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Join();
        XRequestWindowClose(std::stoul(m_alertWindow));
    });
    EXPECT_FALSE(AlertAsk("This graphics card is not supported.", "Do you want to continue?", URL_NO_3D));
    closer.join();
    EXPECT_FALSE(deadline.Fired()) << "the close request did not end the alert";
    EXPECT_EQ(Opened(), url);
    EXPECT_TRUE(iconify.Requested(std::stoul(gameWindow), 2000));
}

// A quit request (a termination signal) from another thread while the alert waits for the player
// ends it as the window system's close does.
TEST_F(AlertXTest, AQuitRequestEndsTheAlertAsClosingIt) {
    ModalDeadline deadline(20);
    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        OsWindowPostQuit();
    });
    EXPECT_FALSE(AlertAsk("This graphics card is not supported.", "Do you want to continue?", URL_NO_3D));
    poster.join();
    EXPECT_FALSE(deadline.Fired()) << "the quit did not end the alert";
    OsWindowResetQuitForTest();
}

}  // namespace
