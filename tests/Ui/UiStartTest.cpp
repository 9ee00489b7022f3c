// The UI start and stop on the recording back end: the order of the calls into the subsystems
// behind the start's tables, the settings each step applies, the unsupported-adapter question,
// the language fallback and the terrain quality the map accepts.
#include "Support/EvtTestUtil.h"
#include "Support/TestArchive.h"

#include "Ui/Ui.h"
#include "Ui/UiContext.h"
#include "Ui/UiStartServices.h"
#include "Ui/Services/UiDistrictCounts.h"
#include "Ui/Services/UiLanguage.h"
#include "Ui/Services/UiServices.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Os/OsInput.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Record/GrRecord.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Terrain/TrnPrefs.h"
#include "Engine/Sound/Snd.h"
#include "Net/Cli/GcPlatform.h"
#include "Platform/StorePlatform/StorePlatform.h"
#include "Param/ParamTest.h"
#include "Pref/Pref.h"
#include "Pref/PrefTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs whole UI starts and stops against stub tables that write each call as a line of text, so
// order and arguments are compared as strings. StartStop is the shared path: it parses the
// switches, makes an event context current, fills the login record, starts the UI, runs the test's
// checks while the UI stands, then stops it and drains the context. The globals below play the
// outside world, such as the adapter's ids and the player's answer. The start reads them, so a
// test sets them before it calls StartStop.
std::vector<std::string> g_startCalls;
std::vector<std::string> g_errors;
u32                      g_vendor, g_device;
u32                      g_answer;  // the player's answer to the hardware question
bool                     g_quitAtAsk;  // a quit request ends the question (answered as closed)

void StartCall(const std::string& text) {
    g_startCalls.push_back(text);
}

// Stands in for the driver: when the settings command arrives it reports the adapter ids for both
// window modes through the core's callbacks. The globals are read at that moment, so changing them
// between two starts changes the adapter the next start sees.
void StartObserve(u32 context, const DdiCmd* record) {
    if (record->type != DDI_CMD_UPDATE_SETTINGS)
        return;
    const DdiCoreCallbacks* callbacks = GrRecordGetCallbacks(context);
    for (u32 mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED}) {
        callbacks->DeviceSetMetric(context, mode, GR_METRIC_ADAPTER_VENDOR_ID, g_vendor, 0);
        callbacks->DeviceSetMetric(context, mode, GR_METRIC_ADAPTER_DEVICE_ID, g_device, 0);
    }
}

// Keeps the error lines and drops other severities. Each unit is cut to one byte, which preserves
// ASCII text, and that is all the tests search for.
void ErrorSink(u32 severity, const char16_t* text) {
    if (severity == LOG_ERROR) {
        std::string narrow;
        for (const char16_t* c = text; *c; ++c)
            narrow += (char)*c;
        g_errors.push_back(narrow);
    }
}

// The entries are matched to the fields by position. Several have the same signature, such as
// "minimise" and "restore", so a swapped pair would still compile and show up just as wrong text
// in the call list. The strings written here are the ones the tests spell out, so a change of
// wording has to be made in both places.
const UiStartServices s_services = {
    [](u32 text, u32 link) { StartCall("alert " + std::to_string(text) + " " + std::to_string(link)); },
    [](u32 text, u32 question, u32 link) -> u32 {
        StartCall("ask " + std::to_string(text) + " " + std::to_string(question) + " " + std::to_string(link));
        // Returns the same 0 as a player's No. The posted quit is the one thing that tells the two
        // apart, and the start has to notice it.
        if (g_quitAtAsk) {
            EventPostQuit();
            return 0;
        }
        return g_answer;
    },
    [] { StartCall("minimise"); },
    [] { StartCall("restore"); },
    [](i32 setting, u32 flag) { StartCall("ui scale " + std::to_string(setting) + " " + std::to_string(flag)); },
    [](u32 mask) { StartCall("post-processing " + std::to_string(mask)); },
    [] { StartCall("post-processing stop"); },
    [] { StartCall("impostors"); },
    [] { StartCall("impostors stop"); },
    [](u32 file) { StartCall("model effects " + std::to_string(file)); },
    [] { StartCall("agent view resume"); },
    [](u32 quality) { StartCall("shadow quality " + std::to_string(quality)); },
    [](u32 file, const u32 size[2], const u32 pos[2], const u32 draw[2], const i32 offset[2]) {
        StartCall("inline image " + std::to_string(file) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]) +
             " at " + std::to_string(pos[0]) + "," + std::to_string(pos[1]) + " drawn " + std::to_string(draw[0]) +
             "x" + std::to_string(draw[1]) + " offset " + std::to_string(offset[0]) + "," + std::to_string(offset[1]));
    },
    [] { StartCall("inline image release"); },
    [](u32 on) { StartCall("gamepad input " + std::to_string(on)); },
    [] { StartCall("on-screen keyboard"); },
    [] { StartCall("agent view suspend"); },
    []() -> u32 { return 0; },
};

