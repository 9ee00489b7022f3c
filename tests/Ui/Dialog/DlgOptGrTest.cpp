// The Graphics page on the recording back end with scripted display modes: the resolution and
// refresh lists, multisample and scale rows, a display change kept, timed out, refused, and
// refused again on its revert; quality levels and their reading; the advanced panel's settings.
#include "DlgOptionsKit.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Record/GrRecord.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Net/Cli/ClientFeature.h"
#include "Param/Param.h"
#include "Param/ParamTest.h"
#include "Pref/Pref.h"

#include <string>
#include <vector>

namespace {

using namespace ctltest;

// These are child codes of the page frame itself. The advanced panel is one of those children and
// numbers its own controls separately, so a code such as 11 or 13 means one thing here and another
// inside the panel.
constexpr u32 GR_CHILD_ADVANCED = 0, GR_CHILD_COUNTDOWN = 8, GR_CHILD_NOTICE = 9, GR_CHILD_RESOLUTION = 11,
              GR_CHILD_REFRESH = 12, GR_CHILD_MULTISAMPLE = 13, GR_CHILD_QUALITY = 14, GR_CHILD_SCALE = 15;

// The modes: 16-bit and small ones left out, two rates of one size, one size in two
// pixel formats (listed twice by SDL).
const GrRecordDisplayMode MODES[] = {
    {800, 600, 16, 60}, {640, 480, 32, 60}, {1280, 1024, 32, 60}, {1024, 768, 32, 75},
    {1024, 768, 32, 60}, {1280, 1024, 32, 60},
};

// A self-contained form of a resolution row: it holds its refresh rates directly instead of a
// range into a shared array, so an expected table can be written out literally.
struct Row {
    u32 mode, borderless, width, height;
    std::vector<u32> rates;
};

// Each built row refers to its rates by start and count within one shared refresh array. This cuts
// out that slice, so both arguments must come from the same build call; a mismatched pair would
// run past the end of the array.
std::vector<Row> Rows(const std::vector<DlgOptGrRes>& res, const std::vector<u32>& refresh) {
    std::vector<Row> out;
    for (const DlgOptGrRes& r : res)
        out.push_back({r.mode, r.borderless, r.width, r.height,
                       std::vector<u32>(refresh.begin() + r.refreshStart, refresh.begin() + r.refreshStart + r.refreshCount)});
    return out;
}

// Comparing two vectors of rows needs an equality for their element type, and the rates take part
// in it, so a wrong slice fails the comparison as surely as a wrong size.
bool operator==(const Row& a, const Row& b) {
    return a.mode == b.mode && a.borderless == b.borderless && a.width == b.width && a.height == b.height &&
           a.rates == b.rates;
}

// Feeds the scripted modes straight to the rule, with no page or device involved. 800 x 600 drops
// out for its 16 bits and 640 x 480 for its size, which leaves two distinct full-screen sizes.
TEST(DlgOptGrRules, TheResolutionRowsFromTheDisplayModes) {
    std::vector<DlgOptGrMode> modes;
    for (const GrRecordDisplayMode& m : MODES)
        modes.push_back({m.width, m.height, m.colorBits, m.refreshRate});
    std::vector<DlgOptGrRes> res;
    std::vector<u32>         refresh;
    DlgOptGrBuildResolutions(modes, &res, &refresh);
    // Three windowed rows come first, differing only in their borderless value, then the
    // full-screen sizes. The input is unsorted (1280 before 1024, 75 before 60) and the result
    // ascends in both. Every row's rates begin with 0, the default, and the repeated 1280 x 1024
    // at 60 yields a single 60.
    const std::vector<Row> want = {
        {GR_MODE_WINDOWED, 0, 0, 0, {0}},
        {GR_MODE_WINDOWED, 1, 0, 0, {0}},
        {GR_MODE_WINDOWED, 2, 0, 0, {0}},
        {GR_MODE_FULLSCREEN, 0, 1024, 768, {0, 60, 75}},
        {GR_MODE_FULLSCREEN, 0, 1280, 1024, {0, 60}},
    };
    EXPECT_TRUE(Rows(res, refresh) == want);
    // The smallest listed size is 800 x 600 (at 24 bits).
    DlgOptGrBuildResolutions({{800, 600, 24, 0}, {799, 600, 32, 60}, {800, 599, 32, 60}}, &res, &refresh);
    // The same vectors were passed again, so a build replaces their contents instead of appending.
    // Four rows are the three windowed ones plus 800 x 600; 799 wide or 599 high is already too
    // small.
    ASSERT_EQ(res.size(), 4u);
    EXPECT_EQ(res[3].width, 800u);
    // The first 0 is the default entry and the second is the mode's own rate of 0. A mode's rate
    // is listed as it is, even when it equals the default.
    EXPECT_EQ(Rows(res, refresh)[3].rates, (std::vector<u32>{0, 0}));
}

// The slider runs from 0 to 1000 and the metric from 32768 to 229376. Metric 0 lies outside that
// range and means unset, so it reads as position 166, while 1 is a real value below the range and
// is held to position 0.
TEST(DlgOptGrRules, GammaBetweenTheSliderAndTheDevice) {
    EXPECT_EQ(DlgOptGrGammaMetricFromSlider(1000), 229376u);
    EXPECT_EQ(DlgOptGrGammaMetricFromSlider(0), 32768u);
    EXPECT_EQ(DlgOptGrGammaSliderFromMetric(0), 166u);           // unset: gamma 1.0
    EXPECT_EQ(DlgOptGrGammaSliderFromMetric(229376), 1000u);
    EXPECT_EQ(DlgOptGrGammaSliderFromMetric(0xFFFFFFFF), 1000u);  // a stored value beyond the range
    EXPECT_EQ(DlgOptGrGammaSliderFromMetric(1), 0u);
    // Every position the player sets reads back as itself from the metric it wrote.
    for (u32 position = 0; position <= 1000; ++position) {
        // An assertion rather than an expectation, so a broken conversion reports its first bad
        // position instead of up to 1001 failures.
        ASSERT_EQ(DlgOptGrGammaSliderFromMetric(DlgOptGrGammaMetricFromSlider(position)), position);
    }
    // Position 600 writes the lowest metric that still reads as 600: one less already reads as
    // 599. Rounding the written metric down would therefore make some positions slip back by one
    // when the page is opened again.
    EXPECT_EQ(DlgOptGrGammaSliderFromMetric(DlgOptGrGammaMetricFromSlider(600) - 1), 599u);
}

class DlgOptGrTest : public optkit::OptionsTest {
protected:
    // Gives each test the same start: scripted modes and a framed 1280 x 800 window, a size at
    // which the interface scale can still be chosen. Terrain 2 and reflections 1 are the values of
    // quality level 1. The base set-up runs first and these settings go on top of it.
    void SetUp() override {
        OptionsTest::SetUp();
        GrRecordSetDisplayModes(MODES, std::size(MODES));
        GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 1280);
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 800);
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, 0);
        GrDeviceApplySettings(nullptr);
        MapSetPref(MAP_PREF_TEX_QUALITY, 2);
        MapSetPref(MAP_PREF_REFLECTIONS, 1);
    }
    // Post-processing and the observer outlive the page, so both are ended here before the base
    // tears down; otherwise a test that left them on would change what the next one sees.
    void TearDown() override {
        if (PostProcIsInitialized())
            PostProcShutdown();
        GrRecordSetObserver(nullptr);
        OptionsTest::TearDown();
    }
    // Opens the page under the root with code 1 and runs one pump before anything is looked up.
    // The code is the same each time, so a test that opens the page again destroys the previous
    // one first.
    FrameId Page() {
        page = Control(root, 1, DlgOptGrProc, {0, 0}, {700, 900});
        Pump();
        return page;
    }
    FrameId Child(u32 code) const { return FrameGetChild(page, code); }
    // Collects the item values in list order, so one comparison checks which rows are offered,
    // their order and their number.
    std::vector<u32> Values(u32 code) const {
        std::vector<u32> out;
        const FrameId list = Child(code);
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i)
            out.push_back(CtlDropListGetItemValue(list, i));
        return out;
    }
    // Gives the index of the selected item, not its value. The two agree in the resolution list,
    // but in the multisample list a value such as 3 can sit at index 2 or 3, so tests there look
    // the value up from this index.
    u32 Selected(u32 code) const { return CtlDropListGetSelection(Child(code)); }
    // The player picks an item of a list.
    void Pick(u32 code, u32 index) {
        // Setting the selection only changes the control; the page acts on the notification that
        // follows. The selection goes first so that the list already shows the new item when the
        // page handles it.
        CtlDropListSetSelection(Child(code), index);
        FrameNotifyParent(Child(code), CTL_DROPLIST_NOTIFY_SELECT, CtlArg(index), nullptr);
    }

    FrameId page = 0;
};

