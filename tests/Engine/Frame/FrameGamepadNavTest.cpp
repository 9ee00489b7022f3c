// Gamepad navigation through the frame system: the pointer moved by the stick, flicks and the
// D-pad choosing the next target, auto-focus, layers and modal frames with the focus target they
// keep, the virtual click of A and the hand-over between gamepad and mouse.
#include "Engine/Frame/FrameInput.h"

#include "FrameDrawTestUtil.h"

#include "Base/Os/OsInput.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Frame/FrameRoute.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using frametest::Lines;
using frametest::Make;
using frametest::NameOf;
using frametest::Scripts;
using frametest::TestProc;

namespace {

// Record of the pointer images set through SetImage. It lives outside the fixture because the
// image procedure is a plain function without access to a test object.
std::vector<std::string>& Images() {
    static std::vector<std::string> s_images;
    return s_images;
}

// Notes the width and whether there was a material. The widths tell the two images apart: the
// pointer art is 32 wide, the overlay 8.
void SetImage(FrameId, HGrMaterial material, const float2& size, const float2&, const float2&) {
    Images().push_back(std::to_string((int)size.x) + (material ? " image" : " none"));
}

// The input clock is a plain function too, so it reaches the fixture's time through this pointer.
// It must point at a live fixture for as long as NavTestClock is installed.
const u32* s_clockNow = nullptr;
u32 NavTestClock() {
    return *s_clockNow;
}

constexpr u32 NAV_FLAGS = FRAME_GAMEPAD_GROUP | FRAME_GAMEPAD_TARGET | FRAME_GAMEPAD_AUTO_FOCUS;

// Fixture with one screen-sized navigation layer and a clock that runs only with Pump. Cases place
// controls, bring navigation up with Activate(), move the pointer or queue input, and then check
// the hotspot, the focus target or the lines that the scripts noted in seen.
class FrameGamepadNavTest : public frametest::FrameDrawTest {
protected:
    void SetUp() override {
        FrameDrawTest::SetUp();
        // Set before the clock is installed, as NavTestClock reads through the pointer without a
        // check.
        s_clockNow = &now;
        FrameInputSetClockForTest(NavTestClock);
        Images().clear();
        FrameGamepadEnable();
        const FrameGamepadPointerProcs procs{TestProc, SetImage};
        FrameGamepadSetPointerProcs(&procs);
        // The hotspot is at the art's own corner (0, 0), so the pointer frame's top-left corner
        // and the hotspot coincide. One of the movement cases relies on that.
        const u32 art[2] = {32, 32}, hotspot[2] = {0, 0};
        FrameGamepadSetPointer(u"missing-pointer-art.tga", art, hotspot, 8);
        frametest::Names()[FrameGamepadGetPointerFrame()] = "pointer";
        // The layer carries no gamepad flags: it hosts the controls but is no target itself, so
        // pointing at its bare area gives no focus target.
        layer = Place(root, "layer", {0, 0}, {1920, 1080}, 0);
        FrameGamepadAddLayer(layer);
        FrameRegisterMessage(layer, FRAME_MSG_GAMEPAD_NAV);
        // The on or off state travels in the value of p1 itself, not in memory it points to, hence
        // the cast to an integer.
        Scripts()[layer] = [this](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_GAMEPAD_NAV)
                seen.push_back("nav " + std::to_string((int)(intptr_t)p1));
            return 0;
        };
        Pump(16);
    }
    // The test clock stays in place through the base teardown, so time read there still comes from
    // now. It is removed before the fixture object, into which s_clockNow points, is destroyed.
    void TearDown() override {
        FrameGamepadSetPointerProcs(nullptr);
        FrameDrawTest::TearDown();
        FrameInputSetClockForTest(nullptr);
    }

