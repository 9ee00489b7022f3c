// The cinematic camera's tracks and output, with the game camera answered by a test frame and the
// characters as recorded positions; the eye positions are checked against Python's math on the
// turns, eases and points the tracks are meant to give.
#include "Cinematic/Cli/CiCliScript.h"
#include "Cinematic/Cli/CinematicCli.h"
#include "Cinematic/Cli/CinematicCliProcs.h"

#include "CinematicTestKit.h"
#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace {

using cinetest::CinematicTest;

constexpr f32 PI = 3.1415927f;

f32 Deg(f32 degrees) {
    return degrees * PI / 180.0f;
}

CiCliStatement Angle(f32 time, f32 distance, f32 yaw, f32 pitch, u32 raw) {
    return {23, 0, 0, time, {CiCliWord(distance), CiCliWord(yaw), CiCliWord(pitch), raw}};
}
CiCliStatement Fov(f32 time, i32 degrees, u32 raw) {
    return {25, 0, 0, time, {CiCliWord(CiCliAngleFromDegrees(degrees)), raw, 0, 0}};
}
CiCliStatement LookAt(u32 opcode, f32 time, u32 key, u32 raw, u32 relative = 0) {
    return {opcode, 0, 0, time, {key, raw, relative, 0}};
}

class CameraTest : public CinematicTest {
protected:
    // A begun camera at the test frame's camera, with events as a played segment adds them.
    std::unique_ptr<CiCliScript> Script(std::initializer_list<CiCliStatement> statements) {
        const std::vector<u8> bytes = PositionBytes();
        auto script = std::make_unique<CiCliScript>(bytes.data(), (u32)bytes.size());
        AddTokens(script.get());
        script->CameraBegin();
        for (const CiCliStatement& statement : statements)
            script->CameraAddEvent(statement);
        script->m_eventAngle  = script->m_angleEvents.Head();
        script->m_eventFov    = script->m_fovEvents.Head();
        script->m_eventLookAt = script->m_lookAtEvents.Head();
        return script;
    }
    struct Frame {
        Vec3 eye, lookAt;
        f32  fov;
        u32  flags;
    };
    static Frame At(CiCliScript* script, f32 time) {
        script->m_time = time;
        script->CameraAdvance();
        Frame frame{};
        script->CameraOutput(&frame.eye, &frame.lookAt, &frame.fov, &frame.flags);
        return frame;
    }
};

// The eye each case should give, by Python's math: the look-at point, distance, yaw and pitch
// that the tracks are meant to reach, turned into a position as the output does.
const std::map<std::string, std::vector<double>>& OracleEyes() {
    static std::map<std::string, std::vector<double>> s_eyes;
    if (!s_eyes.empty())
        return s_eyes;
    const char* script = R"PY(
import math
def eye(name, look, d, yaw, pitch, zoff=0.0):
    h = math.cos(pitch) * d
    x = look[0] + math.cos(yaw) * h
    y = look[1] + math.sin(yaw) * h
    z = look[2] - d * math.sin(pitch) - zoff
    print(name, repr(x), repr(y), repr(z))
r = math.radians
look = (100.0, 200.0, -50.0)
# 170 to -170 degrees: 20 degrees through 180, not 340 the long way.
for q in (0.25, 0.5, 0.75):
    eye('short%g' % q, look, 300.0, r(170) + q * r(20), r(30))
# Raw word 4: from 0.5 up to 0.2 radians, a turn of 2 pi - 0.3.
for q in (0.25, 0.5):
    eye('up%g' % q, look, 300.0, 0.5 + q * (2 * math.pi - 0.3), r(30))
# Raw word 2 from 0.2 to 0.5: down by 2 pi - 0.3.
eye('down0.5', look, 300.0, 0.2 - 0.5 * (2 * math.pi - 0.3), r(30))
# Eases: t cubed (raw 0x20 | 8) and t to the 0.333 (raw 0x20 | 0x10), distance 100 to 500.
eye('in0.5', look, 100.0 + 400.0 * 0.5 ** 3, 0.0, 0.0)
eye('out0.5', look, 100.0 + 400.0 * 0.5 ** 0.333, 0.0, 0.0)
# Equal times: the next event's values at once.
eye('equal', look, 500.0, r(90), r(10))
# The game camera read back: eye (400, 600, -250) around look-at (100, 200, -50).
v = (300.0, 400.0, -200.0)
d = math.sqrt(sum(c * c for c in v))
eye('begin', (100.0, 200.0, -50.0), d, math.atan2(v[1] / d, v[0] / d), math.asin(-v[2] / d))
eye('begin-zoff', (100.0, 200.0, -50.0), d, math.atan2(v[1] / d, v[0] / d), math.asin(-v[2] / d), 40.0)
)PY";
    for (const std::string& line : PythonOracleRun(script)) {
        std::istringstream in(line);
        std::string        name;
        double             x = 0, y = 0, z = 0;
        in >> name >> x >> y >> z;
        s_eyes[name] = {x, y, z};
    }
    return s_eyes;
}

