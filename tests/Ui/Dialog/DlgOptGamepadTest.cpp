// The Gamepad page: the stored cursor speed and its presets from the tuning file, the slider's
// range, preset matching while dragging, and gamepad input switched on and off.
#include "DlgOptionsKit.h"

#include "Support/TempDir.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Ui/Services/UiInput.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ctltest;

constexpr u32 GAMEPAD_CHILD_ENABLE = 2, GAMEPAD_CHILD_PRESETS = 4, GAMEPAD_CHILD_SLIDER = 5, GAMEPAD_CHILD_SPEED = 6,
              GAMEPAD_CHILD_DYNAMIC = 7;

// Both callbacks installed in SetUp capture nothing, so what they record is kept at file scope,
// outlives a test and has to be cleared before each one.
std::vector<u32> g_enables;
std::vector<float> g_speeds;

// Fixture that replaces the page's two outward calls, gamepad on/off and cursor speed, with
// recorders. A test loads its presets with Tuning before it opens a page with Page, since the page
// takes its range and preset list from them.
class DlgOptGamepadTest : public optkit::OptionsTest {
protected:
    void SetUp() override {
        OptionsTest::SetUp();
        // Starts from the services the base fixture left in place and replaces one entry, so the
        // others stay as they were.
        DlgOptionsServices services = DlgOptionsGetServices();
        services.gamepadEnable = [](u32 on) { g_enables.push_back(on); };
        DlgOptionsSetServices(&services);
        g_enables.clear();
        g_speeds.clear();
        UiInputProcs procs{};
        procs.setCursorSpeed = [](float speed, float) { g_speeds.push_back(speed); };
        UiInputSetProcs(&procs);
    }
    void TearDown() override {
        // The recorder is taken out before the base fixture shuts down, so nothing done there
        // lands in g_speeds.
        UiInputSetProcs(nullptr);
        std::remove(path.c_str());
        OptionsTest::TearDown();
    }
    // The tuning file with its three preset speeds, the middle one the default.
    void Tuning(const char* speeds) {
        // The process id keeps parallel runs from overwriting each other's file. A second call in
        // the same test reuses the name and truncates the file, so TearDown has just one to
        // remove.
        path = testing::TempDir() + "gamepad_tuning_" + std::to_string(getpid()) + ".ini";
        std::ofstream out(path, std::ios::binary);
        const std::string text = std::string("GamepadCursorSpeeds=") + speeds + "\r\n";
        out.put((char)0xFF), out.put((char)0xFE);  // UTF-16LE, as the game's text files
        // Each character becomes its own byte and a zero byte, which is valid UTF-16LE for ASCII
        // text only.
        for (char c : text)
            out.put(c), out.put(0);
        // Closed before loading, because the text may still sit in the stream's buffer.
        out.close();
        const std::u16string wide(path.begin(), path.end());
        UiInputLoadTuning(wide.c_str());
        // Drops any speed reported during the load, so tests count only what the page sends.
        g_speeds.clear();
    }
    FrameId Page() {
        page = Control(root, 1, DlgOptGamepadProc, {0, 0}, {600, 400});
        return page;
    }
    FrameId Child(u32 code) const { return FrameGetChild(page, code); }
    i32 Slider() const {
        // Stays -1 if the slider doesn't answer; no range tested here goes below 1.
        i32 v = -1;
        FrameSendMessage(Child(GAMEPAD_CHILD_SLIDER), CTL_SLIDER_MSG_GET_VALUE, &v, nullptr);
        return v;
    }
    std::u16string SpeedText() const {
        TArray<char16_t> text;
        FrameSendMessage(Child(GAMEPAD_CHILD_SPEED), CTLTEXT_MSG_GET_CODED, nullptr, &text);
        return text.Ptr();
    }

    std::string path;
    FrameId     page = 0;
};

TEST_F(DlgOptGamepadTest, AnUnsetSpeedBecomesTheDefaultsStoredFormAndATooFastOneShowsAtTheEnd) {
    Tuning("0.5,1.25,2");
    // The preference holds speed * 100 + 1, which leaves 0 free to mean unset: the default 1.25 is
    // stored as 126.
    PrefSetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, 0);
    Page();
    EXPECT_EQ(PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED), 126);
    EXPECT_EQ(Slider(), 126);
    EXPECT_EQ(CtlDropListGetSelection(Child(GAMEPAD_CHILD_PRESETS)), 1u);
    EXPECT_NE(SpeedText().find(u"1.25"), std::u16string::npos);
    FrameDestroy(page);

    PrefSetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, 500);
    Page();
    // 500 is beyond the fastest preset, 2 * 100 + 1 = 201, so the slider stops there and the list
    // shows that preset.
    EXPECT_EQ(Slider(), 201);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED), 500);  // kept until the slider moves
    EXPECT_EQ(CtlDropListGetSelection(Child(GAMEPAD_CHILD_PRESETS)), 2u);
}