// Matched by position like the table above. The speed is written in hundredths, and the added half
// rounds it: a speed of 1.5 gives 150 even if the float lies slightly below.
const UiGameProcs s_game = {
    [] { StartCall("game context"); },
    [] { StartCall("game context destroy"); },
    [] { StartCall("game context reset"); },
    [](f32 fov) { StartCall("camera fov " + std::to_string((int)fov)); },
    [](f32 speed) { StartCall("camera speed " + std::to_string((int)(speed * 100.0f + 0.5f))); },
};

// What the stub server and the stub installation report. The net table in SetUp returns the first
// for feature 1 and the second for feature 4; any other feature is off.
u32 g_gamepadFeature, g_keyboardFeature;
i32 g_installTerritory;

// Builds the surroundings of a start: an archive, the recording back end, fresh preferences and
// the stub tables. Nearly all of it is process-wide state, so what SetUp installs TearDown takes
// out again.
class UiStartTest : public evttest::EvtTest {
protected:
    void SetUp() override {
        EvtTest::SetUp();
        archivePath = vytest::TempArchivePath("vy-uistart");
        ASSERT_TRUE(vytest::OpenDefaultArchive(archivePath, &archive));
        GrRecordInstall(GR_INTERFACE_GLES3);
        GrDeviceResetChoiceForTest();
        GrRecordSetObserver(StartObserve);
        // Stopped before it is started, so that values set by an earlier test do not carry over.
        // Within one test the preferences do last from start to start, which the adapter test
        // depends on.
        PrefStopForTest();
        PrefInit();
        ParamResetForTest();
        g_startCalls.clear();
        g_errors.clear();
        g_vendor = g_device = 0;
        g_answer = 1;
        g_quitAtAsk = false;
        g_gamepadFeature = g_keyboardFeature = 0;
        g_installTerritory = 0;
        UiLanguageResetForTest();
        UiSetStartServices(&s_services);
        UiSetGameProcs(&s_game);
        // The tables are static because their addresses are handed over here and used after SetUp
        // has returned.
        static const UiNetProcs net = {nullptr, nullptr, [](u32 feature) -> u32 {
            return feature == 1 ? g_gamepadFeature : feature == 4 ? g_keyboardFeature : 0;
        }};
        UiSetNetProcs(&net);
        static const UiLanguageProcs language = {[] { return 0u; }, [] { return g_installTerritory; }};
        UiLanguageSetProcs(&language);
        LogSinkRegister(ErrorSink);
        FrameResetForTest();
    }
    void TearDown() override {
        LogSinkUnregister(ErrorSink);
        UiSetNetProcs(nullptr);
        UiLanguageSetProcs(nullptr);
        UiSetGameProcs(nullptr);
        // The keyboard test installs a table from its own stack, so the pointer must not outlast
        // the test.
        UiSetStartServices(nullptr);
        UiLanguageResetForTest();
        GrRecordUninstall(GR_INTERFACE_GLES3);
        GrDeviceResetChoiceForTest();
        PrefStopForTest();
        ParamResetForTest();
        FrameResetForTest();
        vytest::CloseTestArchive(archive, archivePath);
        EvtTest::TearDown();
    }