    // Positions count from the parent's lower-left corner with y upwards. The new frame has no
    // rectangle until a Pump has laid it out, so CentreOf and the D-pad need one first.
    FrameId Place(FrameId parent, const std::string& name, float2 pos, float2 size, u32 gamepadFlags, u32 style = 0) {
        const FrameId id = Make(parent, name, style);
        FramePlace(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        if (gamepadFlags)
            FrameGamepadSetFlags(id, gamepadFlags, 0);
        return id;
    }
    // A control that notes the mouse messages it gets.
    FrameId Control(FrameId parent, const std::string& name, float2 pos, float2 size, u32 gamepadFlags = NAV_FLAGS) {
        // The name is captured by value, so the script stays valid after the call. p1 is read as a
        // mouse message only once the message id has shown that it is one. The flags are noted
        // because they tell a double click (3) from a single one (2).
        const FrameId id = Place(parent, name, pos, size, gamepadFlags);
        Scripts()[id] = [this, name](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            const auto* m = (const FrameMsgMouse*)p1;
            if (hdr->msgId == FRAME_MSG_MOUSE_DOWN)
                seen.push_back(name + " down " + std::to_string(m->flags));
            if (hdr->msgId == FRAME_MSG_MOUSE_UP)
                seen.push_back(name + " up " + std::to_string(m->flags));
            return 0;
        };
        return id;
    }
    void Button(u32 button, bool down) {
        const u32 payload[2] = {0, button};
        Queue(down ? EVENT_GAMEPAD_BUTTON_DOWN : EVENT_GAMEPAD_BUTTON_UP, payload, sizeof(payload));
    }
    // A press takes 32 ms of test time, with the release handled 16 ms after the press. Cases that
    // measure time between presses have to count this in.
    void Press(u32 button) {
        Button(button, true);
        Pump(16);
        Button(button, false);
        Pump(16);
    }
    // The floats are copied bit by bit into the integer payload. A value stays in force over later
    // pumps until another one replaces it, so a case has to send (0, 0) to let the stick go.
    void Stick(u32 axis, float x, float y) {
        u32 payload[4] = {0, axis, 0, 0};
        std::memcpy(&payload[2], &x, 4);
        std::memcpy(&payload[3], &y, 4);
        Queue(EVENT_GAMEPAD_AXIS, payload, sizeof(payload));
    }
    // Navigation on: the gamepad used once.
    void Activate() {
        // START brings navigation up, since SetUp has already added a layer. Take() here also
        // checks that just one "nav 1" was sent and leaves the record empty for the case. A failed
        // ASSERT leaves only this helper, not the calling test.
        Press(OS_GAMEPAD_START);
        ASSERT_EQ(FrameGamepadIsNavigating(), 1);
        ASSERT_EQ(Take(), Lines{"nav 1"});
    }
    // The Pump after the move lets the frame under the new position be found, which the mouse
    // focus and the focus target depend on.
    void PointAt(float2 hot) {
        FrameGamepadMovePointer(&hot);
        Pump(16);
    }
    static float2 CentreOf(FrameId id) {
        const float4 c = frametest::ClientOf(id);
        return {(c.x0 + c.x1) / 2, (c.y0 + c.y1) / 2};
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(seen);
        return out;
    }

    FrameId                  layer = 0;
    std::vector<std::string> seen;
};

TEST_F(FrameGamepadNavTest, NavigationStartsWithTheGamepadAndShowsThePointer) {
    EXPECT_EQ(FrameGamepadIsNavigating(), 0);
    EXPECT_EQ(FrameIsVisible(FrameGamepadGetPointerFrame()), 0);
    EXPECT_EQ(Images(), (Lines{"32 image", "8 none"}));  // the overlay is empty while the cursor has no own image
    Activate();
    PointAt({500, 500});
    EXPECT_EQ(FrameIsVisible(FrameGamepadGetPointerFrame()), 1);
    EXPECT_EQ(FrameGetPointerMode(), FRAME_POINTER_GAMEPAD);
    // Without a layer, navigation lasts only if it is forced. The toggle below forces it, so it
    // comes back although no layer is left.
    FrameGamepadRemoveLayer(layer);  // no layer and not forced: navigation ends
    EXPECT_EQ(FrameGamepadIsNavigating(), 0);
    EXPECT_EQ(FrameGetPointerMode(), FRAME_POINTER_MOUSE);
    FrameGamepadToggleNavigation();
    EXPECT_EQ(FrameGamepadIsNavigating(), 1);
    EXPECT_EQ(Take(), (Lines{"nav 0", "nav 1"}));
}

TEST_F(FrameGamepadNavTest, TheLeftStickMovesThePointerBySpeedAndTime) {
    Activate();
    // A full stick at speed 1 moves 1 x 16 ms = 16 a step, 32 in two. At speed 2 a single step of
    // 32 from x = 20 would pass the edge, so the move ends at -20. With acceleration 0.5 a second
    // the speed is 0.008 after the first step and 0.016 after the second, which gives 0.128 +
    // 0.256.
    struct Row {
        float2 stick;
        float  speed, acceleration;
        float2 from;
        float2 moved;  // after two updates of 16 ms
    } rows[] = {
        {{0.05f, 0}, 1, 0, {500, 500}, {0, 0}},           // inside the dead zone
        {{1, 0}, 1, 0, {500, 500}, {32, 0}},              // speed x ms a step
        {{0, -1}, 0.5f, 0, {500, 500}, {0, -16}},
        {{-1, 0}, 2, 0, {20, 500}, {-20, 0}},             // stops at the screen's edge
        {{0.5f, 0}, 1, 0, {500, 500}, {3.4010f, 0}},      // (0.45 / 0.95)^3 x 16 a step
        {{1, 0}, 1, 0.5f, {500, 500}, {0.128f + 0.256f, 0}},  // accelerating 0.5 a second from rest
    };
    for (const Row& r : rows) {
        FrameGamepadSetPointerSpeed(r.speed, r.acceleration);
        PointAt(r.from);
        Stick(0, r.stick.x, r.stick.y);
        Pump(16);
        Pump(16);
        const float2 hot = FrameGamepadGetHotspot();
        EXPECT_NEAR(hot.x - r.from.x, r.moved.x, 0.01f) << r.stick.x << ", " << r.stick.y;
        EXPECT_NEAR(hot.y - r.from.y, r.moved.y, 0.01f) << r.stick.x << ", " << r.stick.y;
        Stick(0, 0, 0);
        // Ten updates at rest keep the rows apart: the accelerating row has to start from
        // standstill, and no row may inherit the stick of the one before.
        for (int i = 0; i < 10; ++i)
            Pump(16);
    }
    // The pointer frame follows with the hotspot at the art's top-left corner.
    PointAt({300, 400});
    Pump(16);
    // y grows upwards, so the top-left corner of the pointer frame is (x0, y1).
    const float4 rect = frametest::RectOf(FrameGamepadGetPointerFrame());
    EXPECT_FLOAT_EQ(rect.x0, 300);
    EXPECT_FLOAT_EQ(rect.y1, 400);
}

// A tuning file's speed may be any finite number: a step beyond the screen stops at its edge and
// leaves the other axis where it was, instead of an infinite step that a zero axis made NaN.
TEST_F(FrameGamepadNavTest, AHugeSpeedTakesThePointerToTheEdgeAndKeepsTheOtherAxis) {
    Activate();
    float2 screen;
    FrameGetScreenSize(&screen);
    const float w = screen.x, h = screen.y;
    // 3e38 is near the largest float, about 3.4e38, so multiplying it by 16 ms overflows to
    // infinity, and infinity times a zero axis is NaN. The rows want the edge on the pushed axis
    // and exactly 500 on the resting one; the diagonal row wants both edges.
    struct Row {
        float  speed, acceleration;
        float2 stick;
        float2 to;
    } rows[] = {
        {3e38f, 0, {1, 0}, {w, 500}},
        {3e38f, 0, {0, -1}, {500, 0}},
        {1e38f, 3e38f, {-1, 0}, {0, 500}},
        {3e38f, 0, {0.7f, 0.7f}, {w, h}},
    };
    for (const Row& r : rows) {
        FrameGamepadSetPointerSpeed(r.speed, r.acceleration);
        PointAt({500, 500});
        Stick(0, r.stick.x, r.stick.y);
        Pump(16);
        Pump(16);
        const float2 hot = FrameGamepadGetHotspot();
        EXPECT_EQ(hot.x, r.to.x) << r.speed << " " << r.stick.x << ", " << r.stick.y;
        EXPECT_EQ(hot.y, r.to.y) << r.speed << " " << r.stick.x << ", " << r.stick.y;
        Stick(0, 0, 0);
        for (int i = 0; i < 10; ++i)
            Pump(16);
    }
}

// A tuning file's dead zone below 0 is none: a stick at rest leaves the pointer where it is, and a
// dead zone of the whole travel or more takes no move at all.
TEST_F(FrameGamepadNavTest, ADeadZoneBelowZeroIsNoneAndOneOfTheWholeTravelTakesNoMove) {
    Activate();
    FrameGamepadSetPointerSpeed(1, 0);
    // With no dead zone a full stick still gives 16 a step, 32 in two. A dead zone of 1 leaves no
    // travel to scale by, so those rows want no move instead of a division by zero.
    struct Row {
        float2 deadZone, stick, moved;  // after two updates of 16 ms
    } rows[] = {
        {{-0.5f, -0.5f}, {0, 0}, {0, 0}},
        {{-3e38f, 0}, {0, 0}, {0, 0}},
        {{-0.5f, 0}, {1, 0}, {32, 0}},
        {{1, 1}, {1, -1}, {0, 0}},
        {{2, 2}, {1, 0}, {0, 0}},
    };
    for (const Row& r : rows) {
        FrameGamepadSetDeadZone(&r.deadZone);
        PointAt({500, 500});
        Stick(0, r.stick.x, r.stick.y);
        Pump(16);
        Pump(16);
        const float2 hot = FrameGamepadGetHotspot();
        EXPECT_NEAR(hot.x - 500, r.moved.x, 0.01f) << r.deadZone.x << ", " << r.deadZone.y;
        EXPECT_NEAR(hot.y - 500, r.moved.y, 0.01f) << r.deadZone.x << ", " << r.deadZone.y;
        Stick(0, 0, 0);
        for (int i = 0; i < 10; ++i)
            Pump(16);
    }
}

// A stick reads -1..1: a replayed axis beyond (infinite, huge or NaN) is dropped, and the pointer
// stays where it was; the next sound value moves it.
TEST_F(FrameGamepadNavTest, AStickBeyondItsTravelIsDroppedAndThePointerStays) {
    Activate();
    FrameGamepadSetPointerSpeed(1, 0);
    // The NaN row pairs its bad value with a sound 0.5 on the other axis: the whole record is
    // dropped, not just the bad half, or y would move.
    const float2 sticks[] = {{INFINITY, 0}, {0, -INFINITY}, {NAN, 0.5f}, {3e38f, 0}, {1.5f, 0}};
    for (const float2& st : sticks) {
        PointAt({500, 500});
        Stick(0, st.x, st.y);
        Pump(16);
        Pump(16);
        const float2 hot = FrameGamepadGetHotspot();
        // Compared exactly on purpose: a NaN hotspot is equal to nothing and fails as well.
        EXPECT_EQ(hot.x, 500) << st.x << ", " << st.y;
        EXPECT_EQ(hot.y, 500) << st.x << ", " << st.y;
    }
    // No return to rest is needed first, since none of the dropped values became the stick's
    // state. Two steps of 16 take the pointer from 500 to 532.
    Stick(0, 1, 0);
    Pump(16);
    Pump(16);
    EXPECT_NEAR(FrameGamepadGetHotspot().x, 532, 0.01f);
}

TEST_F(FrameGamepadNavTest, TheDpadChoosesTheTargetByGapAndOverlap) {
    Activate();
    // The rectangle uses float4 as x, y, width and height, so its x1 and y1 members hold a size
    // here and not a corner.
    struct Cand {
        const char* name;
        float4      rect;  // x, y, width, height
        float       margin;
    };
    // For the first origin, x runs from 100 to 200. A candidate at 191 reaches back 9 of the 100
    // units and is skipped, one at 192 reaches back 8 and is taken. In the margin row the gaps are
    // 60 and 70, and a margin of 20 cuts the second to 50, so "wide" wins. A null want means that
    // no candidate may be chosen.
    struct Row {
        const char*       what;
        float4            origin;
        u32               dpad;
        std::vector<Cand> cands;
        const char*       want;
    } rows[] = {
        {"a little lower but overlapping", {100, 500, 100, 40}, OS_GAMEPAD_DPAD_RIGHT,
         {{"right", {220, 490, 100, 40}, 0}}, "right"},
        {"aligned further away beats closer without overlap", {100, 500, 100, 40}, OS_GAMEPAD_DPAD_RIGHT,
         {{"close", {210, 560, 100, 40}, 0}, {"far", {400, 500, 100, 40}, 0}}, "far"},
        {"reaching back 9 percent is skipped", {100, 500, 100, 40}, OS_GAMEPAD_DPAD_RIGHT,
         {{"back", {191, 500, 100, 40}, 0}}, nullptr},
        {"reaching back 8 percent is taken", {100, 500, 100, 40}, OS_GAMEPAD_DPAD_RIGHT,
         {{"back", {192, 500, 100, 40}, 0}}, "back"},
        {"a margin closes the gap", {100, 500, 100, 40}, OS_GAMEPAD_DPAD_RIGHT,
         {{"near", {260, 500, 100, 40}, 0}, {"wide", {270, 500, 100, 40}, 20}}, "wide"},
        {"more overlap outweighs a tenth of it in gap", {100, 500, 100, 40}, OS_GAMEPAD_DPAD_RIGHT,
         {{"edge", {210, 530, 100, 40}, 0}, {"full", {212, 500, 100, 40}, 0}}, "full"},
        {"left", {500, 500, 100, 40}, OS_GAMEPAD_DPAD_LEFT,
         {{"l", {300, 500, 100, 40}, 0}, {"r", {700, 500, 100, 40}, 0}}, "l"},
        {"up grows y", {500, 500, 100, 40}, OS_GAMEPAD_DPAD_UP,
         {{"above", {500, 600, 100, 40}, 0}, {"below", {500, 400, 100, 40}, 0}}, "above"},
        {"down", {500, 500, 100, 40}, OS_GAMEPAD_DPAD_DOWN,
         {{"above", {500, 600, 100, 40}, 0}, {"below", {500, 400, 100, 40}, 0}}, "below"},
        {"nothing in that direction", {500, 500, 100, 40}, OS_GAMEPAD_DPAD_UP,
         {{"below", {500, 400, 100, 40}, 0}}, nullptr},
    };
    for (const Row& r : rows) {
        const FrameId origin = Control(layer, "origin", {r.origin.x0, r.origin.y0}, {r.origin.x1, r.origin.y1});
        std::vector<FrameId> made;
        for (const Cand& c : r.cands) {
            made.push_back(Control(layer, c.name, {c.rect.x0, c.rect.y0}, {c.rect.x1, c.rect.y1}));
            FrameGamepadSetMargin(made.back(), c.margin);
        }
        // The new frames need a layout before CentreOf can read their rectangles.
        Pump(16);
        PointAt(CentreOf(origin));
        Pump(16);
        // The D-pad steps from the frame under the pointer, so a row would prove nothing if the
        // origin were not under it.
        ASSERT_EQ(FrameGetMouseFocus(), origin) << r.what;
        Press(r.dpad);
        const float2 hot = FrameGamepadGetHotspot();
        std::string got = "none";
        // The chosen frame is known by the hotspot lying exactly on its centre. If nothing was
        // chosen, the pointer is still on the origin, which is not in this list, and the result
        // stays "none".
        for (FrameId id : made) {
            const float2 c = CentreOf(id);
            if (hot.x == c.x && hot.y == c.y)
                got = NameOf(id);
        }
        EXPECT_EQ(got, r.want ? r.want : "none") << r.what;
        // Frames left over from one row would be candidates in the next.
        FrameDestroy(origin);
        for (FrameId id : made)
            FrameDestroy(id);
        Pump(16);
    }
}

// A frame that goes when asked where the pointer should rest on it leaves the pointer where it was.
TEST_F(FrameGamepadNavTest, AFrameThatGoesWhenAskedWhereThePointerRestsLeavesThePointerWhereItWas) {
    Activate();
    const FrameId origin = Control(layer, "origin", {100, 500}, {100, 40});
    const FrameId right = Control(layer, "right", {220, 500}, {100, 40});
    // The frame destroys itself while it is being asked for the pointer's resting place, so the
    // caller comes back to a frame that is gone. The validity check keeps a repeated message from
    // destroying it twice.
    Scripts()[right] = [right](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_GAMEPAD_POINTER && FrameIsValid(right))
            FrameDestroy(right);
        return 0;
    };
    Pump(16);
    PointAt(CentreOf(origin));
    const float2 before = FrameGamepadGetHotspot();
    Press(OS_GAMEPAD_DPAD_RIGHT);
    // Shows that the question was really asked; without it the unchanged hotspot could simply mean
    // that no target was found.
    EXPECT_FALSE(FrameIsValid(right));
    EXPECT_EQ(FrameGamepadGetHotspot().x, before.x);
    EXPECT_EQ(FrameGamepadGetHotspot().y, before.y);
}

