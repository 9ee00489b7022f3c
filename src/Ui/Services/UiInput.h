// Input hints and gamepad tuning: which picture shows a key or gamepad button, the tuning
// constants of the gamepad cursor, flicks and touch read from their form file, and the default
// gamepad bindings the UI start installs.
//
//   UiInputGetKeyImage, UiInputGetButtonImage      the picture of a frame key or a gamepad button
//   UiInputReleaseImages, UiGetGamepadFamily
//   UiInputKeyImageIndex, UiInputButtonImageIndex   the picture index of an OS key or a gamepad button
//   UiInputLoadTuning, UiInputGetTuning, UiInputGetDefaultCursorSpeed
//   UiInputReadFloat5, UiInputMakeSwipeConfig
//   UiInputGetDefaultBindings                       the three layers of default bindings
//   UiInputProcs                                    the frame system's and controls' settings
//
// The frame system's gamepad settings and queries and its OS key lookup are reached through
// UiInputProcs, which the UI start fills (tests fill their own). Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Services/Profile.h"
#include "Engine/Frame/FrameImageList.h"

constexpr u32 UI_INPUT_KEY_IMAGES    = 22;   // digits 1-9, 0, then F1-F12
constexpr u32 UI_GAMEPAD_BUTTONS     = 21;   // button ids 0..20 (0 = none)
constexpr u32 UI_GAMEPAD_IMAGES      = 32;
constexpr u32 UI_GAMEPAD_FAMILIES    = 3;    // 0 none, 1 and 2 the two the OS layer reports
constexpr u32 UI_GAMEPAD_LAYERS      = 3;    // modifier layers
constexpr u32 UI_GAMEPAD_SLOTS       = 3;    // frame keys a button produces
constexpr u32 UI_GAMEPAD_AXES        = 6;
constexpr u32 UI_INPUT_TUNING_FILE_ID = 382125;

struct UiGamepadTuning {
    float autorunCancelCos;  // cosine of "GamepadAutorunCancelAngle" (degrees)
    float cursorAccelerationTime;
    float cursorMaxSnapArea;
    u32   cursorDiameter;
    u32   cursorOverlaySize;
    float cursorSpeeds[3];
    float deadZone[2];  // x, y
    float flickThreshold;
    float flickTimeout;
    float touchMouseDeltaScale;
    float tapHoldTime;
    float tapDragDistance;
    float swipeZone[5];
};

struct UiSwipeConfig {
    float values[5];
    u32   enabled;
};

constexpr u32 UI_INPUT_KEY_ART_FILE_ID     = 143032;  // 22 images of 24 x 24 on 128 x 128
constexpr u32 UI_INPUT_GAMEPAD_ART_FILE_ID = 382156;  // 32 images of 64 x 64 on 256 x 512

// What an image shows.
constexpr u32 UI_INPUT_IMAGE_NONE     = 0;
constexpr u32 UI_INPUT_IMAGE_KEYBOARD = 1;
constexpr u32 UI_INPUT_IMAGE_GAMEPAD  = 2;

// A gamepad button bound to a frame key.
struct UiGamepadBinding {
    u32 frameKey;
    u32 buttonId;  // 0..20
    u32 layer;     // modifier layer 0..2
    u32 slot;      // 0..2
};

struct UiInputProcs {
    // Settings.
    void (*setDeadZones)(float x, float y);
    void (*setCursorSpeed)(float speed, float acceleration);
    void (*setFlick)(float threshold, float timeout, float maxSnapArea);
    void (*setTouchDeltaScale)(float scale);
    void (*setTap)(float holdTime, float dragDistance);
    void (*setSwipe)(const UiSwipeConfig* config);
    // Queries of the frame system's gamepad and key layers.
    i32 (*gamepadGetActive)();                                       // the active pad, -1 for none
    u32 (*gamepadGetFamily)(i32 pad);                                // the OS layer's family of a pad (1 or 2)
    u32 (*gamepadFindBinding)(u32 frameKey, UiGamepadBinding* out);  // 1 when a button produces it
    u32 (*keyFirstOsKey)(u32 frameKey, u32* osKey);                  // 1 with the first OS key index producing it
};
// Null entries: a setting is not applied; no gamepad is active; no button is bound; the first OS
// key producing a frame key is looked up in the preferences' key map (while the store runs).
void UiInputSetProcs(const UiInputProcs* procs);

// 0 when no gamepad is active, else the family of the active pad.
u32 UiGetGamepadFamily();
// The picture of a frame key: with an active gamepad the button bound to it (kind 2), else the
// first OS key producing it when that is a digit, numeric pad digit or F1-F12 (kind 1). Clears the
// outputs first; osKey, binding and kind may be null. 1 when an image was found. The list stays
// owned here (created on first use).
u32 UiInputGetKeyImage(u32 frameKey, HFrameImageList* list, u32* index, u32* osKey, UiGamepadBinding* binding,
                       u32* kind);
// The picture of a gamepad button in the current family (asserts as UiInputButtonImageIndex).
void UiInputGetButtonImage(u32 buttonId, HFrameImageList* list, u32* index);
void UiInputReleaseImages();  // closes the key list and the gamepad lists; later calls make them again

// The key image of an OS key index (digits, numeric pad digits, F1-F12), or -1 for none.
i32 UiInputKeyImageIndex(u32 osKey);
// The gamepad image of a button: button - 1, and the last image for button 0. Asserts the button
// id and the family ("buttonId >= GAMEPAD_BUTTON_NONE && buttonId < GAMEPAD_BUTTON_COUNT",
// "family > GAMEPAD_FAMILY_NONE && family < GAMEPAD_FAMILY_COUNT"; family 0 counts as 1).
u32 UiInputButtonImageIndex(u32 buttonId, u32 family);

// Reads the tuning from a profile file (a disk path or an archive file-id path) and hands it to
// the settings. A file that cannot be opened is logged and leaves everything as it was; a
// missing, malformed or non-finite number gives its default.
void UiInputLoadTuning(const char16_t* file);
const UiGamepadTuning* UiInputGetTuning();
float UiInputGetDefaultCursorSpeed();  // cursor speeds[1]
// The gamepad-driven cursor's speed (and its acceleration from the tuning) to the settings.
void UiInputSetCursorSpeed(float speed);
// 1 only when the key holds exactly five values (a missing one reads 0).
u32  UiInputReadFloat5(HProfile profile, const char16_t* section, const char16_t* key, float out[5]);
void UiInputMakeSwipeConfig(float a, float b, float c, float d, float e, UiSwipeConfig* out);  // {e, a, b, c, d, 1}

struct UiGamepadLayerBindings {
    u32 buttons[UI_GAMEPAD_BUTTONS][UI_GAMEPAD_SLOTS];  // frame keys, 0 = none
    u32 axes[UI_GAMEPAD_AXES];
    u32 modifierKey;  // the frame key that selects the layer (0 for layer 0)
};
const UiGamepadLayerBindings* UiInputGetDefaultBindings(u32 layer);  // asserts "layer < 3"