    // One start and stop on a context of its own; checks run between them. The start's result.
    u32 StartStop(const char16_t* args, const std::function<void()>& whileStarted = {}) {
        // Switches are cleared first, so a second start in the same test does not inherit those of
        // the first.
        ParamResetForTest();
        ParamParseTextForTest(args);
        EvtTestReset();  // the last context's end left the quit-all flag
        EventContext* context = EventContextCreate(evttest::OnStartNothing, 0, nullptr, nullptr);
        EXPECT_NE(context, nullptr);
        // A made-up clock in milliseconds: the first pump runs at 1000 and the final ones follow
        // 16 apart, so no test waits for real time.
        u32 now = 1000;
        EventContextPump(context, now);
        // Made current before the start and taken off after the stop, so both run on this
        // context's properties.
        PropContextSet(context->prop);
        // Fields not named stay zero. The volumes all differ, so a value that reached the wrong
        // sound type would be noticed.
        MainCliLoginInfo info = {};
        info.reflections = 2;
        info.shadowQuality = 3;
        info.terrainQuality = terrain;
        info.textureLod = 1;
        info.postProcess = 1;
        info.volMaster = 80, info.volMusic = 10, info.volBackground = 20, info.volDialog = 30, info.volEffect = 40,
        info.volUi = 50;
        const u32 started = UiStart(nullptr, &info);
        // A start that fails or quits gets no root frame and skips the checks passed in.
        // Expectations inside them would then be missed in silence, which is why callers also test
        // the returned value.
        if (started == UI_START_DONE) {
            UiCreateRoot();
            if (whileStarted)
                whileStarted();
        }
        // A closed context takes no more posts; the quit handler would stop the UI now.
        closed = EventPost(context, 0, 0x7FFF, nullptr, 0) == 0;
        // Runs after a failed start too, so the stop has to cope with a UI that was only partly
        // built.
        UiStop();
        // A declined question, a failed device or a driver error has closed the context already;
        // after an ordinary run it is closed here.
        if (!closed)
            EventContextClose();
        PropContextSet(nullptr);
        // Lets the closed context finish its work. The loop ends when the pump returns 0, and the
        // limit of eight keeps a context that does not end from hanging the test.
        for (int i = 0; i < 8 && EventContextPump(context, now += 16); ++i) {
        }
        return started;
    }

    std::filesystem::path archivePath;
    HArchive              archive = nullptr;
    // The terrain quality put into the login record. The default of 2 lies inside the map's range
    // of 1 to 3, so other tests log no clamping error.
    u32                   terrain = 2;
    // Whether the context had closed by itself before StartStop came to stop the UI.
    bool                  closed = false;
};

