/*
 * Turns a camera mode, mouse input and elapsed time into an eye and a look-at point around a
 * placement. A mode change writes only spring targets, so the view glides there as the springs are
 * stepped, while mouse input sets current and target together and takes effect at once. The orbit
 * only reads this state, either as it stands now or as it will be once settled. Initialise the
 * camera before any other call, since mouse input and mode changes build on the stored mode and
 * spring values.
 */
#include "Ui/Pregame/UiPregameCamera.h"

#include "Base/Os/Err.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace uipregamecamera {

constexpr float PI     = 3.14159265358979f;
constexpr float TWO_PI = 2.0f * PI;

constexpr float SMOOTH_TIME      = 1.0f;
constexpr float DISTANCE_DEFAULT = 100.0f;
constexpr float OFFSET_X_DEFAULT = -50.0f;
constexpr float OFFSET_Y_DEFAULT = 75.0f;
constexpr float MOUSE_TURN       = 0.0013962634f;  // radians per unit of relative motion
constexpr float MOUSE_ZOOM       = 750.0f;
constexpr float WHEEL_ZOOM       = 13.75f;         // per notch of 120
constexpr float SCENE_TURN_SPEED = 0.01f;          // radians a second

// The turning mode's distance: the stored word one unit in the last place above 120.
const float TURN_DISTANCE = std::bit_cast<float>(0x42F00001u);

// Indexed by mode, so the order must follow the mode constants: scene, turn, close, free.
constexpr u32 s_allow[PREGAME_CAMERA_MODES] = {
    0, PREGAME_CAMERA_ALLOW_YAW, PREGAME_CAMERA_ALLOW_PITCH | PREGAME_CAMERA_ALLOW_YAW | PREGAME_CAMERA_ALLOW_ZOOM,
    PREGAME_CAMERA_ALLOW_PITCH | PREGAME_CAMERA_ALLOW_YAW | PREGAME_CAMERA_ALLOW_ZOOM};

// Leaves no gap between current and target, so the spring has nothing left to pull towards.
void SetNow(UiSpring* spring, float value) {
    spring->current = spring->target = value;
}

}  // namespace uipregamecamera

void UiPregameCameraInit(UiPregameCamera* camera) {
    using namespace uipregamecamera;
    *camera          = {};
    camera->pitch    = {SMOOTH_TIME, 0.0f, 0.0f, 0.0f};
    camera->offset   = {SMOOTH_TIME, OFFSET_X_DEFAULT, OFFSET_Y_DEFAULT, OFFSET_X_DEFAULT, OFFSET_Y_DEFAULT, 0.0f, 0.0f};
    camera->distance = {SMOOTH_TIME, DISTANCE_DEFAULT, DISTANCE_DEFAULT, 0.0f};
    camera->fov      = {SMOOTH_TIME, PREGAME_CAMERA_FOV_WIDE, PREGAME_CAMERA_FOV_WIDE, 0.0f};
    camera->yaw      = {SMOOTH_TIME, 0.0f, 0.0f, 0.0f};
    // Set directly, as the pitch, distance and field of view targets above already match those of
    // the scene mode.
    camera->mode     = PREGAME_CAMERA_SCENE;
    camera->height = camera->refHeight1 = camera->refHeight2 = PREGAME_CAMERA_HEIGHT_UNKNOWN;
}

void UiPregameCameraSetMode(UiPregameCamera* camera, u32 mode) {
    using namespace uipregamecamera;
    ASSERT_MSG(mode < PREGAME_CAMERA_MODES, "mode < PREGAME_CAMERA_MODES");
    switch (mode) {
        case PREGAME_CAMERA_SCENE:
            camera->pitch.target    = 0.0f;
            camera->distance.target = DISTANCE_DEFAULT;
            camera->fov.target      = PREGAME_CAMERA_FOV_WIDE;
            break;
        case PREGAME_CAMERA_TURN:
            camera->pitch.target    = PREGAME_CAMERA_PITCH_RAISED;
            camera->distance.target = TURN_DISTANCE;
            camera->fov.target      = PREGAME_CAMERA_FOV_WIDE;
            break;
        case PREGAME_CAMERA_CLOSE:
            camera->pitch.target    = PREGAME_CAMERA_PITCH_RAISED;
            camera->distance.target = PREGAME_CAMERA_DISTANCE_MIN;
            camera->fov.target      = PREGAME_CAMERA_FOV_CLOSE;
            // Yaw stays within half a turn of 0, so the way back to the front is never longer than
            // that.
            camera->yaw.target      = 0.0f;
            break;
        default:
            // Tests the mode being left; coming from the turning or close mode, the view the user
            // has set is kept.
            if (camera->mode == PREGAME_CAMERA_SCENE) {
                camera->pitch.target    = PREGAME_CAMERA_PITCH_RAISED;
                camera->distance.target = DISTANCE_DEFAULT;
                camera->yaw.target      = 0.0f;
            }
            camera->fov.target = PREGAME_CAMERA_FOV_WIDE;
            break;
    }
    // Stored last because the free case above still needs the previous mode.
    camera->mode = mode;
}

// All requested bits must be allowed: pitch and yaw together (0x3) fail in the turning mode, which
// has only 0x2. The range test comes first to guard the table index.
bool UiPregameCameraAllows(u32 mode, u32 allow) {
    return mode < PREGAME_CAMERA_MODES && (uipregamecamera::s_allow[mode] & allow) == allow;
}

