/*
 * Finds the picture for a frame key or gamepad button, and loads gamepad and touch settings from a
 * profile. Both halves reach the frame system through one table of procs, and each entry is tested
 * for null before its call. Image lists are created on first request, shared by later calls and
 * closed together. A successful load replaces the whole stored tuning and then pushes it out one
 * setting at a time, so procs installed after a load get nothing until the next load or cursor
 * speed change.
 */
#include "Ui/Services/UiInput.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Services/UiServices.h"

#include <cmath>

namespace {

UiInputProcs    s_inputProcs;
// All zero until the first successful load; a failed load leaves the previous values in place.
UiGamepadTuning s_tuning;

const char16_t* const SECTION = u"";  // the keys stand before any section

// Replaces NaN and infinities with def, so they reach neither the cosine below nor the settings
// procs. index picks one number of a key that holds several.
float ReadFloat(HProfile profile, const char16_t* key, float def, u32 index = 0) {
    const float value = ProfileGetFloat(profile, SECTION, key, def, index);
    return std::isfinite(value) ? value : def;
}

// Defaults of the three layers; a single number is slot 0.
const UiGamepadLayerBindings s_bindings[UI_GAMEPAD_LAYERS] = {
    {{{0}, {128}, {302}, {311}, {309}, {303}, {140}, {0, 306, 147}, {0, 305, 147}, {307}, {308}, {183}, {312},
      {0, 202, 188}, {304}, {0, 203, 160}, {317}, {0}, {0}, {0}, {0}},
     {1, 2, 0, 0, 0, 0},
     0},
    {{{0}, {164}, {165}, {166}, {167}, {136}, {161}, {0}, {0}, {0}, {0}, {183}, {207}, {0, 159}, {316},
      {0, 160, 253}, {315}, {0}, {0}, {0}, {0}},
     {1, 2, 0, 0, 0, 0},
     307},
    {{{0}, {168}, {169}, {170}, {171}, {0}, {0}, {0}, {0}, {0}, {0}, {183}, {206}, {310}, {182}, {142}, {143},
      {0}, {0}, {0}, {0}},
     {1, 2, 0, 0, 0, 0},
     308},
};

}  // namespace

// The table is copied, so the caller's struct may go away afterwards. The current tuning is not
// sent to the new procs.
void UiInputSetProcs(const UiInputProcs* procs) {
    s_inputProcs = procs ? *procs : UiInputProcs{};
}

// ---- Key and button pictures ------------------------------------------------------------------------
namespace {

constexpr u32 IMAGE_FORMAT = 17, IMAGE_TEX_OP = 7;
constexpr u32 KEY_LIST_FLAGS = 10, GAMEPAD_LIST_FLAGS = 26;

HFrameImageList s_keyList;
HFrameImageList s_gamepadLists[UI_GAMEPAD_FAMILIES];  // by family; family 0 uses slot 1

// The images are square and must fit the art: 128 x 128 has room for 5 x 5 = 25 images of side 24
// (22 are used), and 256 x 512 for exactly 4 x 8 = 32 of side 64.
HFrameImageList CreateList(u32 artFileId, u32 imageSide, const u32 artDims[2], u32 layerFlags, u32 count) {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(artFileId, path);
    const u32 imgDims[2] = {imageSide, imageSide};
    return FrameImageListCreateFromArt(IMAGE_FORMAT, IMAGE_TEX_OP, layerFlags, imgDims, artDims, path, count);
}

HFrameImageList KeyList() {
    if (!s_keyList) {
        const u32 art[2] = {128, 128};
        s_keyList = CreateList(UI_INPUT_KEY_ART_FILE_ID, 24, art, KEY_LIST_FLAGS, UI_INPUT_KEY_IMAGES);
    }
    return s_keyList;
}

void ButtonImage(u32 buttonId, u32 family, HFrameImageList* list, u32* index) {
    *index = UiInputButtonImageIndex(buttonId, family);  // asserts the button and the family
    // A reference, so that a list created below is stored in the cache and found by the next call.
    HFrameImageList& slot = s_gamepadLists[family ? family : 1];
    if (!slot) {
        const u32 art[2] = {256, 512};
        slot = CreateList(UI_INPUT_GAMEPAD_ART_FILE_ID, 64, art, GAMEPAD_LIST_FLAGS, UI_GAMEPAD_IMAGES);
    }
    *list = slot;
}

// Writes *osKey only when it returns 1. An installed proc answers alone, and its 0 does not lead
// to the key map search.
u32 FirstOsKey(u32 frameKey, u32* osKey) {
    if (s_inputProcs.keyFirstOsKey)
        return s_inputProcs.keyFirstOsKey(frameKey, osKey);
    // Frame key 0 means none, so it must not be matched against map entries that hold 0.
    if (!frameKey || !PrefStoreIsStarted())
        return 0;
    const u32* keys = PrefGetKeyMap();
    // The scan goes upwards, so the lowest OS key wins: with the same frame key at 49 and 97, the
    // result is 49.
    for (u32 i = 0; i < PREF_KEYS; ++i) {
        if (keys[i] == frameKey) {
            *osKey = i;
            return 1;
        }
    }
    return 0;
}

}  // namespace