TEST_F(UiStartTest, StartAndStopCallEachSubsystemInOrderWithTheStartRecordsSettings) {
    PrefSetValue(PREF_VALUE_CAMERA_FOV, 70);
    PrefSetValue(PREF_VALUE_CAMERA_ROTATION_SPEED, 150);
    // The start enables the gamepad with the server's feature on and the player's flag set. The
    // next test leaves the feature off and expects no such call.
    g_gamepadFeature = 1;
    PrefSetFlag(PREF_FLAG_ENABLE_GAMEPAD, 1);
    std::vector<std::string> started;
    ASSERT_EQ(StartStop(u"", [&] {
                  // A copy taken while the UI stands. Its length later marks where the start's
                  // calls end and the stop's begin.
                  started = g_startCalls;
                  EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), 2u);
                  EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), 2u);
                  // The record holds percentages, so 10 becomes 0.1. The master volume of 80 is
                  // not multiplied in, or the music would read 0.08.
                  EXPECT_NEAR(SndGetTypeVolume(3), 0.1f, 0.005f);  // music
                  EXPECT_NEAR(SndGetTypeVolume(0), 0.2f, 0.005f);  // background
                  EXPECT_NEAR(SndGetTypeVolume(1), 0.4f, 0.005f);  // effects
                  EXPECT_NEAR(SndGetTypeVolume(4), 0.3f, 0.005f);  // dialog
                  EXPECT_NEAR(SndGetTypeVolume(2), 0.5f, 0.005f);  // interface
                  ASSERT_EQ(TextStyleCount(), 15u);
                  // In hex the row's 255, 220, 120 are FF, DC, 78, with full alpha in front.
                  EXPECT_EQ(TextStyleGet(5).colour, 0xFFFFDC78u);  // style row 5: 255, 220, 120
                  EXPECT_EQ(TextStyleFind(u"header1"), 7);
                  EXPECT_EQ(UiContextGet()->accountKey[0], 0u);
                  EXPECT_EQ(DistrictCountsGetState(1, 0), DISTRICT_COUNTS_NONE);  // the counts context stands
                  EXPECT_TRUE(FrameGamepadIsEnabled());
                  EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_LOD), 1u);
              }),
              1u);
    // The whole list is compared, so an extra, missing or moved call fails. The scale and the
    // post-processing mask come from the preferences, since this test does not set them.
    const std::vector<std::string> expectedStart = {
        "game context",
        "ui scale " + std::to_string(PrefGetEnum(PREF_ENUM_UI_SCALE)) + " 0",
        "gamepad input 1",
        "post-processing " + std::to_string(PrefGetPostProcMask()),
        "camera fov 70",
        "camera speed 150",
        "shadow quality 3",
        "impostors",
        "model effects 206255",
        "inline image 192402 16x16 at 0,0 drawn 16x16 offset 0,3",
    };
    EXPECT_EQ(started, expectedStart);
    const std::vector<std::string> expectedStop = {
        "inline image release", "post-processing stop", "impostors stop", "game context destroy",
    };
    // The calls added after the snapshot are those made by the stop.
    EXPECT_EQ(std::vector<std::string>(g_startCalls.begin() + (long)started.size(), g_startCalls.end()), expectedStop);
    EXPECT_FALSE(closed);
}

TEST_F(UiStartTest, TheNoUiSwitchResumesTheAgentViewAndAMockDeviceSetsItsScale) {
    ASSERT_EQ(StartStop(u"-noui -mock=steamDECK", [] { EXPECT_FALSE(FrameIsUiShown()); }), 1u);
    // The second number is 1 for a mock device, where a plain start passes 0 with the scale from
    // the preferences. Looking the lines up singly leaves their order open.
    EXPECT_NE(std::find(g_startCalls.begin(), g_startCalls.end(), "ui scale 2 1"), g_startCalls.end());
    EXPECT_NE(std::find(g_startCalls.begin(), g_startCalls.end(), "agent view resume"), g_startCalls.end());
    EXPECT_EQ(std::find(g_startCalls.begin(), g_startCalls.end(), "gamepad input 1"), g_startCalls.end());  // no gamepad feature
}

// The server's on-screen keyboard feature switches the edit controls' keyboard on: an edit
// control that takes the focus then asks the input providers to show it.
class KeyboardProvider : public OsInputProvider {
public:
    void Poll(OsInputCallback, void*) override {}
    int  OskIsAvailable() override { return 1; }
    // Counts the requests and returns the count, so the result is nonzero from the first call on.
    int  OskShow(const float*) override { return ++shown; }
    void OskHide() override {}
    int  shown = 0;
};