TEST_F(FrameGamepadNavTest, AFlickOfTheStickNavigatesAndAHeldOneDoesNot) {
    Activate();
    const FrameId left  = Control(layer, "left", {100, 500}, {100, 40});
    const FrameId right = Control(layer, "right", {300, 500}, {100, 40});
    FrameGamepadSetPointerSpeed(0, 0);  // the stick flicks only
    Pump(16);
    // The first five updates are the same in both rows, so the step cannot be decided while the
    // stick is still out. That is why the result is read after the stick has gone back to rest.
    struct Row {
        u32     heldUpdates;
        FrameId want;
    } rows[] = {
        {5, right},   // about 0.1 s above 0.8
        {30, left},   // about 0.5 s: not a flick
    };
    for (const Row& r : rows) {
        PointAt(CentreOf(left));
        Pump(16);
        Stick(0, 1, 0);
        for (u32 i = 0; i < r.heldUpdates; ++i)
            Pump(16);
        Stick(0, 0, 0);
        for (int i = 0; i < 10; ++i)
            Pump(16);
        const float2 want = CentreOf(r.want);
        EXPECT_EQ(FrameGamepadGetHotspot().x, want.x) << r.heldUpdates;
    }
}

TEST_F(FrameGamepadNavTest, AutoFocusPullsThePointerOntoSmallFramesOnly) {
    Activate();
    FrameGamepadSetPointerSpeed(1, 0);
    // A frame of 100 by 100 still pulls the pointer, one unit more in width does not.
    struct Row {
        float2 size;
        bool   snaps;
    } rows[] = {{{100, 100}, true}, {{101, 100}, false}};
    for (const Row& r : rows) {
        const FrameId f = Control(layer, "f", {600, 400}, r.size);
        Pump(16);
        PointAt({560, 420});
        Stick(0, 0.5f, 0);  // slowly to the right, below the flick magnitude
        // At half deflection the pointer gains about 1.7 a step, so from 560 it needs some 27
        // updates to pass 605, just inside the frame; 40 is the upper bound. A snap to the centre
        // at 650 ends the loop as well.
        for (int i = 0; i < 40 && FrameGamepadGetHotspot().x < 605; ++i)
            Pump(16);
        Stick(0, 0, 0);
        for (int i = 0; i < 10; ++i)
            Pump(16);
        const float2 hot = FrameGamepadGetHotspot();
        const float2 c   = CentreOf(f);
        EXPECT_EQ(hot.x == c.x && hot.y == c.y, r.snaps) << r.size.x;
        FrameDestroy(f);
        Pump(16);
    }
}

