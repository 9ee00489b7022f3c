// The controls under the gamepad pointer: where a check box, a scroll bar and a scrolling view
// want the pointer, and the pointer frame made of the image control moving onto them.
#include "Support/CtlTestUtil.h"

#include "Base/Os/OsInput.h"
#include "Engine/Controls/CtlTest.h"
#include "Engine/Frame/FrameRoute.h"

#include <cstring>

namespace {

using namespace ctltest;

const u32* s_clockNow = nullptr;
u32 TestClock() {
    return *s_clockNow;
}

class CtlGamepadTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        s_clockNow = &now;
        FrameInputSetClockForTest(TestClock);
        FrameGamepadEnable();
        parent = Plain(root, 0, {0, 0}, {1920, 1080});
    }
    void TearDown() override {
        FrameGamepadSetPointerProcs(nullptr);
        CtlTest::TearDown();
        FrameInputSetClockForTest(nullptr);
    }
    static FrameMsgGamepadPointer Ask(FrameId id, u32 flags = 0) {
        FrameMsgGamepadPointer msg{};
        msg.flags = flags;
        msg.point = {FRAME_GAMEPAD_POINTER_NONE, FRAME_GAMEPAD_POINTER_NONE};
        FrameDispatch(FrameGet(id), FRAME_MSG_GAMEPAD_POINTER, &msg, nullptr);
        return msg;
    }
    void Button(u32 button, bool down) {
        const u32 payload[2] = {0, button};
        Queue(down ? EVENT_GAMEPAD_BUTTON_DOWN : EVENT_GAMEPAD_BUTTON_UP, payload, sizeof(payload));
        Pump();
    }

    FrameId parent = 0;
};

TEST_F(CtlGamepadTest, CheckBoxesBarsAndViewsAnswerWhereThePointerRests) {
    const FrameId push = Control(parent, 1, CtlBtnProc, {100, 100}, {120, 30});
    const FrameId box = Control(parent, 2, CtlBtnProc, {100, 200}, {120, 30}, CTLBTN_STYLE_CHECKBOX);
    const FrameId bar = Control(parent, 3, CtlScrollProc, {300, 100}, {12, 124});
    const FrameId hbar = Control(parent, 4, CtlScrollProc, {400, 100}, {124, 12}, CTL_SCROLL_STYLE_HORIZONTAL);
    const CtlViewChild child{0, TestProc, nullptr};
    const FrameId view = Control(parent, 5, CtlViewProc, {600, 100}, {200, 100}, CTL_VIEW_STYLE_SCROLL_ON_RIGHT,
                                 (void*)&child);
    const FrameId content = CtlViewGetContent(view);
    Scripts()[content] = [](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_MEASURE)
            *((FrameMsgMeasure*)p1)->size = {200, 500};  // taller than the view: a vertical bar
        return 0;
    };
    FrameInvalidateSize(content);
    Pump();
    Pump();

    // A push button has no anchor: the frame system takes its centre.
    FrameMsgGamepadPointer a = Ask(push);
    EXPECT_EQ(a.result, 0u);
    EXPECT_EQ(a.point.x, FRAME_GAMEPAD_POINTER_NONE);
    // A check box keeps half its mark's size from its content update (no mark metrics here: 0).
    a = Ask(box);
    EXPECT_EQ(a.result, FRAME_GAMEPAD_POINTER_HANDLED);
    EXPECT_FLOAT_EQ(a.point.x, 0);
    EXPECT_FLOAT_EQ(a.point.y, 0);
    // Scroll bars: the centre of the forward arrow (12 long here), the bottom of a vertical bar
    // and the right of a horizontal one.
    a = Ask(bar);
    EXPECT_EQ(a.result, FRAME_GAMEPAD_POINTER_HANDLED);
    EXPECT_FLOAT_EQ(a.point.x, 6);
    EXPECT_FLOAT_EQ(a.point.y, 6);
    a = Ask(hbar);
    EXPECT_FLOAT_EQ(a.point.x, 118);
    EXPECT_FLOAT_EQ(a.point.y, 6);
    // A view hands the question to its content, or to its bar when a bar is wanted.
    a = Ask(view);
    EXPECT_EQ(a.frameId, content);
    EXPECT_EQ(a.result, 0u);
    a = Ask(view, FRAME_GAMEPAD_POINTER_BARS);
    EXPECT_EQ(a.frameId, FrameGetChild(view, 3));  // the vertical bar
    EXPECT_NE(a.frameId, 0u);
    EXPECT_EQ(a.result, FRAME_GAMEPAD_POINTER_HANDLED);
}