TEST_F(UiStartTest, TheOnScreenKeyboardFeatureReachesTheEditControls) {
    // With this entry null, the feature has to reach the edit controls themselves; the usual stub
    // would just write a line. The copy must live until both starts below are over.
    UiStartServices services = s_services;
    services.onScreenKeyboardEnable = nullptr;
    UiSetStartServices(&services);
    KeyboardProvider provider;
    OsInputAddProvider(&provider, 1000);
    for (u32 feature : {0u, 1u}) {
        g_keyboardFeature = feature;
        provider.shown = 0;
        ASSERT_EQ(StartStop(u"", [] {
                      const FrameId edit =
                          FrameCreate(UiGetRootFrame(), FRAME_STYLE_FILL_PARENT, 5, CtlEditProc, nullptr, nullptr);
                      FrameLayoutPass();
                      FrameSetKeyFocus(edit);
                  }),
                  1u);
        // The focus is taken once per start, so the count equals the feature: 0 when it is off, 1
        // when it is on.
        EXPECT_EQ(provider.shown, (int)feature) << feature;
        // The switch of the edit controls lasts beyond a UI stop, so it is turned off by hand for
        // the tests that follow.
        CtlEditEnableOnScreenKeyboard(0);
    }
    // The provider lives on this test's stack and has to leave the list before it is destroyed.
    OsInputRemoveProvider(&provider);
}

TEST_F(UiStartTest, OnTheHandheldTheMobileScaleAppliesAndAMockDeviceStillWins) {
    // The store platform's client runs and reports its handheld device.
    static const StorePlatformProcs handheld = {
        [] { return 1u; },
        [] {},
        [] { return (u64)76561197960287930ull; },
        [] { return "Tester"; },
        [] { return 1u; },
        [] { return 1u; },
        [] { return 0u; },
        [](const char*) { return 0u; },
        [](u32) {},
        [](i32, i32, i32, i32) { return 0u; },
        [] {},
        [](StoreCallbackProc, void*) {},
    };
    // The table must be in place before the platform is initialised, and at the end the platform
    // shuts down before the table is withdrawn.
    StorePlatformSetProcs(&handheld);
    u32 error = 0;
    ASSERT_EQ(GcPlatformInit(&error, [](const GcPlatformTicket*, void*) {}, nullptr), 1u);
    // Three different scales show which source won: the mobile preference is 0, the ordinary one
    // is 1 and the mock device gives 2.
    PrefSetValue(PREF_VALUE_MOBILE_UI_SCALE, 0);
    PrefSetEnum(PREF_ENUM_UI_SCALE, 1);
    const struct {
        const char16_t* switches;
        const char*     scale;
    } rows[] = {{u"", "ui scale 0 1"}, {u"-mock=steamDECK", "ui scale 2 1"}};
    for (const auto& row : rows) {
        g_startCalls.clear();
        EXPECT_EQ(StartStop(row.switches, [] {}), 1u);
        EXPECT_NE(std::find(g_startCalls.begin(), g_startCalls.end(), row.scale), g_startCalls.end()) << row.scale;
    }
    GcPlatformShutdown();
    StorePlatformSetProcs(nullptr);
}

TEST_F(UiStartTest, TerrainQualityOutsideTheMapsRangeIsClampedWithOneErrorLine) {
    // The map takes 1 to 3. A saved 0 is raised to 1 and a saved 4 lowered to 3, with one error
    // line for each, while 1 and 3 pass through without one.
    const struct {
        u32 saved, applied, errors;
    } rows[] = {{0, 1, 1}, {1, 1, 0}, {3, 3, 0}, {4, 3, 1}};
    for (const auto& row : rows) {
        terrain = row.saved;
        g_errors.clear();
        // A value outside the range, so a check that did not run cannot look like a match.
        u32 applied = 99;
        ASSERT_EQ(StartStop(u"", [&] { applied = MapGetPref(MAP_PREF_TEX_QUALITY); }), 1u);
        EXPECT_EQ(applied, row.applied) << row.saved;
        // Counts just the lines that name the terrain quality, so that other errors from the start
        // do not disturb the number.
        u32 terrainErrors = 0;
        for (const std::string& line : g_errors)
            terrainErrors += line.find("terrain quality") != std::string::npos;
        EXPECT_EQ(terrainErrors, row.errors) << row.saved;
    }
}

