// Key and button pictures: which image list and index a frame key or gamepad button shows, with
// and without an active gamepad, on a recording device.
#include "Ui/Services/UiInput.h"

#include "Base/Rtl/Exe/File.h"
#include "Pref/Store/PrefStore.h"
#include "Support/GrTestDevice.h"
#include "Support/TestArchive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

i32 g_activePad = -1;
u32 g_family = 1;
i32 ActivePad() {
    return g_activePad;
}
u32 Family(i32) {
    return g_family;
}
// Frame key 200 is bound to button 16 in layer 1, slot 2; frame key 201 to button 0.
u32 FindBinding(u32 frameKey, UiGamepadBinding* out) {
    if (frameKey == 200)
        *out = {200, 16, 1, 2};
    else if (frameKey == 201)
        *out = {201, 0, 0, 0};
    else
        return 0;
    return 1;
}

class UiInputImageTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        // The art files are archive files: an empty archive of our own, the pictures load as missing.
        m_archivePath = vytest::TempArchivePath("vy-uiinput");
        ASSERT_TRUE(vytest::OpenDefaultArchive(m_archivePath, &m_archive));
        PrefStoreStart();
        u32 keys[PREF_KEYS] = {};
        keys[100] = 150;  // numeric pad 5
        keys[43] = 151;   // F12
        keys[65] = 152;   // a letter: no picture
        keys[101] = 151;  // a second key for F12's action: the first one counts
        PrefStoreKeyMap(keys, false);
        UiInputProcs procs = {};
        procs.gamepadGetActive = ActivePad;
        procs.gamepadGetFamily = Family;
        procs.gamepadFindBinding = FindBinding;
        UiInputSetProcs(&procs);
        g_activePad = -1;
        g_family = 1;
    }
    void TearDown() override {
        UiInputReleaseImages();
        UiInputSetProcs(nullptr);
        PrefStoreStop();
        GrDeviceTest::TearDown();
        vytest::CloseTestArchive(m_archive, m_archivePath);
    }
    std::filesystem::path m_archivePath;
    HArchive              m_archive = nullptr;
    static float2 PosOf(HFrameImageList list, u32 index) {
        float2 dims, pos;
        HGrMaterial material = FrameImageListGetImage(list, index, &dims, &pos);
        HandleClose(material);
        return pos;
    }
};

TEST_F(UiInputImageTest, WithoutAGamepadTheFirstOsKeyOfTheActionShowsItsKeyPicture) {
    EXPECT_EQ(UiGetGamepadFamily(), 0u);
    const struct {
        u32 frameKey, result, osKey, index, kind;
    } rows[] = {
        {150, 1, 100, 4, UI_INPUT_IMAGE_KEYBOARD},
        {151, 1, 43, 21, UI_INPUT_IMAGE_KEYBOARD},
        {152, 0, 65, 0, UI_INPUT_IMAGE_NONE},
        {200, 0, 0, 0, UI_INPUT_IMAGE_NONE},  // bound to a button only
        {0, 0, 0, 0, UI_INPUT_IMAGE_NONE},
    };
    HFrameImageList keyList = nullptr;
    for (const auto& row : rows) {
        HFrameImageList list = (HFrameImageList)1;
        u32 index = 99, osKey = 99, kind = 99;
        UiGamepadBinding binding = {1, 1, 1, 1};
        EXPECT_EQ(UiInputGetKeyImage(row.frameKey, &list, &index, &osKey, &binding, &kind), row.result) << row.frameKey;
        EXPECT_EQ(osKey, row.osKey) << row.frameKey;
        EXPECT_EQ(index, row.index) << row.frameKey;
        EXPECT_EQ(kind, row.kind) << row.frameKey;
        EXPECT_EQ(binding.buttonId, 0u);
        if (!row.result) {
            EXPECT_EQ(list, nullptr);
            continue;
        }
        ASSERT_NE(list, nullptr);
        if (keyList) {
            EXPECT_EQ(list, keyList) << "one key list";
        }
        keyList = list;
    }
    // 24 x 24 pictures, five to a row of the 128 x 128 art: 4 is the fifth of row 0, 21 the
    // second of row 4.
    EXPECT_FLOAT_EQ(PosOf(keyList, 4).x, 96.5f / 128);
    EXPECT_FLOAT_EQ(PosOf(keyList, 4).y, 0.5f / 128);
    EXPECT_FLOAT_EQ(PosOf(keyList, 21).x, 24.5f / 128);
    EXPECT_FLOAT_EQ(PosOf(keyList, 21).y, 96.5f / 128);
    float2 size;
    FrameImageListGetImageDims(&size, keyList);
    EXPECT_EQ(size.x, 24);
    HFrameImageList list;
    u32 index;
    EXPECT_EQ(UiInputGetKeyImage(151, &list, &index, nullptr, nullptr, nullptr), 1u) << "optional outputs";
}