TEST_F(DlgOptGamepadTest, PresetsOutOfOrderStillGiveAnOrderedRange) {
    Tuning("2,1,0.5");
    EXPECT_EQ(DlgOptGamepadSliderRange().min, 51);
    EXPECT_EQ(DlgOptGamepadSliderRange().max, 201);
    // The presets are stored as 201, 101 and 51. 80 is inside the range but equals none of them,
    // so the list shows item 3, custom.
    PrefSetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, 80);
    Page();
    EXPECT_EQ(Slider(), 80);
    EXPECT_EQ(CtlDropListGetSelection(Child(GAMEPAD_CHILD_PRESETS)), 3u);  // custom
}

// The tuning file's presets may be any finite speeds: the stored numbers stay within the
// preference's signed 32 bits, from 1 (a speed of 0 or below) to the largest, so that the slider's
// range is ordered and choosing the fastest preset stores what it shows.
TEST_F(DlgOptGamepadTest, PresetsBelowZeroOrBeyondTheStoredNumbersGiveAnOrderedRange) {
    const struct Row {
        const char* speeds;
        i32         min, max;
    } rows[] = {
        {"0.5,1,3e7", 51, 2147483601},
        {"0.5,1,1e30", 51, 2147483601},
        {"-0.5,1,2", 1, 201},
        {"-1e30,1,3e38", 1, 2147483601},
    };
    for (const Row& r : rows) {
        Tuning(r.speeds);
        EXPECT_EQ(DlgOptGamepadSliderRange().min, r.min) << r.speeds;
        EXPECT_EQ(DlgOptGamepadSliderRange().max, r.max) << r.speeds;
        // 101 is speed 1, the middle preset of every row, so reaching the maximum below has to
        // come from the selection.
        PrefSetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, 101);
        Page();
        CtlDropListSetSelection(Child(GAMEPAD_CHILD_PRESETS), 2);
        FrameNotifyParent(Child(GAMEPAD_CHILD_PRESETS), CTL_DROPLIST_NOTIFY_SELECT, CtlArg(2), nullptr);
        EXPECT_EQ(Slider(), r.max) << r.speeds;
        EXPECT_EQ(PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED), r.max) << r.speeds;
        FrameDestroy(page);
    }
}

TEST_F(DlgOptGamepadTest, DraggingOntoAPresetSelectsItAndAReleaseStoresTheSpeed) {
    Tuning("0.5,1.25,2");
    PrefSetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, 90);
    Page();
    EXPECT_EQ(CtlDropListGetSelection(Child(GAMEPAD_CHILD_PRESETS)), 3u);
    // Sends the value a drag would report. A change only updates what the page shows; the release
    // below stores the speed and passes it on.
    FrameNotifyParent(Child(GAMEPAD_CHILD_SLIDER), CTL_SLIDER_NOTIFY_CHANGE, CtlArg(51), nullptr);
    EXPECT_EQ(CtlDropListGetSelection(Child(GAMEPAD_CHILD_PRESETS)), 0u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED), 90);  // not yet
    EXPECT_TRUE(g_speeds.empty());
    FrameNotifyParent(Child(GAMEPAD_CHILD_SLIDER), CTL_SLIDER_NOTIFY_RELEASE, CtlArg(51), nullptr);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED), 51);
    // (51 - 1) / 100 gives 0.5, and the single entry shows that the drag itself sent nothing.
    EXPECT_EQ(g_speeds, std::vector<float>{0.5f});
    // A preset chosen from the list moves the slider; the custom item changes nothing.
    CtlDropListSetSelection(Child(GAMEPAD_CHILD_PRESETS), 2);
    FrameNotifyParent(Child(GAMEPAD_CHILD_PRESETS), CTL_DROPLIST_NOTIFY_SELECT, CtlArg(2), nullptr);
    EXPECT_EQ(Slider(), 201);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED), 201);
    CtlDropListSetSelection(Child(GAMEPAD_CHILD_PRESETS), 3);
    FrameNotifyParent(Child(GAMEPAD_CHILD_PRESETS), CTL_DROPLIST_NOTIFY_SELECT, CtlArg(3), nullptr);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED), 201);
}

TEST_F(DlgOptGamepadTest, GamepadInputAndDynamicTargetingSwitches) {
    Tuning("0.5,1.25,2");
    PrefSetFlag(PREF_FLAG_ENABLE_GAMEPAD, 1);
    Page();
    EXPECT_EQ(CtlDropListGetSelection(Child(GAMEPAD_CHILD_ENABLE)), 1u);
    CtlDropListSetSelection(Child(GAMEPAD_CHILD_ENABLE), 0);
    FrameNotifyParent(Child(GAMEPAD_CHILD_ENABLE), CTL_DROPLIST_NOTIFY_SELECT, CtlArg(0), nullptr);
    // Exactly one entry: opening the page with gamepad input already on doesn't call the service.
    EXPECT_EQ(g_enables, std::vector<u32>{0});
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_ENABLE_GAMEPAD), 0u);
    CtlBtnSetChecked(Child(GAMEPAD_CHILD_DYNAMIC), 1);
    FrameNotifyParent(Child(GAMEPAD_CHILD_DYNAMIC), 8, nullptr, nullptr);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_GAMEPAD_ADVANCED_TARGETING_DYNAMIC_MODE), 1u);
}

}  // namespace