// Walks through three kinds of row: framed window, full screen and borderless window. The refresh
// list must be rebuilt for each one and is enabled only where there is a rate to choose.
TEST_F(DlgOptGrTest, ListsFollowTheModesAndAWindowedRowDisablesTheRefreshList) {
    Page();
    EXPECT_EQ(Values(GR_CHILD_RESOLUTION), (std::vector<u32>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Selected(GR_CHILD_RESOLUTION), 0u);  // the framed window
    EXPECT_EQ(Values(GR_CHILD_REFRESH), std::vector<u32>{0});
    EXPECT_FALSE(FrameIsEnabled(Child(GR_CHILD_REFRESH)));
    // The full-screen 1024 x 768: default, 60 and 75; confirmed, it stays.
    Pick(GR_CHILD_RESOLUTION, 3);
    EXPECT_EQ(Values(GR_CHILD_REFRESH), (std::vector<u32>{0, 60, 75}));
    EXPECT_TRUE(FrameIsEnabled(Child(GR_CHILD_REFRESH)));
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_FULLSCREEN);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH), 1024u);
    const FrameId countdown = Child(GR_CHILD_COUNTDOWN);
    ASSERT_TRUE(countdown);
    // Button 6 keeps the change. The test then destroys the dialog itself, and the 20 one-second
    // pumps after that run past the 15-second limit to show that no revert is still pending.
    FrameNotifyParent(countdown, DLG_MSG_NOTIFY_BTN6, nullptr, nullptr);
    FrameDestroy(countdown);
    for (int i = 0; i < 20; ++i)
        Pump(1000);
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_FULLSCREEN);
    EXPECT_EQ(Selected(GR_CHILD_RESOLUTION), 3u);
    // 1280 x 1024, listed by two pixel formats: one 60.
    Pick(GR_CHILD_RESOLUTION, 4);
    EXPECT_EQ(Values(GR_CHILD_REFRESH), (std::vector<u32>{0, 60}));
    // A borderless window: no refresh choice, written as the preference.
    FrameDestroy(Child(GR_CHILD_COUNTDOWN));
    // The countdown for 1280 x 1024 was removed without an answer, so this pick starts from an
    // unconfirmed full-screen mode. Row 2 carries borderless value 2, which must reach both the
    // device and the preference.
    Pick(GR_CHILD_RESOLUTION, 2);
    EXPECT_FALSE(FrameIsEnabled(Child(GR_CHILD_REFRESH)));
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_WINDOWED);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS), 2u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS), 2);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 1u);
}

