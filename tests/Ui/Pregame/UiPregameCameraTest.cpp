// The pregame's orbit camera: the mode table, the mouse's turning, tilting and zooming with their
// limits, the scene mode's slow turn, the framing heights, the orbit against its formula and the
// springs against the closed-form critically damped motion.
#include "Ui/Pregame/UiPregameCamera.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

namespace {

// The tests build on the state Init leaves: scene mode, yaw and pitch 0, distance 100 and a field
// of view of 1.3089970. The slow turn and spring tests take these as starting values, so a change
// to Init's defaults shows up there first.
UiPregameCamera NewCamera() {
    UiPregameCamera camera;
    UiPregameCameraInit(&camera);
    return camera;
}

TEST(UiPregameCamera, ModesSetTheirTargets) {
    // No row expects a mode to set -1000, so a target that was written cannot pass for one that
    // was left alone.
    const float KEEP = -1000.0f;  // the target stays as it was
    const struct {
        u32   from, mode;
        float pitch, distance, fov, yaw;
    } rows[] = {
        {3, 0, 0.0f, 100.0f, 1.3089970f, KEEP},
        {0, 1, 0.0190058f, std::bit_cast<float>(0x42F00001u), 1.3089970f, KEEP},
        {0, 2, 0.0190058f, 85.0f, 0.8726647f, 0.0f},
        {0, 3, 0.0190058f, 100.0f, 1.3089970f, 0.0f},  // from the scene mode: the free mode's start
        {2, 3, KEEP, KEEP, 1.3089970f, KEEP},          // otherwise it keeps where the camera is
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.from << " -> " << row.mode);
        UiPregameCamera camera = NewCamera();
        // The mode is written straight into the field, since calling SetMode for the starting mode
        // would apply that mode's own targets first.
        camera.mode            = row.from;
        camera.pitch.target = camera.distance.target = camera.fov.target = camera.yaw.target = KEEP;
        UiPregameCameraSetMode(&camera, row.mode);
        EXPECT_EQ(camera.mode, row.mode);
        EXPECT_EQ(camera.pitch.target, row.pitch);
        // The distances are compared as bits because 0x42F00001 is the next float above 120
        // (0x42F00000), a difference of about 0.0000076 that printed decimals would hide.
        EXPECT_EQ(std::bit_cast<u32>(camera.distance.target), std::bit_cast<u32>(row.distance));
        EXPECT_EQ(camera.fov.target, row.fov);
        EXPECT_EQ(camera.yaw.target, row.yaw);
    }
    EXPECT_NE(std::bit_cast<float>(0x42F00001u), 120.0f) << "the turning distance is not 120";
}

