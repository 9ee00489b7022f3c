// The UI's device on the recording back end: which modes it tries in which order, with which
// sizes and depths, and which preferences reach which mode metrics.
#include "Ui/Ui.h"

#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Record/GrRecord.h"
#include "Param/Param.h"
#include "Param/ParamTest.h"
#include "Pref/Pref.h"
#include "Pref/PrefTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// What the back end sees at each settings update: the mode and its size, depth, multisampling
// and refresh rate.
struct Attempt {
    // These are the values the core reports while the back end is asked to apply them. Equality
    // covers all six.
    u32 mode, width, height, bits, multisample, refresh;
    bool operator==(const Attempt&) const = default;
};

// Its size doubles as the number of the current attempt, so it has to be empty before a device is
// created.
std::vector<Attempt> s_attempts;
u32                  s_acceptAt;  // 1-based attempt the back end accepts, 0 = none

u32 Metric(const DdiCoreCallbacks* callbacks, u32 context, u32 metric) {
    u32 value = 0;
    callbacks->DeviceGetMetric(context, metric, &value);
    return value;
}

// Passes over commands other than settings updates. For an update it reads the mode and metrics
// through the core's callbacks, stores them, and sets the result that decides whether another mode
// is tried.
void DeviceObserve(u32 context, const DdiCmd* record) {
    if (record->type != DDI_CMD_UPDATE_SETTINGS)
        return;
    const DdiCoreCallbacks* callbacks = GrRecordGetCallbacks(context);
    ASSERT_NE(callbacks, nullptr);
    u32 mode = GR_MODES;
    callbacks->DeviceGetMode(context, &mode);
    s_attempts.push_back(Attempt{mode, Metric(callbacks, context, GR_METRIC_WIDTH),
                                 Metric(callbacks, context, GR_METRIC_HEIGHT),
                                 Metric(callbacks, context, GR_METRIC_COLOR_BITS),
                                 Metric(callbacks, context, GR_METRIC_MULTISAMPLE),
                                 Metric(callbacks, context, GR_METRIC_REFRESH_RATE)});
    // The attempt is stored first, so the size is its 1-based number. With s_acceptAt 2 the first
    // update is refused and the second accepted; with 0 no size ever matches, so each one is
    // refused.
    GrRecordSetResult(DDI_CMD_UPDATE_SETTINGS, s_attempts.size() == s_acceptAt ? DDI_RESULT_OK : DDI_RESULT_NO_DEVICE);
}

std::string Show(const std::vector<Attempt>& attempts) {
    std::string text;
    for (const Attempt& a : attempts)
        text += "{" + std::to_string(a.mode) + ", " + std::to_string(a.width) + "x" + std::to_string(a.height) + "x" +
                std::to_string(a.bits) + ", ms " + std::to_string(a.multisample) + ", " + std::to_string(a.refresh) +
                " Hz} ";
    return text;
}

class UiDevice : public testing::Test {
protected:
    // The table tests call this again for each row, on top of the framework's own call. Restarting
    // the preferences drops what was stored, so a row sets its preferences after this.
    void SetUp() override {
        GrRecordInstall(GR_INTERFACE_GLES3);
        GrDeviceResetChoiceForTest();
        GrRecordSetObserver(DeviceObserve);
        PrefStopForTest();
        PrefInit();
        PrefSetFlag(PREF_FLAG_WINDOWED, 0);  // the rows start from full screen
        GrDeviceResetChoiceForTest();
        s_attempts.clear();
        s_acceptAt = 1;
    }
    // The device is closed while its back end is still installed. After a table test this runs
    // once more with m_device null, so the close has to accept that.
    void TearDown() override {
        HandleCloseSafe(m_device);
        GrRecordUninstall(GR_INTERFACE_GLES3);
        GrDeviceResetChoiceForTest();
        PrefStopForTest();
        ParamResetForTest();
    }

    // The parameters are reset before args is parsed, so a switch such as -windowed does not carry
    // over from an earlier call.
    u32 Create(const char16_t* args, u32 safeMode = 0, const UiMockDevice* mock = nullptr) {
        ParamResetForTest();
        ParamParseTextForTest(args);
        return UiCreateDevice(&m_device, safeMode, mock);
    }

    HGrDevice m_device = nullptr;
};

constexpr u32 FULL = GR_MODE_FULLSCREEN;
constexpr u32 WIN  = GR_MODE_WINDOWED;