// Nobody answers the dialog. After 14 seconds the new mode must still hold; three more seconds
// bring the total to 17, past the limit with some slack, so the exact pump on which the timer
// fires does not matter.
TEST_F(DlgOptGrTest, AChangeNeitherKeptNorRevertedIsRevertedAfter15Seconds) {
    Page();
    Pick(GR_CHILD_RESOLUTION, 3);
    ASSERT_TRUE(Child(GR_CHILD_COUNTDOWN));
    ASSERT_EQ(GrDeviceGetMode(nullptr), GR_MODE_FULLSCREEN);
    for (int i = 0; i < 14; ++i)
        Pump(1000);
    EXPECT_TRUE(Child(GR_CHILD_COUNTDOWN));
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_FULLSCREEN);
    for (int i = 0; i < 3; ++i)
        Pump(1000);
    // The revert has three parts: the dialog goes, the device returns to the window, and the list
    // again selects the row that was in use before the change.
    EXPECT_FALSE(Child(GR_CHILD_COUNTDOWN));
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_WINDOWED);
    EXPECT_EQ(Selected(GR_CHILD_RESOLUTION), 0u);
}

// The observer below captures nothing, so its count lives outside the test and is set to 0 before
// use.
u32 g_updates = 0;

TEST_F(DlgOptGrTest, ARefusedChangeRevertsWithANoticeAndARefusedRevertAlertsAndQuits) {
    Page();
    // The first apply is refused, the revert accepted.
    g_updates = 0;
    GrRecordSetResult(DDI_CMD_UPDATE_SETTINGS, DDI_RESULT_NOT_SUPPORTED);
    // The recorded result applies to a command type, not to a single call. To refuse the change
    // but accept its revert, the observer counts the update commands and switches the result to OK
    // at the second one.
    GrRecordSetObserver([](u32, const DdiCmd* cmd) {
        if (cmd->type == DDI_CMD_UPDATE_SETTINGS && ++g_updates == 2)
            GrRecordSetResult(DDI_CMD_UPDATE_SETTINGS, DDI_RESULT_OK);
    });
    Pick(GR_CHILD_RESOLUTION, 3);
    // A refused change never took effect, so there is nothing to confirm: a notice appears in
    // place of the countdown.
    EXPECT_FALSE(Child(GR_CHILD_COUNTDOWN));
    ASSERT_TRUE(Child(GR_CHILD_NOTICE));
    const FrameId view = FrameGetChild(Child(GR_CHILD_NOTICE), DLG_MSG_CHILD_TEXT);
    ASSERT_TRUE(view && CtlViewGetContent(view));
    TArray<char16_t> notice;
    CtlTextMlGetCodedText(CtlViewGetContent(view), &notice);
    // The coded text is copied with its full count and then compared through c_str(), which ends
    // at the first zero, so a terminator included in the count does not make equal texts differ.
    EXPECT_EQ(std::u16string(notice.Ptr(), notice.Ptr() + notice.Count()).c_str(), std::u16string(TextEncodeId(1356)));
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_WINDOWED);
    EXPECT_EQ(Selected(GR_CHILD_RESOLUTION), 0u);
    EXPECT_TRUE(optkit::g_alerts.empty());
    // Every apply refused: the alert with embedded text 60, then the end of the program.
    FrameDestroy(Child(GR_CHILD_NOTICE));
    GrRecordSetObserver(nullptr);
    GrRecordSetResult(DDI_CMD_UPDATE_SETTINGS, DDI_RESULT_NOT_SUPPORTED);
    // With the observer gone the result stays refused, so both the change and its revert fail.
    // That must give exactly one alert and one request to quit, since no working display setting
    // is left to return to.
    Pick(GR_CHILD_RESOLUTION, 4);
    EXPECT_EQ(optkit::g_alerts, std::vector<u32>{60});
    EXPECT_EQ(optkit::g_quits, 1u);
    // This fixture's tear-down clears the observer but not the recorded result, so the test puts
    // it back itself.
    GrRecordSetResult(DDI_CMD_UPDATE_SETTINGS, DDI_RESULT_OK);
}