TEST(UiPregameCamera, TheMouseChangesWhatTheModeAllowsWithinLimits) {
    constexpr u32   SHIFT = PREGAME_CAMERA_MOD_SHIFT, CTRL = PREGAME_CAMERA_MOD_CTRL;
    // Radians of turn for one unit of mouse motion, which is 0.08 degrees, so the rows with dx =
    // 100 turn by about 0.1396 or 8 degrees.
    constexpr float TURN  = 0.0013962634f;
    const struct {
        const char* what;
        u32         mode;
        float       yaw0, pitch0, distance0;
        float       dx, dy;
        u32         modifiers;
        i32         wheel;
        // Limits clamp the result rather than refuse the move. Four notches from 90 would give 90
        // - 55 = 35 and stop at 85, and dy = -1 with Ctrl would give 240 + 750 = 990 and stop at
        // 250.
        float       yaw, pitch, distance;
    } rows[] = {
        {"turning mode: horizontal motion with Shift turns", 1, 0, 0, 100, 100, 0, SHIFT, 0, 100 * TURN, 0, 100},
        {"turning mode: vertical motion does not tilt", 1, 0, 0, 100, 0, 50, SHIFT, 0, 0, 0, 100},
        {"turning mode: no turn without Shift", 1, 0, 0, 100, 100, 0, 0, 0, 0, 0, 100},
        {"turning mode: Ctrl does not zoom", 1, 0, 0, 100, 0, 0.01f, CTRL, 0, 0, 0, 100},
        {"turning mode: the wheel does not zoom", 1, 0, 0, 100, 0, 0, 0, 120, 0, 0, 100},
        {"scene mode: nothing", 0, 0, 0, 100, 100, 100, SHIFT, 0, 0, 0, 100},
        {"scene mode: the wheel does nothing", 0, 0, 0, 100, 0, 0, 0, -240, 0, 0, 100},
        {"free mode: tilting subtracts dy", 3, 0, 0.1f, 100, 0, 10, SHIFT, 0, 0, 0.1f - 10 * TURN, 100},
        {"pitch stops at its top", 3, 0, 0.9f, 100, 0, -1000, SHIFT, 0, 0, 0.94247788f, 100},
        {"pitch stops at its bottom", 3, 0, 0.0f, 100, 0, 1000, SHIFT, 0, 0, -0.24504423f, 100},
        {"yaw wraps past pi", 2, 3.1f, 0, 100, 100, 0, SHIFT, 0, 3.1f + 100 * TURN - 2 * 3.14159265f, 0, 100},
        {"yaw wraps past -pi", 2, -3.1f, 0, 100, -100, 0, SHIFT, 0, -3.1f - 100 * TURN + 2 * 3.14159265f, 0, 100},
        {"Ctrl zooms by -750 dy", 2, 0, 0, 100, 0, -0.02f, CTRL, 0, 0, 0, 115},
        {"Shift wins over Ctrl", 2, 0, 0, 100, 0, -0.02f, CTRL | SHIFT, 0, 0, 0.02f * TURN, 100},
        {"a wheel notch zooms 13.75 in", 3, 0, 0, 100, 0, 0, 0, 120, 0, 0, 86.25f},
        {"zoom stops at 85", 3, 0, 0, 90, 0, 0, 0, 480, 0, 0, 85},
        {"zoom stops at 250", 2, 0, 0, 240, 0, -1, CTRL, 0, 0, 0, 250},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        UiPregameCamera camera = NewCamera();
        camera.mode            = row.mode;
        // Current and target start equal, so the equality checks at the end of the loop fail if
        // the mouse code writes just one of the two.
        camera.yaw.current = camera.yaw.target = row.yaw0;
        camera.pitch.current = camera.pitch.target = row.pitch0;
        camera.distance.current = camera.distance.target = row.distance0;
        // A nonzero wheel value selects the wheel call, which takes no motion or modifiers, so a
        // row exercises either the wheel or the mouse, not both.
        if (row.wheel)
            UiPregameCameraWheel(&camera, row.wheel);
        else
            UiPregameCameraMouseMove(&camera, row.dx, row.dy, row.modifiers);
        // The wrapped rows show the expected sign change: 3.1 + 0.1396 = 3.2396 lies past pi, and
        // taking off 2 pi leaves about -3.0436.
        EXPECT_NEAR(camera.yaw.current, row.yaw, 1e-5);
        EXPECT_NEAR(camera.pitch.current, row.pitch, 1e-6);
        EXPECT_NEAR(camera.distance.current, row.distance, 1e-4);
        // What the mouse changes it changes at once: current and target together.
        EXPECT_EQ(camera.yaw.current, camera.yaw.target);
        EXPECT_EQ(camera.pitch.current, camera.pitch.target);
        EXPECT_EQ(camera.distance.current, camera.distance.target);
    }
}

