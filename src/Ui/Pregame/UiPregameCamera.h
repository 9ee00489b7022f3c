// The pregame's orbit camera: springs for elevation, azimuth, distance, field of view and the
// look-at offset that follow their targets, the camera modes with what the mouse may change in
// each, and the orbit around the framed character's place.
//
//   UiPregameCamera            the camera's springs, mode and the framed model's heights
//   UiPregameCameraInit        the start values
//   UiPregameCameraSetMode     chooses a mode and its targets
//   UiPregameCameraAllows      what the mouse may change in a mode
//   UiPregameCameraOrbit       eye and target around a placement, from current values or targets
//   UiPregameCameraMouseMove   relative motion: turning with Shift, zooming with Ctrl
//   UiPregameCameraWheel       wheel zoom (not in the scene mode)
//   UiPregameCameraZoom        distance change, clamped to 85..250
//   UiPregameCameraAdvance     the scene mode's slow turn and the springs' step
//   UiPregameCameraSetHeights  the framed model's heights (unknown: 70)
//   UiPregameCameraOffsetY     the look-at height that frames the model in a visible height
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Ui/Spring/UiSpring.h"

constexpr u32 PREGAME_CAMERA_SCENE = 0;  // the scene's own camera or a slow turn; no mouse
constexpr u32 PREGAME_CAMERA_TURN  = 1;  // the mouse turns
constexpr u32 PREGAME_CAMERA_CLOSE = 2;  // close up: turn, tilt and zoom
constexpr u32 PREGAME_CAMERA_FREE  = 3;  // turn, tilt and zoom
constexpr u32 PREGAME_CAMERA_MODES = 4;

// What the mouse may change, as bits of a mode's word.
constexpr u32 PREGAME_CAMERA_ALLOW_PITCH = 0x1;
constexpr u32 PREGAME_CAMERA_ALLOW_YAW   = 0x2;
constexpr u32 PREGAME_CAMERA_ALLOW_ZOOM  = 0x4;

// Modifier bits of the mouse messages the camera reads.
constexpr u32 PREGAME_CAMERA_MOD_CTRL  = 0x2;
constexpr u32 PREGAME_CAMERA_MOD_SHIFT = 0x4;

constexpr float PREGAME_CAMERA_FOV_WIDE     = 1.3089970f;  // 75 degrees
constexpr float PREGAME_CAMERA_FOV_CLOSE    = 0.8726647f;  // 50 degrees
constexpr float PREGAME_CAMERA_PITCH_RAISED = 0.0190058f;
constexpr float PREGAME_CAMERA_PITCH_MIN    = -0.24504423f;
constexpr float PREGAME_CAMERA_PITCH_MAX    = 0.94247788f;
constexpr float PREGAME_CAMERA_DISTANCE_MIN = 85.0f;
constexpr float PREGAME_CAMERA_DISTANCE_MAX = 250.0f;
constexpr float PREGAME_CAMERA_HEIGHT_UNKNOWN = 70.0f;

struct UiPregameCamera {
    UiSpring  pitch;     // elevation in radians
    UiSpring2 offset;    // x along the horizontal direction towards the camera, y above the placement
    UiSpring  distance;
    UiSpring  fov;       // as the frame's projection takes it
    UiSpring  yaw;       // azimuth in radians, kept in -pi..pi
    u32       mode;
    float     height;    // the framed model's height and its two reference heights
    float     refHeight1, refHeight2;
};

void UiPregameCameraInit(UiPregameCamera* camera);

// Sets the mode's targets (the free mode keeps pitch, distance and yaw unless it follows the
// scene mode) and the mode. Asserts a mode below PREGAME_CAMERA_MODES.
void UiPregameCameraSetMode(UiPregameCamera* camera, u32 mode);

bool UiPregameCameraAllows(u32 mode, u32 allow);

// T = P + (offset.x sin yaw, offset.x cos yaw, -offset.y); E = T + distance (cos pitch sin yaw,
// cos pitch cos yaw, -sin pitch). The world's z axis points down.
void UiPregameCameraOrbit(const UiPregameCamera& camera, const Vec3& placement, bool fromTargets, Vec3* eye,
                          Vec3* target);

void UiPregameCameraMouseMove(UiPregameCamera* camera, float dx, float dy, u32 modifiers);
void UiPregameCameraWheel(UiPregameCamera* camera, i32 delta);
void UiPregameCameraZoom(UiPregameCamera* camera, float amount);

// In the scene mode the camera turns 0.01 radians a second; then every spring steps by dt.
void UiPregameCameraAdvance(UiPregameCamera* camera, float dt);

// Takes the heights read from the framed model; when both reference heights are 0 (a model not
// loaded yet) all three become 70.
void UiPregameCameraSetHeights(UiPregameCamera* camera, float height, float refHeight1, float refHeight2);

// The look-at offset's height that frames the model in the visible height r: in the turning mode
// the upper reference height less 0.4 r when 0.8 r is below it, else half of it; otherwise the
// model's height less half of r when the model is taller than r, else half its height.
float UiPregameCameraOffsetY(const UiPregameCamera& camera, float r);

// Whether a new height of the framed model asks for framing again (a change above 1).
bool UiPregameCameraHeightChanged(const UiPregameCamera& camera, float height);