TEST_F(FrameGamepadNavTest, TheFocusTargetFollowsThePointerAndCarriesItsBindings) {
    Activate();
    const FrameId group = Control(layer, "group", {100, 100}, {300, 300}, FRAME_GAMEPAD_GROUP);
    // The inner frame is a target but no group, so pointing at it makes the enclosing group the
    // focus target.
    const FrameId inner = Control(group, "inner", {10, 10}, {50, 50}, FRAME_GAMEPAD_TARGET);
    static const FrameGamepadFrameBinding s_bindings[] = {{OS_GAMEPAD_X, 77}};
    FrameGamepadSetFrameBindings(group, 1, s_bindings);
    FrameRegisterMessage(layer, FRAME_MSG_GAMEPAD_BINDINGS);
    // Replaces the script from SetUp, so this layer now notes changes of the bindings and no
    // longer those of navigation.
    Scripts()[layer] = [this](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_GAMEPAD_BINDINGS)
            seen.push_back("bindings");
        return 0;
    };
    Pump(16);
    PointAt(CentreOf(inner));  // a hit below the group resolves to it
    EXPECT_EQ(FrameGamepadGetFocusTarget(), group);
    FrameGamepadBindingDesc desc{};
    // Key 77 is in no binding table. It can be found only through the group's own bindings, and
    // only while the group is the focus target.
    EXPECT_EQ(FrameGamepadFindBinding(77, &desc), 1);
    EXPECT_EQ(desc.button, OS_GAMEPAD_X);
    PointAt({1500, 900});
    EXPECT_EQ(FrameGamepadGetFocusTarget(), 0u);
    desc = {};
    EXPECT_EQ(FrameGamepadFindBinding(77, &desc), 0);
    // One message for gaining the target with its bindings and one for losing it.
    EXPECT_EQ(Take(), (Lines{"bindings", "bindings"}));
}

