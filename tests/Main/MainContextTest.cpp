// The main context's handlers. Each case runs in a child process that creates a real main
// context (worker pool, scheduler, pump) with the program's start handler, acts from a timer on
// the game thread and quits; the parent reads what the modules logged, in order.
#include "Base/Os/ExeAddrTest.h"
#include "Base/Os/Instance.h"
#include "Base/Os/Linux/RuntimeDir.h"
#include "Base/Os/Io.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Download/Dn.h"
#include "Download/DnDlg.h"
#include "Download/DnTest.h"
#include "Base/Compress/Compress.h"
#include "Base/Services/Url.h"
#include "Const/ConstManifest.h"
#include "Const/ConstTest.h"
#include "Net/FileCli/FcSrv.h"
#include "Support/PyPeer.h"
#include "VyTestPaths.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Main/Main.h"
#include "Main/MainContext.h"
#include "Param/Param.h"
#include "Param/ParamTest.h"
#include "Pref/Pref.h"
#include "Pref/PrefTest.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Ui.h"
#include "Ui/UiTest.h"
#include "ProgramSandbox.h"
#include "Support/XServer.h"
#include "Support/XDesktop.h"
#include "Support/RunCommand.h"
#include "Support/TestArchive.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

struct Scenario {
    const char16_t*              args = u"";
    u32                          uiStarts = 0;  // 1: the UI start succeeds without a device
    bool                         noDisplay = false;  // SDL's x11 driver without a display: no game window
    u32                          peerFiles = 0;  // a file peer with a table of this many files as manifest 0
    u32                          peerProgram = CONST_MANIFEST_VERSION;  // the program file id it announces
    u32                          peerTableVersion = 0;  // the dependency table's first word: 0, or damaged
    bool                         peerUnreachable = false;  // the file servers' names resolve to nothing
    void (*beforeStart)() = nullptr;            // in the first pump, before the start handler
    void (*act)() = nullptr;                    // on the game thread, then the quit
    float actAfterSeconds = 0.3f;
    const char* actAfterLine = nullptr;  // and not before a log line that starts with this
};

int   s_logFd = -1;
std::vector<u32> s_manifest;  // the peer's manifest, in the child
void  (*s_beforeStart)();
void  (*s_act)();
float s_actAfter;
const char* s_actAfterLine;
std::atomic<bool> s_actLineSeen;

// Runs on whatever thread logs; one write per line keeps lines whole in the pipe.
void CaptureSink(u32 severity, const char16_t* text) {
    std::string line = LogTypeName(severity);
    line += ": ";
    for (const char16_t* at = text; *at; ++at)
        line += *at < 0x80 ? (char)*at : '?';
    line += '\n';
    (void)!write(s_logFd, line.data(), line.size());
    if (s_actAfterLine && !line.compare(0, std::strlen(s_actAfterLine), s_actAfterLine))
        s_actLineSeen = true;
}

void ActTimer(const EventInfo*, const void*) {
    if (s_actAfterLine && !s_actLineSeen) {
        EventTimerAdd(0.1f, ActTimer, 0);  // the child's alarm ends a wait that never ends
        return;
    }
    if (s_act)
        s_act();
    EventPostQuit();
}

void TestStart(const EventInfo* info, const void* payload) {
    if (s_beforeStart)
        s_beforeStart();
    MainOnStart(info, payload);
    EventTimerAdd(s_actAfter, ActTimer, 0);
}

// A file server on loopback (tests/Support/peers/file_peer.py) for the headless update: a
// dependency table of count files (base 30000 + i) and their payloads, all of them manifest 0.
// Each file waits 20 ms before it is sent, so that the download lasts over many polls in an
// optimised build too (the manifest's progress is logged only while a poll finds it under way).
struct FilePeer {
    vytest::PyPeer   peer;
    u32              address = 0;
    u32              primary = 0, alternate = 0;
    std::string      hostName;
    std::vector<u32> manifest;
};