// Value 0 is off and is offered in each case; value 1 appears when post-processing is on. The
// others follow capability bits: 0x400 gives 2, 0x800 gives 3, 0x1000 gives 4 and 0x2000 gives 5.
// The limit removes those but leaves 0 and 1.
TEST_F(DlgOptGrTest, MultisampleRowsFollowCapabilitiesPostProcessingAndTheInputMethodLimit) {
    struct Case {
        u32 caps, post, fullscreen, imeLimit;
        std::vector<u32> values;
    };
    const Case cases[] = {
        {0, 0, 0, 0, {0}},
        {0x40000 | 0x400 | 0x800 | 0x1000 | 0x2000, 0, 0, 0, {0, 2, 3, 4, 5}},
        {0x40000 | 0x400 | 0x800 | 0x1000 | 0x2000, 1, 0, 0, {0, 1, 2, 3, 4, 5}},
        {0x40000 | 0x800, 1, 0, 0, {0, 1, 3}},
        {0x40000 | 0x400 | 0x2000, 1, 1, 1, {0, 1}},  // full screen with the input-method limit
        {0x40000 | 0x400 | 0x2000, 1, 0, 1, {0, 1, 2, 5}},  // the limit holds in full screen only
    };
    for (const Case& c : cases) {
        const u32 mode = c.fullscreen ? GR_MODE_FULLSCREEN : GR_MODE_WINDOWED;
        GrDeviceSetMode(nullptr, mode);
        GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_CAPS, c.caps);
        // The limit is written to the full-screen mode even when the case runs in a window. The
        // last case depends on this: the limit is set, yet values 2 and 5 stay in the windowed
        // list.
        GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE, c.imeLimit);
        GrDeviceApplySettings(nullptr);
        PrefSetFlag(PREF_FLAG_POST_PROCESS, c.post);
        Page();
        EXPECT_EQ(Values(GR_CHILD_MULTISAMPLE), c.values) << c.caps << " " << c.post << " " << c.fullscreen;
        FrameDestroy(page);
    }
    // A device level of 2 selects value 3; an input-method state change to 3 in full screen
    // leaves off and FXAA.
    GrDeviceSetMode(nullptr, GR_MODE_FULLSCREEN);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_CAPS, 0x40000 | 0x400 | 0x800);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE, 0);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_MULTISAMPLE, 2);
    GrDeviceApplySettings(nullptr);
    // The post-processing flag is still 1 from the last case, which is why value 1 remains in the
    // list checked below.
    Page();
    EXPECT_EQ(CtlDropListGetItemValue(Child(GR_CHILD_MULTISAMPLE), Selected(GR_CHILD_MULTISAMPLE)), 3u);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE, 1);
    FrameMsgImeLanguage ime{0, 3};
    // The limit was changed on the device behind the open page's back. This message makes the page
    // build its rows again, and values 2 and 3 vanish although their capability bits are still
    // set.
    FrameDispatch(FrameGet(page), FRAME_MSG_IME_LANGUAGE, &ime, nullptr);  // the frame system's broadcast
    EXPECT_EQ(Values(GR_CHILD_MULTISAMPLE), (std::vector<u32>{0, 1}));
}