TEST_F(FrameGamepadNavTest, AModalFrameTakesTheFocusTargetAndGivesItBackWhenDestroyed) {
    Activate();
    const FrameId group = Control(layer, "group", {100, 100}, {300, 300});
    Pump(16);
    PointAt(CentreOf(group));
    ASSERT_EQ(FrameGamepadGetFocusTarget(), group);
    const FrameId dialog = Place(root, "dialog", {800, 300}, {400, 400}, 0, FRAME_STYLE_MODAL);
    const FrameId okButton = Control(dialog, "ok", {40, 40}, {100, 40});
    // The modal frame alone takes the target away, at its creation and without a Pump. Adding it
    // as a layer is what gives a new one.
    EXPECT_EQ(FrameGamepadGetFocusTarget(), 0u);
    FrameGamepadAddLayer(dialog);  // added during navigation: its nearest group takes the focus, the pointer goes onto it
    EXPECT_EQ(FrameGamepadGetFocusTarget(), okButton);
    // The dialog had no layout when it became a layer, so the pointer follows in the updates after
    // it. It goes to the centre of the dialog, not to that of the button that has the focus.
    Pump(16);
    Pump(16);
    const float2 hot = FrameGamepadGetHotspot(), c = CentreOf(dialog);
    EXPECT_EQ(hot.x, c.x);
    EXPECT_EQ(hot.y, c.y);
    // Offers keep to the modal frame.
    FrameGamepadSetFlags(group, FRAME_GAMEPAD_BUTTONS, 0);
    FrameGamepadSetFlags(okButton, FRAME_GAMEPAD_BUTTONS, 0);
    Scripts()[group] = [this](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_GAMEPAD_BUTTON_DOWN)
            seen.push_back("group button");
        return 0;
    };
    Scripts()[okButton] = [this](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_GAMEPAD_BUTTON_DOWN)
            seen.push_back("ok button");
        return 0;
    };
    Press(OS_GAMEPAD_Y);
    EXPECT_EQ(Take(), Lines{"ok button"});
    // The target kept from before the dialog is back as soon as the dialog is gone, again without
    // a Pump, and button messages reach the group once more.
    FrameDestroy(dialog);
    EXPECT_EQ(FrameGamepadGetFocusTarget(), group);
    Press(OS_GAMEPAD_Y);
    EXPECT_EQ(Take(), Lines{"group button"});
}