// With the starting values (yaw and pitch 0, offset -50 and 75, distance 100) the look-at point is
// 50 behind the placement in y and 75 above it, and the eye is 50 in front at the same height.
void UiPregameCameraOrbit(const UiPregameCamera& camera, const Vec3& placement, bool fromTargets, Vec3* eye,
                          Vec3* target) {
    const float pitch    = fromTargets ? camera.pitch.target : camera.pitch.current;
    const float yaw      = fromTargets ? camera.yaw.target : camera.yaw.current;
    const float distance = fromTargets ? camera.distance.target : camera.distance.current;
    const float offsetX  = fromTargets ? camera.offset.targetX : camera.offset.currentX;
    const float offsetY  = fromTargets ? camera.offset.targetY : camera.offset.currentY;
    const float sinYaw = std::sin(yaw), cosYaw = std::cos(yaw);
    *target = {placement.x + offsetX * sinYaw, placement.y + offsetX * cosYaw, placement.z - offsetY};
    const float across = std::cos(pitch) * distance;
    *eye = {target->x + across * sinYaw, target->y + across * cosYaw, target->z - std::sin(pitch) * distance};
}

void UiPregameCameraMouseMove(UiPregameCamera* camera, float dx, float dy, u32 modifiers) {
    using namespace uipregamecamera;
    // Shift wins when both modifiers are held; with neither, motion is ignored.
    if (modifiers & PREGAME_CAMERA_MOD_SHIFT) {
        if (UiPregameCameraAllows(camera->mode, PREGAME_CAMERA_ALLOW_YAW) && dx != 0.0f) {
            float yaw = camera->yaw.current + dx * MOUSE_TURN;
            // One correction is enough for steps up to a full turn, which is 4500 units. From 3.1,
            // a dx of 100 gives 3.24, which wraps to -3.04.
            if (yaw > PI)
                yaw -= TWO_PI;
            else if (yaw < -PI)
                yaw += TWO_PI;
            SetNow(&camera->yaw, yaw);
        }
        if (UiPregameCameraAllows(camera->mode, PREGAME_CAMERA_ALLOW_PITCH) && dy != 0.0f)
            SetNow(&camera->pitch, std::clamp(camera->pitch.current - dy * MOUSE_TURN, PREGAME_CAMERA_PITCH_MIN,
                                              PREGAME_CAMERA_PITCH_MAX));
    } else if (modifiers & PREGAME_CAMERA_MOD_CTRL) {
        // The zoom call checks the mode's permission itself.
        UiPregameCameraZoom(camera, -dy * MOUSE_ZOOM);
    }
}

// A positive delta moves closer: one notch takes 100 to 86.25. The float cast keeps fractions of a
// notch.
void UiPregameCameraWheel(UiPregameCamera* camera, i32 delta) {
    if (delta && camera->mode != PREGAME_CAMERA_SCENE)
        UiPregameCameraZoom(camera, -(float)delta / 120.0f * uipregamecamera::WHEEL_ZOOM);
}

// Adds to the current distance, not the target, so zooming during a glide drops the rest of that
// glide.
void UiPregameCameraZoom(UiPregameCamera* camera, float amount) {
    if (!UiPregameCameraAllows(camera->mode, PREGAME_CAMERA_ALLOW_ZOOM))
        return;
    uipregamecamera::SetNow(&camera->distance, std::clamp(camera->distance.current + amount,
                                                          PREGAME_CAMERA_DISTANCE_MIN, PREGAME_CAMERA_DISTANCE_MAX));
}

void UiPregameCameraAdvance(UiPregameCamera* camera, float dt) {
    using namespace uipregamecamera;
    // Current and target turn together, so the spring adds no lag to the turn.
    if (camera->mode == PREGAME_CAMERA_SCENE)
        for (float* yaw : {&camera->yaw.current, &camera->yaw.target}) {
            *yaw += SCENE_TURN_SPEED * dt;
            if (*yaw > PI)
                *yaw -= TWO_PI;
        }
    UiSpringUpdate(&camera->pitch, dt);
    UiSpring2Update(&camera->offset, dt);
    UiSpringUpdate(&camera->distance, dt);
    UiSpringUpdate(&camera->fov, dt);
    UiSpringUpdate(&camera->yaw, dt);
}

void UiPregameCameraSetHeights(UiPregameCamera* camera, float height, float refHeight1, float refHeight2) {
    // One nonzero reference height is enough for all three values to be stored as given.
    if (refHeight1 == 0.0f && refHeight2 == 0.0f)
        height = refHeight1 = refHeight2 = PREGAME_CAMERA_HEIGHT_UNKNOWN;
    camera->height     = height;
    camera->refHeight1 = refHeight1;
    camera->refHeight2 = refHeight2;
}

// Only computes the value; the offset spring is not touched. In both modes the two branches meet
// where they switch, so the framing does not jump. With a height of 70 outside the turning mode, r
// = 50 gives 45, which puts the model's top at the upper edge, and r = 100 gives 35, its middle.
float UiPregameCameraOffsetY(const UiPregameCamera& camera, float r) {
    if (camera.mode == PREGAME_CAMERA_TURN)
        return 0.8f * r < camera.refHeight2 ? camera.refHeight2 - 0.4f * r : camera.refHeight2 / 2.0f;
    return camera.height > r ? camera.height - r / 2.0f : camera.height / 2.0f;
}

// Compares with the stored height, so a model of 70.5 after the unknown 70 does not count as
// changed.
bool UiPregameCameraHeightChanged(const UiPregameCamera& camera, float height) {
    return std::fabs(height - camera.height) > 1.0f;
}