void ExpectEye(const std::map<std::string, std::vector<double>>& eyes, const char* name, const Vec3& eye) {
    const auto found = eyes.find(name);
    ASSERT_NE(found, eyes.end()) << name;
    EXPECT_NEAR(found->second[0], eye.x, 2e-3) << name;
    EXPECT_NEAR(found->second[1], eye.y, 2e-3) << name;
    EXPECT_NEAR(found->second[2], eye.z, 2e-3) << name;
}

TEST_F(CameraTest, AnglesTurnTheWayTheEventsAskAgainstPythonMath) {
    const auto& eyes = OracleEyes();
    ASSERT_FALSE(eyes.empty());
    SetLookAtToken(7, {100, 200, -50});
    const CiCliStatement look = LookAt(30, 0, 7, 0);

    {  // No direction bits: the shorter way through 180 degrees.
        auto script = Script({look, Angle(0, 300, Deg(170), Deg(30), 0), Angle(4, 300, Deg(-170), Deg(30), 0x20)});
        ExpectEye(eyes, "short0.25", At(script.get(), 1).eye);
        ExpectEye(eyes, "short0.5", At(script.get(), 2).eye);
        ExpectEye(eyes, "short0.75", At(script.get(), 3).eye);
    }
    {  // Raw word 4 (up) from 0.5 to 0.2 radians.
        auto script = Script({look, Angle(0, 300, 0.5f, Deg(30), 0), Angle(4, 300, 0.2f, Deg(30), 0x24)});
        ExpectEye(eyes, "up0.25", At(script.get(), 1).eye);
        ExpectEye(eyes, "up0.5", At(script.get(), 2).eye);
    }
    {  // Raw word 2 (down) from 0.2 to 0.5 radians.
        auto script = Script({look, Angle(0, 300, 0.2f, Deg(30), 0), Angle(4, 300, 0.5f, Deg(30), 0x22)});
        ExpectEye(eyes, "down0.5", At(script.get(), 2).eye);
    }
    {  // Ease in and ease out on the distance.
        auto in = Script({look, Angle(0, 100, 0, 0, 0), Angle(2, 500, 0, 0, 0x28)});
        ExpectEye(eyes, "in0.5", At(in.get(), 1).eye);
        auto out = Script({look, Angle(0, 100, 0, 0, 0), Angle(2, 500, 0, 0, 0x30)});
        ExpectEye(eyes, "out0.5", At(out.get(), 1).eye);
    }
    {  // An interpolating event at the same time as the current one: t = 1.
        auto script = Script({look, Angle(1, 300, 0, 0, 0), Angle(1, 500, Deg(90), Deg(10), 0x20)});
        ExpectEye(eyes, "equal", At(script.get(), 1).eye);
    }
}

TEST_F(CameraTest, BeginReadsTheGameCameraAndTheOutputGivesItBack) {
    const auto& eyes = OracleEyes();
    SetGameCamera({400, 600, -250}, {100, 200, -50});
    auto  script = Script({});
    Frame frame  = At(script.get(), 0);
    ExpectEye(eyes, "begin", frame.eye);
    EXPECT_FLOAT_EQ(100, frame.lookAt.x);
    EXPECT_FLOAT_EQ(CINE_DEFAULT_FOV, frame.fov);
    EXPECT_EQ(0u, frame.flags);
    script->m_zOffset = 40;  // statement 27 lowers the eye
    ExpectEye(eyes, "begin-zoff", At(script.get(), 0).eye);
    EXPECT_TRUE(TakeErrors("").empty());
}