TEST_F(UiStartTest, UnsupportedAdaptersAreWarnedAlwaysOrWhenFirstSeenAndDecliningEndsTheStart) {
    // The text, question and link numbers as the stub writes them; the count below looks for
    // exactly this line.
    const std::string ask = "ask 57 56 2";
    auto asked = [&] { return std::count(g_startCalls.begin(), g_startCalls.end(), ask); };
    // Always warned: every start asks.
    g_vendor = 0x10DE, g_device = 0x002A;
    for (int start = 0; start < 2; ++start) {
        g_startCalls.clear();
        ASSERT_EQ(StartStop(u""), 1u);
        EXPECT_EQ(asked(), 1) << start;
        // Entry 0 is the game context and entry 2 the question, so the window is minimised before
        // the player is asked and restored after the answer.
        EXPECT_EQ(g_startCalls[1], "minimise");
        EXPECT_EQ(g_startCalls[3], "restore");
    }
    // Warned when first seen: once, again after a change of device.
    g_vendor = 0x8086, g_device = 0x7125;
    // The order of the rows matters, as each start stores its device for the next one. 0x7125 is
    // asked about once and not again, the change to 0x7126 asks anew, and 0x9999 is new but not on
    // the list, so it is stored without a question.
    const struct {
        u32 device;
        long asks;
    } rows[] = {{0x7125, 1}, {0x7125, 0}, {0x7126, 1}, {0x7126, 0}, {0x9999, 0}};
    for (const auto& row : rows) {
        g_device = row.device;
        g_startCalls.clear();
        ASSERT_EQ(StartStop(u""), 1u);
        EXPECT_EQ(asked(), row.asks) << std::hex << row.device;
        EXPECT_EQ((u32)PrefGetValue(PREF_VALUE_LAST_DEVICE), row.device);
    }
    // Declined: the start fails and the context closes.
    g_vendor = 0x5333, g_device = 0x8D04;
    g_answer = 0;
    g_startCalls.clear();
    EXPECT_EQ(StartStop(u""), 0u);
    EXPECT_EQ(asked(), 1);
    EXPECT_TRUE(closed);
    // After a No the start ends before it would restore the window.
    EXPECT_EQ(std::count(g_startCalls.begin(), g_startCalls.end(), "restore"), 0);
    auto failedLines = [] {
        return std::count_if(g_errors.begin(), g_errors.end(),
                             [](const std::string& line) { return line.find("UI start failed") != std::string::npos; });
    };
    EXPECT_EQ(failedLines(), 1);
    // A quit request while the question is up is no No: the start ends as a quit, with no Error.
    g_errors.clear();
    g_quitAtAsk = true;
    EXPECT_EQ(StartStop(u""), UI_START_QUIT);
    EXPECT_TRUE(closed);
    EXPECT_EQ(failedLines(), 0);
}

TEST_F(UiStartTest, LanguagesFallBackToTheFirstAcceptedOneAndTheAudioFollowsTheTextWhenAsked) {
    // The columns are the installation's territory, the two wanted languages, whether audio
    // follows text, and the two results. In the second row the audio wish of 3 gives way to the
    // text's 2. In the last the wish of 7 is set aside as well, and the audio ends at 0 because
    // following the text gives nothing that is accepted.
    const struct {
        i32 install, text, audio;
        u32 match;
        i32 chosenText, chosenAudio;
    } rows[] = {
        {0, 2, 3, 0, 2, 3},
        {0, 2, 3, 1, 2, 2},
        {0, 8, 3, 1, 8, 0},   // no audio in language 8: the first accepted one
        {5, 2, 3, 0, -1, 0},  // an installation of territory 5 accepts no text language before login
        {6, 2, 7, 0, -1, 7},
        {6, 2, 7, 1, -1, 0},
    };
    for (const auto& row : rows) {
        // Forgets the languages chosen for the row before, so each row is decided from its own
        // preferences.
        UiLanguageResetForTest();
        g_installTerritory = row.install;
        PrefSetValue(PREF_VALUE_LANGUAGE, row.text);
        PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, row.audio);
        PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, row.match);
        // Neither a language nor the -1 for "none", so a check that did not run is noticed.
        i32 text = -2, audio = -2;
        ASSERT_EQ(StartStop(u"", [&] {
                      text = UiLanguageGet(UI_LANGUAGE_TEXT);
                      audio = UiLanguageGet(UI_LANGUAGE_AUDIO);
                  }),
                  1u);
        EXPECT_EQ(text, row.chosenText) << row.install << " " << row.text << " " << row.audio << " " << row.match;
        EXPECT_EQ(audio, row.chosenAudio) << row.install << " " << row.text << " " << row.audio << " " << row.match;
    }
}