TEST_F(FrameGamepadNavTest, NewestLayerFocusesTheGroupNearestTheTopLeftCorner) {
    Activate();
    // With y upwards the panel's top-left corner is (0, 800). "high" has its own at (0, 750), 50
    // away, while "low" is at (0, 50) and "right" at (600, 750). The Pump below comes before
    // AddLayer because the choice needs these positions.
    const FrameId panel = Place(root, "panel", {100, 100}, {800, 800}, 0);
    Control(panel, "low", {0, 0}, {50, 50});
    const FrameId high = Control(panel, "high", {0, 700}, {50, 50});
    Control(panel, "right", {600, 700}, {50, 50});
    Pump(16);
    FrameGamepadAddLayer(panel);
    EXPECT_EQ(FrameGamepadGetFocusTarget(), high);
}

// A frame that its class makes a layer as it hears of its destruction (after its teardown took it
// off the layers) is not listed: the navigation that walks the layers next finds no freed record.
TEST_F(FrameGamepadNavTest, AFrameMadeALayerDuringItsTeardownIsNotListed) {
    Activate();
    const u32 before = FrameGamepadNavLayerCount();
    const FrameId panel = Place(root, "panel", {100, 100}, {800, 800}, 0);
    Control(panel, "inside", {0, 700}, {50, 50});
    Pump(16);
    FrameGamepadAddLayer(panel);
    EXPECT_EQ(FrameGamepadNavLayerCount(), before + 1);
    int added = 0;
    // The frame is off the layers by the time this message arrives, so the call tries to list it a
    // second time while it is being destroyed.
    Scripts()[panel] = [panel, &added](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_DESTROY) {
            ++added;
            FrameGamepadAddLayer(panel);
        }
        return 0;
    };
    FrameDestroy(panel);
    // Confirms that the script made its attempt, without which the unchanged count would show
    // nothing.
    EXPECT_EQ(added, 1);
    EXPECT_EQ(FrameGamepadNavLayerCount(), before);
    // Taking away the base layer makes navigation go through the layers that are left, which would
    // touch the destroyed frame if it were still listed.
    FrameGamepadRemoveLayer(layer);
    Pump(16);
    EXPECT_EQ(FrameGamepadNavLayerCount(), before - 1);
}

TEST_F(FrameGamepadNavTest, AClicksAtThePointerAndTwoPressesWithin400MsAreADoubleClick) {
    Activate();
    const FrameId b = Control(layer, "b", {100, 100}, {100, 40});
    Pump(16);
    PointAt(CentreOf(b));
    // The time runs from press to press, and Press itself takes 32 ms, hence the subtraction: 367
    // + 32 = 399. The row of 1000 ms gives a single click again, from which the last row measures
    // its 400 ms.
    struct Row {
        u32   gapMs;
        Lines want;
    } rows[] = {
        {0, {"b down 2", "b up 2"}},
        {399 - 32, {"b down 3", "b up 2"}},  // 399 ms after the last press: double
        {1000, {"b down 2", "b up 2"}},
        {400 - 32, {"b down 2", "b up 2"}},  // 400 ms: not
    };
    for (const Row& r : rows) {
        if (r.gapMs)
            Pump(r.gapMs);
        Press(OS_GAMEPAD_A);
        EXPECT_EQ(Take(), r.want) << r.gapMs;
    }
}

