// The virtual joystick: sticks made by touch and (when switched on) by mouse, the knob's travel
// and the shaped output, and which release removes the stick.
#include "Support/CtlTestUtil.h"

#include "Ui/Game/Controls/GmCtlVirtualJoystick.h"

namespace {

using namespace ctltest;

// Drives the joystick control with touches, mouse presses and direct messages, and checks what it
// tells its parent. The fixture puts the joystick under a plain parent whose script records the
// notifications: every reported state goes into moves, and each stick made or removed goes into
// sticks as 1 or 0. A test sends input, pumps where the input needs it, and then compares these
// records with the stick child, which exists only while something holds it.
class GmCtlJoystickTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Plain(root, 0, {0, 0}, {800, 600});
        Scripts()[parent] = [this](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            // The cast is made for every message, but n is read only once msgId is known to be a
            // notification, because p1 may be something else otherwise.
            const auto* n = (const FrameMsgNotify*)p1;
            // The state is copied, so a test can still compare it after the notification has
            // returned.
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId == GM_CTL_JOYSTICK_NOTIFY_MOVED)
                moves.push_back(*(const GmCtlJoystickState*)n->p1);
            // Here p1 carries the number itself, not a pointer to it.
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId == GM_CTL_JOYSTICK_NOTIFY_STICK)
                sticks.push_back((int)(unsigned_ptr)n->p1);
            return 0;
        };
        joystick = Control(parent, 1, GmCtlVirtualJoystickProc, {100, 100}, {300, 300});
        Pump();
    }
    // Looked up afresh on each call, because the stick comes and goes during a test; 0 means there
    // is none.
    FrameId Stick() const { return FrameGetChild(joystick, GM_CTL_JOYSTICK_CHILD_STICK); }
    // Sends a step straight to the stick, without touch input; dx and dy are relative to the drag
    // so far, not a position.
    void MoveStick(float dx, float dy) {
        GmCtlJoystickMove move{{0, 0}, dx, dy};
        FrameSendMessage(Stick(), GM_CTL_JOYSTICK_MSG_MOVE, &move, nullptr);
    }
    FrameId                         parent = 0, joystick = 0;
    std::vector<GmCtlJoystickState> moves;
    std::vector<int>                sticks;
};

TEST_F(GmCtlJoystickTest, ATouchMakesAStickCentredOnItAndItsDragSteers) {
    Touch(EVENT_TOUCH_DOWN, 0, 200, 250);
    Pump();
    ASSERT_NE(0u, Stick());
    EXPECT_EQ(std::vector<int>{1}, sticks);
    Pump();
    const float4 r = RectOf(Stick());
    EXPECT_FLOAT_EQ(170, r.x0) << "60 x 60 centred on the touch";
    EXPECT_FLOAT_EQ(220, r.y0);
    EXPECT_FLOAT_EQ(230, r.x1);
    EXPECT_FLOAT_EQ(280, r.y1);
    Touch(EVENT_TOUCH_MOVE, 0, 215, 250);  // 15 units right
    Pump();
    ASSERT_EQ(1u, moves.size());
    // The knob travels 30 units, half of the 60-unit stick, so 15 / 30 = 0.5, and 0.5 cubed is the
    // 0.125 expected as output.
    EXPECT_FLOAT_EQ(0.5f, moves[0].stickX);
    EXPECT_FLOAT_EQ(0, moves[0].stickY) << "a horizontal drag moves the knob horizontally";
    EXPECT_FLOAT_EQ(0.125f, moves[0].outputX) << "half deflection, cubed";
    EXPECT_FLOAT_EQ(0, moves[0].outputY);
    Pump();
    ASSERT_EQ(1u, LayerCount(Stick(), 5));
    const float4 knob = QuadRect(LayerModel(Stick(), 5, 0));
    // (0.5 + 1) / 2 * 60 = 45 is the knob's centre; 13 is half its width, so its left edge is at
    // 32.
    EXPECT_FLOAT_EQ(45 - 13, knob.x0) << "the knob at (0.5 + 1) / 2 of 60";
    EXPECT_FLOAT_EQ(30 - 13, knob.y0);
    Touch(EVENT_TOUCH_UP, 0, 215, 250);
    Pump();
    EXPECT_EQ(0u, Stick());
    EXPECT_EQ((std::vector<int>{1, 0}), sticks);
}

TEST_F(GmCtlJoystickTest, TheKnobStaysOnTheRimUntilTheDragComesBackWithinReach) {
    Touch(EVENT_TOUCH_DOWN, 0, 200, 250);
    Pump();
    // The rows run in order on one stick, and their steps add up: 60, 40, 15, 15, 0, then about
    // -30. The stick is the total divided by 30 and held to the rim, but the total itself is not
    // held: if it were cut to 30, the second row would leave 10 and report a third instead of 1.
    struct Row {
        float dx, dy;
        float stickX, stickY, outX, outY;
    } rows[] = {
        {60, 0, 1, 0, 1, 0},           // drag 60: on the rim
        {-20, 0, 1, 0, 1, 0},          // drag 40: still beyond 30
        {-25, 0, 0.5f, 0, 0.125f, 0},  // drag 15
        {0, 0, 0.5f, 0, 0.125f, 0},    // no motion: no report
        {-15, 0.0001f, 0, 0.0001f / 30, 0, 0},  // the dead zone: no output, the stick keeps its tiny value
        {0, -30.0001f, 0, -1, 0, -1},
    };
    for (const Row& r : rows) {
        const size_t before = moves.size();
        MoveStick(r.dx, r.dy);
        if (r.dx == 0 && r.dy == 0) {
            EXPECT_EQ(before, moves.size()) << "a move of nothing changes nothing";
            continue;
        }
        ASSERT_EQ(before + 1, moves.size());
        const GmCtlJoystickState& s = moves.back();
        EXPECT_NEAR(r.stickX, s.stickX, 1e-6) << r.dx << ", " << r.dy;
        EXPECT_NEAR(r.stickY, s.stickY, 1e-6) << r.dx << ", " << r.dy;
        EXPECT_NEAR(r.outX, s.outputX, 1e-6) << r.dx << ", " << r.dy;
        // Near full deflection cubing about triples a small error in the stick, so the output gets
        // a wider tolerance here.
        EXPECT_NEAR(r.outY, s.outputY, 1e-5) << r.dx << ", " << r.dy;
    }
}