TEST_F(UiDevice, ModesAreTriedFullScreenThenWindowedThenPlainerFullScreenModes) {
    const UiMockDevice* deck = UiMockDeviceFind(u"SteamDeck");
    ASSERT_NE(deck, nullptr);
    // The whole chain under the preferences the loop sets. Full screen and window ask for
    // multisampling 4, and the window takes its size from the preferences. The five modes after
    // them drop multisampling and go down in size, with 32 bits before 16 where both are tried.
    const std::vector<Attempt> everyAttempt = {
        {FULL, 800, 600, 24, 4, 0},  {WIN, 1280, 720, 0, 4, 0},   {FULL, 1024, 768, 32, 0, 0},
        {FULL, 1024, 768, 16, 0, 0}, {FULL, 800, 600, 32, 0, 0},  {FULL, 800, 600, 16, 0, 0},
        {FULL, 640, 480, 16, 0, 0},
    };
    struct Row {
        const char*         name;
        const char16_t*     args;
        u32                 windowedPref;
        const UiMockDevice* mock;
        // Copied to s_acceptAt; 0 also makes the expected return value 0.
        u32                 acceptAt;
        std::vector<Attempt> expected;
    };
    // The windowed switch, the windowed preference or a mock device skips the full-screen attempt,
    // and -mce overrules the three together.
    const Row rows[] = {
        {"full screen first", u"", 0, nullptr, 1, {everyAttempt[0]}},
        {"windowed when full screen is refused", u"", 0, nullptr, 2, {everyAttempt[0], everyAttempt[1]}},
        {"the windowed switch", u"-windowed", 0, nullptr, 1, {everyAttempt[1]}},
        {"the windowed preference", u"", 1, nullptr, 1, {everyAttempt[1]}},
        {"a mock device in its own size", u"", 0, deck, 1, {{WIN, 1280, 800, 0, 4, 0}}},
        {"mce goes full screen even with a mock device", u"-mce -windowed", 1, deck, 1, {everyAttempt[0]}},
        {"the fallback stops at the first accepted mode", u"", 0, nullptr, 4,
         {everyAttempt.begin(), everyAttempt.begin() + 4}},
        {"nothing accepted", u"", 0, nullptr, 0, everyAttempt},
    };
    for (const Row& row : rows) {
        SetUp();
        PrefSetFlag(PREF_FLAG_WINDOWED, row.windowedPref);
        PrefSetEnum(PREF_ENUM_MULTI_SAMPLE, 4);
        PrefSetValue(PREF_VALUE_WINDOW_SIZE_X, 1280);
        PrefSetValue(PREF_VALUE_WINDOW_SIZE_Y, 720);
        s_acceptAt = row.acceptAt;
        EXPECT_EQ(Create(row.args, 0, row.mock), row.acceptAt ? 1u : 0u) << row.name;
        // The device is handed out also when no mode was accepted: the caller closes it.
        EXPECT_NE(m_device, nullptr) << row.name;
        EXPECT_EQ(s_attempts, row.expected) << row.name << "\n" << Show(s_attempts);
        // The default windowed form is the borderless window over the monitor; a mock device's
        // window is framed at the device's size.
        const bool windowTried = std::any_of(s_attempts.begin(), s_attempts.end(), [](const Attempt& a) { return a.mode == WIN; });
        // Rows that never tried a window are left out, among them the -mce row, whose mock device
        // has no effect on the mode.
        if (windowTried) {
            EXPECT_EQ(GrDeviceGetModeMetric(m_device, WIN, GR_METRIC_BORDERLESS), row.mock ? 0u : 2u) << row.name;
        }
        TearDown();
        // Forgets the closed handle, so that the next row's null check tests a new device and the
        // framework's last TearDown does not meet the old one.
        m_device = nullptr;
    }
}

// Before any preference was saved the window has the preferences' default size, 1024 x 768, and
// the full-screen mode asks for 1024 x 768 too (the adapter here offers no such mode: 800 x 600).
TEST_F(UiDevice, WindowWithoutASizePreferenceTakesTheDefaultSize) {
    // The switch makes the window the first attempt, and it is accepted, so exactly one entry is
    // expected.
    ASSERT_EQ(Create(u"-windowed"), 1u);
    EXPECT_EQ(s_attempts, (std::vector<Attempt>{{WIN, 1024, 768, 0, 0, 0}})) << Show(s_attempts);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_SIZE_X), 1024);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_SIZE_Y), 768);
    PrefSetValue(PREF_VALUE_WINDOW_SIZE_X, 640);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_WINDOW_SIZE_X), 640);  // a stored value wins
}

TEST_F(UiDevice, FullScreenTakesThePreferredSizeAndRefreshOnlyWhenTheAdapterOffersThem) {
    // Width, height, bits and refresh rate. One mode is listed twice, which must not disturb the
    // choice; 75 Hz and 1280x1024 are offered only at depths other than 24.
    const GrRecordDisplayMode modes[] = {
        {1920, 1080, 24, 60}, {1920, 1080, 24, 144}, {1920, 1080, 24, 60}, {1920, 1080, 32, 75}, {1280, 1024, 16, 85},
    };
    struct Row {
        u32     width, height, refresh, safeMode;
        Attempt expected;
    };
    // Size and rate fall back separately. 1920x1080 is offered at 24 bits, so with 75 Hz the size
    // stays and only the rate becomes 0. 1280x1024 has no 24-bit mode, so the size becomes 800x600
    // and the rate 0.
    const Row rows[] = {
        {1920, 1080, 144, 0, {FULL, 1920, 1080, 24, 0, 144}},
        {1920, 1080, 60, 0, {FULL, 1920, 1080, 24, 0, 60}},
        {1920, 1080, 75, 0, {FULL, 1920, 1080, 24, 0, 0}},   // 75 Hz only at 32 bits
        {1920, 1080, 144, 1, {FULL, 800, 600, 24, 0, 0}},    // safe mode
        {1280, 1024, 85, 0, {FULL, 800, 600, 24, 0, 0}},     // no 24-bit mode of that size
        {0, 0, 0, 0, {FULL, 800, 600, 24, 0, 0}},
    };
    for (const Row& row : rows) {
        SetUp();
        // The modes have to be in place before Create, which chooses among them.
        GrRecordSetDisplayModes(modes, sizeof(modes) / sizeof(modes[0]));
        PrefSetValue(PREF_VALUE_SCREEN_SIZE_X, row.width);
        PrefSetValue(PREF_VALUE_SCREEN_SIZE_Y, row.height);
        PrefSetValue(PREF_VALUE_REFRESH, row.refresh);
        EXPECT_EQ(Create(u"", row.safeMode), 1u);
        EXPECT_EQ(s_attempts, std::vector<Attempt>{row.expected})
            << row.width << "x" << row.height << " at " << row.refresh << " safe " << row.safeMode << "\n"
            << Show(s_attempts);
        TearDown();
        m_device = nullptr;
    }
}