TEST(UiPregameCamera, TheSceneModeTurnsSlowlyAndWraps) {
    UiPregameCamera camera = NewCamera();
    // The turn is 0.01 radians a second and scales with the time passed, so two seconds in one
    // step give 0.02.
    UiPregameCameraAdvance(&camera, 2.0f);
    EXPECT_NEAR(camera.yaw.current, 0.02f, 1e-6);
    // The target has to turn along with the current value, which leaves no gap between them for a
    // spring to close.
    EXPECT_NEAR(camera.yaw.target, 0.02f, 1e-6);
    camera.yaw.current = camera.yaw.target = 3.14f;
    UiPregameCameraAdvance(&camera, 1.0f);
    // 3.14 + 0.01 = 3.15 is just past pi and comes back as about -3.1332.
    EXPECT_NEAR(camera.yaw.current, 3.15f - 2 * 3.14159265f, 1e-5) << "wrapped once above pi";
    // Other modes do not turn by themselves.
    UiPregameCamera still = NewCamera();
    UiPregameCameraSetMode(&still, PREGAME_CAMERA_FREE);
    // The yaw is put at rest at 0.5 after SetMode, because going from the scene mode to the free
    // mode sets the yaw target to 0 and would make the yaw move.
    still.yaw = {1.0f, 0.5f, 0.5f, 0.0f};
    UiPregameCameraAdvance(&still, 1.0f);
    EXPECT_EQ(still.yaw.current, 0.5f);
}

TEST(UiPregameCamera, FramingHeights) {
    UiPregameCamera camera = NewCamera();
    // The 55 is ignored here: with both reference heights at zero the model counts as not loaded.
    // One nonzero reference, as in the next call, is enough for the given height to be kept.
    UiPregameCameraSetHeights(&camera, 55.0f, 0.0f, 0.0f);
    EXPECT_EQ(camera.height, 70.0f) << "a model not loaded frames as one 70 high";
    EXPECT_EQ(camera.refHeight1, 70.0f);
    EXPECT_EQ(camera.refHeight2, 70.0f);
    UiPregameCameraSetHeights(&camera, 60.0f, 0.0f, 50.0f);
    EXPECT_EQ(camera.height, 60.0f);
    EXPECT_FALSE(UiPregameCameraHeightChanged(camera, 61.0f)) << "a change of exactly 1 keeps the framing";
    EXPECT_FALSE(UiPregameCameraHeightChanged(camera, 59.0f));
    EXPECT_TRUE(UiPregameCameraHeightChanged(camera, 61.01f));
    EXPECT_TRUE(UiPregameCameraHeightChanged(camera, 58.5f));
    // The expected offsets depend on the mode, the height, the second reference height and r. In
    // the last row height and r are both 60, where 60 - 60 / 2 and 60 / 2 agree on 30, so it does
    // not tell which branch handles equality.
    const struct {
        u32   mode;
        float height, ref2, r, offsetY;
    } rows[] = {
        {1, 60, 50, 40, 50 - 16},  // 0.8 r = 32 below 50: the upper height less 0.4 r
        {1, 60, 50, 70, 25},       // 0.8 r = 56 above 50: half of it
        {3, 60, 50, 40, 40},       // taller than r: the height less r / 2
        {2, 60, 50, 80, 30},       // shorter: half the height
        {0, 60, 50, 60, 30},
    };
    for (const auto& row : rows) {
        camera.mode = row.mode;
        // The first reference height is a filler of 1, as none of the expected values uses it.
        UiPregameCameraSetHeights(&camera, row.height, 1.0f, row.ref2);
        EXPECT_FLOAT_EQ(UiPregameCameraOffsetY(camera, row.r), row.offsetY) << row.mode << " " << row.r;
    }
}

