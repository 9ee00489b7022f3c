// The UI start's gamepad ties: the input hints ask the frame system for the active pad, its
// family and the button of a frame key.
#include "Ui/UiPrivate.h"

#include "Base/Os/OsInput.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Frame/FrameTest.h"
#include "Ui/Services/UiInput.h"

#include <gtest/gtest.h>

namespace {

class UiGamepad : public testing::Test {
protected:
    void SetUp() override {
        FrameGamepadResetForTest();
        IUiInstallGamepadProcs();
    }
    void TearDown() override {
        UiInputSetProcs(nullptr);
        FrameGamepadSetPointerProcs(nullptr);
        FrameGamepadResetForTest();
    }
};

TEST_F(UiGamepad, TheActivePadGivesItsFamilyAndNoneGivesZero) {
    EXPECT_EQ(UiGetGamepadFamily(), 0u);
    FrameGamepadEnable();
    FrameSetGamepadActive(1, 2);
    EXPECT_EQ(UiGetGamepadFamily(), OsInputGamepadGetSupport(2));
    EXPECT_NE(UiGetGamepadFamily(), 0u);
    FrameSetGamepadActive(0, 0);
    EXPECT_EQ(UiGetGamepadFamily(), 0u);
}

TEST_F(UiGamepad, AFrameKeyIsFoundInTheBindingTablesAndKeyZeroNowhere) {
    FrameGamepadBinding layer1[GAMEPAD_BUTTON_COUNT] = {};
    layer1[OS_GAMEPAD_X] = {0, 54, 55};
    const u32 axes[GAMEPAD_AXIS_COUNT] = {};
    FrameGamepadSetBindings(1, layer1, GAMEPAD_BUTTON_COUNT, axes, GAMEPAD_AXIS_COUNT);
    const struct {
        u32 frameKey, found, button, layer, slot;
    } rows[] = {{55, 1, OS_GAMEPAD_X, 1, 2}, {54, 1, OS_GAMEPAD_X, 1, 1}, {56, 0, 0, 0, 0}, {0, 0, 0, 0, 0}};
    for (const auto& r : rows) {
        UiGamepadBinding b{};
        EXPECT_EQ(IUiGamepadFindBinding(r.frameKey, &b), r.found) << r.frameKey;
        EXPECT_EQ(b.buttonId, r.button) << r.frameKey;
        EXPECT_EQ(b.layer, r.layer) << r.frameKey;
        EXPECT_EQ(b.slot, r.slot) << r.frameKey;
    }
}

// A key's hint names the first OS key the frame system's key map turns into it.
TEST_F(UiGamepad, AFrameKeysOsKeyIsTheFirstTheFrameSystemMapsToIt) {
    u32 remap[FRAME_KEYS];
    for (u32 i = 0; i < FRAME_KEYS; ++i)
        remap[i] = i;
    remap[7] = remap[60] = 200;
    FrameSetKeyRemap(FRAME_KEYS, remap);
    HFrameImageList list = nullptr;
    u32 index = 0, osKey = 0, kind = 9;
    EXPECT_EQ(UiInputGetKeyImage(200, &list, &index, &osKey, nullptr, &kind), 0u);  // OS key 7 has no picture
    EXPECT_EQ(osKey, 7u);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(UiInputGetKeyImage(201, &list, &index, &osKey, nullptr, &kind), 0u);
    EXPECT_EQ(osKey, 0u) << "no OS key produces it";
    for (u32 i = 0; i < FRAME_KEYS; ++i)
        remap[i] = i;
    FrameSetKeyRemap(FRAME_KEYS, remap);
}

}  // namespace