// Events 24 and 26 and look-at 32 take the values read at begin; a skip puts them back.
TEST_F(CameraTest, EndEventsAndSkipTakeTheGameCamera) {
    SetGameCamera({400, 600, -250}, {100, 200, -50});
    SetLookAtToken(7, {0, 0, 0});
    auto script = Script({LookAt(30, 0, 7, 0), Angle(0, 50, 1, 0.5f, 0), Fov(0, 60, 0), {24, 0, 0, 2, {0, 0, 0, 0}},
                          {26, 0, 0, 2, {0, 0, 0, 0}}, LookAt(32, 2, 0, 0)});
    const Frame early = At(script.get(), 1);
    EXPECT_NEAR(50 * cosf(0.5f) * cosf(1), early.eye.x, 1e-3);
    EXPECT_NEAR(Deg(60), early.fov, 1e-6);
    const Frame back = At(script.get(), 2);
    EXPECT_NEAR(400, back.eye.x, 1e-3);
    EXPECT_NEAR(600, back.eye.y, 1e-3);
    EXPECT_NEAR(-250, back.eye.z, 1e-3);
    EXPECT_FLOAT_EQ(CINE_DEFAULT_FOV, back.fov);

    auto skipped = Script({LookAt(30, 0, 7, 0), Angle(0, 50, 1, 0.5f, 0), Fov(0, 60, 0)});
    At(skipped.get(), 1);
    skipped->CameraSkip();
    Frame frame{};
    skipped->CameraOutput(&frame.eye, &frame.lookAt, &frame.fov, &frame.flags);
    EXPECT_NEAR(400, frame.eye.x, 1e-3);
    EXPECT_NEAR(100, frame.lookAt.x, 1e-3);
    EXPECT_FLOAT_EQ(CINE_DEFAULT_FOV, frame.fov);
}

TEST_F(CameraTest, FieldsOfViewOutsideTheLimitsShowSeventyFiveDegrees) {
    struct Case {
        i32 degrees;
        f32 shown;
    };
    const Case cases[] = {{20, CINE_DEFAULT_FOV}, {-5, CINE_DEFAULT_FOV}, {120, Deg(120)}, {60, Deg(60)},
                          {136, CINE_DEFAULT_FOV}};
    for (const Case& c : cases) {
        auto script = Script({Fov(0, c.degrees, 0)});
        EXPECT_NEAR(c.shown, At(script.get(), 0).fov, 1e-6) << c.degrees;
    }
    // Interpolation from 40 to 100 degrees halfway: 70.
    auto script = Script({Fov(0, 40, 0), Fov(2, 100, 0x20)});
    EXPECT_NEAR(Deg(70), At(script.get(), 1).fov, 1e-5);
}

TEST_F(CameraTest, AFollowedCharacterKeepsTheLookAtOnItsMovingPosition) {
    SetCharacter(33, 501, {10, 20, -5}, 100);
    auto  script = Script({Angle(0, 300, 0, 0, 0), LookAt(33, 0, 33, 0)});
    Frame frame  = At(script.get(), 0.5f);
    EXPECT_FLOAT_EQ(10, frame.lookAt.x);
    EXPECT_FLOAT_EQ(-5 - 75, frame.lookAt.z);  // three quarters of its height
    MoveCharacter(501, {40, -60, -8});
    frame = At(script.get(), 1.0f);
    EXPECT_FLOAT_EQ(40, frame.lookAt.x);
    EXPECT_FLOAT_EQ(-60, frame.lookAt.y);
    EXPECT_FLOAT_EQ(-8 - 75, frame.lookAt.z);
    EXPECT_EQ(0u, frame.flags);
}