std::string HexOf(const std::vector<u8>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (u8 b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

void PutU32(std::vector<u8>& out, u32 v) {
    for (int i = 0; i < 4; ++i)
        out.push_back((u8)(v >> (8 * i)));
}

std::string ServedFile(u32 fileId, const std::vector<u8>& output) {
    std::vector<u8> packed(output.size() + 64);
    u32 bytes = 0;
    CmpCompress(packed.data(), &bytes, output.data(), (u32)output.size(), nullptr, 0, 0);
    packed.resize(bytes);
    char key[16];
    std::snprintf(key, sizeof(key), "%x", fileId);
    return std::string("\"") + key + "\": {\"data\": \"" + HexOf(packed) + "\", \"output\": \"" + HexOf(output) + "\"}";
}

bool StartFilePeer(FilePeer* fp, u32 count, u32 program, u32 tableVersion) {
    constexpr u32 TABLE_FILE = 0x4100;
    std::vector<u8> table;
    PutU32(table, tableVersion);
    std::string files;
    for (u32 i = 0; i < count; ++i) {
        PutU32(table, 0x6000 + i);
        PutU32(table, 30000 + i);
        PutU32(table, 0);
        fp->manifest.push_back(30000 + i);
        std::vector<u8> output(300 + i * 11);
        for (size_t b = 0; b < output.size(); ++b)
            output[b] = (u8)(b * 7 + i);
        files += "," + ServedFile(0x6000 + i, output);
    }
    if (program != CONST_MANIFEST_VERSION)
        files += "," + ServedFile(program, std::vector<u8>(4000, 0x90));
    fp->address = 0x7F000000u | ((u32)(getpid() & 0xFF) << 16) | (77u << 8) | 2u;
    char addr[32];
    std::snprintf(addr, sizeof(addr), "127.%u.77.2", (u32)(getpid() & 0xFF));
    const std::string json = std::string("{\"hosts\": [{\"name\": \"A\", \"addr\": \"") + addr +
                             "\", \"info\": [7, " + std::to_string(TABLE_FILE) + ", " + std::to_string(program) +
                             ", 0], \"delay_ms\": 20}], \"files\": {" + ServedFile(TABLE_FILE, table) + files + "}}";
    const std::string path = testing::TempDir() + "main_peer_" + std::to_string(getpid()) + ".json";
    std::ofstream(path) << json;
    if (!fp->peer.StartFile(VY_TEST_PEERS_DIR "/file_peer.py", {path}))
        return false;
    std::istringstream ports(fp->peer.ReadLine(30000));
    std::string word;
    ports >> word >> fp->primary >> fp->alternate;
    char16_t wide[128];
    DnsNameBuild(0, u"File", 1, 1, 128, wide, 0);
    for (const char16_t* c = wide; *c; ++c)
        fp->hostName += (char)*c;
    return word == "ports";
}

// The child's log lines, in order; a child that does not end in time is killed.
Lines RunScenario(const Scenario& scenario, int* exitCode = nullptr) {
    FilePeer filePeer;
    if (scenario.peerFiles && !StartFilePeer(&filePeer, scenario.peerFiles, scenario.peerProgram, scenario.peerTableVersion)) {
        ADD_FAILURE() << "file peer did not start";
        return {};
    }
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t child = fork();
    if (!child) {
        close(fds[0]);
        s_logFd = fds[1];
        alarm(300);  // a cap for a loaded machine: the scenarios wait for events, not for time
        ParamParseTextForTest(scenario.args);
        UiSetStartResultForTest(scenario.uiStarts);
        if (scenario.noDisplay) {
            setenv("SDL_VIDEODRIVER", "x11", 1);
            unsetenv("DISPLAY");
        }
        s_beforeStart = scenario.beforeStart;
        s_act = scenario.act;
        s_actAfter = scenario.actAfterSeconds;
        s_actAfterLine = scenario.actAfterLine;
        LogSinkRegister(CaptureSink);
        // The network client's lookup of the authentication server never reaches a resolver, and
        // its archive files live in an archive of the scenario's own, as the program's start opens one.
        // With a file peer the downloader opens the scenario's archive and the file servers'
        // first name leads to the peer.
        const ExeAddrTestHost hosts[] = {{"gc-test.invalid", 0x7F000001},
                                         {filePeer.hostName.c_str(), filePeer.address}};
        ExeAddrTestSetHosts(hosts, scenario.peerFiles ? 2 : 1);
        const std::string folder = testing::TempDir() + "main_scenario_" + std::to_string(getpid());
        mkdir(folder.c_str(), 0700);
        const std::string archivePath = folder + "/Vy.dat";
        if (scenario.peerFiles || scenario.peerUnreachable) {
            FcSrvTestSetPorts((u16)filePeer.primary, (u16)filePeer.alternate);
            ConstManifestSetForTest(CONST_MANIFEST_STARTUP, filePeer.manifest.data(), (u32)filePeer.manifest.size());
            DnArchiveSetFolderForTest(std::u16string(folder.begin(), folder.end()).c_str());
            DownloadCreate(true);
            DnArchiveOpen(true);
        } else {
            // Without a file server the scenario runs with downloading switched off: the update
            // in the window has nothing to do then and the game starts at once.
            DownloadCreate(false);
            u32 archiveError = 0;
            HArchive archive = ArchiveOpen(std::u16string(archivePath.begin(), archivePath.end()).c_str(),
                                           FILE_OPEN_READ | FILE_OPEN_WRITE, &archiveError, nullptr);
            if (archive)
                ArchiveSetDefault(archive);
        }
        s_manifest = filePeer.manifest;
        EventContextCreate(TestStart, 0, nullptr, nullptr);
        IoRun();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        LogMsg(LOG_DEBUG, "Afterwards: devices %u, post-processing %u", IGrDeviceGetCount(),
               PostProcIsInitialized() ? 1u : 0u);
        LogMsg(LOG_DEBUG, "Exit: start failed %u", MainStartFailed() ? 1u : 0u);
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t got = read(fds[0], buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        text.append(buffer, (size_t)got);
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (exitCode)
        *exitCode = code;
    else
        EXPECT_EQ(code, 0) << text;
    Lines lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

bool StartsWithAny(const std::string& line, const std::vector<std::string>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& prefix) { return !line.compare(0, prefix.size(), prefix); });
}

// The lines that begin with one of the prefixes, cut to the length of the prefix matched, so
// that a test names only the part of a message it checks.
Lines Select(const Lines& lines, const std::vector<std::string>& prefixes) {
    Lines out;
    for (const std::string& line : lines) {
        for (const std::string& prefix : prefixes) {
            if (!line.compare(0, prefix.size(), prefix)) {
                out.push_back(prefix);
                break;
            }
        }
    }
    return out;
}

std::string Join(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

const Lines QUIT_ORDER = {
    "Debug: Preferences: save", "Debug: UI: stop",       "Debug: Agent: clear all (advance first 1)",
    "Debug: Network client: shutdown", "Debug: Composite: shutdown", "Debug: Model: shutdown",
    "Debug: Sound: shutdown",
};

Lines Concat(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(MainContext, StartRunsTheGameStartInOrderAndQuitStopsTheModulesInOrder) {
    Scenario scenario;
    scenario.uiStarts = 1;
    Lines lines = RunScenario(scenario);
    const Lines order = Concat(
        {
            "Debug: Text: 100298 string ids, enciphered ones marked",
            "Debug: Model: keep unused 1",
            "Debug: Download: splash update (not installed 1, image 0, update 0, fqdn 0)",
            "Debug: Composite: start with data file 13290",
            "Debug: Network client: start with port 6112",
            "Debug: Preferences: start",
            "Debug: UI: start",
            // Archive files 175192 and 175191 as file-id paths.
            "Debug: Sound: categories 0x02ac58",
            "Debug: Sound: room effects 0x02ac57",
            "Debug: Sound: start with seed 0 and device preference 0",
            "Debug: UI: root frame",
            "Debug: Download: game started",
        },
        QUIT_ORDER);
    EXPECT_EQ(Select(lines, order), order) << Join(lines);
}

// Without a game window there is no device: the UI start reports it and closes the context,
// whose quit stops the modules as ever.
TEST(MainContext, FailedUiStartEndsTheContextWithoutTheGame) {
    Scenario scenario;
    scenario.args = u"-update -image";
    scenario.noDisplay = true;
    Lines lines = RunScenario(scenario);
    const Lines order = Concat(
        {
            "Debug: Download: splash update (not installed 1, image 1, update 1, fqdn 0)",
            "Debug: Composite: start",
            "Debug: Network client: start",
            "Debug: Preferences: start",
            "Error: UI start failed: the graphics device could not be created (back end 2)",
        },
        QUIT_ORDER);
    const Lines seen = Select(lines, Concat(order, {"Debug: Sound: start", "Debug: UI: root frame",
                                                    "Debug: Download: game started"}));
    EXPECT_EQ(seen, order) << Join(lines);
}

// The real UI start (SDL's offscreen video in tests): the device is the default device on the
// OpenGL ES 3 back end, the game window's size reaches the event layer, every render ends a frame
// on the device, and the device ends with the context, after the quit handler stopped the UI.
void ProbeFrames(const EventInfo*, const void*) {
    const u32 frames = GrDeviceExists() ? GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL) : 0;
    if (frames < 3) {
        EventTimerAdd(0.05f, ProbeFrames, 0);
        return;
    }
    u32 window[2];
    EventGetWindowSize(window);
    LogMsg(LOG_DEBUG, "Probe: back end %u, mode %u, title device, window %ux%u, surface %ux%u, post-processing %u",
           GrDeviceGetInterface(nullptr), GrDeviceGetMode(nullptr), window[0], window[1],
           GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH), GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT),
           PostProcIsInitialized() && PostProcGetSurface(POST_SURFACE_SCENE) ? 1u : 0u);
    EventPostQuit();
}

TEST(MainContext, UiStartKeepsTheDeviceWhoseFramesEndUntilTheContextEnds) {
    Scenario scenario;
    scenario.beforeStart = [] {
        EventTimerAdd(0.05f, ProbeFrames, 0);
        PrefStopForTest();  // full screen: the window then fills the display it was made on
        PrefInit();
        PrefSetFlag(PREF_FLAG_WINDOWED, 0);
        PrefSetFlag(PREF_FLAG_POST_PROCESS, 1);
    };
    scenario.actAfterSeconds = 240;  // the probe quits first (a loaded machine may take long to draw)
    Lines lines = RunScenario(scenario);
    const Lines order = Concat(Concat({"Debug: UI: start on back end 2", "Debug: UI: root frame",
                                       "Debug: Probe: back end 2, mode 0"},
                                      QUIT_ORDER),
                               {"Debug: Afterwards: devices 0, post-processing 0"});
    EXPECT_EQ(Select(lines, order), order) << Join(lines);
    std::string probe;
    for (const std::string& line : lines)
        if (!line.compare(0, 19, "Debug: Probe: back "))
            probe = line;
    u32 window[2] = {}, surface[2] = {};
    u32 postProcessing = 0;
    ASSERT_EQ(sscanf(probe.c_str(),
                     "Debug: Probe: back end 2, mode 0, title device, window %ux%u, surface %ux%u, post-processing %u",
                     &window[0], &window[1], &surface[0], &surface[1], &postProcessing),
              5)
        << Join(lines);
    // The UI start began post-processing with its surfaces on the device (its stop ended it, above).
    EXPECT_EQ(postProcessing, 1u) << probe;
    EXPECT_GT(window[0] * window[1], 0u) << probe;
    EXPECT_EQ(window[0], surface[0]) << probe;
    EXPECT_EQ(window[1], surface[1]) << probe;
}

// Once the game runs, the program's update (priority 1) sets the frame rate before an update
// handler of priority 0 runs, even one registered earlier: the rate that handler leaves is the
// one the render of the same pump sees.
u32 s_rendersSeen;
u32 s_rendersOutOfOrder;

void ProbeUpdate(const EventInfo*, const void*) {
    EventSetFrameRate(61);
}

// The third render reports and ends the run, however slowly the machine pumps.
void ProbeRender(const EventInfo*, const void*) {
    ++s_rendersSeen;
    if (EventGetFrameRate() != 61)
        ++s_rendersOutOfOrder;
    if (s_rendersSeen == 3) {
        LogMsg(LOG_DEBUG, "Probe: renders %u out of order %u", s_rendersSeen, s_rendersOutOfOrder);
        EventPostQuit();
    }
}

TEST(MainContext, UpdateHandlerRunsBeforeUpdateHandlersOfPriorityZero) {
    Scenario scenario;
    scenario.uiStarts = 1;
    scenario.beforeStart = [] {
        EventRegisterHandler(EVENT_UPDATE, ProbeUpdate, 0);
        EventRegisterHandler(EVENT_RENDER, ProbeRender, 0);
    };
    scenario.actAfterSeconds = 240;  // the probe quits first (a loaded machine may take long to draw)
    Lines lines = RunScenario(scenario);
    Lines probe = Select(lines, {"Debug: Probe: "});
    ASSERT_EQ(probe.size(), 1u) << Join(lines);
    u32 seen = 0, outOfOrder = 1;
    for (const std::string& line : lines)
        sscanf(line.c_str(), "Debug: Probe: renders %u out of order %u", &seen, &outOfOrder);
    EXPECT_GE(seen, 3u) << Join(lines);
    EXPECT_EQ(outOfOrder, 0u) << Join(lines);
}

// The game start fills the preferences' services: the key map the defaults installed and a key
// map the player changes both reach the frame system's key remapping.
TEST(MainContext, GameStartConnectsThePreferencesKeyMapToTheFrameSystem) {
    Scenario scenario;
    scenario.uiStarts = 1;
    scenario.act = [] {
        u32 remap[FRAME_KEYS];
        FrameGetKeyRemap(FRAME_KEYS, remap);
        const bool defaults = !memcmp(remap, PrefGetKeyMap(), sizeof(remap));
        u32 keys[PREF_KEYS];
        for (u32 i = 0; i < PREF_KEYS; ++i)
            keys[i] = (i * 7 + 3) % PREF_KEYS;
        PrefSetKeyMap(PREF_KEYS, keys);
        FrameGetKeyRemap(FRAME_KEYS, remap);
        LogMsg(LOG_DEBUG, "Probe: defaults %u changed %u", defaults ? 1u : 0u, memcmp(remap, keys, sizeof(remap)) ? 0u : 1u);
    };
    Lines lines = RunScenario(scenario);
    EXPECT_EQ(Select(lines, {"Debug: Probe: defaults 1 changed 1"}).size(), 1u) << Join(lines);
}

void LogFrameRate() {
    LogMsg(LOG_DEBUG, "Probe: rate %u", EventGetFrameRate());
}

// Activation of the application is passed on only while the device shows full screen: the UI
// start made for tests has no device, the real one starts in full screen (mode 0).
TEST(MainContext, FocusHandlersCalledTwiceChangeNothingTheSecondTime) {
    struct Row {
        u32   uiStarts;
        Lines afterActivation;
    };
    const Row rows[] = {
        {1, {"Debug: Probe: rate 60"}},
        {0, {"Debug: Sound: application focus 1", "Debug: Probe: rate 400"}},
    };
    for (const Row& row : rows) {
        Scenario scenario;
        scenario.uiStarts = row.uiStarts;
        scenario.beforeStart = [] {  // full screen, where activation changes the focus
            PrefStopForTest();
            PrefInit();
            PrefSetFlag(PREF_FLAG_WINDOWED, 0);
        };
        scenario.act = [] {
            // The rates below are the paced ones: without vertical sync (on by default) the
            // device's presentation does not wait for the display.
            if (GrDeviceExists())
                GrDeviceSetModeMetric(nullptr, GrDeviceGetMode(nullptr), GR_METRIC_VSYNC, 0);
            EventInfo info{};
            MainOnFocusGained(&info, nullptr);
            LogFrameRate();
            MainOnFocusGained(&info, nullptr);
            LogFrameRate();
            MainOnFocusLost(&info, nullptr);
            LogFrameRate();
            MainOnFocusLost(&info, nullptr);
            LogFrameRate();
            MainSetAppFocus(2);  // any nonzero value is "focused"
            MainSetAppFocus(1);
            LogFrameRate();
            MainSetAppFocus(0);
            MainSetAppFocus(0);
            LogFrameRate();
            const u32 active = 1;
            MainOnActivateApp(&info, &active);
            LogFrameRate();
        };
        Lines lines = RunScenario(scenario);
        const Lines expected = Concat(
            {
                "Debug: Sound: application focus 1", "Debug: Probe: rate 400", "Debug: Probe: rate 400",
                "Debug: Sound: application focus 0", "Debug: Probe: rate 60",  "Debug: Probe: rate 60",
                "Debug: Sound: application focus 1", "Debug: Probe: rate 400", "Debug: Sound: application focus 0",
                "Debug: Probe: rate 60",
            },
            row.afterActivation);
        Lines seen;
        for (const std::string& line : lines) {
            if (StartsWithAny(line, {"Debug: Sound: application focus", "Debug: Probe: rate"}))
                seen.push_back(line);
        }
        EXPECT_EQ(seen, expected) << "UI start for tests " << row.uiStarts << "\n" << Join(lines);
    }
}

TEST(MainContext, FirstSoundSwitchInTheGameStartsOrderChoosesTheOutput) {
    struct Row {
        const char16_t* args;
        Lines           expected;
    };
    const Row rows[] = {
        {u"", {"Debug: Sound: start with seed 0 and device preference 0, output keys 0 0 0"}},
        {u"-fmod -mute -nosound", {"Debug: Sound: device preference 4",
                                   "Debug: Sound: start with seed 0 and device preference 4, output keys 0 0 0"}},
        {u"-dsound -mute", {"Debug: Sound: device preference 3",
                            "Debug: Sound: start with seed 0 and device preference 3, output keys 0 0 0"}},
        {u"-sndasio -dsound", {"Debug: Sound: device preference 2",
                               "Debug: Sound: start with seed 0 and device preference 2, output keys 0 0 0"}},
        {u"-sndwinmm -sndasio", {"Debug: Sound: device preference 1",
                                 "Debug: Sound: start with seed 0 and device preference 1, output keys 1 0 0"}},
        {u"-sndfastbuf -sndwinmm", {"Debug: Sound: device preference 1",
                                    "Debug: Sound: start with seed 0 and device preference 1, output keys 0 1 0"}},
        {u"-fmod -sndfastbuf", {"Debug: Sound: start with seed 0 and device preference 0, output keys 0 0 1"}},
        {u"-fmod", {"Debug: Sound: device preference 1",
                    "Debug: Sound: start with seed 0 and device preference 1, output keys 0 0 0"}},
    };
    for (const Row& row : rows) {
        Scenario scenario;
        scenario.args = row.args;
        scenario.uiStarts = 1;
        scenario.actAfterSeconds = 0.05f;
        Lines lines = RunScenario(scenario);
        Lines seen;
        for (const std::string& line : lines) {
            if (StartsWithAny(line, {"Debug: Sound: device preference", "Debug: Sound: start"}))
                seen.push_back(line);
        }
        EXPECT_EQ(seen, row.expected) << Join(lines);
    }
}

// The headless update against a file peer: the log shows the connection and the manifest's
// progress, then the game starts with every file of manifest 0 in the archive.
TEST(MainContext, DownloadPollLogsTheProgressThenStartsTheGameWithTheFilesInTheArchive) {
    Scenario scenario;
    scenario.args = u"-nopatchui";
    scenario.uiStarts = 1;
    scenario.peerFiles = 50;
    scenario.actAfterSeconds = 0.5f;
    scenario.actAfterLine = "Debug: Composite: start";  // the game started after the download
    scenario.act = [] {
        u32 held = 0;
        for (u32 base : s_manifest) {
            if (HFile file = FileOpenId(base, FILE_OPEN_READ, nullptr)) {
                ++held;
                HandleClose(file);
            }
        }
        LogMsg(LOG_DEBUG, "Archive: %u of %u files", held, (u32)s_manifest.size());
    };
    Lines lines = RunScenario(scenario);
    Lines seen;
    for (const std::string& line : lines) {
        if (StartsWithAny(line, {"Debug: Download progress", "Debug: Download executable", "Debug: Composite: start",
                                 "Debug: Archive:"}))
            seen.push_back(line);
        else if (StartsWithAny(line, {"Debug: Download manifest progress: "}) && (seen.empty() || seen.back() != "manifest"))
            seen.push_back("manifest");
    }
    const Lines expected = {"Debug: Download progress: connecting", "manifest",
                            "Debug: Composite: start with data file 13290",
                            "Debug: Archive: 50 of 50 files"};
    EXPECT_EQ(seen, expected) << Join(lines);
    bool counted = false;
    for (const std::string& line : lines) {
        unsigned remaining = 0, percent = 0;
        if (std::sscanf(line.c_str(), "Debug: Download manifest progress: %u files remaining (%u%%)", &remaining,
                        &percent) == 2) {
            EXPECT_LE(remaining, 50u) << line;
            EXPECT_LE(percent, 100u) << line;
            counted = true;
        }
    }
    EXPECT_TRUE(counted);
}

// A new program announced by the file servers is fetched but refused (no release signature
// check in this build), and without a reachable file server there is nothing to update from:
// either way the program ends without starting the game. In the update's window the player
// closes its failure screen first.
TEST(MainContext, FailedDownloadQuitsWithoutStartingTheGame) {
    struct Row {
        u32  peerFiles;
        u32  program;
        bool unreachable;
        bool window;
    };
    const Row rows[] = {{3, 0x2001, false, false}, {0, CONST_MANIFEST_VERSION, true, false},
                        {0, CONST_MANIFEST_VERSION, true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.window ? "in the window" : "without a window");
        Scenario scenario;
        scenario.args = row.window ? u"" : u"-nopatchui";
        scenario.uiStarts = 1;
        scenario.peerFiles = row.peerFiles;
        scenario.peerProgram = row.program;
        scenario.peerUnreachable = row.unreachable;
        if (row.window) {
            // Not installed: the install window, whose failure screen is a message with its OK.
            scenario.beforeStart = [] {
                MainInstSetTexts();
                DnSetWindowHookForTest(
                    [](DnDlg* window, u32 kind, void*) {
                        if (kind == DN_WINDOW_UPDATE && window->FindControl(4))
                            window->Close();
                    },
                    nullptr);
            };
        }
        // Far beyond the quit that the poll requests itself.
        scenario.actAfterSeconds = 60.0f;
        Lines lines = RunScenario(scenario);
        // The process ends with exit code 1: the update failed.
        const Lines headless = {"Debug: Download progress: connecting", "Error: Download failed, shutting down."};
        const Lines expected = Concat(row.window ? Lines() : headless, Concat(QUIT_ORDER, {"Debug: Exit: start failed 1"}));
        EXPECT_EQ(Select(lines, Concat(expected, {"Debug: Composite: start", "Debug: Exit:"})), expected) << Join(lines);
        if (row.program != CONST_MANIFEST_VERSION) {
            EXPECT_EQ(Select(lines, {"Error: New program file 0x2001"}), Lines({"Error: New program file 0x2001"}))
                << Join(lines);
        }
    }
}

// A start made while the program quits (the player opens it again at once) waits for its end: the
// quitting instance no longer answers a request to show itself, which stopped the new start.
TEST(MainContext, AQuittingInstanceNoLongerAnswersANewStart) {
    Scenario scenario;
    scenario.uiStarts = 1;
    scenario.beforeStart = [] {
        static const std::string s_title = "MainQuitTest-" + std::to_string(getpid());
        int failed = 1;
        EXPECT_EQ(OsCheckSingleInstance(s_title.c_str(), &failed), 0);
        EXPECT_TRUE(OsActivateInstanceWindow(s_title.c_str()));  // answered while it runs
        // After the quit handler, which runs first.
        EventRegisterHandler(
            EVENT_QUIT,
            [](const EventInfo*, const void*) {
                LogMsg(LOG_DEBUG, "Quit: instance answers %u", OsActivateInstanceWindow(s_title.c_str()) ? 1u : 0u);
                char dir[4096];
                if (OsGetRuntimeDir(dir, sizeof(dir)))
                    unlink((std::string(dir) + "/QF-Mutex-Window-" + s_title + ".lock").c_str());
            },
            -1);
    };
    Lines lines = RunScenario(scenario);
    const Lines expected = Concat(QUIT_ORDER, {"Debug: Quit: instance answers 0"});
    EXPECT_EQ(Select(lines, Concat(expected, {"Debug: Quit: instance answers"})), expected) << Join(lines);
}

// A damaged dependency table from the file servers during the update ends the program through
// its shutdown with exit code 1, before the game starts as after it.
TEST(MainContext, DamagedDependencyTableDuringTheUpdateEndsWithAFailedStart) {
    Scenario scenario;
    scenario.args = u"-nopatchui";
    scenario.uiStarts = 1;
    scenario.peerFiles = 3;
    scenario.peerTableVersion = 7;
    scenario.actAfterSeconds = 60.0f;
    Lines lines = RunScenario(scenario);
    const Lines expected = Concat({"Debug: Download progress: connecting", "Fatal: File 0x4100:0x1001 corrupt (2)"},
                                  Concat(QUIT_ORDER, {"Debug: Exit: start failed 1"}));
    EXPECT_EQ(Select(lines, Concat(expected, {"Debug: Composite: start", "Debug: Exit:"})), expected) << Join(lines);
}

// The rule itself is UiFrameRateChoose's table test (tests/Ui); here the program hands it the
// preference and the "fps" option.
TEST(MainContext, FrameRateTakesThePreferenceAndTheFpsOption) {
    struct Row {
        const char16_t* args;
        const char*     expected;
    };
    const Row rows[] = {
        {u"", "Debug: Probe: rate 30"},
        {u"-fps 25", "Debug: Probe: rate 25"},
    };
    for (const Row& row : rows) {
        Scenario scenario;
        scenario.args = row.args;
        scenario.act = [] {
            PrefSetEnum(PREF_ENUM_FPS_LIMIT, 1);
            UiSetFrameRate(0);
            LogFrameRate();
        };
        Lines lines = RunScenario(scenario);
        EXPECT_EQ(Select(lines, {"Debug: Probe: rate"}).size(), 1u) << Join(lines);
        EXPECT_EQ(Select(lines, {row.expected}), Lines({row.expected})) << Join(lines);
    }
}

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out += (char)*text;
    return out;
}

TEST(MainContext, LoginRecordTakesOptionsBeforePreferencesAndCutsToItsBuffers) {
    struct Row {
        const char16_t* args;
        const char16_t* prefEmail;
        const char16_t* prefCharacter;
        u32             prefSoftware3d;
        std::string     email, password, character;
        u32             soundSoftware3d;
    };
    const Row rows[] = {
        {u"-email a@b.c -password pw -character Hero", u"pref@x.y", u"PrefHero", 1, "a@b.c", "pw", "Hero", 1},
        {u"", u"pref@x.y", u"PrefHero", 0, "pref@x.y", "", "PrefHero", 0},
        {u"", u"", u"", 1, "", "", "", 1},
        {u"-fmod", u"", u"", 1, "", "", "", 0},
        // 19 characters and the terminator fit the character name's buffer.
        {u"-character ABCDEFGHIJKLMNOPQRSTUVWXYZ", u"", u"", 0, "", "", "ABCDEFGHIJKLMNOPQRS", 0},
    };
    for (const Row& row : rows) {
        ParamResetForTest();
        ParamParseTextForTest(row.args);
        PrefStopForTest();
        PrefInit();
        PrefSetString(PREF_STRING_EMAIL, row.prefEmail);
        PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, row.prefCharacter);
        PrefSetFlag(PREF_FLAG_SOUND_SOFTWARE_3D, row.prefSoftware3d);
        PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, 3);
        PrefSetEnum(PREF_ENUM_REFLECTIONS, 2);
        PrefSetValue(PREF_VALUE_SOUND_QUALITY, 4);
        PrefSetValue(PREF_VALUE_VOL_UI, 8);
        PrefSetValue(PREF_VALUE_VOL_MASTER, 0);
        MainCliLoginInfo login;
        memset(&login, 0xA5, sizeof(login));
        MainCliGetLoginInfo(&login);
        EXPECT_EQ(login.flags, 0u);
        EXPECT_EQ(Narrow(login.email), row.email);
        EXPECT_EQ(Narrow(login.password), row.password);
        EXPECT_EQ(Narrow(ParamGetString(PARAM_STRING_PASSWORD)), "");  // the record is its one home
        EXPECT_EQ(Narrow(login.securityCharacterName), row.character);
        EXPECT_EQ(login.soundSoftware3d, row.soundSoftware3d);
        EXPECT_EQ(login.safeMode, 0u);
        EXPECT_EQ(login.shadowQuality, 3u);
        EXPECT_EQ(login.reflections, 2u);
        EXPECT_EQ(login.soundQuality, 4u);
        EXPECT_EQ(login.volUi, 8u);
        EXPECT_EQ(login.volMaster, 0u);
    }
    ParamResetForTest();
    PrefStopForTest();
}