// A full-screen change waits for confirmation while the quality slider turns post-processing off,
// whose layout pass rebuilds the multisample rows without FXAA; the revert restores the item
// chosen before, not the one now at its place or a place past the rows.
TEST_F(DlgOptGrTest, ARevertRestoresTheMultisampleItemAfterItsRowsWereRebuilt) {
    struct Case {
        u32 caps, level;
        std::vector<u32> before, after;
    };
    // In the first case level 2 is value 3 at index 3; after the rebuild index 3 holds value 4 and
    // value 3 has moved to index 2. In the second, value 2 sits at index 2 of three rows, and
    // afterwards only indexes 0 and 1 exist. Restoring by index would fail in both.
    const Case cases[] = {
        {0x40000 | 0x400 | 0x800 | 0x1000, 2, {0, 1, 2, 3, 4}, {0, 2, 3, 4}},  // 4x, then 8x at its place
        {0x40000 | 0x400, 1, {0, 1, 2}, {0, 2}},                                // 2x, its place past the rows
    };
    for (const Case& c : cases) {
        // The capabilities go to both modes because the test moves from the window to full screen
        // and back, and the rows must differ only through post-processing.
        for (u32 mode : {GR_MODE_WINDOWED, GR_MODE_FULLSCREEN})
            GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_CAPS, c.caps);
        GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_MULTISAMPLE, c.level);
        GrDeviceApplySettings(nullptr);
        // Set again for each case, since the quality change further down turns it off.
        PrefSetFlag(PREF_FLAG_POST_PROCESS, 1);
        Page();
        ASSERT_EQ(Values(GR_CHILD_MULTISAMPLE), c.before);
        const u32 value = c.level + 1;
        ASSERT_EQ(CtlDropListGetItemValue(Child(GR_CHILD_MULTISAMPLE), Selected(GR_CHILD_MULTISAMPLE)), value);
        Pick(GR_CHILD_RESOLUTION, 3);
        const FrameId countdown = Child(GR_CHILD_COUNTDOWN);
        ASSERT_TRUE(countdown);
        // Position 1 is a quality level without post-processing. The pump after it runs the layout
        // pass that rebuilds the rows, all while the countdown is still open.
        FrameNotifyParent(Child(GR_CHILD_QUALITY), CTL_SLIDER_NOTIFY_CHANGE, CtlArg(1), nullptr);
        Pump();
        ASSERT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), 0u);
        // Confirms that the rows really changed before the revert; without that, restoring by
        // index would pass unnoticed.
        ASSERT_EQ(Values(GR_CHILD_MULTISAMPLE), c.after);
        FrameNotifyParent(countdown, DLG_MSG_NOTIFY_BTN4, nullptr, nullptr);  // revert
        EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_WINDOWED);
        EXPECT_EQ(CtlDropListGetItemValue(Child(GR_CHILD_MULTISAMPLE), Selected(GR_CHILD_MULTISAMPLE)), value);
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_MULTISAMPLE), c.level);
        FrameDestroy(page);
    }
}

// The trap is a page that restarts post-processing whenever the anti-aliasing choice is written.
// All capability bits and ample memory are set, so a wrong start would succeed and be seen.
TEST_F(DlgOptGrTest, TurningAntiAliasingOffWithPostProcessingOffDoesNotStartPostProcessing) {
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0xFFFFFFFF);
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, 512u << 20);
    GrDeviceApplySettings(nullptr);
    // Post-process anti-aliasing chosen earlier, post-processing turned off since.
    PrefSetFlag(PREF_FLAG_POST_PROC_FXAA, 1);
    PrefSetFlag(PREF_FLAG_POST_PROCESS, 0);
    Page();
    // The stored flag is 1, yet the list shows off, because that kind of anti-aliasing is not
    // offered while post-processing is off. Picking off again must clear the flag.
    ASSERT_EQ(CtlDropListGetItemValue(Child(GR_CHILD_MULTISAMPLE), Selected(GR_CHILD_MULTISAMPLE)), 0u);
    Pick(GR_CHILD_MULTISAMPLE, 0);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROC_FXAA), 0u);
    EXPECT_FALSE(PostProcIsInitialized());
    // While it runs, a change of the passes starts it again with them.
    PrefSetFlag(PREF_FLAG_POST_PROCESS, 1);
    PostProcInit(PrefGetPostProcMask());
    // The open page built its rows while post-processing was off, so it is closed and opened again
    // to offer value 1 at index 1.
    FrameDestroy(page);
    Page();
    Pick(GR_CHILD_MULTISAMPLE, 1);  // FXAA
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROC_FXAA), 1u);
    EXPECT_TRUE(PostProcIsInitialized());
}