// Asks afresh on each call, so pictures follow a change of pad. An active pad without a family
// proc also gives 0, which makes UiInputGetKeyImage take the keyboard path.
u32 UiGetGamepadFamily() {
    const i32 pad = s_inputProcs.gamepadGetActive ? s_inputProcs.gamepadGetActive() : -1;
    if (pad < 0)
        return 0;
    return s_inputProcs.gamepadGetFamily ? s_inputProcs.gamepadGetFamily(pad) : 0;
}

u32 UiInputGetKeyImage(u32 frameKey, HFrameImageList* list, u32* index, u32* osKey, UiGamepadBinding* binding,
                       u32* kind) {
    ASSERT(list);
    ASSERT(index);
    *list = nullptr;
    *index = 0;
    if (osKey)
        *osKey = 0;
    if (binding)
        *binding = {};
    u32 found = UI_INPUT_IMAGE_NONE;
    // The device decides the path once: with a gamepad family but no bound button the result is no
    // image, without falling back to the keyboard.
    if (const u32 family = UiGetGamepadFamily()) {
        UiGamepadBinding bound = {};
        if (s_inputProcs.gamepadFindBinding && s_inputProcs.gamepadFindBinding(frameKey, &bound)) {
            if (binding)
                *binding = bound;
            ButtonImage(bound.buttonId, family, list, index);
            found = UI_INPUT_IMAGE_GAMEPAD;
        }
    } else {
        u32 key = 0;
        if (FirstOsKey(frameKey, &key)) {
            // Reported before the picture is looked up, so a caller can get an OS key together
            // with a result of 0. Key 65, for example, has no image but still arrives in *osKey.
            if (osKey)
                *osKey = key;
            const i32 image = UiInputKeyImageIndex(key);
            if (image >= 0) {
                *list = KeyList();
                *index = (u32)image;
                found = UI_INPUT_IMAGE_KEYBOARD;
            }
        }
    }
    if (kind)
        *kind = found;
    return found != UI_INPUT_IMAGE_NONE;
}

void UiInputGetButtonImage(u32 buttonId, HFrameImageList* list, u32* index) {
    ASSERT(list);
    ASSERT(index);
    ButtonImage(buttonId, UiGetGamepadFamily(), list, index);
}

// List handles given out earlier are closed here too, so callers must fetch them again. Setting
// each slot to null is what makes the next request create a new list.
void UiInputReleaseImages() {
    if (s_keyList)
        HandleClose(s_keyList);
    s_keyList = nullptr;
    for (HFrameImageList& list : s_gamepadLists) {
        if (list)
            HandleClose(list);
        list = nullptr;
    }
}

i32 UiInputKeyImageIndex(u32 osKey) {
    if (osKey >= 49 && osKey <= 57)  // digits 1-9
        return (i32)osKey - 49;
    // Zero comes before 1 in the OS numbering but after 9 in the art, so it needs its own case: 48
    // - 49 would give -1. The numeric pad's 95 is handled likewise.
    if (osKey == 48)
        return 9;
    if (osKey >= 96 && osKey <= 104)  // numeric pad 1-9
        return (i32)osKey - 96;
    if (osKey == 95)
        return 9;
    // The function keys follow the ten digits: 32 gives 10 and 43 gives 21, the last of the 22
    // images.
    if (osKey >= 32 && osKey <= 43)  // F1-F12
        return (i32)osKey - 32 + 10;
    return -1;
}

u32 UiInputButtonImageIndex(u32 buttonId, u32 family) {
    ASSERT_MSG(buttonId < UI_GAMEPAD_BUTTONS, "buttonId >= GAMEPAD_BUTTON_NONE && buttonId < GAMEPAD_BUTTON_COUNT");
    if (!family)
        family = 1;
    ASSERT_MSG(family > 0 && family < UI_GAMEPAD_FAMILIES, "family > GAMEPAD_FAMILY_NONE && family < GAMEPAD_FAMILY_COUNT");
    // Button 1 gives 0, button 20 gives 19 and button 0 gives 31. The family is checked but does
    // not change the index.
    return buttonId ? buttonId - 1 : UI_GAMEPAD_IMAGES - 1;
}

// Leaves out untouched when it returns 0, so the caller must supply defaults or not read the
// array. Four values or six are refused as a whole, and a non-finite one becomes 0.
u32 UiInputReadFloat5(HProfile profile, const char16_t* section, const char16_t* key, float out[5]) {
    if (ProfileGetValueCount(profile, section, key) != 5)
        return 0;
    for (u32 i = 0; i < 5; ++i) {
        const float value = ProfileGetFloat(profile, section, key, 0, i);
        out[i] = std::isfinite(value) ? value : 0;
    }
    return 1;
}

// Moves the last argument to the front: 1, 2, 3, 4, 5 is stored as {5, 1, 2, 3, 4}.
void UiInputMakeSwipeConfig(float a, float b, float c, float d, float e, UiSwipeConfig* out) {
    ASSERT(out);
    *out = {{e, a, b, c, d}, 1};
}