// The program as a whole, from a private copy with private folders (as in MainTest): a normal
// start opens the archive, runs the main context with the graphics device (SDL offscreen in tests) and ends on SIGTERM
// or SIGINT with exit code 0, the modules stopped in the quit handler's order.
class MainProgramTest : public main_test::CProgramSandbox {
protected:
    MainProgramTest() : CProgramSandbox("vy-context-") {}

    void SetUp() override {
        CProgramSandbox::SetUp();
        if (HasFatalFailure())
            return;
        std::filesystem::create_directory(m_data);
        ASSERT_TRUE(ServeStartUpdate());
    }

    std::vector<std::string> LogLines() const {
        std::istringstream stream(Log());
        Lines lines;
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line.substr(0, line.find_last_not_of('\r') + 1));
        return lines;
    }

    // Starts the program with a fresh log, waits until its start handler has run (the game
    // started on the device of the headless test environment), lets it pump frames, sends the
    // signal and returns the exit code (-1 when the program ended by itself or did not end).
    int RunUntilSignal(const std::vector<std::string>& args, int signalNumber) const {
        std::filesystem::remove(m_bin / "Vy.log");
        pid_t pid = Start(args);
        bool running = false;
        for (int waited = 0; waited < 60000 && !running; waited += 20) {
            running = Log().find("Download: game started") != std::string::npos;
            if (!running)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int status = 0;
        if (!running || waitpid(pid, &status, WNOHANG) != 0) {
            kill(pid, SIGKILL);
            WaitFor(pid, 20000);
            return -1;
        }
        // What every local user can read of the running program's arguments.
        std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        m_shownArguments.assign(std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>());
        kill(pid, signalNumber);
        return WaitFor(pid, 60000);
    }

    mutable std::string m_shownArguments;  // /proc/<pid>/cmdline just before the signal
};