TEST_F(UiStartTest, AFailedDeviceShowsItsAlertAndClosesTheContext) {
    // The back end answers the settings command with "no device", which makes the start fail at
    // the graphics step.
    GrRecordSetResult(DDI_CMD_UPDATE_SETTINGS, DDI_RESULT_NO_DEVICE);
    EXPECT_EQ(StartStop(u""), 0u);
    EXPECT_TRUE(closed);
    // The full list: no settings are applied after the alert, and the game context, created before
    // the device, is still destroyed.
    EXPECT_EQ(g_startCalls, (std::vector<std::string>{"game context", "alert 59 1", "game context destroy"}));
}

TEST_F(UiStartTest, ADriverErrorShowsItsAlertAndClosesTheContext) {
    ASSERT_EQ(StartStop(u"", [&] {
                  EventContext* context = EventContextGetActive();
                  // The error arrives after a successful start, so StartStop still returns 1. The
                  // pump below delivers it, and the handler shows the alert and closes the context
                  // before the stop begins.
                  ASSERT_EQ(EventQueueInput(context, EVENT_DRIVER_ERROR, nullptr, 0), 1u);
                  EventContextPump(context, 5000);
              }),
              1u);
    EXPECT_NE(std::find(g_startCalls.begin(), g_startCalls.end(), "alert 58 6"), g_startCalls.end());
    EXPECT_TRUE(closed);
    EXPECT_NE(std::find(g_errors.begin(), g_errors.end(), "Driver internal error encountered."), g_errors.end());
}

TEST_F(UiStartTest, TheUiContextResetsItsCountsAndGameContextOnlyForAnotherAccount) {
    ASSERT_EQ(StartStop(u"", [] {
                  // A stub network whose request does nothing is enough here, as the state already
                  // reads fresh once a request is made.
                  static const DistrictCountsNetProcs net = {[] { return 1u; }, nullptr, [](u32, u32, u32) {}};
                  DistrictCountsSetNetProcs(&net);
                  DistrictCountsRequest(5, 1);
                  const u32 key[4] = {1, 2, 3, 4};
                  // Drops the lines of the start, so that the list compared below holds just what
                  // the account changes cause.
                  g_startCalls.clear();
                  // The key differs from the zero key of a new context, so the requested counts
                  // are dropped and the game context is reset.
                  UiContextSetAccount(key);
                  EXPECT_EQ(DistrictCountsGetState(5, 1), DISTRICT_COUNTS_NONE);
                  EXPECT_EQ(UiContextGet()->accountKey[3], 4u);
                  DistrictCountsRequest(5, 1);
                  // The same key a second time: the new request stays fresh and no second reset is
                  // written.
                  UiContextSetAccount(key);
                  EXPECT_EQ(DistrictCountsGetState(5, 1), DISTRICT_COUNTS_FRESH);
                  EXPECT_EQ(g_startCalls, (std::vector<std::string>{"game context reset"}));
                  DistrictCountsSetNetProcs(nullptr);
              }),
              1u);
}

}  // namespace