TEST_F(UiInputImageTest, WithAGamepadOnlyTheBoundButtonShowsInItsFamilysList) {
    g_activePad = 0;
    g_family = 2;
    EXPECT_EQ(UiGetGamepadFamily(), 2u);
    HFrameImageList list = nullptr;
    u32 index = 99, osKey = 99, kind = 99;
    UiGamepadBinding binding = {};
    EXPECT_EQ(UiInputGetKeyImage(150, &list, &index, &osKey, &binding, &kind), 0u) << "keyboard key only";
    EXPECT_EQ(kind, UI_INPUT_IMAGE_NONE);
    EXPECT_EQ(osKey, 0u);
    EXPECT_EQ(list, nullptr);

    EXPECT_EQ(UiInputGetKeyImage(200, &list, &index, &osKey, &binding, &kind), 1u);
    EXPECT_EQ(kind, UI_INPUT_IMAGE_GAMEPAD);
    EXPECT_EQ(index, 15u);
    EXPECT_EQ(binding.buttonId, 16u);
    EXPECT_EQ(binding.layer, 1u);
    EXPECT_EQ(binding.slot, 2u);
    const HFrameImageList family2 = list;
    // 64 x 64 pictures, four to a row of the 256 x 512 art.
    EXPECT_FLOAT_EQ(PosOf(family2, 15).x, 192.5f / 256);
    EXPECT_FLOAT_EQ(PosOf(family2, 15).y, 192.5f / 512);
    EXPECT_EQ(UiInputGetKeyImage(201, &list, &index, nullptr, nullptr, &kind), 1u);
    EXPECT_EQ(index, 31u) << "button 0 is the last picture";
    EXPECT_FLOAT_EQ(PosOf(family2, 31).y, 448.5f / 512);

    g_family = 1;
    UiInputGetButtonImage(1, &list, &index);
    EXPECT_EQ(index, 0u);
    EXPECT_NE(list, family2) << "each family has its own list";
    const HFrameImageList family1 = list;
    g_activePad = -1;  // no gamepad: family 1's pictures
    UiInputGetButtonImage(16, &list, &index);
    EXPECT_EQ(list, family1);
    EXPECT_EQ(index, 15u);

    g_activePad = 0;
    g_family = 3;
    EXPECT_DEATH(UiInputGetKeyImage(200, &list, &index, nullptr, nullptr, nullptr), "family < GAMEPAD_FAMILY_COUNT");
}

TEST_F(UiInputImageTest, ReleasedListsAreMadeAgainOnTheNextUse) {
    HFrameImageList list = nullptr;
    u32 index;
    ASSERT_EQ(UiInputGetKeyImage(150, &list, &index, nullptr, nullptr, nullptr), 1u);
    UiInputGetButtonImage(3, &list, &index);
    u32 before = 0, after = 0, chunks = 0;
    HandleGetStats(&before, &chunks);
    UiInputReleaseImages();
    HandleGetStats(&after, &chunks);
    EXPECT_EQ(after, before - 4) << "both lists closed, each with its art page";
    UiInputReleaseImages();  // nothing left to close
    ASSERT_EQ(UiInputGetKeyImage(150, &list, &index, nullptr, nullptr, nullptr), 1u);
    EXPECT_NE(list, nullptr);
}

}  // namespace