TEST_F(MainProgramTest, TerminationSignalAfterSomeFramesQuitsCleanlyWithTheModulesStoppedInOrder) {
    struct Row {
        int         signalNumber;
        std::string line;
        std::string password;
    };
    const Row rows[] = {
        {SIGTERM, "Perf: Signal 15: quit requested", "Zq7-secret-Zq7"},
        // The second start reopens the archive it made; its password is longer than the option
        // keeps, and still leaves the arguments.
        {SIGINT, "Perf: Signal 2: quit requested", "Zq7-" + std::string(300, 'L') + "-Zq7"},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(RunUntilSignal({"-log", "-email", "player@example.com", "-password", row.password}, row.signalNumber),
                  0)
            << Log();
        const Lines order = Concat({row.line}, QUIT_ORDER);
        EXPECT_EQ(Select(LogLines(), order), order) << Log();
        EXPECT_EQ(Log().find("Deadlock"), std::string::npos) << Log();
        EXPECT_EQ(Log().find("Zq7-"), std::string::npos) << Log();
        EXPECT_NE(m_shownArguments.find("player@example.com"), std::string::npos);
        EXPECT_EQ(m_shownArguments.find("Zq7-"), std::string::npos);  // the login record has it
        EXPECT_EQ(Log().find("Error: Unable to open"), std::string::npos) << Log();
        EXPECT_TRUE(std::filesystem::is_regular_file(m_bin / "Vy.dat"));
    }
}