TEST_F(FrameGamepadNavTest, TheMouseTakesOverOnlyASecondAfterTheLastGamepadInput) {
    Activate();
    const FrameId b = Control(layer, "b", {100, 100}, {100, 40});
    Pump(16);
    PointAt(CentreOf(b));
    // Sets the time of the last gamepad input. The mouse move that follows comes within the second
    // and is ignored; the same move after Pump(1000) ends navigation.
    Press(OS_GAMEPAD_B);
    EventMouse e{};
    e.x = 0.5f;
    e.y = 0.5f;
    Queue(EVENT_MOUSE_MOVE, &e, sizeof(e));
    Pump(16);
    EXPECT_EQ(FrameGamepadIsNavigating(), 1);  // 500 ms ago the gamepad was used
    Pump(1000);
    Queue(EVENT_MOUSE_MOVE, &e, sizeof(e));
    Pump(16);
    EXPECT_EQ(FrameGamepadIsNavigating(), 0);
    EXPECT_EQ(FrameGetPointerMode(), FRAME_POINTER_MOUSE);
    EXPECT_EQ(Take(), (Lines{"nav 0"}));
    // More than 2000 ms without the mouse: the next gamepad input starts navigating again.
    Pump(2100);
    Press(OS_GAMEPAD_Y);
    EXPECT_EQ(FrameGamepadIsNavigating(), 1);
}

TEST_F(FrameGamepadNavTest, AFocusBeforeTheLayoutWaitsForThePosition) {
    Activate();
    const FrameId a = Control(layer, "a", {100, 500}, {100, 40});
    Pump(16);
    PointAt(CentreOf(a));
    const FrameId late = Control(layer, "late", {300, 500}, {100, 40});
    // Not laid out yet: no rectangle, so the D-pad finds nothing; after the layout it does.
    Press(OS_GAMEPAD_DPAD_RIGHT);
    // The pumps of the first press laid the frame out, so this one finds it.
    Press(OS_GAMEPAD_DPAD_RIGHT);
    const float2 c = CentreOf(late);
    EXPECT_EQ(FrameGamepadGetHotspot().x, c.x);
}

}  // namespace

namespace {

TEST_F(FrameGamepadNavTest, AFrameThatNavigatesItselfTakesTheStepFirst) {
    Activate();
    const FrameId list = Control(layer, "list", {100, 100}, {300, 300});
    const FrameId other = Control(layer, "other", {100, 500}, {300, 40});
    FrameGamepadSetFlags(list, FRAME_GAMEPAD_NAVIGATE, 0);
    // Captured by reference, so the case can change the script's answer between the two presses.
    int take = 1;
    Scripts()[list] = [this, &take](const FrameMsgHdr* hdr, void* p1, void* p2) -> u32 {
        if (hdr->msgId == FRAME_MSG_GAMEPAD_NAVIGATE) {
            const auto* m = (const FrameMsgGamepadNavigate*)p1;
            seen.push_back("navigate " + std::to_string((int)m->pos.x) + " " + std::to_string((int)m->pos.y) + " " +
                           std::to_string((int)m->dir.x) + " " + std::to_string((int)m->dir.y));
            *(int*)p2 = take;
        }
        return 0;
    };
    Pump(16);
    PointAt({250, 250});
    Press(OS_GAMEPAD_DPAD_UP);
    EXPECT_EQ(Take(), Lines{"navigate 150 150 0 1"});  // client coordinates, up is +y
    // The list took the step, so the pointer stays where it was.
    EXPECT_EQ(FrameGamepadGetHotspot().y, 250);
    take = 0;  // not taken: the navigation goes on and finds the frame above
    Press(OS_GAMEPAD_DPAD_UP);
    EXPECT_EQ(Take(), Lines{"navigate 150 150 0 1"});
    EXPECT_EQ(FrameGamepadGetHotspot().y, CentreOf(other).y);
}

TEST_F(FrameGamepadNavTest, TheRightStickTurnsTheWheelsAndTheOverlayShowsTheCursorImage) {
    Activate();
    const FrameId pane = Control(layer, "pane", {100, 100}, {300, 300});
    FrameSetMouseFlags(pane, FRAME_MOUSE_WHEEL | FRAME_MOUSE_WHEEL_H, 0);
    Scripts()[pane] = [this](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId != FRAME_MSG_MOUSE_WHEEL && hdr->msgId != FRAME_MSG_MOUSE_WHEEL_H)
            return 0;
        float delta;
        // A wheel message carries its distance as a float in the bits of the button field, so it
        // is copied out and not converted. It is noted times ten and rounded, to keep one decimal
        // without depending on how floats are printed.
        std::memcpy(&delta, &((const FrameMsgMouse*)p1)->button, 4);
        if (hdr->msgId == FRAME_MSG_MOUSE_WHEEL)
            seen.push_back("wheel " + std::to_string((int)std::lround(delta * 10)));
        if (hdr->msgId == FRAME_MSG_MOUSE_WHEEL_H)
            seen.push_back("wheel-h " + std::to_string((int)std::lround(delta * 10)));
        return 0;
    };
    Pump(16);
    PointAt(CentreOf(pane));
    Take();
    Stick(1, 0.5f, -0.25f);
    Pump(16);
    // Back to rest before the next pump, so exactly one update turns the wheels.
    Stick(1, 0, 0);
    Pump(16);
    EXPECT_EQ(Take(), (Lines{"wheel-h 96", "wheel -48"}));  // (0.5, -0.25) x 16 ms x 1.2

    // The cursor's own image of the frame under the pointer reaches the overlay; the arrow does not.
    Images().clear();
    // No Pump is needed: the pointer is on this frame, so the change of its cursor reaches the
    // overlay within the call.
    FrameSetCursorImage(pane, u"missing-cursor.tga", nullptr);
    EXPECT_EQ(Images(), Lines{"8 image"});
    FrameResetCursor(pane);
    EXPECT_EQ(Images(), (Lines{"8 image", "8 none"}));
}

