// The start-up update in its window, against file_peer.py on loopback on a game context of the
// test thread and SDL's offscreen driver: the splash window's texts and bar as the update runs,
// its failure panel (no server, a refused program) whose OK ends the update, the install
// window's screens; and the rules of the status line, the fake bar and the disc percentage.
#include "DnStartKit.h"

#include "Support/FcLoopback.h"
#include "Support/ModalDeadline.h"
#include "Support/RunCommand.h"
#include "Support/XServer.h"

#include "Base/Os/InFolder.h"
#include "Base/Os/Install.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsTest.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Const/ConstManifest.h"
#include "Const/ConstTest.h"
#include "Const/ConstTxtEmb.h"
#include "Download/Dn.h"
#include "Download/DnDlg.h"
#include "Download/DnPrivate.h"
#include "Download/DnTest.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtContext.h"
#include "Net/FileCli/FcApi.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace dntest;
using namespace fctest;

namespace {

OsMsg Key(u32 type, u32 key) {
    OsMsg m = {};
    m.type = type, m.code = key;
    return m;
}

void PressEnter(DnDlg* window) {
    OsMsg down = Key(OS_MSG_KEY_DOWN, OS_KEY_ENTER), up = Key(OS_MSG_KEY_UP, OS_KEY_ENTER);
    window->Input(&down);
    window->Input(&up);
}

// An expose event (a repaint) for each of the first windows.
void PushExposeEvents() {
    for (u32 id = 1; id < 16; ++id) {
        SDL_Event expose;
        SDL_zero(expose);
        expose.type            = SDL_WINDOWEVENT;
        expose.window.event    = SDL_WINDOWEVENT_EXPOSED;
        expose.window.windowID = id;
        SDL_PushEvent(&expose);
    }
}

// Expose events for the windows every 20 ms from a neighbour thread, so that a window loop that
// waits for messages (the location screen) goes on.
class WindowMessages {
public:
    WindowMessages()
        : m_thread([this] {
              while (!m_done) {
                  PushExposeEvents();
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~WindowMessages() {
        m_done = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_done{false};
    std::thread       m_thread;
};

std::string TextOf(DnDlg* window, u32 id) {
    DnCtl* control = window->FindControl(id);
    return control ? control->Text() : "";
}

class DnSplash : public FcLoopback {
protected:
    void SetUp() override {
        FcLoopback::SetUp();
        // The installer's values live in a home of this process's own (the first test sets it).
        static bool s_installer;
        if (!s_installer) {
            s_installer = true;
            const std::string home = (std::filesystem::path(testing::TempDir()) /
                                      ("dn-splash-home-" + std::to_string(getpid())))
                                         .string();
            std::filesystem::create_directories(home + "/.config");
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
            setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
            static const char* texts[IN_TEXTS];
            for (u32 i = 0; i < IN_TEXTS; ++i)
                texts[i] = ConstTxtEmbGetText(TXTEMB_INSTALL_FIRST + i);
            static const Guid id = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
            InInit(texts, &id);
        }
        FcSrvTestSetClock(nullptr);
        DnArchiveSetFolderForTest(m_dir.u16string().c_str());
        DnSetPatchTargetForTest((m_dir / "Vy").u16string().c_str());
        std::ofstream(m_dir / "Vy") << "this build";
        DownloadCreate(true);
        ASSERT_TRUE(DnArchiveOpen(true));
        EvtTestReset();
        EvtTestSetCreateBinding(TEST_WORKER);
        EventSetFrameRate(0);
        m_context = EventContextCreate(OnStart, 0, nullptr, nullptr);
        ASSERT_NE(m_context, nullptr);
        EventContextPump(m_context, m_context->createTime);
        PropContextSet(m_context->prop);
        DnSplashSetHalfSizeForTest(0);
        DnSetWindowHookForTest(&Hook, this);
    }
    void TearDown() override {
        DnSetWindowHookForTest(nullptr, nullptr);
        DnSplashSetHalfSizeForTest(-1);
        DnSetPatchTargetForTest(nullptr);
        FcLoopback::TearDown();
        ConstManifestSetForTest(CONST_MANIFEST_STARTUP, nullptr, 0);
        DnArchiveSetFolderForTest(nullptr);
    }
    void StartClient() override {}
    void StopClient() override {
        if (!m_context)
            return;
        EventContextClose();
        PropContextSet(nullptr);
        for (int n = 0; n < 10 && EventContextPump(m_context, m_context->createTime + 1000 + (u32)n * 16); ++n) {
        }
        m_context = nullptr;
        EvtTestSetCreateBinding(0);
        DownloadDestroy();
    }

    static void Hook(DnDlg* window, u32 kind, void* self) {
        DnSplash* test = (DnSplash*)self;
        ++test->m_steps;
        // The update must end in the test's time, whatever happens: a window that stays is closed.
        if (test->m_steps > 3000) {
            window->Close();
            return;
        }
        if (test->m_look)
            test->m_look(window, kind);
    }

    std::string Serve(u32 count, std::vector<u32>* bases, u32 programFile = 0, const std::vector<u8>& program = {}) {
        std::vector<u8> table;
        Put32(table, 0);
        for (u32 i = 0; i < count; ++i) {
            Put32(table, FIRST_FILE + i);
            Put32(table, FIRST_BASE + i);
            Put32(table, 0);
            bases->push_back(FIRST_BASE + i);
        }
        std::string json = "{\"" + KeyOf(TABLE_FILE) + "\": {\"data\": \"" + Hex(Compress(table)) + "\", \"output\": \"" +
                           Hex(table) + "\"}";
        for (u32 i = 0; i < count; ++i) {
            m_outputs.push_back(Payload(2000 + i * 37, i + 1));
            json += ",\"" + KeyOf(FIRST_FILE + i) + "\": {\"data\": \"" + Hex(Compress(m_outputs.back())) +
                    "\", \"output\": \"" + Hex(m_outputs.back()) + "\"}";
        }
        if (programFile)
            json += ",\"" + KeyOf(programFile) + "\": {\"data\": \"" + Hex(Compress(program)) + "\", \"output\": \"" +
                    Hex(program) + "\"}";
        return json + "}";
    }
    // hold: the server info waits for the control command "info".
    static std::string Info(u32 program, bool hold = false) {
        return ", \"info\": [7, " + std::to_string(TABLE_FILE) + ", " + std::to_string(program) + ", 0], \"delay_ms\": 5" +
               (hold ? ", \"hold\": true" : "");
    }
    static std::vector<u8> Read(u32 baseId) { return ReadDefaultArchiveFile(baseId); }

    EventContext*                          m_context = nullptr;
    std::vector<std::vector<u8>>           m_outputs;
    std::function<void(DnDlg*, u32)>       m_look;
    u32                                    m_steps = 0;
};

}  // namespace

TEST(DnSplashRules, StatusLineAndFileCount) {
    const struct {
        DnStatus    status;
        const char* text;
        const char* files;
    } rows[] = {
        {{0, 0, DN_PHASE_CONNECTING, 0, 0, ~0u}, "Connecting to Quillfen", ""},
        {{0, 10, DN_PHASE_DOWNLOADING, 1023999, 1535, 40}, "Downloading 999KB (1KB/sec)", "40 files remaining"},
        {{0, 10, DN_PHASE_DOWNLOADING, 1024000, 1536, 1}, "Downloading 1.0MB (2KB/sec)", "1 file remaining"},
        {{0, 10, DN_PHASE_DOWNLOADING, 5222400, 0, 0}, "Downloading 5.1MB (0KB/sec)", "0 files remaining"},
        {{0, 90, DN_PHASE_EXPANDING, 0, 0, 2}, "Decompressing", "2 files remaining"},
        {{0, 100, DN_PHASE_DONE, 0, 0, 0}, "Loading", "0 files remaining"},
        {{0, 0, DN_PHASE_FAILED, 0, 0, ~0u}, "Download failed!", ""},
    };
    for (const auto& row : rows) {
        char text[64], files[64];
        DnSplashStatusText(row.status, text, files);
        EXPECT_STREQ(text, row.text);
        EXPECT_STREQ(files, row.files);
    }
}

// 0 for the first milliseconds, then quickly and ever more slowly up, never past the end.
TEST(DnSplashRules, InstallWindowsFakeBarSlowsDown) {
    EXPECT_EQ(DnInstallFakeBar(0), 0u);
    u32 last = 0, lastStep = ~0u;
    for (u32 t : {1u, 100u, 1000u, 5000u, 20000u, 60000u}) {
        const u32 bar = DnInstallFakeBar(t);
        EXPECT_GT(bar, last) << t;
        EXPECT_LE(bar, 4096u);
        last = bar;
    }
    // Equal spans of time add less and less.
    for (u32 t = 1000; t <= 16000; t *= 2) {
        const u32 step = DnInstallFakeBar(t + 1000) - DnInstallFakeBar(t);
        EXPECT_LE(step, lastStep) << t;
        lastStep = step;
    }
}

TEST(DnSplashRules, DiscPercentContinuesOverTheSeries) {
    const struct {
        u64 done, total, start, disc, series;
        u32 percent;
    } rows[] = {
        {0, 100, 0, 600, 1000, 0},       {50, 100, 0, 600, 1000, 30},  {100, 100, 0, 600, 1000, 60},
        {0, 100, 600, 400, 1000, 60},    {50, 100, 600, 400, 1000, 80}, {100, 100, 600, 400, 1000, 100},
        {100, 100, 900, 400, 1000, 100},  // past the series: 100
        {0, 0, 0, 10, 0, 0},              // no series bytes: nothing to show
    };
    for (const auto& row : rows)
        EXPECT_EQ(DnDiscPercent(row.done, row.total, row.start, row.disc, row.series), row.percent);
}

TEST_F(DnSplash, TheUpdateRunsInTheSplashWindowAndTheGameMayStart) {
    std::vector<u32> bases;
    const std::string files = Serve(40, &bases);
    ConstManifestSetForTest(CONST_MANIFEST_STARTUP, bases.data(), (u32)bases.size());
    // The server holds its info back until the window has shown its first status, however late
    // a busy machine shows it.
    Start({{"A", 1, Info(CONST_MANIFEST_VERSION, true)}}, files);
    std::vector<std::string> texts;
    std::vector<u32> bars;
    m_look = [&](DnDlg* window, u32 kind) {
        ASSERT_EQ(kind, DN_WINDOW_UPDATE);
        EXPECT_EQ(window->LogicalWidth(), 1280u);
        const std::string text = TextOf(window, 3);
        const bool first = texts.empty();
        if (texts.empty() || texts.back() != text)
            texts.push_back(text);
        bars.push_back(window->FindControl(2)->Value());
        if (first) {
            ASSERT_FALSE(WaitLine("conn A").empty()) << "no connection";
            Control("info", "A");
        }
    };
    EXPECT_TRUE(DownloadRunSplash(false, false, false, 0, 0));
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), "Connecting to Quillfen");
    EXPECT_TRUE(std::is_sorted(bars.begin(), bars.end()));
    for (u32 i = 0; i < bases.size(); ++i)
        EXPECT_EQ(Read(bases[i]), m_outputs[i]) << bases[i];
    DownloadCloseSplash();
}

// No server: the failure panel with its OK button (id 6); OK ends the update, as closing does.
TEST_F(DnSplash, WithoutAServerTheFailurePanelsOkOrTheCloseBoxEndsTheUpdate) {
    static const ExeAddrTestHost s_hosts[] = {{"nothing.invalid", 0x7F000001}};
    for (bool byClosing : {false, true}) {
        ExeAddrTestSetHosts(s_hosts, 1);
        bool panel = false;
        m_look = [&](DnDlg* window, u32) {
            if (!window->FindControl(6))
                return;
            panel = true;
            EXPECT_EQ(TextOf(window, 3), "Download failed!");
            if (byClosing)
                window->Close();
            else
                PressEnter(window);
        };
        EXPECT_FALSE(DownloadRunSplash(false, false, false, 0, 0)) << byClosing;
        EXPECT_TRUE(panel) << byClosing;
        EXPECT_TRUE(DownloadSplashFailed()) << byClosing;
        EXPECT_LT(m_steps, 3000u);
        m_steps = 0;
    }
}

// A new program without the release signature is fetched and refused: the update fails in the
// window (the failure panel), the program stays as it was.
TEST_F(DnSplash, ARefusedNewProgramShowsTheFailurePanel) {
    std::vector<u32> bases;
    const std::string files = Serve(2, &bases, 0x2001, Payload(3000, 9));
    Start({{"A", 1, Info(0x2001)}}, files);
    bool panel = false;
    m_look = [&](DnDlg* window, u32) {
        if (window->FindControl(6)) {
            panel = true;
            PressEnter(window);
        }
    };
    EXPECT_FALSE(DownloadRunSplash(false, false, false, 0, 0));
    EXPECT_TRUE(panel);
    std::ifstream program(m_dir / "Vy");
    std::string kept((std::istreambuf_iterator<char>(program)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "this build");
}

// With "image" the whole set is fetched and the game does not start.
TEST_F(DnSplash, WithImageTheUpdateEndsWithoutTheGame) {
    std::vector<u32> bases;
    const std::string files = Serve(5, &bases);
    ConstManifestSetForTest(CONST_MANIFEST_STARTUP, bases.data(), (u32)bases.size());
    Start({{"A", 1, Info(CONST_MANIFEST_VERSION)}}, files);
    EXPECT_FALSE(DownloadRunSplash(false, true, false, 0, 0));
    EXPECT_FALSE(DownloadSplashFailed());
    for (u32 i = 0; i < bases.size(); ++i)
        EXPECT_EQ(Read(bases[i]), m_outputs[i]) << bases[i];
}

// A fresh install: the install window's location screen (no installation recorded) with the
// proposed folder; its OK checks the folder and downloads the program, which the installer
// refuses without the release signature: the install-failure screen, whose OK ends the update.
TEST_F(DnSplash, AFreshInstallAsksForTheFolderAndShowsTheInstallFailure) {
    std::vector<u32> bases;
    const std::string files = Serve(1, &bases, 0x2001, Payload(3000, 9));
    Start({{"A", 1, Info(0x2001)}}, files);
    // The location screen waits for the window's messages: a neighbour thread keeps them coming.
    std::optional<WindowMessages> messages(std::in_place);
    InFolderSetFreeBytesProcForTest([](const char16_t*) -> u64 { return 100000000000ull; });
    std::vector<std::string> screens;
    m_look = [&](DnDlg* window, u32) {
        EXPECT_EQ(window->LogicalWidth(), 512u);
        std::string screen = window->FindControl(2) && window->FindControl(3) ? "location"
                             : window->FindControl(4)                       ? "message"
                             : window->FindControl(1)                       ? "emblem"
                                                                            : "bar";
        if (screens.empty() || screens.back() != screen)
            screens.push_back(screen);
        if (screen == "location" || screen == "message")
            PressEnter(window);  // OK: the default button
    };
    EXPECT_FALSE(DownloadRunSplash(true, false, false, 0, 0));
    messages.reset();
    InFolderSetFreeBytesProcForTest(nullptr);
    ASSERT_GE(screens.size(), 3u);
    EXPECT_EQ(screens.front(), "bar");
    EXPECT_NE(std::find(screens.begin(), screens.end(), "location"), screens.end());
    EXPECT_EQ(screens.back(), "message");
}

// A quit request (a termination signal) from another thread while the location screen waits for
// the window's messages: the wait wakes and the update ends as closing the window does.
TEST_F(DnSplash, AQuitRequestWhileTheLocationScreenWaitsEndsTheUpdate) {
    std::vector<u32> bases;
    const std::string files = Serve(1, &bases, 0x2001, Payload(3000, 9));
    Start({{"A", 1, Info(0x2001)}}, files);
    // Expose events bring the screens up to the location screen; then the messages stop, so that
    // its pump waits, and the quit follows.
    std::atomic<bool> located{false};
    std::thread poster([&] {
        while (!located) {
            PushExposeEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EventPostQuit();
    });
    m_look = [&](DnDlg* window, u32) { located = located || (window->FindControl(2) && window->FindControl(3)); };
    bool updated = true;
    {
        ModalDeadline deadline(30);
        updated = DownloadRunSplash(true, false, false, 0, 0);
        EXPECT_FALSE(deadline.Fired()) << "the quit did not end the location screen's wait";
    }
    const bool reached = located;
    located = true;
    poster.join();
    EXPECT_TRUE(reached) << "no location screen";
    EXPECT_FALSE(updated);
    EXPECT_FALSE(DownloadSplashFailed());
}

// The install choice on a real display, while it waits for the player: a quit request from
// another thread ends it as closing its window does.
TEST_F(DnSplash, AQuitRequestEndsTheInstallChoiceAsCancelled) {
    XServer x;
    ASSERT_TRUE(x.Start());
    u32 result = ~0u;
    {
        ModalDeadline deadline(30);
        std::thread poster([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EventPostQuit();
        });
        result = DnInstallChoiceRun(u"/elsewhere/Vy", 0, 0);
        poster.join();
        EXPECT_FALSE(deadline.Fired()) << "the quit did not end the choice";
    }
    EXPECT_EQ(result, DN_INSTALL_CANCELLED);
}

// ---- Disc installation ---------------------------------------------------------------------------
TEST(DnCdromIni, ProfileValuesWithTheirDefaults) {
    const struct {
        const char* text;
        DnCdromInfo info;  // discBytes, seriesBytes, disc, discCount, chapter
    } rows[] = {
        {"[CDROM]\nBytes=600,1000\nDisc=1,2\nChapter=3\n", {600, 1000, 1, 2, 3}},
        {"", {1, 1, 1, 1, 0}},
        {"[Other]\nBytes=5,6\n[CDROM]\nDisc=2\n", {1, 1, 2, 1, 0}},                 // another section's keys
        {"[cdrom]\r\n  bytes = 7 , 8 \r\nDISC=2,3\r\n", {7, 8, 2, 3, 0}},              // case, blanks, CR LF
        {"[CDROM]\nBytes=,9\nDisc=4,\n", {1, 9, 4, 1, 0}},                           // empty values: defaults
        {"[CDROM]\nBytes=99999999999,x\n", {0xFFFFFFFFu, 0, 1, 1, 0}},              // too large; no digits
        {"[CDROM]\n;Bytes=5,5\nDisc=2,2\nDisc=3,3\n", {1, 1, 2, 2, 0}},             // comment; first line counts
        {"[CDROM\nBytes=5,5\n", {1, 1, 1, 1, 0}},                                    // an unclosed section
        {"Bytes=5,5\n[CDROM]", {1, 1, 1, 1, 0}},                                     // before any section
    };
    for (const auto& row : rows) {
        const DnCdromInfo got = DnCdromParse(row.text, (u32)std::strlen(row.text));
        EXPECT_EQ((std::vector<u32>{got.discBytes, got.seriesBytes, got.disc, got.discCount, got.chapter}),
                  (std::vector<u32>{row.info.discBytes, row.info.seriesBytes, row.info.disc, row.info.discCount,
                                    row.info.chapter}))
            << row.text;
    }
}

namespace {

class DnDiscs : public DnSplash {
protected:
    void SetUp() override {
        DnSplash::SetUp();
        m_disc = m_dir / "media" / "Data";
        std::filesystem::create_directories(m_disc);
        // The installation: its folder and the disc folder.
        HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Vyrelm", KEY_ALL_ACCESS);
        OsRegSetString(key, u"Path", (m_dir / "Vy").u16string().c_str());
        OsRegSetString(key, u"CD", m_disc.u16string().c_str());
        OsRegDeleteValue(key, u"Chapter 3");
        OsRegCloseKey(key);
    }
    void TearDown() override {
        OsRegDeleteKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Vyrelm");
        DnSplash::TearDown();
    }
    void Ini(const std::string& text) { std::ofstream(m_dir / "media" / "CDROM.ini") << text; }
    // A disc archive with files base..base+count-1.
    void Disc(const char* name, u32 base, u32 count) {
        const std::u16string path = (m_disc / name).u16string();
        u32 error = 0;
        HArchive archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(archive, nullptr);
        for (u32 i = 0; i < count; ++i) {
            const std::vector<u8> data = Payload(500 + i, base + i);
            HFile file = FileOpenStream(archive, base + i, 0, FILE_OPEN_WRITE, &error);
            ASSERT_NE(file, nullptr);
            FileWrite(file, data.data(), (u32)data.size());
            HandleClose(file);
        }
        FileArchiveFlush(archive, 1);
        HandleClose(archive);
    }
    bool Chapter3Recorded() {
        char16_t value[16] = {};
        InRegQueryString(ARRAY_COUNT(value), value, u"Software\\Quillfen\\Vyrelm", u"Chapter 3", nullptr);
        return value[0] == u'1';
    }

    std::filesystem::path m_disc;
};

}  // namespace

// Two discs: "Vy.dat" and "Vy2.dat" copy in; the chapter is recorded.
TEST_F(DnDiscs, TwoDiscsCopyIntoTheArchive) {
    Ini("[CDROM]\nBytes=600,1000\nDisc=1,2\nChapter=3\n");
    Disc("Vy.dat", 50000, 3);
    Disc("Vy2.dat", 51000, 2);
    u32 prompts = 0;
    m_look = [&](DnDlg* window, u32 kind) {
        ASSERT_EQ(kind, DN_WINDOW_DISC_PROMPT);
        ++prompts;
        // The second disc: its profile says so; the mount-table watch or OK retries.
        Ini("[CDROM]\nBytes=400,1000\nDisc=2,2\nChapter=3\n");
        PressEnter(window);
    };
    EXPECT_TRUE(DnArchiveInstallFromDiscs());
    EXPECT_EQ(prompts, 1u);  // the first disc's profile named disc 1 only
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(Read(50000 + i), Payload(500 + i, 50000 + i)) << i;
    for (u32 i = 0; i < 2; ++i)
        EXPECT_EQ(Read(51000 + i), Payload(500 + i, 51000 + i)) << i;
    EXPECT_TRUE(Chapter3Recorded());
}

// A profile of the wrong disc, of another chapter, of no series bytes, or a disc without its
// archive: the prompt asks again for the same disc; closing the window cancels.
TEST_F(DnDiscs, AWrongDiscAsksAgainAndClosingCancels) {
    const char* wrong[] = {
        "[CDROM]\nBytes=600,1000\nDisc=2,2\nChapter=3\n",  // disc 2 when disc 1 is asked for
        "[CDROM]\nBytes=600,0\nDisc=1,2\nChapter=3\n",     // a series of no bytes
    };
    for (const char* text : wrong) {
        Ini(text);
        Disc("Vy.dat", 50000, 1);
        std::vector<std::string> asked;
        m_look = [&](DnDlg* window, u32) {
            for (u32 i = 0; i < window->ControlCount(); ++i)
                if (std::strstr(window->Control(i)->Text(), "Please insert disc"))
                    asked.push_back(window->Control(i)->Text());
            if (asked.size() < 3)
                PressEnter(window);
            else
                window->Close();
        };
        EXPECT_FALSE(DnArchiveInstallFromDiscs()) << text;
        EXPECT_EQ(asked, std::vector<std::string>(3, "Please insert disc 1.")) << text;
        EXPECT_TRUE(Read(50000).empty()) << text;
        EXPECT_FALSE(Chapter3Recorded());
    }
}

// A recorded disc folder with no room for its files' names: "Vy.dat" would be cut to "Vy.d" and
// "..\\CDROM.ini" to "..\\C", other files. The discs are left as if none were recorded.
TEST_F(DnDiscs, ADiscFolderTooLongForItsFilesInstallsNothing) {
    constexpr size_t FOLDER_CHARS = MAX_PATH - 6;  // "\\Vy.d" fills 259 characters
    m_disc = m_dir / "media";
    while (FOLDER_CHARS - m_disc.string().size() - 1 > 200)
        m_disc /= std::string(100, 'd');
    m_disc /= std::string(FOLDER_CHARS - m_disc.string().size() - 1, 'e');
    ASSERT_EQ(m_disc.string().size(), FOLDER_CHARS);
    std::filesystem::create_directories(m_disc);
    std::ofstream(m_disc.parent_path() / "C") << "[CDROM]\nBytes=600,600\nDisc=1,1\nChapter=3\n";
    Disc("Vy.d", 50000, 1);
    HKEY key = OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Vyrelm", KEY_ALL_ACCESS);
    OsRegSetString(key, u"CD", m_disc.u16string().c_str());
    OsRegCloseKey(key);
    m_look = [](DnDlg* window, u32) { window->Close(); };
    EXPECT_TRUE(DnArchiveInstallFromDiscs());
    EXPECT_TRUE(Read(50000).empty());
    EXPECT_FALSE(Chapter3Recorded());
}

TEST_F(DnDiscs, NoDiscFolderInstallsNothing) {
    HKEY key = OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Vyrelm", KEY_ALL_ACCESS);
    OsRegDeleteValue(key, u"CD");
    OsRegCloseKey(key);
    m_look = [](DnDlg*, u32) { ADD_FAILURE() << "no window expected"; };
    EXPECT_TRUE(DnArchiveInstallFromDiscs());
}

// ---- On a real display ---------------------------------------------------------------------------
// A 1366 x 768 screen at 96 dpi is lower than the full splash: the window opens at 640 x 400;
// its bar, read back from the X server, is filled to the width of the percent it shows.
TEST_F(DnSplash, OnALowScreenTheSplashTakesHalfSizeAndTheBarShowsThePercent) {
    XServer x;
    ASSERT_TRUE(x.Start("1366x768x24", "96"));
    DnSplashSetHalfSizeForTest(-1);  // the screen's rule
    std::vector<u32> bases;
    const std::string files = Serve(3, &bases);
    ConstManifestSetForTest(CONST_MANIFEST_STARTUP, bases.data(), (u32)bases.size());
    Start({{"A", 1, Info(CONST_MANIFEST_VERSION)}}, files);
    u32 width = 0;
    m_look = [&](DnDlg* window, u32) { width = window->LogicalWidth(); };
    EXPECT_TRUE(DownloadRunSplash(false, false, false, 0, 0));
    DownloadCloseSplash();
    EXPECT_EQ(width, 640u);

    const std::string shot = (m_dir / "splash.png").string();
    for (u32 percent : {0u, 37u, 100u}) {
        DnDlg* window = DnSplashCreate(true);
        FcProgress progress = {};
        ASSERT_TRUE(window->Step(FILECLI_STATE_CONNECTING, progress));
        window->SetControlValue(2, percent);
        window->Redraw();
        window->Pump(false);
        const std::string id = vytest::RunCommand("xdotool search --sync --name 'Vyrelm Morrowen' | head -1");
        EXPECT_EQ(vytest::RunCommand("xdotool getwindowgeometry " + id.substr(0, id.find('\n')) + " | grep Geometry"),
                  "  Geometry: 640x400\n");
        ASSERT_EQ(vytest::RunCommand("import -window " + id.substr(0, id.find('\n')) + " " + shot), "");
        // One row through the bar: the filled part shows the bar picture (blue over 0x80), the
        // rest the background colour 0x1F2433.
        const std::string row =
            vytest::RunCommand("convert " + shot + " -crop 640x1+0+363 -depth 8 rgb:- | od -An -v -tu1");
        std::istringstream values(row);
        std::vector<int> bytes;
        for (int v; values >> v;)
            bytes.push_back(v);
        ASSERT_EQ(bytes.size(), 640u * 3);
        int filled = 0;
        for (u32 px = 30; px < 612; ++px)
            filled += bytes[px * 3 + 2] > 0x80 ? 1 : 0;
        EXPECT_EQ(filled, (int)((582 * percent + 50) / 100)) << percent;
        DnWindowDestroy(window);
    }
}

// "Change..." on the location screen asks the folder chooser (a stand-in zenity on the PATH
// answers here); the screen then shows the chosen folder, and the install goes there.
TEST_F(DnSplash, ChangeOnTheLocationScreenTakesTheChosenFolder) {
    namespace fs = std::filesystem;
    const fs::path bin = m_dir / "bin", chosen = m_dir / "Chosen Games";
    fs::create_directories(bin);
    {
        std::ofstream script(bin / "zenity");
        script << "#!/bin/sh\necho '" << chosen.string() << "'\n";
    }
    fs::permissions(bin / "zenity", fs::perms(0755));
    const std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    InFolderSetFreeBytesProcForTest([](const char16_t*) -> u64 { return 100000000000ull; });

    std::vector<u32> bases;
    const std::string files = Serve(1, &bases, 0x2001, Payload(3000, 9));
    Start({{"A", 1, Info(0x2001)}}, files);
    std::optional<WindowMessages> messages(std::in_place);
    bool changed = false, shown = false;
    m_look = [&](DnDlg* window, u32) {
        if (window->FindControl(4)) {  // the failure screen: done
            PressEnter(window);
            return;
        }
        if (!window->FindControl(2) || !window->FindControl(3))
            return;
        for (u32 i = 0; i < window->ControlCount(); ++i)
            shown = shown || window->Control(i)->Text() == chosen.string();
        if (!changed) {
            changed = true;
            OsMsg down = {}, up = {};
            down.type = OS_MSG_MOUSE_DOWN, up.type = OS_MSG_MOUSE_UP;
            down.a = up.a = 450, down.b = up.b = 240;  // "Change..." at (417, 230, 496, 254)
            window->Input(&down);
            window->Input(&up);
        } else if (shown) {
            PressEnter(window);  // OK
        }
    };
    EXPECT_FALSE(DownloadRunSplash(true, false, false, 0, 0));
    messages.reset();
    InFolderSetFreeBytesProcForTest(nullptr);
    setenv("PATH", oldPath.c_str(), 1);
    EXPECT_TRUE(changed);
    EXPECT_TRUE(shown);
}

// With a recorded installation the install window goes from connecting straight to downloading:
// no location screen.
TEST_F(DnDiscs, ARecordedInstallationSkipsTheLocationScreen) {
    InFolderSetFreeBytesProcForTest([](const char16_t*) -> u64 { return 100000000000ull; });
    HKEY key = OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Quillfen\\Vyrelm", KEY_ALL_ACCESS);
    OsRegDeleteValue(key, u"CD");
    OsRegCloseKey(key);
    std::vector<u32> bases;
    const std::string files = Serve(1, &bases, 0x2001, Payload(3000, 9));
    Start({{"A", 1, Info(0x2001)}}, files);
    WindowMessages messages;  // a location screen, wrongly shown, would wait for them
    bool location = false, failure = false;
    m_look = [&](DnDlg* window, u32) {
        location = location || (window->FindControl(2) && window->FindControl(3));
        if (window->FindControl(4)) {
            failure = true;
            PressEnter(window);
        }
    };
    EXPECT_FALSE(DownloadRunSplash(true, false, false, 0, 0));
    InFolderSetFreeBytesProcForTest(nullptr);
    EXPECT_FALSE(location);
    EXPECT_TRUE(failure);  // the unsigned program refused by the installer
}