void UiInputLoadTuning(const char16_t* file) {
    ASSERT(file);
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, file)) {
        const u32 fileId = ExtractArchiveFileId(file, nullptr);
        if (fileId)
            LogMsg(LOG_ERROR, "Frame: Failed to load form file %#08x", fileId);
        else
            LogMsg(LOG_ERROR, "Frame: Failed to load form file %S", file);
        HandleClose(profile);
        return;
    }
    // Filled in full before it replaces s_tuning.
    UiGamepadTuning t = {};
    // Converts degrees to radians first: the default 45 becomes about 0.785, whose cosine is about
    // 0.707. A wider angle gives a smaller value.
    t.autorunCancelCos = std::cos(ReadFloat(profile, u"GamepadAutorunCancelAngle", 45) * 3.1415927f / 180);
    t.cursorAccelerationTime = ReadFloat(profile, u"GamepadCursorAccelerationTime", 0.5f);
    t.cursorMaxSnapArea = ReadFloat(profile, u"GamepadCursorMaxSnapArea", 10000);
    t.cursorDiameter = ProfileGetUnsigned(profile, SECTION, u"GamepadCursorDiameter", 40, 0);
    t.cursorOverlaySize = ProfileGetUnsigned(profile, SECTION, u"GamepadCursorOverlaySize", 14, 0);
    for (u32 i = 0; i < 3; ++i)
        t.cursorSpeeds[i] = ReadFloat(profile, u"GamepadCursorSpeeds", 1, i);
    t.deadZone[0] = ReadFloat(profile, u"GamepadCursorXDeadzone", 0.05f);
    t.deadZone[1] = ReadFloat(profile, u"GamepadCursorYDeadzone", 0.05f);
    t.flickThreshold = ReadFloat(profile, u"GamepadFlickThreshold", 0.8f);
    t.flickTimeout = ReadFloat(profile, u"GamepadFlickTimeout", 0.3f);
    t.touchMouseDeltaScale = ReadFloat(profile, u"TouchSynthMouseDeltaScale", 1);
    t.tapHoldTime = ReadFloat(profile, u"GameViewTapHoldTime", 0.2f);
    t.tapDragDistance = ReadFloat(profile, u"GameViewTapDragDistance", 3);
    static const float s_swipeDefaults[5] = {3, 0.75f, 6, 1.25f, 1};
    if (!UiInputReadFloat5(profile, SECTION, u"GameViewSwipeZoneUnitConfig", t.swipeZone)) {
        for (u32 i = 0; i < 5; ++i)
            t.swipeZone[i] = s_swipeDefaults[i];
    }
    float swipe[5];
    // There are no defaults for this key: unless it holds five values, swipe stays unset and
    // setSwipe is not called.
    const bool haveSwipe = UiInputReadFloat5(profile, SECTION, u"CtlViewSwipeUnitConfig", swipe) != 0;
    HandleClose(profile);
    // Must come before UiInputSetCursorSpeed, which takes the acceleration time from s_tuning.
    s_tuning = t;

    if (s_inputProcs.setDeadZones)
        s_inputProcs.setDeadZones(t.deadZone[0], t.deadZone[1]);
    // A stored 0 counts as no preference and selects the middle of the three speeds from the file.
    const i32   stored = PrefStoreIsStarted() ? PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED) : 0;
    const float speed = stored ? UiInputPrefToSpeed(stored) : t.cursorSpeeds[1];
    UiInputSetCursorSpeed(speed);
    if (s_inputProcs.setFlick)
        s_inputProcs.setFlick(t.flickThreshold, t.flickTimeout, t.cursorMaxSnapArea);
    if (s_inputProcs.setTouchDeltaScale)
        s_inputProcs.setTouchDeltaScale(t.touchMouseDeltaScale);
    if (s_inputProcs.setTap)
        s_inputProcs.setTap(t.tapHoldTime, t.tapDragDistance);
    if (haveSwipe && s_inputProcs.setSwipe) {
        UiSwipeConfig config;
        UiInputMakeSwipeConfig(swipe[0], swipe[1], swipe[2], swipe[3], swipe[4], &config);
        s_inputProcs.setSwipe(&config);
    }
}

const UiGamepadTuning* UiInputGetTuning() {
    return &s_tuning;
}

float UiInputGetDefaultCursorSpeed() {
    return s_tuning.cursorSpeeds[1];
}

const UiGamepadLayerBindings* UiInputGetDefaultBindings(u32 layer) {
    ASSERT(layer < UI_GAMEPAD_LAYERS);
    return &s_bindings[layer];
}

// The acceleration reaches full speed in the tuning's time: speed 1 with time 0.5 gives 2. A time
// of 0 or less gives 0 instead of a division by zero. The speed itself is not stored here.
void UiInputSetCursorSpeed(float speed) {
    const float time = s_tuning.cursorAccelerationTime;
    if (s_inputProcs.setCursorSpeed)
        s_inputProcs.setCursorSpeed(speed, time > 0 ? speed / time : 0);
}
