// Input hints and the gamepad tuning file.
#include "UiErrorLines.h"

#include "Ui/Services/UiInput.h"
#include "Ui/Services/UiServices.h"

#include "Base/Rtl/Log.h"
#include "Pref/Store/PrefStore.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

using uisvctest::ErrorSink;
using uisvctest::g_errors;

namespace {

using namespace vytest;

// Each pair is a key code and the picture expected for it, with -1 for a key that has none. Codes
// 49 and 96 both give 0, so two keys may share a picture.
TEST(UiInputImages, KeysAndButtonsPickTheirPictures) {
    const std::pair<u32, i32> keys[] = {{49, 0}, {57, 8}, {48, 9}, {96, 0}, {100, 4}, {95, 9}, {32, 10}, {43, 21}, {44, -1}, {65, -1}};
    for (const auto& [osKey, image] : keys)
        EXPECT_EQ(UiInputKeyImageIndex(osKey), image) << osKey;
    EXPECT_EQ(UiInputButtonImageIndex(0, 1), 31u);
    EXPECT_EQ(UiInputButtonImageIndex(16, 2), 15u);
    EXPECT_EQ(UiInputButtonImageIndex(1, 0), 0u);  // no gamepad counts as family 1
    // A death test runs the statement in a child process and matches the pattern against its error
    // output, so rewording the checked condition fails this test too.
    EXPECT_DEATH(UiInputButtonImageIndex(21, 1), "buttonId < GAMEPAD_BUTTON_COUNT");
    EXPECT_DEATH(UiInputButtonImageIndex(1, 3), "family < GAMEPAD_FAMILY_COUNT");
}

TEST(UiInputBindings, DefaultLayersNameTheirModifiersAndSlots) {
    const UiGamepadLayerBindings* base = UiInputGetDefaultBindings(0);
    EXPECT_EQ(base->buttons[1][0], 128u);
    EXPECT_EQ(base->buttons[7][1], 306u);
    EXPECT_EQ(base->buttons[7][2], 147u);
    EXPECT_EQ(base->buttons[15][2], 160u);
    EXPECT_EQ(UiInputGetDefaultBindings(1)->buttons[15][2], 253u);
    EXPECT_EQ(UiInputGetDefaultBindings(2)->buttons[13][0], 310u);
    // Buttons 0 and 17 to 20 must hold 0 in every slot of each layer. The two axes and slot 0 of
    // button 11 must be the same in all layers, so a held modifier does not change them.
    for (u32 layer = 0; layer < UI_GAMEPAD_LAYERS; ++layer) {
        const UiGamepadLayerBindings* bindings = UiInputGetDefaultBindings(layer);
        for (u32 button : {0u, 17u, 18u, 19u, 20u})
            for (u32 slot = 0; slot < UI_GAMEPAD_SLOTS; ++slot)
                EXPECT_EQ(bindings->buttons[button][slot], 0u) << layer << " " << button;
        EXPECT_EQ(bindings->axes[0], 1u);
        EXPECT_EQ(bindings->axes[1], 2u);
        EXPECT_EQ(bindings->buttons[11][0], 183u);
    }
    EXPECT_EQ(UiInputGetDefaultBindings(0)->modifierKey, 0u);
    EXPECT_EQ(UiInputGetDefaultBindings(1)->modifierKey, 307u);
    EXPECT_EQ(UiInputGetDefaultBindings(2)->modifierKey, 308u);
}

// Records what the procs receive. A speed or dead zone still at -1 means that its proc was not
// called; the config has no such mark, so swipe tells whether one arrived.
struct Applied {
    float speed = -1, acceleration = -1, deadX = -1, deadY = -1;
    bool  swipe = false;
    UiSwipeConfig config{};
};
Applied g_applied;
class UiInputTuning : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        PrefStoreStart();
        g_applied = Applied{};
        g_errors.clear();
        // Static because UiInputSetProcs gets its address and the tests rely on it after SetUp has
        // returned. The entries go by position, and the lambdas capture nothing, as function
        // pointers require, so they write to the global g_applied.
        static const UiInputProcs procs = {
            [](float x, float y) { g_applied.deadX = x, g_applied.deadY = y; },
            [](float speed, float acceleration) { g_applied.speed = speed, g_applied.acceleration = acceleration; },
            nullptr,
            nullptr,
            nullptr,
            [](const UiSwipeConfig* config) { g_applied.swipe = true, g_applied.config = *config; },
            nullptr,
            nullptr,
            nullptr,
            nullptr,
        };
        UiInputSetProcs(&procs);
        LogSinkRegister(ErrorSink);
    }
    void TearDown() override {
        LogSinkUnregister(ErrorSink);
        UiInputSetProcs(nullptr);
        PrefStoreStop();
        TempDirTest::TearDown();
    }
    // Writes the text as UTF-16, low byte first, behind a byte order mark. Binary mode keeps the
    // bytes as given, and the stream closes on return, so the file is complete before the caller
    // loads it.
    std::u16string Write(const std::u16string& text) {
        std::ofstream out(Path("tuning.ini"), std::ios::binary);
        for (char16_t c : u"\uFEFF" + text) {
            out.put((char)(c & 0xFF));
            out.put((char)(c >> 8));
        }
        return WidePath("tuning.ini");
    }
};

