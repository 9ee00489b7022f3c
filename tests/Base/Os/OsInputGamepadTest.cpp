// Gamepads read through SDL's virtual game controllers: SDL values chosen for the raw values of
// the pad, slots given in order of arrival.
#include "Base/Os/OsInput.h"
#include "Base/Os/OsInputTest.h"
#include "Support/SdlVirtualPad.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Resets the pad layer on both sides of a test, so slots taken in one do not carry over to the
// next. A failed ASSERT in SetUp makes the framework skip the test body.
class OsInputGamepadTest : public testing::Test {
protected:
    void SetUp() override {
        OsInputGamepadResetForTest();
        ASSERT_EQ(OsInputGamepadGetSupport(0), 2u) << SDL_GetError();
    }
    void TearDown() override { OsInputGamepadResetForTest(); }
};

TEST(OsInputGamepadStick, DeadZoneAndNormalisation) {
    // The expected values follow (raw + 0.5) / 32767.5, which takes -32768 and 32767 to exactly -1
    // and 1 and leaves 0.0000153 for a raw 0. Past the dead zone of 0.24 the rest is stretched
    // over 0.76: 7900 gives 0.2411 and so about 0.0015. A full diagonal is held to length 1, or
    // 0.7071 on each axis.
    struct Row {
        i32 x, y;
        f32 wantX, wantY;
    } rows[] = {
        {0, 7000, 0.0f, 0.0f},                   // magnitude about 0.2136: inside the dead zone
        {0, 32767, 0.0000153f, 1.0f},
        {32767, 32767, 0.7071068f, 0.7071068f},
        {-32768, -32768, -0.7071068f, -0.7071068f},
        {0, -32768, 0.0000153f, -1.0f},
        {7800, 0, 0.0f, 0.0f},                   // 0.238: still inside
        {7900, 0, (7900.5f / 32767.5f - 0.24f) / 0.76f, 0.0f},  // just outside: starts from 0
        {16384, 0, (16384.5f / 32767.5f - 0.24f) / 0.76f, 0.0f},
    };
    for (const Row& r : rows) {
        // 9 is outside the result range, so an output that is left unwritten fails.
        f32 x = 9, y = 9;
        OsInputGamepadNormalizeStick(r.x, r.y, &x, &y);
        EXPECT_NEAR(x, r.wantX, 2e-6) << r.x << ", " << r.y;
        // The wider bound is for rows such as 16384, 0: they want y to be 0, but the half step
        // added to a raw 0 can leave about 0.00001.
        EXPECT_NEAR(y, r.wantY, 2e-5) << r.x << ", " << r.y;
    }
}