TEST_F(CtlGamepadTest, ThePointerOfImageControlsMovesOntoTheCheckBoxAnchorAndIntoTheViewsClip) {
    const FrameGamepadPointerProcs procs{CtlImgProc, CtlImgSetImage};
    FrameGamepadSetPointerProcs(&procs);
    const u32 art[2] = {32, 32}, hotspot[2] = {4, 4};
    FrameGamepadSetPointer(u"pointer-art.tga", art, hotspot, 8);
    FrameGamepadAddLayer(parent);
    const FrameId push = Control(parent, 1, CtlBtnProc, {100, 500}, {120, 30});
    const FrameId box = Control(parent, 2, CtlBtnProc, {300, 500}, {120, 30}, CTLBTN_STYLE_CHECKBOX);
    const CtlViewChild child{0, TestProc, nullptr};
    const FrameId view = Control(parent, 5, CtlViewProc, {500, 480}, {200, 100}, 0, (void*)&child);
    const FrameId content = CtlViewGetContent(view);
    Scripts()[content] = [](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_MEASURE)
            *((FrameMsgMeasure*)p1)->size = {200, 500};
        return 0;
    };
    FrameSetMouseFlags(content, FRAME_MOUSE_LEFT | FRAME_MOUSE_MOVE, 0);
    FrameGamepadSetFlags(view, FRAME_GAMEPAD_TARGET | FRAME_GAMEPAD_GROUP, 0);
    FrameInvalidateSize(content);
    Pump();
    Button(OS_GAMEPAD_START, true);
    Button(OS_GAMEPAD_START, false);
    ASSERT_EQ(FrameGamepadIsNavigating(), 1);
    const FrameId pointer = FrameGamepadGetPointerFrame();
    EXPECT_EQ(FrameGet(pointer)->mouseFlags, 0u);
    const float4 p = FrameGet(push)->client;
    const float2 start{(p.x0 + p.x1) / 2, (p.y0 + p.y1) / 2};
    FrameGamepadMovePointer(&start);
    Pump();
    Pump();
    ASSERT_EQ(FrameGetMouseFocus(), push);

    const FrameMsgGamepadPointer anchor = Ask(box);
    Button(OS_GAMEPAD_DPAD_RIGHT, true);
    Button(OS_GAMEPAD_DPAD_RIGHT, false);
    const float4 b = FrameGet(box)->client;
    float2 hot = FrameGamepadGetHotspot();
    EXPECT_FLOAT_EQ(hot.x, b.x0 + anchor.point.x);
    EXPECT_FLOAT_EQ(hot.y, b.y0 + anchor.point.y);
    Pump();
    // The pointer frame follows, its hotspot 4 units in from its top-left corner.
    const float4 r = FrameGet(pointer)->rect;
    EXPECT_FLOAT_EQ(r.x0, hot.x - 4);
    EXPECT_FLOAT_EQ(r.y1, hot.y + 4);

    // The view hands over to its content, whose centre lies outside the view's clip: the
    // pointer is clamped into the content's clip rectangle.
    Button(OS_GAMEPAD_DPAD_RIGHT, true);
    Button(OS_GAMEPAD_DPAD_RIGHT, false);
    hot = FrameGamepadGetHotspot();
    const float4 clip = FrameGet(content)->clip;
    EXPECT_GE(hot.x, clip.x0);
    EXPECT_LE(hot.x, clip.x1);
    EXPECT_GE(hot.y, clip.y0);
    EXPECT_LE(hot.y, clip.y1);
    EXPECT_GT(hot.x, 500);
}

}  // namespace