// "-image" runs the start-up update in its window and ends there, before any game window is made:
// with exit code 0, the modules stopped as ever, and nothing of the game thread left behind (the
// SDL data of the update window's screen queries, which the sanitizer build's leak check finds
// when the thread ends).
TEST_F(MainProgramTest, ImageUpdateEndsAfterItsWindowWithNothingLeftBehind) {
    std::filesystem::remove(m_bin / "Vy.log");
    const std::filesystem::path errorFile = m_root / "stderr.txt";
    const int code = WaitFor(Start({"-log", "-image"}, {}, errorFile), 120000);
    std::ifstream errorStream(errorFile);
    const std::string errors((std::istreambuf_iterator<char>(errorStream)), std::istreambuf_iterator<char>());
    EXPECT_EQ(code, 0) << Log() << errors;
    const Lines order = Concat({"Debug: Download: splash update (not installed 0, image 1"}, QUIT_ORDER);
    EXPECT_EQ(Select(LogLines(), Concat(order, {"Debug: UI: start", "Debug: Download: game started"})), order) << Log();
}

TEST_F(MainProgramTest, SnapshotBesideTheProgramIsOpenedReadOnlyAndABrokenOneIsLeftOut) {
    // A data archive made by a first run serves as a sound snapshot.
    ASSERT_EQ(RunUntilSignal({"-log"}, SIGTERM), 0) << Log();
    std::filesystem::copy_file(m_bin / "Vy.dat", m_bin / "Vy.snapshot");
    std::filesystem::permissions(m_bin / "Vy.snapshot", std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
    ASSERT_EQ(RunUntilSignal({"-log"}, SIGTERM), 0) << Log();
    EXPECT_EQ(Log().find("Unable to open"), std::string::npos) << Log();

    std::filesystem::remove(m_bin / "Vy.snapshot");
    std::ofstream(m_bin / "Vy.snapshot") << std::string(4096, 'x');
    ASSERT_EQ(RunUntilSignal({"-log"}, SIGTERM), 0) << Log();
    EXPECT_NE(Log().find("Error: Unable to open snapshot archive"), std::string::npos) << Log();
    EXPECT_NE(Log().find("Vy.snapshot"), std::string::npos) << Log();
    // Read-only, so never repaired or made anew.
    EXPECT_EQ(std::filesystem::file_size(m_bin / "Vy.snapshot"), 4096u);
}

// A data archive in which no table is left: a run keeps its bytes in "Vy.dat.bad", and after the
// clean exit the new archive holds none of them, cut to its own few blocks.
TEST_F(MainProgramTest, DamagedArchiveIsKeptAsBadAndItsReplacementHoldsNoneOfItsBytes) {
    std::string junk(1 << 20, '\0');
    std::mt19937 random(36);
    for (char& byte : junk)
        byte = (char)random();
    std::ofstream(m_bin / "Vy.dat", std::ios::binary) << junk;
    ASSERT_EQ(RunUntilSignal({"-log"}, SIGTERM), 0) << Log();
    EXPECT_NE(Log().find("kept in"), std::string::npos) << Log();
    const auto read = vytest::ReadWholeFile;
    EXPECT_TRUE(read(m_bin / "Vy.dat.bad") == junk);
    const std::string now = read(m_bin / "Vy.dat");
    EXPECT_GT(now.size(), 0u);
    EXPECT_LE(now.size(), 64u * 1024);
    size_t same = 0;  // about one in 256 by chance
    for (size_t i = 0; i < now.size(); ++i)
        same += now[i] == junk[i];
    EXPECT_LE(same, now.size() / 32) << now.size() << " bytes";
}

// Without any display the program does not run windowless: it says so and ends with exit code 1.
TEST_F(MainProgramTest, WithoutADisplayTheProgramSaysSoAndEndsWithExitCodeOne) {
    std::filesystem::remove(m_bin / "Vy.log");
    const std::filesystem::path errorFile = m_root / "stderr.txt";
    const pid_t pid = Start({"-log"}, {"SDL_VIDEODRIVER=", "DISPLAY=", "WAYLAND_DISPLAY="}, errorFile);
    ASSERT_EQ(WaitFor(pid, 30000), 1) << Log();
    std::ifstream errorStream(errorFile);
    const std::string errorText((std::istreambuf_iterator<char>(errorStream)), std::istreambuf_iterator<char>());
    EXPECT_NE(errorText.find("No display: "), std::string::npos) << errorText;
    EXPECT_EQ(errorText.find("LeakSanitizer"), std::string::npos) << errorText;
    EXPECT_NE(Log().find("Error: Game window: no display"), std::string::npos) << Log();
    EXPECT_NE(Log().find("Error: UI start failed"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("Assertion"), std::string::npos) << Log();
}

// The program on a private X server: the game window appears with the device's title (found by
// xwininfo, as a player's desktop tools would), and the desktop's close message quits the program
// with exit code 0, the modules stopped in the quit handler's order.
class MainProgramXTest : public main_test::CProgramSandbox {
protected:
    MainProgramXTest() : CProgramSandbox("vy-x-") {}

    void SetUp() override {
        CProgramSandbox::SetUp();
        if (HasFatalFailure())
            return;
        std::filesystem::create_directory(m_data);
        ASSERT_TRUE(ServeStartUpdate());
    }
    // The other tests of this program run without a display.
    void TearDown() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        unsetenv("DISPLAY");
        CProgramSandbox::TearDown();
    }

    // What a command prints on its standard output.
    static std::string ReadCommand(const std::string& command) {
        std::string text;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return text;
        char buffer[512];
        while (fgets(buffer, sizeof(buffer), pipe))
            text += buffer;
        pclose(pipe);
        return text;
    }

    // The id of the viewable window named title, as xwininfo tells it; 0 when there is none.
    static unsigned long FindViewableWindow(const std::string& title) {
        const std::string command = "xwininfo -name '" + title + "' 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return 0;
        std::string text;
        char buffer[512];
        while (fgets(buffer, sizeof(buffer), pipe))
            text += buffer;
        if (pclose(pipe) != 0 || text.find("Map State: IsViewable") == std::string::npos)
            return 0;
        const size_t at = text.find("Window id: ");
        return at == std::string::npos ? 0 : std::strtoul(text.c_str() + at + 11, nullptr, 16);
    }
};

TEST_F(MainProgramXTest, GameWindowShowsItsTitleAndItsCloseMessageQuitsInOrder) {
    XServer server;
    ASSERT_TRUE(server.Start()) << "Xvfb did not start";
    const pid_t pid = Start({"-log"});
    unsigned long window = 0;
    bool started = false;
    int status = 0;
    for (int waited = 0; waited < 30000 && !(window && started); waited += 20) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            FAIL() << "the program ended by itself\n" << Log();
        // The splash window has the same title: the game's is the one left once the game started.
        started = Log().find("Download: game started") != std::string::npos;
        window = started ? FindViewableWindow("Vyrelm Morrowen") : 0;
        if (!window || !started)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!window || !started) {
        kill(pid, SIGKILL);
        WaitFor(pid, 20000);
        FAIL() << "window " << window << ", game started " << started << "\n" << Log();
    }
    EXPECT_TRUE(XRequestWindowClose(window));
    ASSERT_EQ(WaitFor(pid, 30000), 0) << Log();
    std::istringstream stream(Log());
    Lines lines;
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line.substr(0, line.find_last_not_of('\r') + 1));
    const Lines order = Concat({"Debug: UI: start on back end 2", "Debug: UI: root frame", "Debug: Download: game started"},
                               QUIT_ORDER);
    EXPECT_EQ(Select(lines, order), order) << Log();
    // The new archive holds no composite data, model effects, sound categories, room effects, gamepad tuning or
    // forms: the model effects, the sound system and the UI start say so. Nothing else may fail. The default preferences
    // ask for software 3-D sound, so the sound system plays through OpenAL Soft when the system
    // has it (the network client loads the system's library; where it has none, it says so).
    const Lines expectedErrors = {"Error: Failed to open composite data file",
                                  "Error: ModelEffectsInitialize() failed on file '0x0325af'",
                                  "Error: Frame: Failed to load form file 0x05d4ad",
                                  "Error: Frame: Failed to load form file 0x017851",
                                  "Error: Sound: Failed to load category init file 0x02ac58",
                                  "Error: Sound: Failed to load eax init file 0x02ac57",
                                  // the pregame's backdrop without its scenery (no character
                                  // spot, so no facing) and its opening sound, not in the archive
                                  "Error: ModelSetPosition: Invalid forward(0.000000,0.000000,0.000000)",
                                  "Error: Sound '0x0179b5' not found"};
    void* openal = dlopen("libopenal.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (openal) {
        dlclose(openal);
        bool openalDevice = false;
        for (const std::string& line : lines)
            openalDevice |= line.rfind("Debug: Sound: device \"OpenAL Soft\"", 0) == 0;
        EXPECT_TRUE(openalDevice) << Log();
    }
    Lines errors;
    for (const std::string& line : lines) {
        if (line.rfind("Error", 0) != 0)
            continue;
        if (!openal && line.rfind("Error: Failed to load 'libopenal.so.1' err=", 0) == 0)
            continue;
        errors.push_back(line);
    }
    EXPECT_EQ(errors, expectedErrors) << Log();
}