TEST(UiPregameCamera, TheOrbitFollowsItsFormula) {
    // The fixed seed repeats the same trials on each run, so a trial number in a failure message
    // can be looked into again.
    std::mt19937                          rng(140);
    // Pitch and distance are drawn from within the limits the mouse test checks, about -0.245 to
    // 0.942 and 85 to 250.
    std::uniform_real_distribution<float> angle(-3.14f, 3.14f), pitch(-0.245f, 0.94f), distance(85.0f, 250.0f),
        offset(-60.0f, 80.0f), coord(-500.0f, 500.0f);
    for (int trial = 0; trial < 200; ++trial) {
        UiPregameCamera camera = NewCamera();
        // Odd trials ask for the orbit of the targets and even ones for that of the current
        // values.
        const bool      fromTargets = trial % 2;
        UiSpring*       springs[]   = {&camera.yaw, &camera.pitch, &camera.distance};
        const float     values[]    = {angle(rng), pitch(rng), distance(rng)};
        for (int i = 0; i < 3; ++i)
            (fromTargets ? springs[i]->target : springs[i]->current) = values[i],
                (fromTargets ? springs[i]->current : springs[i]->target) = 0.5f;  // the other value is not read
        const float ox = offset(rng), oy = offset(rng);
        // The unused offsets get 1 for the same reason as the springs' 0.5: reading the wrong set
        // moves the result away from the formula.
        if (fromTargets)
            camera.offset.targetX = ox, camera.offset.targetY = oy, camera.offset.currentX = camera.offset.currentY = 1;
        else
            camera.offset.currentX = ox, camera.offset.currentY = oy, camera.offset.targetX = camera.offset.targetY = 1;
        const Vec3 p = {coord(rng), coord(rng), coord(rng)};
        Vec3       eye, target;
        UiPregameCameraOrbit(camera, p, fromTargets, &eye, &target);
        // Here pi is the pitch, not the constant. The expected values are computed in double, so
        // that the rounding seen is almost wholly that of the tested code.
        const double yaw = values[0], pi = values[1], d = values[2];
        // The horizontal offset shifts the target along the direction (sin yaw, cos yaw), and a
        // positive vertical offset lowers z.
        const double t[3] = {p.x + ox * std::sin(yaw), p.y + ox * std::cos(yaw), (double)p.z - oy};
        // The eye lies at distance d from the target in that same direction, and a positive pitch
        // takes it to a smaller z. With yaw 0, pitch 0 and d = 100 it is the target plus (0, 100,
        // 0).
        const double e[3] = {t[0] + d * std::cos(pi) * std::sin(yaw), t[1] + d * std::cos(pi) * std::cos(yaw),
                             t[2] - d * std::sin(pi)};
        EXPECT_NEAR(target.x, t[0], 1e-3) << trial;
        EXPECT_NEAR(target.y, t[1], 1e-3) << trial;
        EXPECT_NEAR(target.z, t[2], 1e-3) << trial;
        EXPECT_NEAR(eye.x, e[0], 1e-3) << trial;
        EXPECT_NEAR(eye.y, e[1], 1e-3) << trial;
        EXPECT_NEAR(eye.z, e[2], 1e-3) << trial;
    }
}

TEST(UiPregameCamera, TheSpringsMoveAsCriticallyDampedMotion) {
    // x(t) = T + (x0 - T + (v0 + w (x0 - T)) t) e^(-w t), w = 2 / smoothTime, from rest: v0 = 0.
    UiPregameCamera camera = NewCamera();
    UiPregameCameraSetMode(&camera, PREGAME_CAMERA_CLOSE);  // distance 100 -> 85, fov 75 -> 50 degrees
    // This must follow SetMode, which sets a pitch target of its own.
    camera.pitch.target = 0.5f;
    // By the formula above, w = 2 stands for a smoothing time of one second.
    const double w = 2.0, dt = 1.0 / 60.0;
    const struct {
        const UiSpring* spring;
        double          x0, target;
    } springs[] = {{&camera.distance, 100.0, 85.0}, {&camera.fov, 1.3089970, 0.8726647}, {&camera.pitch, 0.0, 0.5}};
    // 180 frames are three seconds. By then (1 + 6) e^-6, about 1.7 % of the way, is left, so the
    // distance should be near 85.26.
    for (int frame = 1; frame <= 180; ++frame) {
        UiPregameCameraAdvance(&camera, (float)dt);
        const double t = frame * dt;
        for (const auto& s : springs) {
            const double want = s.target + (s.x0 - s.target) * (1 + w * t) * std::exp(-w * t);
            // The tolerance is 0.2 % of each spring's travel, 0.03 for the distance but 0.001 for
            // the pitch, so that small ranges are held as tightly as large ones. ASSERT stops at
            // the first frame that is off instead of repeating the failure on later ones.
            ASSERT_NEAR(s.spring->current, want, 2e-3 * std::fabs(s.x0 - s.target)) << "frame " << frame;
        }
    }
}

}  // namespace