TEST_F(UiDevice, PreferencesReachTheMetricsOfTheirModesAndTheTitleIsSet) {
    PrefSetValue(PREF_VALUE_FULLSCREEN_GAMMA, 110);
    PrefSetEnum(PREF_ENUM_SHADER_QUALITY, 2);
    PrefSetValue(PREF_VALUE_TEX_FILTER_MODE, 3);
    PrefSetFlag(PREF_FLAG_VERTICAL_SYNC, 1);
    PrefSetValue(PREF_VALUE_WINDOW_POS_X, 40);
    PrefSetValue(PREF_VALUE_WINDOW_POS_Y, 50);
    PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, 1);
    // This flag outranks the borderless value 1 stored just above: the checks below expect 2 in
    // its place.
    PrefSetFlag(PREF_FLAG_WINDOWED_FULLSCREEN, 1);
    s_acceptAt = 2;  // full screen refused: the windowed settings are made too
    ASSERT_EQ(Create(u""), 1u);
    struct Row {
        u32 mode, metric, expected;
    };
    // Gamma, shader quality, texture filter and vertical sync reach both modes. Window position
    // and borderless form are for the window, so full screen keeps 0 for X and borderless.
    const Row rows[] = {
        {FULL, GR_METRIC_GAMMA, 110},         {WIN, GR_METRIC_GAMMA, 110},
        {FULL, GR_METRIC_SHADER_QUALITY, 2},  {WIN, GR_METRIC_SHADER_QUALITY, 2},
        {FULL, GR_METRIC_TEXTURE_FILTER, 3},  {WIN, GR_METRIC_TEXTURE_FILTER, 3},
        {FULL, GR_METRIC_VSYNC, 1},           {WIN, GR_METRIC_VSYNC, 1},
        {WIN, GR_METRIC_WINDOW_X, 40},        {WIN, GR_METRIC_WINDOW_Y, 50},
        {FULL, GR_METRIC_WINDOW_X, 0},        {FULL, GR_METRIC_BORDERLESS, 0},
        {WIN, GR_METRIC_BORDERLESS, 2},       // the windowed full screen: borderless over the monitor
        {FULL, GR_METRIC_COLOR_BITS, 24},
    };
    for (const Row& row : rows)
        EXPECT_EQ(GrDeviceGetModeMetric(m_device, row.mode, row.metric), row.expected)
            << "mode " << row.mode << " metric " << row.metric;
    // The older installation's flag became the borderless preference for good.
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED_FULLSCREEN), 0u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS), 2);
    // The title is not among the mode metrics, so it is read through the callbacks, as a back end
    // would.
    const DdiCoreCallbacks* callbacks = GrRecordGetCallbacks(GrDeviceGetDefaultId());
    ASSERT_NE(callbacks, nullptr);
    EXPECT_STREQ(callbacks->DeviceGetTitle(GrDeviceGetDefaultId()), "Vyrelm Morrowen");
}

TEST(UiMockDevice, TheOneRowIsFoundWithoutRegardToCase) {
    struct Row {
        const char16_t* name;
        bool            found;
    };
    // Only the whole name matches: one character more, a shorter beginning, an empty name and null
    // find nothing.
    const Row rows[] = {
        {u"SteamDeck", true}, {u"steamdeck", true}, {u"STEAMDECK", true},
        {u"SteamDeck2", false}, {u"Steam", false}, {u"", false}, {nullptr, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(UiMockDeviceFind(row.name) != nullptr, row.found);
    // The lower-case spelling has to lead to the full row; its 1280x800 is the window size the
    // mock-device row above expects.
    const UiMockDevice* deck = UiMockDeviceFind(u"steamdeck");
    ASSERT_NE(deck, nullptr);
    EXPECT_EQ(deck->width, 1280u);
    EXPECT_EQ(deck->height, 800u);
    EXPECT_EQ(deck->dpi, 96u);
    EXPECT_EQ(deck->uiScaleSetting, 2u);
    EXPECT_EQ(deck->uiScaleFlag, 1u);
}

}  // namespace