// The display connection breaks: the desktop kills the program's client, or the display server
// ends (where Mesa's present and the watchdog's key-state probe meet the broken connection too).
// The program ends as on a quit request, with exit code 0, its archive closed, the modules stopped
// in order and a line on its standard error. Windowed without any saved preference, its window is
// the default borderless one over the whole screen (on a screen unlike the 1024 x 768 of the
// window-size preferences, so that neither size can pass for it). On a 1024 x 768 screen Mesa's
// software present spins for many seconds on a broken connection, where a 1280 x 960 one does not.
TEST_F(MainProgramXTest, LostDisplayConnectionEndsTheProgramInOrder) {
    struct Row {
        const char* cut;
        bool        serverEnds;
        const char* screen;
        const char* width;
        const char* height;
    };
    const Row rows[] = {{"xdotool windowkill", false, "1280x960x24", "Width: 1280\n", "Height: 960\n"},
                        {"the display server ends", true, "1024x768x24", "Width: 1024\n", "Height: 768\n"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cut);
        std::filesystem::remove(m_bin / "Vy.log");
        XServer server;
        ASSERT_TRUE(server.Start(row.screen)) << "Xvfb did not start";
        // After the loss SDL's video is left as it is (its teardown would talk to the dead
        // server): the leak check of the sanitizer build would count its few blocks.
        const std::filesystem::path errorFile = m_root / "stderr.txt";
        const pid_t pid = Start({"-log", "-windowed"}, {"ASAN_OPTIONS=detect_leaks=0"}, errorFile);
        unsigned long window = 0;
        bool started = false;
        int status = 0;
        for (int waited = 0; waited < 30000 && !(window && started); waited += 20) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                FAIL() << "the program ended by itself\n" << Log();
            // The splash window has the same title: the game's is the one left once the game started.
            started = Log().find("Download: game started") != std::string::npos;
            window = started ? FindViewableWindow("Vyrelm Morrowen") : 0;
            if (!window || !started)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!window || !started) {
            kill(pid, SIGKILL);
            WaitFor(pid, 20000);
            FAIL() << "window " << window << ", game started " << started << "\n" << Log();
        }
        char id[32];
        std::snprintf(id, sizeof(id), "%#lx", window);
        FILE* info = popen(("xwininfo -id " + std::string(id)).c_str(), "r");
        ASSERT_NE(info, nullptr);
        std::string text;
        char buffer[512];
        while (fgets(buffer, sizeof(buffer), info))
            text += buffer;
        pclose(info);
        EXPECT_NE(text.find(row.width), std::string::npos) << text;
        EXPECT_NE(text.find(row.height), std::string::npos) << text;
        EXPECT_NE(text.find("Absolute upper-left X:  0\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Absolute upper-left Y:  0\n"), std::string::npos) << text;

        if (row.serverEnds)
            server.Stop();
        else
            ASSERT_EQ(std::system(("xdotool windowkill " + std::string(id)).c_str()), 0);
        // Mesa's software present spins for many seconds on a broken connection: the program
        // must not present again once the loss is known.
        ASSERT_EQ(WaitFor(pid, 20000), 0) << Log();  // the spin took about 25 s
        std::istringstream stream(Log());
        Lines lines;
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line.substr(0, line.find_last_not_of('\r') + 1));
        const Lines order =
            Concat({"Error: Game window: the connection to the display was lost; the program ends"}, QUIT_ORDER);
        EXPECT_EQ(Select(lines, order), order) << Log();
        EXPECT_EQ(Log().find("Assertion"), std::string::npos) << Log();
        EXPECT_FALSE(std::filesystem::exists(m_bin / "Crash.dmp"));
        std::ifstream errorStream(errorFile);
        const std::string errorText((std::istreambuf_iterator<char>(errorStream)), std::istreambuf_iterator<char>());
        EXPECT_NE(errorText.find("The connection to the display was lost; the program ends\n"), std::string::npos)
            << errorText;
    }
}