// Index 0 is the automatic row, and a fixed setting is selected at its value plus one: 1 at index
// 2, 4 at index 5. A window that is too narrow or too low, or the automatic switch, selects index
// 0 and disables the list whatever the setting says. The feature raises the count from 4 to 6,
// which is what makes index 5 possible.
TEST_F(DlgOptGrTest, ScaleRowsAndTheirAutomaticState) {
    struct Case {
        u32 width, height, automatic, largest;
        i32 setting;
        bool enabled;
        u32 selected, count;
    };
    const Case cases[] = {
        {1280, 800, 0, 0, 1, true, 2, 4},
        {1280, 800, 0, 1, 4, true, 5, 6},
        {800, 900, 0, 0, 1, false, 0, 4},   // 800 wide: the automatic scale
        {1280, 600, 0, 0, 1, false, 0, 4},
        {1280, 800, 1, 0, 1, false, 0, 4},
    };
    for (const Case& c : cases) {
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WIDTH, c.width);
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, c.height);
        GrDeviceApplySettings(nullptr);
        optkit::g_uiScaleAuto = c.automatic;
        optkit::g_uiScale = c.setting;
        optkit::g_features.clear();
        if (c.largest)
            optkit::g_features.insert(CLIENT_FEATURE_LARGEST_FONTS);
        Page();
        EXPECT_EQ(FrameIsEnabled(Child(GR_CHILD_SCALE)) != 0, c.enabled) << c.width << "x" << c.height;
        EXPECT_EQ(Selected(GR_CHILD_SCALE), c.selected) << c.width << "x" << c.height;
        EXPECT_EQ(CtlDropListGetCount(Child(GR_CHILD_SCALE)), c.count);
        FrameDestroy(page);
    }
    // A choice goes to the frame system and the preference.
    optkit::g_features.clear();
    Page();
    // The same offset applies when writing: index 3 becomes setting 2.
    Pick(GR_CHILD_SCALE, 3);
    EXPECT_EQ(optkit::g_uiScale, 2);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 2);
}

// Each row is one position of the quality slider. A level must reach the running setting and its
// preference, and reading the settings back must give the same position.
TEST_F(DlgOptGrTest, QualityLevelsWriteTheirRowsAndReadBackAsTheirPosition) {
    struct Want {
        u32 terrain, reflections, shaders, filtering, shadows, textureLod, post, playerResolution;
    };
    const Want rows[] = {
        {1, 0, 1, 0, 1, 1, 0, 0}, {2, 1, 2, 0, 2, 0, 0, 0}, {3, 2, 3, 0, 3, 0, 1, 0}, {3, 3, 3, 1, 4, 0, 1, 1},
    };
    // Post-processing needs the device's capabilities and memory to start.
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0xFFFFFFFF);
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, 512u << 20);
    GrDeviceApplySettings(nullptr);
    for (u32 level = 0; level < 4; ++level) {
        DlgOptGrSetQuality(level);
        const Want& w = rows[level];
        EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), w.terrain) << level;
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_TERRAIN_QUALITY), (i32)w.terrain) << level;
        EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), w.reflections) << level;
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_REFLECTIONS), (i32)w.reflections) << level;
        // Both modes are checked although the device is in a window, so a later switch to full
        // screen keeps the chosen quality.
        for (u32 mode : {GR_MODE_WINDOWED, GR_MODE_FULLSCREEN}) {
            EXPECT_EQ(GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_SHADER_QUALITY), w.shaders) << level;
            EXPECT_EQ(GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_TEXTURE_FILTER), w.filtering) << level;
            EXPECT_EQ(GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_TEXTURE_LOD), w.textureLod) << level;
        }
        EXPECT_EQ(optkit::g_shadows, w.shadows) << level;
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY), (i32)w.shadows) << level;
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), w.post) << level;
        EXPECT_EQ(PostProcIsInitialized(), w.post != 0) << level;
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION), w.playerResolution) << level;
        EXPECT_EQ(DlgOptGrReadQuality(), level) << level;
    }
    // A terrain quality outside 1..3 reads as the nearer end instead of failing.
    DlgOptGrSetQuality(0);
    // The other settings stay at level 0. Terrain 0 counts as 1 and reads as position 0; terrain 4
    // counts as 3 and reads as position 2, not 3, because levels 2 and 3 share terrain 3 and the
    // top position needs more than terrain.
    for (auto [terrain, position] : {std::pair<u32, u32>{0, 0}, {4, 2}}) {
        MapSetPref(MAP_PREF_TEX_QUALITY, terrain);
        EXPECT_EQ(DlgOptGrReadQuality(), position) << terrain;
    }
    // The page's slider moves the level.
    MapSetPref(MAP_PREF_TEX_QUALITY, 2);
    Page();
    FrameNotifyParent(Child(GR_CHILD_QUALITY), CTL_SLIDER_NOTIFY_CHANGE, CtlArg(3), nullptr);
    EXPECT_EQ(optkit::g_shadows, 4u);
    EXPECT_EQ(DlgOptGrReadQuality(), 3u);
}