// Interpolating toward a character (statement 29) follows it as it moves; the moving flag is set
// while the look-at is interpolated and cleared at the last event.
TEST_F(CameraTest, InterpolationTowardACharacterFollowsIt) {
    SetLookAtToken(1, {0, 0, 0});
    SetCharacter(2, 502, {100, 0, 0}, 40);
    auto  script = Script({Angle(0, 300, 0, 0, 0), LookAt(30, 0, 1, 0), LookAt(29, 2, 2, 0x20)});
    Frame frame  = At(script.get(), 1);
    EXPECT_FLOAT_EQ(50, frame.lookAt.x);
    EXPECT_FLOAT_EQ(-15, frame.lookAt.z);
    EXPECT_EQ(CINE_CAMERA_FLAG_MOVING, frame.flags);
    MoveCharacter(502, {200, 0, 0});
    frame = At(script.get(), 1.5f);
    EXPECT_FLOAT_EQ(150, frame.lookAt.x);
    frame = At(script.get(), 2);
    EXPECT_FLOAT_EQ(200, frame.lookAt.x);
    EXPECT_EQ(0u, frame.flags);
}

// Missing tokens and characters without a view leave the look-at where it was; statement 31
// lowers a position token's point by the character's height.
TEST_F(CameraTest, UnresolvedLookAtsKeepThePointAndRetry) {
    SetLookAtToken(1, {5, 6, 7});
    SetLookAtToken(3, {30, 40, 50});
    SetCharacter(4, 504, {1, 2, 3}, 20);
    SetValid(504, false);
    auto script = Script({Angle(0, 300, 0, 0, 0), LookAt(30, 0, 1, 0), LookAt(30, 1, 9, 0), LookAt(29, 2, 4, 0),
                          LookAt(31, 3, 3, 0, 4)});
    EXPECT_FLOAT_EQ(5, At(script.get(), 0).lookAt.x);
    EXPECT_FLOAT_EQ(5, At(script.get(), 1).lookAt.x);  // position token 9 is missing
    const auto errors = TakeErrors("Position token 9 unavailable");
    EXPECT_FALSE(errors.empty());
    EXPECT_FLOAT_EQ(5, At(script.get(), 2).lookAt.x);  // no valid view: stays
    SetValid(504, true);
    EXPECT_FLOAT_EQ(1, At(script.get(), 2.5f).lookAt.x);  // tried again
    EXPECT_FLOAT_EQ(3 - 15, At(script.get(), 2.5f).lookAt.z);
    const Frame relative = At(script.get(), 3);
    EXPECT_FLOAT_EQ(30, relative.lookAt.x);
    EXPECT_FLOAT_EQ(50 - 20, relative.lookAt.z);
}