// A mock device is a screen of its own: with "-windowed" its game window is framed at the
// device's size, whatever the screen it runs on (a screen larger than the device, and the
// window-size preferences of 1024 x 768 differ from it), and SIGTERM ends the program cleanly.
// Without a window manager the window's outside is its client area.
TEST_F(MainProgramXTest, MockDeviceWindowTakesTheDeviceSizeOnAnyScreen) {
    for (const char* screen : {"1920x1080x24", "1600x1200x24"}) {
        SCOPED_TRACE(screen);
        std::filesystem::remove(m_bin / "Vy.log");
        XServer server;
        ASSERT_TRUE(server.Start(screen)) << "Xvfb did not start";
        const pid_t pid = Start({"-log", "-windowed", "-mock=SteamDeck"});
        std::string text;
        bool started = false;
        int status = 0;
        for (int waited = 0; waited < 30000; waited += 20) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                FAIL() << "the program ended by itself\n" << Log();
            // The splash window has the same title: the game's is the one left once the game
            // started, and it is measured once it shows at its size.
            started = Log().find("Download: game started") != std::string::npos;
            if (const unsigned long window = started ? FindViewableWindow("Vyrelm Morrowen") : 0) {
                char id[32];
                std::snprintf(id, sizeof(id), "%#lx", window);
                text = ReadCommand("xwininfo -id " + std::string(id));
                if (text.find("Width: 1280\n") != std::string::npos)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(started) << Log();
        EXPECT_NE(text.find("Width: 1280\n"), std::string::npos) << text;
        EXPECT_NE(text.find("Height: 800\n"), std::string::npos) << text;
        kill(pid, SIGTERM);
        ASSERT_EQ(WaitFor(pid, 30000), 0) << Log();
    }
}

}  // namespace