// Adds access to the panel, which sits one level below the page. Its controls are looked up
// through the page on each call, so the helpers follow whichever page is open.
class DlgOptGrAdvancedTest : public DlgOptGrTest {
protected:
    FrameId Panel() {
        Page();
        return Child(GR_CHILD_ADVANCED);
    }
    FrameId Of(u32 code) const { return FrameGetChild(Child(GR_CHILD_ADVANCED), code); }
    // Selects the item of a value without telling anyone.
    void Show(u32 code, u32 value) {
        // Searches by value, because the index depends on which rows are offered. If the value is
        // not in the list, the selection stays as it was and nothing is reported.
        const FrameId list = Of(code);
        for (u32 i = 0; i < CtlDropListGetCount(list); ++i)
            if (CtlDropListGetItemValue(list, i) == value)
                CtlDropListSetSelection(list, i);
    }
    // The notification carries no index, unlike the page's own pick, so the panel has to take the
    // choice from the list; the selection must be in place before it is sent.
    void PickIn(u32 code, u32 value) {
        Show(code, value);
        FrameNotifyParent(Of(code), CTL_DROPLIST_NOTIFY_SELECT, nullptr, nullptr);
    }
    void Box(u32 code, u32 on) {
        CtlBtnSetChecked(Of(code), on);
        FrameNotifyParent(Of(code), on ? 8 : 9, nullptr, nullptr);
    }
    u32 Slider(u32 code) const {
        // Starts at -1, so if the control does not answer, the result is no valid slider position.
        i32 value = -1;
        FrameSendMessage(Of(code), CTL_SLIDER_MSG_GET_VALUE, &value, nullptr);
        return (u32)value;
    }
    static constexpr u32 POST = 10, BLOOM = 11, SSAO = 12, VSYNC = 13, AUTO = 17, SHADOWS = 21, SHADERS = 22,
                         TEXTURE = 20, FPS = 23, GAMMA = 24;
};

// A frame rate given on the command line holds: the panel's frame-rate list is disabled.
TEST_F(DlgOptGrAdvancedTest, TheFpsOptionDisablesTheFrameRateList) {
    for (const char16_t* args : {u"", u"-fps 30", u"-fps=60"}) {
        // Clears what was parsed in the previous round, so each spelling, with a space or with an
        // equals sign, is tested on its own.
        ParamResetForTest();
        ParamParseTextForTest(args);
        ASSERT_TRUE(Panel());
        EXPECT_EQ(FrameIsEnabled(Of(FPS)) != 0, *args == 0) << (int)std::u16string(args).size();
        // Another list stays enabled, so the option locks the frame rate and not the whole panel.
        EXPECT_TRUE(FrameIsEnabled(Of(SHADOWS)));
        FrameDestroy(page);
    }
    ParamResetForTest();
}