TEST_F(OsInputGamepadTest, ControllerValuesBecomeThePadsState) {
    VirtualPad pad;
    OsGamepadState st;
    ASSERT_EQ(OsInputGamepadRead(0, &st), 1);
    EXPECT_EQ(st.buttons, 0u);
    EXPECT_EQ(OsInputGamepadRead(1, &st), 0);

    // These rows match raw values of the stick table above under -1 - y: -7001 stands for 7000,
    // -32768 for 32767 and 32767 for -32768. Plain negation of -32768 would not fit in 16 bits.
    struct Row {
        i16 sdlX, sdlY;  // SDL's y grows downwards
        f32 wantX, wantY;
    } sticks[] = {
        {0, -7001, 0.0f, 0.0f},
        {0, -32768, 0.0000153f, 1.0f},
        {32767, -32768, 0.7071068f, 0.7071068f},
        {-32768, 32767, -0.7071068f, -0.7071068f},
    };
    for (const Row& r : sticks) {
        pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, r.sdlX);
        pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, r.sdlY);
        pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, r.sdlX);
        pad.Axis(SDL_CONTROLLER_AXIS_RIGHTY, r.sdlY);
        ASSERT_EQ(OsInputGamepadRead(0, &st), 1);
        EXPECT_NEAR(st.leftX, r.wantX, 2e-6) << r.sdlX << ", " << r.sdlY;
        EXPECT_NEAR(st.leftY, r.wantY, 2e-5) << r.sdlX << ", " << r.sdlY;
        EXPECT_EQ(st.rightX, st.leftX);
        EXPECT_EQ(st.rightY, st.leftY);
    }

    // Triggers: SDL's 0..32767 become the byte round(v * 255 / 32767).
    struct Trigger {
        // 64 * 255 / 32767 is 0.498 and rounds to 0, while 65 gives 0.506 and rounds to 1, which
        // is also where the trigger's button bit comes on. 16384 gives 127.504, hence 128.
        i16 sdl;
        u32 byte;
    } triggers[] = {{0, 0}, {64, 0}, {65, 1}, {129, 1}, {16384, 128}, {32767, 255}};
    for (const Trigger& t : triggers) {
        pad.Trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, t.sdl);
        ASSERT_EQ(OsInputGamepadRead(0, &st), 1);
        EXPECT_FLOAT_EQ(st.leftTrigger, (f32)t.byte / 255.0f) << t.sdl;
        EXPECT_EQ((st.buttons >> OS_GAMEPAD_LEFT_TRIGGER) & 1, t.byte ? 1u : 0u) << t.sdl;
        EXPECT_EQ(st.rightTrigger, 0.0f);
    }
    // A trigger left pulled would add its own bit to the masks compared below.
    pad.Trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);

    struct Button {
        SDL_GameControllerButton sdl;
        // Bit number within the mask; 0 marks a button that must leave the whole mask at 0.
        u32                      bit;
    } buttons[] = {
        {SDL_CONTROLLER_BUTTON_A, 1}, {SDL_CONTROLLER_BUTTON_B, 2}, {SDL_CONTROLLER_BUTTON_X, 3},
        {SDL_CONTROLLER_BUTTON_Y, 4}, {SDL_CONTROLLER_BUTTON_START, 5}, {SDL_CONTROLLER_BUTTON_BACK, 6},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 7}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 8},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 11}, {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 12},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 13}, {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 14},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 15}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 16},
        {SDL_CONTROLLER_BUTTON_GUIDE, 0}, {SDL_CONTROLLER_BUTTON_MISC1, 0},
        {SDL_CONTROLLER_BUTTON_PADDLE1, 0}, {SDL_CONTROLLER_BUTTON_TOUCHPAD, 0},
    };
    for (const Button& b : buttons) {
        pad.Button(b.sdl, true);
        ASSERT_EQ(OsInputGamepadRead(0, &st), 1);
        EXPECT_EQ(st.buttons, b.bit ? 1u << b.bit : 0u) << b.sdl;
        pad.Button(b.sdl, false);
    }
}

TEST_F(OsInputGamepadTest, ControllersTakeTheFirstFreeSlotInOrderOfArrival) {
    OsGamepadState st;
    // Builds a mask with bit n set when pad n is connected, so slots 0 and 1 give 3. It overwrites
    // st, so a pad has to be read again before its buttons are checked.
    auto connected = [&st] {
        u32 mask = 0;
        for (u32 pad = 0; pad < OS_INPUT_MAX_GAMEPADS; ++pad)
            mask |= (u32)OsInputGamepadRead(pad, &st) << pad;
        return mask;
    };
    EXPECT_EQ(connected(), 0u);
    auto first  = std::make_unique<VirtualPad>();
    EXPECT_EQ(connected(), 1u);
    VirtualPad second;
    second.Button(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_EQ(connected(), 3u);
    ASSERT_EQ(OsInputGamepadRead(1, &st), 1);
    EXPECT_EQ(st.buttons, 1u << OS_GAMEPAD_B);  // pad 1 is the second controller

    first.reset();
    EXPECT_EQ(connected(), 2u);  // the second keeps its slot
    VirtualPad third, fourth, fifth, sixth;
    // Slot 1 is still taken, so three of the four newcomers fill 0, 2 and 3 and one is left
    // waiting.
    EXPECT_EQ(connected(), 15u);
    ASSERT_EQ(OsInputGamepadRead(1, &st), 1);
    EXPECT_EQ(st.buttons, 1u << OS_GAMEPAD_B);
    third.Button(SDL_CONTROLLER_BUTTON_Y, true);
    ASSERT_EQ(OsInputGamepadRead(0, &st), 1);
    EXPECT_EQ(st.buttons, 1u << OS_GAMEPAD_Y);  // the third took the freed slot 0

    // The sixth controller finds every slot taken; it gets the slot the second one frees.
    sixth.Button(SDL_CONTROLLER_BUTTON_X, true);
    for (u32 pad = 0; pad < OS_INPUT_MAX_GAMEPADS; ++pad) {
        ASSERT_EQ(OsInputGamepadRead(pad, &st), 1);
        EXPECT_NE(st.buttons, 1u << OS_GAMEPAD_X) << pad;
    }
    second.Detach();
    // The waiting controller moves in by the next read and brings the button it was already
    // holding.
    ASSERT_EQ(OsInputGamepadRead(1, &st), 1);
    EXPECT_EQ(st.buttons, 1u << OS_GAMEPAD_X);
}

}  // namespace