namespace {

// Print Screen under a real X server: each press writes the next numbered shot of the game window
// into the user's "Screens" folder. The picture is checked by independent readers: libjpeg-turbo's
// djpeg decodes both shots, Python's PIL decodes the first at the window's size and compares it with ImageMagick's capture of the same window,
// encoded by PIL at the same quality (at least 40 dB: the window may show fine patterns, such as
// the missing-art texture, that no JPEG keeps), and with "-bmp" ImageMagick names a 24-bit bitmap
// equal to the capture.
class MainProgramScreenshotTest : public MainProgramXTest {};

TEST_F(MainProgramScreenshotTest, PrintScreenWritesNumberedShotsOfTheWindow) {
    XServer server;
    ASSERT_TRUE(server.Start("1600x1000x24")) << "Xvfb did not start";
    for (const bool bmp : {false, true}) {
        SCOPED_TRACE(bmp ? "bmp" : "jpg");
        const std::filesystem::path screens = m_data / "Vyrelm" / "Screens";
        std::filesystem::remove_all(screens);
        std::filesystem::remove(m_bin / "Vy.log");
        std::vector<std::string> args = {"-log", "-windowed", "-mock=SteamDeck"};
        if (bmp)
            args.push_back("-bmp");
        const pid_t   pid = Start(args);
        unsigned long window = 0;
        int           status = 0;
        for (int waited = 0; waited < 30000 && !window; waited += 20) {
            if (waitpid(pid, &status, WNOHANG) == pid)
                FAIL() << "the program ended by itself\n" << Log();
            if (Log().find("Download: game started") != std::string::npos)
                window = FindViewableWindow("Vyrelm Morrowen");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_NE(window, 0ul) << Log();
        char id[32];
        std::snprintf(id, sizeof(id), "%#lx", window);
        ReadCommand(std::string("xdotool windowfocus --sync ") + id + " 2>&1");
        const char* ext = bmp ? ".bmp" : ".jpg";
        for (int n = 1; n <= 2; ++n) {
            const std::filesystem::path shot = screens / ("vy00" + std::to_string(n) + ext);
            ReadCommand("xdotool key Print 2>&1");
            for (int waited = 0; waited < 15000 && !std::filesystem::exists(shot); waited += 50)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_TRUE(std::filesystem::exists(shot)) << shot << "\n" << Log();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // written whole by rename
        }
        const std::filesystem::path first = screens / (std::string("vy001") + ext);
        const std::filesystem::path capture = m_root / "capture.png";
        ReadCommand(std::string("import -window ") + id + " " + capture.string() + " 2>&1");
        const std::string script =
            "import math,sys\n"
            "from PIL import Image, ImageChops\n"
            "a = Image.open(sys.argv[1]); b = Image.open(sys.argv[2]).convert('RGB')\n"
            "if a.format == 'JPEG':\n"
            "    import io\n"
            "    f = io.BytesIO(); b.save(f, 'JPEG', quality=95); f.seek(0); b = Image.open(f).convert('RGB')\n"
            "print(a.size[0], a.size[1], a.mode)\n"
            "d = ImageChops.difference(a.convert('RGB'), b)\n"
            "h = d.histogram(); n = a.size[0] * a.size[1] * 3\n"
            "mse = sum(v * (i % 256) ** 2 for i, v in enumerate(h)) / n\n"
            "print('inf' if mse == 0 else '%.1f' % (10 * math.log10(255 * 255 / mse)))\n";
        const std::filesystem::path scriptFile = m_root / "psnr.py";
        {
            std::ofstream out(scriptFile);
            out << script;
        }
        // Debian's interpreter sees python3-pil wherever another python3 comes first on the PATH.
        const std::string result = ReadCommand("/usr/bin/python3 " + scriptFile.string() + " " + first.string() + " " +
                                               capture.string() + " 2>&1");
        EXPECT_EQ(result.substr(0, result.find('\n') + 1), "1280 800 RGB\n") << result;
        const std::string psnr = result.substr(result.find('\n') + 1);
        EXPECT_TRUE(psnr == "inf\n" || std::atof(psnr.c_str()) >= 40.0) << psnr;
        if (!bmp) {
            // libjpeg-turbo's own decoder reads both shots at the window's size.
            for (const char* name : {"vy001.jpg", "vy002.jpg"}) {
                const std::string header = ReadCommand("djpeg -pnm " + (screens / name).string() + " 2>&1 | head -c 15");
                EXPECT_EQ(header.substr(0, 12), "P6\n1280 800\n") << name << " " << header;
            }
        }
        if (bmp) {
            const std::string format = ReadCommand("identify -format '%m %z %w %h' " + first.string() + " 2>&1");
            EXPECT_EQ(format.substr(0, 3), "BMP") << format;
            EXPECT_NE(format.find(" 8 1280 800"), std::string::npos) << format;
            EXPECT_EQ(psnr, "inf\n") << "a bitmap is the capture itself";
        }
        kill(pid, SIGTERM);
        ASSERT_EQ(WaitFor(pid, 30000), 0) << Log();
    }
}

}  // namespace

namespace {

// The options key in the running program, seen as a desktop tool sees its window. Without a
// server the program stays in the pregame at the character select (the front-end's screens are
// empty frames: UI state 2, outside the game), where the root's options key opens the options
// window at the screen's centre and a second press closes it. The program's archive holds the
// dialog frame's border and title art in one colour of the test's own, so that the window shows
// in ImageMagick's captures of the game window, and the root's form, so that the pregame's
// backdrop covers the window every frame as it does with the game's files.
class MainProgramOptionsKeyTest : public MainProgramXTest {
protected:
    static constexpr u32 DIALOG_ARGB = 0xFF20C040;
    static constexpr int WIDTH = 1280, HEIGHT = 800;  // the handheld's window

    void SetUp() override {
        MainProgramXTest::SetUp();
        if (HasFatalFailure())
            return;
        // The program's archive beside it, made here with the dialog frame's art: its resizable
        // border (the options window can be sized both ways), the fixed one and the title band.
        const std::string    path = (m_bin / "Vy.dat").string();
        const std::u16string wide(path.begin(), path.end());
        u32                  error = 0;
        HArchive             archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(archive, nullptr) << error;
        for (auto [fileId, height] : {std::pair<u32, u32>{134711, 128}, {134712, 128}, {134731, 32}})
            ASSERT_NO_FATAL_FAILURE(
                vytest::WriteArchiveImage(archive, fileId, 128, height, std::vector<u32>(128 * height, DIALOG_ARGB)));
        // The form file (archive file 96337) with the root's form as the game's own places the
        // Game frame: over the whole root, so that the pregame's backdrop scene, which fills the
        // Game frame, draws over the whole window every frame.
        const std::string forms = "[UiRoot]\r\nDefSize=1280,800\r\nGame=0,0,1280,800,LRTB\r\n";
        HFile             file = FileOpenStream(archive, 96337, 0, FILE_OPEN_WRITE, &error);
        ASSERT_NE(file, nullptr) << error;
        FileWrite(file, forms.data(), (u32)forms.size());
        HandleClose(file);
        HandleClose(archive);
    }

    // The RGB colour at the centre of the window's capture (0xFFFFFFFF when the capture fails).
    static u32 CentreOfCapture(const std::string& id) {
        const std::string rgb = vytest::RunCommand("import -window " + id + " -depth 8 rgb:- 2>/dev/null");
        if (rgb.size() != (size_t)WIDTH * HEIGHT * 3)
            return 0xFFFFFFFF;
        const u8* p = reinterpret_cast<const u8*>(rgb.data()) + ((size_t)HEIGHT / 2 * WIDTH + WIDTH / 2) * 3;
        return (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
    }
    // Each colour channel within 8.
    static bool NearRgb(u32 want, u32 got) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs((int)((want >> shift) & 0xFF) - (int)((got >> shift) & 0xFF)) > 8)
                return false;
        return true;
    }
};

TEST_F(MainProgramOptionsKeyTest, F11OpensTheOptionsWindowAndASecondF11ClosesIt) {
    XServer server;
    ASSERT_TRUE(server.Start("1600x1000x24")) << "Xvfb did not start";
    const pid_t pid = Start({"-log", "-windowed", "-mock=SteamDeck"});
    // Ends the program however the test ends.
    const std::unique_ptr<const pid_t, void (*)(const pid_t*)> stop(&pid, [](const pid_t* p) {
        if (kill(*p, 0) == 0) {
            kill(*p, SIGKILL);
            int ignored = 0;
            waitpid(*p, &ignored, 0);
        }
    });
    unsigned long window = 0;
    int           status = 0;
    for (int waited = 0; waited < 30000 && !window; waited += 20) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            FAIL() << "the program ended by itself\n" << Log();
        if (Log().find("Download: game started") != std::string::npos)
            window = FindViewableWindow("Vyrelm Morrowen");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(window, 0ul) << Log();
    char id[32];
    std::snprintf(id, sizeof(id), "%#lx", window);
    ReadCommand(std::string("xdotool windowfocus --sync ") + id + " 2>&1");
    const u32 dialog = DIALOG_ARGB & 0xFFFFFF;
    // Waits up to `ms` milliseconds for the centre of the window to show the dialog's colour, or not.
    const auto centreShows = [&](bool shown, int ms = 15000) {
        u32 centre = 0xFFFFFFFF;
        for (int waited = 0; waited < ms; waited += 100) {
            centre = CentreOfCapture(id);
            if (centre != 0xFFFFFFFF && NearRgb(dialog, centre) == shown)
                return testing::AssertionSuccess();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return testing::AssertionFailure() << "centre " << std::hex << centre;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(centreShows(false));
    ReadCommand("xdotool key F11 2>&1");
    EXPECT_TRUE(centreShows(true)) << Log();
    // A change of the window's size and back lays everything out anew: the window stays.
    ReadCommand(std::string("xdotool windowsize --sync ") + id + " 1200 760 2>&1");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ReadCommand(std::string("xdotool windowsize --sync ") + id + " " + std::to_string(WIDTH) + " " +
                std::to_string(HEIGHT) + " 2>&1");
    EXPECT_TRUE(centreShows(true)) << "open after the size change";
    // The backdrop draws over the whole window every frame: the closed window's pixels go with
    // the next frame, without a change of the window's size.
    ReadCommand("xdotool key F11 2>&1");
    EXPECT_TRUE(centreShows(false)) << Log();
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitFor(pid, 30000), 0) << Log();
}

}  // namespace