// Guards against a panel that writes all its controls whenever one of them changes. The device is
// given one set of values and the controls another, so any needless write shows up as a changed
// metric.
TEST_F(DlgOptGrAdvancedTest, AShadowChangeWritesNoSettingWhoseControlDidNotChange) {
    for (u32 mode : {GR_MODE_WINDOWED, GR_MODE_FULLSCREEN}) {
        GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_SHADER_QUALITY, 2);
        GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_TEXTURE_LOD, 1);
        GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_VSYNC, 0);
        GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_GAMMA, 70000);
    }
    GrDeviceApplySettings(nullptr);
    ASSERT_TRUE(Panel());
    EXPECT_EQ(Slider(GAMMA), DlgOptGrGammaSliderFromMetric(70000));
    // The controls show other values than the device holds; only the shadows are chosen.
    Show(SHADERS, 3);
    Show(TEXTURE, 0);
    CtlBtnSetChecked(Of(VSYNC), 1);
    FrameSendMessage(Of(GAMMA), CTL_SLIDER_MSG_SET_VALUE, CtlArg(900), nullptr);
    std::vector<std::string> notes;
    // The one choice that is announced. Shaders, texture, vertical sync and gamma now show values
    // the device does not hold, and both modes must keep what was set at the start.
    PickIn(SHADOWS, 3);
    EXPECT_EQ(optkit::g_shadows, 3u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY), 3);
    for (u32 mode : {GR_MODE_WINDOWED, GR_MODE_FULLSCREEN}) {
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_SHADER_QUALITY), 2u);
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_TEXTURE_LOD), 1u);
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_VSYNC), 0u);
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_GAMMA), 70000u);
    }
    // The page's slider follows the panel: shadows 4 with reflections 3 read as position 3.
    PickIn(19, 3);
    // Terrain is still 2 from the set-up, which alone would read as position 1. Reflections 3 with
    // shadows 4 lift the reading to 3, and the page's slider must show it without being touched.
    PickIn(SHADOWS, 4);
    i32 position = -1;
    FrameSendMessage(Child(GR_CHILD_QUALITY), CTL_SLIDER_MSG_GET_VALUE, &position, nullptr);
    EXPECT_EQ(position, 3);
    // Gamma at the slider's end.
    FrameSendMessage(Of(GAMMA), CTL_SLIDER_MSG_SET_VALUE, CtlArg(1000), nullptr);
    // One gamma change goes to both modes and to the preference, so the mode in use makes no
    // difference.
    FrameNotifyParent(Of(GAMMA), CTL_SLIDER_NOTIFY_CHANGE, CtlArg(1000), nullptr);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA), 229376u);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_GAMMA), 229376u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_FULLSCREEN_GAMMA), 229376);
}

TEST_F(DlgOptGrAdvancedTest, PostProcessingOffKeepsTheAdvancedBoxesAndTheirFlagsAndOnWritesThemAgain) {
    // The feature is added before the page opens, because the advanced boxes are created only when
    // it is present.
    optkit::g_features.insert(CLIENT_FEATURE_ADVANCED_POST_PROCESSING);
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0xFFFFFFFF);
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, 512u << 20);
    GrDeviceApplySettings(nullptr);
    ASSERT_TRUE(Panel());
    EXPECT_FALSE(FrameIsEnabled(Of(BLOOM)));  // post-processing is not running
    Box(POST, 1);
    EXPECT_TRUE(PostProcIsInitialized());
    EXPECT_TRUE(FrameIsEnabled(Of(BLOOM)));
    Box(BLOOM, 1);
    Box(SSAO, 1);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROC_BLOOM_HD), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROC_SSAO), 1u);
    Box(POST, 0);
    EXPECT_FALSE(PostProcIsInitialized());
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), 0u);
    EXPECT_FALSE(FrameIsEnabled(Of(BLOOM)));
    EXPECT_FALSE(FrameIsEnabled(Of(SSAO)));
    // Turning post-processing off disables the boxes but clears neither their checks nor their
    // flags, so the player's choice survives.
    EXPECT_EQ(CtlBtnGetChecked(Of(BLOOM)), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROC_BLOOM_HD), 1u);
    // Changed elsewhere while off, the flags are written from the boxes when it comes back.
    PrefSetFlag(PREF_FLAG_POST_PROC_SSAO, 0);
    // The flag was set to 0 while its disabled box stayed checked. Switching on takes the box as
    // the source and writes 1 again.
    Box(POST, 1);
    EXPECT_TRUE(PostProcIsInitialized());
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROC_SSAO), 1u);
}

TEST_F(DlgOptGrAdvancedTest, AutoDetectWithoutAdvancedPostProcessingSwitchesVerticalSyncOn) {
    ASSERT_TRUE(Panel());
    EXPECT_FALSE(Of(BLOOM));  // no feature, no advanced boxes
    FrameNotifyParent(Of(AUTO), 7, nullptr, nullptr);
    QualityDefaults q{};
    // The expected values come from the same detection the button uses, so the test holds on any
    // machine: it checks that the results reach the settings, not what they are.
    PrefAutodetectQuality(true, &q);
    EXPECT_EQ(optkit::g_shadows, q.shadowQuality);
    EXPECT_EQ(MapGetPref(MAP_PREF_TEX_QUALITY), q.terrainQuality);
    EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), q.reflections);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_LOD), q.textureQuality);
    // This one is a fixed expectation, not taken from the detected defaults: vertical sync goes on
    // in the device and in the preference.
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_VSYNC), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_VERTICAL_SYNC), 1u);
    // Position 166 is what an unset gamma reads as, so auto-detect puts the slider back to its
    // neutral place.
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA), DlgOptGrGammaMetricFromSlider(166));
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION), 0u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_NO_LOD), 0u);
}

}  // namespace