TEST_F(UiInputTuning, ValuesComeFromTheFileWithDefaultsForWhatIsMissingOrBroken) {
    UiInputLoadTuning(Write(u"GamepadCursorSpeeds=0.7\r\nGamepadCursorXDeadzone=inf\r\nGamepadCursorYDeadzone=0.1\r\n"
                            u"GamepadCursorAccelerationTime=0.25\r\nGamepadAutorunCancelAngle=60\r\n"
                            u"GameViewSwipeZoneUnitConfig=1,2,3,4\r\nCtlViewSwipeUnitConfig=1,2,3,4,5\r\n")
                          .c_str());
    const UiGamepadTuning& t = *UiInputGetTuning();
    EXPECT_FLOAT_EQ(t.cursorSpeeds[0], 0.7f);
    EXPECT_FLOAT_EQ(t.cursorSpeeds[1], 1);
    EXPECT_FLOAT_EQ(t.cursorSpeeds[2], 1);
    EXPECT_FLOAT_EQ(t.deadZone[0], 0.05f);  // not finite: the default
    EXPECT_FLOAT_EQ(t.deadZone[1], 0.1f);
    // The angle is given in degrees but kept as its cosine: 60 becomes 0.5.
    EXPECT_NEAR(t.autorunCancelCos, 0.5f, 1e-6);
    EXPECT_EQ(t.cursorDiameter, 40u);
    const float swipeDefaults[5] = {3, 0.75f, 6, 1.25f, 1};  // four values: all five defaults
    for (u32 i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(t.swipeZone[i], swipeDefaults[i]);
    EXPECT_FLOAT_EQ(g_applied.speed, 1);  // cursor speeds[1] while the preference holds 0
    // The acceleration is the speed divided by the acceleration time: 1 / 0.25 = 4, and with the
    // preference's speed below 0.5 / 0.25 = 2.
    EXPECT_FLOAT_EQ(g_applied.acceleration, 4);
    EXPECT_FLOAT_EQ(g_applied.deadX, 0.05f);
    ASSERT_TRUE(g_applied.swipe);
    // The applied order differs from the file's: the fifth number moves to the front, so 1,2,3,4,5
    // arrives as 5,1,2,3,4.
    const float swipe[5] = {5, 1, 2, 3, 4};
    for (u32 i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(g_applied.config.values[i], swipe[i]);

    PrefSetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, 51);  // the preference wins over the file
    UiInputLoadTuning(WidePath("tuning.ini").c_str());
    EXPECT_FLOAT_EQ(g_applied.speed, 0.5f);
    EXPECT_FLOAT_EQ(g_applied.acceleration, 2);
}

TEST_F(UiInputTuning, AMissingFileIsReportedAndChangesNothing) {
    UiInputLoadTuning(Write(u"GamepadCursorDiameter=55\r\n").c_str());
    EXPECT_EQ(UiInputGetTuning()->cursorDiameter, 55u);
    // Clears the record of the first, successful load, so that a speed of -1 below proves that the
    // failed load applied nothing.
    g_applied = Applied{};
    UiInputLoadTuning(WidePath("missing.ini").c_str());
    EXPECT_EQ(UiInputGetTuning()->cursorDiameter, 55u);
    EXPECT_EQ(g_applied.speed, -1.0f);
    ASSERT_EQ(g_errors.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the rest of the message open.
    EXPECT_EQ(g_errors[0].rfind("Frame: Failed to load form file ", 0), 0u) << g_errors[0];
}

}  // namespace