TEST_F(GmCtlJoystickTest, AnotherResponseModePassesTheStickThrough) {
    const GmCtlJoystickConfig linear{0, 3.0f};
    // This joystick has the same parent, so its reports land in the same moves. With 0 as the
    // first config field the output equals the stick, 15 / 30 = 0.5, where the default shaping
    // would give 0.125.
    const FrameId other = Control(parent, 2, GmCtlVirtualJoystickProc, {500, 100}, {200, 200}, 0, (void*)&linear);
    Pump();
    Touch(EVENT_TOUCH_DOWN, 0, 600, 200);
    Pump();
    const FrameId stick = FrameGetChild(other, GM_CTL_JOYSTICK_CHILD_STICK);
    ASSERT_NE(0u, stick);
    GmCtlJoystickMove move{{0, 0}, 15, 0};
    FrameSendMessage(stick, GM_CTL_JOYSTICK_MSG_MOVE, &move, nullptr);
    ASSERT_EQ(1u, moves.size());
    EXPECT_FLOAT_EQ(0.5f, moves[0].outputX);
}

TEST_F(GmCtlJoystickTest, PressesCountOnlyWithMouseInputOnAndOnlyTheHoldersReleaseRemovesTheStick) {
    Press(200, 250);
    EXPECT_EQ(0u, Stick()) << "mouse input off: the press reaches nothing";
    Release(200, 250);
    FrameSendMessage(joystick, GM_CTL_JOYSTICK_MSG_MOUSE_INPUT, CtlArg(1), nullptr);
    Press(200, 250);
    ASSERT_NE(0u, Stick());
    // The step of 15 gives the same 0.5 and 0.125 as a touch drag of that length.
    FrameMsgMouse relative{0, 0, 15, 0, 1, 1, 0};  // the locked mouse's motion drives the knob
    FrameDispatch(FrameGet(joystick), FRAME_MSG_MOUSE_MOVE_RELATIVE, &relative, nullptr);
    ASSERT_EQ(1u, moves.size());
    EXPECT_FLOAT_EQ(0.5f, moves[0].stickX);
    EXPECT_FLOAT_EQ(0.125f, moves[0].outputX);
    // A touch released while the mouse holds the stick leaves it; so does a second touch.
    FrameMsgTouch touch{0, 0, 100, 100, 1, 0, 1};
    int handled = 0;
    FrameDispatch(FrameGet(joystick), FRAME_MSG_TOUCH_DOWN, &touch, &handled);
    EXPECT_EQ(0, handled) << "a stick exists";
    FrameDispatch(FrameGet(joystick), FRAME_MSG_TOUCH_UP, &touch, nullptr);
    EXPECT_NE(0u, Stick());
    // Still a single entry: the refused touch made no second stick, and its release removed none.
    EXPECT_EQ(std::vector<int>{1}, sticks);
    Release(200, 250);
    EXPECT_EQ(0u, Stick());

    // And a mouse release while a touch holds it leaves it too.
    FrameDispatch(FrameGet(joystick), FRAME_MSG_TOUCH_DOWN, &touch, &handled);
    EXPECT_EQ(1, handled);
    ASSERT_NE(0u, Stick());
    FrameMsgMouse up{0, 0, 100, 100, 1, 0, 0};
    FrameDispatch(FrameGet(joystick), FRAME_MSG_MOUSE_UP, &up, nullptr);
    EXPECT_NE(0u, Stick());
    // Differs from the holder's touch in its first field, which is enough for the cancel to be
    // ignored; the holder's own cancel below removes the stick.
    FrameMsgTouch other{1, 0, 100, 100, 1, 0, 0};
    FrameDispatch(FrameGet(joystick), FRAME_MSG_TOUCH_CANCEL, &other, nullptr);
    EXPECT_NE(0u, Stick()) << "another touch's cancel";
    FrameDispatch(FrameGet(joystick), FRAME_MSG_TOUCH_CANCEL, &touch, nullptr);
    EXPECT_EQ(0u, Stick());
    // A touch delegated to a descendant makes no stick.
    FrameMsgTouch delegated{0, 0, 100, 100, 1, 1, 1};
    FrameDispatch(FrameGet(joystick), FRAME_MSG_TOUCH_DOWN, &delegated, &handled);
    EXPECT_EQ(0u, Stick());
    FrameSendMessage(joystick, GM_CTL_JOYSTICK_MSG_MOUSE_INPUT, CtlArg(0), nullptr);
    Press(200, 250);
    EXPECT_EQ(0u, Stick()) << "off again";
    Release(200, 250);
}

}  // namespace