TEST_F(FrameGamepadNavTest, TheMouseCursorHidesAfterTwoIdleSecondsAndShowsForTheMouse) {
    Activate();
    FrameGamepadRemoveLayer(layer);  // navigation off: only the cursor rule
    ASSERT_EQ(FrameGamepadIsNavigating(), 0);
    ASSERT_EQ(FrameIsCursorShown(), 1);
    EventMouse e{};
    e.x = 0.5f;
    e.y = 0.5f;
    Queue(EVENT_MOUSE_MOVE, &e, sizeof(e));
    Pump(16);
    // The cursor's state is read after a gamepad press each time. The first press comes about 1.9
    // s after the mouse moved, the second after more than 2.1 s, one on each side of the limit.
    Pump(1900);
    Press(OS_GAMEPAD_Y);
    EXPECT_EQ(FrameIsCursorShown(), 1);  // the mouse moved 1.9 s ago
    Pump(200);
    Press(OS_GAMEPAD_Y);
    EXPECT_EQ(FrameIsCursorShown(), 0);
    Queue(EVENT_MOUSE_MOVE, &e, sizeof(e));
    Pump(16);
    EXPECT_EQ(FrameIsCursorShown(), 1);
}

TEST_F(FrameGamepadNavTest, TheMouseIdleTimeRunsOnAcrossTheClocksWrap) {
    Activate();
    FrameGamepadRemoveLayer(layer);
    // From here the clock runs 16 + 16 + 2100 ms and wraps to 1131. An unsigned difference still
    // gives the right idle time across the wrap, whereas comparing the two times directly would
    // not.
    now = 0xFFFFFFFFu - 1000;  // a second before the input clock wraps
    Pump(16);
    EventMouse e{};
    e.x = 0.5f;
    e.y = 0.5f;
    Queue(EVENT_MOUSE_MOVE, &e, sizeof(e));
    Pump(16);
    Pump(2100);
    ASSERT_LT(now, 2000u);
    // The range of 16 allows for the mouse event being stamped at either end of its own pump.
    EXPECT_GE(FrameGetMouseIdleTime(), 2100u);
    EXPECT_LE(FrameGetMouseIdleTime(), 2116u);
    Press(OS_GAMEPAD_Y);
    EXPECT_EQ(FrameIsCursorShown(), 0) << "the mouse moved 2.1 s ago, before the wrap";
}

}  // namespace

namespace {

TEST_F(FrameGamepadNavTest, AHeldWhileTheMouseTakesOverIsReleasedOnceAndLeavesTheMouseMode) {
    Activate();
    const FrameId b = Control(layer, "b", {100, 100}, {100, 40});
    Pump(16);
    PointAt(CentreOf(b));
    Button(OS_GAMEPAD_A, true);
    Pump(16);
    // The press of A is the last gamepad input. Holding the button does not renew it, so after
    // 1100 ms the mouse may take over although A is still down.
    Pump(1100);
    EventMouse e{};
    e.x = 0.9f;
    e.y = 0.9f;
    Queue(EVENT_MOUSE_MOVE, &e, sizeof(e));
    Pump(16);
    EXPECT_EQ(FrameGetPointerMode(), FRAME_POINTER_MOUSE);
    // The click was already ended by the change of mode. This late release may neither send a
    // second "up" nor bring the gamepad pointer back.
    Button(OS_GAMEPAD_A, false);
    Pump(16);
    EXPECT_EQ(FrameGetPointerMode(), FRAME_POINTER_MOUSE);
    EXPECT_EQ(Take(), (Lines{"b down 2", "b up 2", "nav 0"}));  // the mode change let the button go
}

}  // namespace

namespace {

TEST_F(FrameGamepadNavTest, TheDpadNavigatesWithALayerEvenWithoutATargetAndPressesItsKeyWithout) {
    FrameGamepadBinding table[GAMEPAD_BUTTON_COUNT] = {};
    table[OS_GAMEPAD_DPAD_UP] = {90, 0, 0};
    const u32 axes[GAMEPAD_AXIS_COUNT] = {};
    FrameGamepadSetBindings(0, table, GAMEPAD_BUTTON_COUNT, axes, GAMEPAD_AXIS_COUNT);
    // Key messages go to the focused frame, so the layer takes the focus to show whether the D-pad
    // pressed its bound key.
    ASSERT_EQ(FrameSetKeyFocus(layer), 1);
    // Replaces the script from SetUp and has to note navigation as well, because Activate()
    // expects its "nav 1".
    Scripts()[layer] = [this](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_KEY_DOWN)
            seen.push_back("key " + std::to_string(((const FrameMsgKey*)p1)->key));
        if (hdr->msgId == FRAME_MSG_GAMEPAD_NAV)
            seen.push_back("nav " + std::to_string((int)(intptr_t)p1));
        return 0;
    };
    Activate();
    PointAt({500, 500});
    Press(OS_GAMEPAD_DPAD_UP);  // nothing above: consumed all the same
    EXPECT_EQ(Take(), Lines{});
    // With its only layer gone navigation ends, and the same button that was swallowed above now
    // falls through to key 90.
    FrameGamepadRemoveLayer(layer);
    Press(OS_GAMEPAD_DPAD_UP);  // no navigation: the binding's key
    EXPECT_EQ(Take(), (Lines{"nav 0", "key 90"}));
}

}  // namespace