// A look-at whose token is missing is tried again every frame while it is current; the missing
// token is logged by the first try only, each event's own.
TEST_F(CameraTest, AMissingTokenIsLoggedOnceWhileItsLookAtIsTriedAgain) {
    SetLookAtToken(1, {5, 6, 7});
    auto script = Script({Angle(0, 300, 0, 0, 0), LookAt(30, 0, 1, 0), LookAt(30, 1, 9, 0), LookAt(31, 2, 8, 0, 6)});
    EXPECT_FLOAT_EQ(5, At(script.get(), 0).lookAt.x);
    for (u32 frame = 0; frame < 10; ++frame) {
        EXPECT_FLOAT_EQ(5, At(script.get(), 1 + 0.1f * (f32)frame).lookAt.x);
    }
    for (u32 frame = 0; frame < 10; ++frame) {
        EXPECT_FLOAT_EQ(5, At(script.get(), 2 + 0.1f * (f32)frame).lookAt.x);
    }
    const std::vector<std::string> errors = TakeErrors("");
    const auto count = [&errors](const std::string& text) {
        return std::count_if(errors.begin(), errors.end(),
                             [&text](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    EXPECT_EQ(count("Position token 9 unavailable"), 1);
    EXPECT_EQ(count("Position token 8 unavailable"), 1);
    EXPECT_EQ(count("Relative token 6 unavailable"), 1);
}

TEST_F(CameraTest, NoGameCameraOrAStraightDownCameraLogsAndRunsOn) {
    // No frame answers: distance 1 at the origin.
    auto  script = Script({});
    Frame frame  = At(script.get(), 0);
    EXPECT_FALSE(TakeErrors("Cinematic camera").empty());
    EXPECT_FLOAT_EQ(1, frame.eye.x);
    EXPECT_FLOAT_EQ(0, frame.lookAt.x);
    // Straight down before any answer: distance 1 at the answered look-at.
    SetGameCamera({5, 5, -100}, {5, 5, 0});
    script = Script({});
    frame  = At(script.get(), 0);
    EXPECT_FALSE(TakeErrors("Cinematic camera").empty());
    EXPECT_FLOAT_EQ(6, frame.eye.x);
    // After a good answer, a bad one keeps it.
    SetGameCamera({400, 600, -250}, {100, 200, -50});
    script->CameraBegin();
    SetGameCamera({5, 5, -100}, {5, 5, 0});
    script->CameraBegin();
    frame = At(script.get(), 0);
    EXPECT_NEAR(400, frame.eye.x, 1e-3);
    EXPECT_NEAR(100, frame.lookAt.x, 1e-3);
    EXPECT_FALSE(TakeErrors("Cinematic camera").empty());
}

// Segments played through the script: segment 0 adds no starting events and its events start
// from what the tracks hold; any other segment starts its tracks at the current camera, and
// segment 1 also restarts the clock and reads the game camera again. An event 24 takes the end
// angle of the last reading.
TEST_F(CameraTest, SegmentsStartTheirTracksAtTheCurrentCamera) {
    SetGameCamera({400, 600, -250}, {100, 200, -50});
    const auto files = PythonWriterFiles(VY_TEST_PEERS_DIR, "cine_script_writer", R"PY(
files['s'] = w.script([w.statement(23, (50, 90, 0, 0), segment=0, ms=1000),
                       w.statement(23, (300, 0, 0, 0x20), segment=2, ms=2000),
                       w.statement(24, (0,), segment=1, ms=0)])
)PY");
    ASSERT_EQ(1u, files.count("s"));
    const std::vector<u8>& bytes = files.at("s");
    CiCliScript script(bytes.data(), (u32)bytes.size());
    script.Begin();
    script.PlaySegment(0);
    EXPECT_EQ(1u, script.m_angleEvents.Count());
    EXPECT_EQ(0u, script.m_lookAtEvents.Count());
    Frame frame{};
    script.Advance(0.5f);  // before the segment's event: the game camera
    script.CameraOutput(&frame.eye, &frame.lookAt, &frame.fov, &frame.flags);
    EXPECT_NEAR(400, frame.eye.x, 1e-3);
    script.Advance(0.5f);
    script.CameraOutput(&frame.eye, &frame.lookAt, &frame.fov, &frame.flags);
    EXPECT_NEAR(100, frame.eye.x, 1e-3);  // yaw 90, distance 50
    EXPECT_NEAR(250, frame.eye.y, 1e-3);

    // Segment 2 at clock 1: the prelude holds the camera there, then turns to yaw 0 over 2 s.
    script.PlaySegment(2);
    EXPECT_EQ(3u, script.m_angleEvents.Count());
    EXPECT_EQ(1u, script.m_lookAtEvents.Count());
    EXPECT_EQ(0u, script.m_flags & CI_SCRIPT_FLAG_CAMERA_RESET);
    script.Advance(1.0f);
    script.CameraOutput(&frame.eye, &frame.lookAt, &frame.fov, &frame.flags);
    const f32 yaw = 0.5f * (PI / 2), distance = 175;  // halfway from (50, 90 degrees) to (300, 0)
    EXPECT_NEAR(100 + cosf(yaw) * distance, frame.eye.x, 1e-2);
    EXPECT_NEAR(200 + sinf(yaw) * distance, frame.eye.y, 1e-2);

    // Segment 1: the clock restarts and the game camera is read again; event 24 takes it.
    SetGameCamera({100, 200 + 80, -50}, {100, 200, -50});
    script.PlaySegment(1);
    EXPECT_EQ(0.0f, script.m_time);
    EXPECT_NE(0u, script.m_flags & CI_SCRIPT_FLAG_CAMERA_RESET);
    script.Advance(3.0f);
    script.CameraOutput(&frame.eye, &frame.lookAt, &frame.fov, &frame.flags);
    EXPECT_NEAR(100, frame.eye.x, 1e-3);
    EXPECT_NEAR(280, frame.eye.y, 1e-3);
}

}  // namespace
