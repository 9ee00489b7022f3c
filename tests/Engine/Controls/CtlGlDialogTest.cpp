// A dialog drawn by the OpenGL ES 3 back end (headless, Mesa): the read-back frame shows the
// check box's checked look and the push button's colour, and unchecking it through a click
// (routed as the input layer hands it over) shows the unchecked look.
#include "Support/CtlTestUtil.h"
#include "Support/Gl/GlTestScene.h"
#include "Engine/Frame/FrameTest.h"

namespace {

// The dialog's child codes. OnFrameCreate creates the children under them, and both the layout and
// the test look them up by the same numbers.
constexpr u32 GLDLG_CHECK = 1, GLDLG_PUSH = 2, GLDLG_LABEL = 3;

// A dialog with a label, a check box and a push button in one column. It creates the children
// itself, and the layout then refers to them only by child code, so a code in BuildLayout without
// a frame in OnFrameCreate would place nothing.
class CGlDialog : public CtlInstance<CGlDialog> {
public:
    static void OnClassCreate(FrameMsgClassCreate* info) { *info->baseProc = CtlDefDlgProc; }
    void OnFrameCreate(void**) {
        FrameCreate(m_frameId, 0, GLDLG_LABEL, CtlTextProc, nullptr, nullptr);
        FrameCreate(m_frameId, CTL_STYLE_TAB_STOP | CTLBTN_STYLE_CHECKBOX, GLDLG_CHECK, CtlBtnProc, nullptr, nullptr);
        FrameCreate(m_frameId, CTL_STYLE_TAB_STOP, GLDLG_PUSH, CtlBtnProc, nullptr, nullptr);
        // The texts go in after all three frames exist, because FrameGetChild finds each one by
        // its code.
        CtlTextSetLiteral(FrameGetChild(m_frameId, GLDLG_LABEL), u"Options");
        CtlBtnSetLiteral(FrameGetChild(m_frameId, GLDLG_CHECK), u"Sound");
        CtlBtnSetLiteral(FrameGetChild(m_frameId, GLDLG_PUSH), u"OK");
    }
    // Codes as in the layout tests: 3 fills, 0 is left or top, 1 is the centre. The items stack
    // downwards from the top, with a gap of 10 between the two buttons. The fixed 160 x 40 leaves
    // bare background beside the short labels, which is where the test samples its pixels.
    void BuildLayout(Ui::CLayout& layout) override {
        layout.BeginColumn(3, 3, true);
        layout.AddFrame(GLDLG_LABEL, 0, 0, true);
        layout.AddFrame(GLDLG_CHECK, 0, 0, true)->SetDims({160, 40}, Ui::CLayout::DIMS_FIXED);
        layout.AddSpace(10, 1, 0);
        layout.AddFrame(GLDLG_PUSH, 0, 0, true)->SetDims({160, 40}, Ui::CLayout::DIMS_FIXED);
        layout.End();
    }
};

class CtlGlDialogTest : public GrGlDeviceTest {
protected:
    // The render target has the same 1024 x 768 as the window size event sent in SetUp. With a UI
    // scale of 1, one unit is then one pixel, which PixelAt relies on.
    CtlGlDialogTest() {
        m_width = 1024;
        m_height = 768;
    }
    void SetUp() override {
        EvtTestReset();
        EvtTestSetCreateBinding(evttest::TEST_WORKER);
        EventSetFrameRate(0);
        EventResetDispatchedStateForTest();
        FrameResetForTest();
        context = EventContextCreate(evttest::OnStartNothing, 0, nullptr, nullptr);
        ASSERT_NE(context, nullptr);
        ASSERT_EQ(EventContextPump(context, now), 1u);
        const u32 size[2] = {1024, 768}, dpi[2] = {96, 96};
        // Window size and DPI are put into the dispatched state before FrameInit, and the check
        // after FrameInit confirms that they lead to a scale of 1.
        EventDispatchedStateUpdate(EVENT_WINDOW_SIZE, size, 8);
        EventDispatchedStateUpdate(EVENT_DPI_CHANGED, dpi, 8);
        PropContextSet(context->prop);
        GrGlDeviceTest::SetUp();
        // Without a device the frame system is not started, and the test body stops at its own
        // check of m_device.
        if (!m_device)
            return;
        FrameInit(m_device);
        ASSERT_FLOAT_EQ(FrameGetUiScale(), 1.0f);
    }
    void TearDown() override {
        PropContextSet(context->prop);
        FrameShutdown();
        EventContextClose();
        PropContextSet(nullptr);
        // Pumps the closed context until it reports 0, at most eight times, moving the clock on 16
        // each time.
        for (int i = 0; i < 8 && EventContextPump(context, now += 16); ++i) {
        }
        PropContextSet(nullptr);
        GrGlDeviceTest::TearDown();
        FrameResetForTest();
        EvtTestSetCreateBinding(0);
    }
    // Runs one step of the event loop, 16 later than the last. The property context is cleared for
    // the pump and set again afterwards, because the test's own frame calls need it.
    void Pump() {
        PropContextSet(nullptr);
        ASSERT_EQ(EventContextPump(context, now += 16), 1u);
        PropContextSet(context->prop);
    }
    // Queues a mouse event with its position as a fraction of the UI size, so x = 512 of 1024 goes
    // in as 0.5. Nothing reacts until the next Pump.
    void Mouse(u32 id, float x, float y, u32 buttons) {
        const float2 ui = FrameSys().uiSize;
        const EventMouse m{0, 0, x / ui.x, y / ui.y, buttons, 0};
        ASSERT_EQ(EventQueueInput(context, id, &m, sizeof(m)), 1u);
    }
    // The read-back pixel at a point in UI units (scale 1: pixels), y growing upwards.
    u32 PixelAt(const std::vector<u32>& pixels, float x, float y) const {
        // The rows of the read-back start at the top, so y is flipped: y = 0 reads row 767 and y =
        // 767 reads row 0.
        const u32 col = (u32)x, row = m_height - 1 - (u32)y;
        return pixels[(size_t)row * m_width + col];
    }

    EventContext* context = nullptr;
    u32           now = 1000;
};

// Compares the four bytes of the colours one by one and allows a difference of 4 in each, to
// absorb rounding in rendering. 0x40 matches 0x44 but not 0x45.
bool NearColour(u32 want, u32 got) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = (int)((want >> shift) & 0xFF), b = (int)((got >> shift) & 0xFF);
        if (a - b > 4 || b - a > 4)
            return false;
    }
    return true;
}

TEST_F(CtlGlDialogTest, TheReadBackFrameShowsTheCheckMarkAndAClickTakesItAway) {
    ASSERT_NE(m_device, nullptr);
    const FrameId dialog = FrameCreate(0, 0, 1, CGlDialog::FrameProc, nullptr, nullptr);
    const float2 pos{100, 100}, size{400, 300};
    FramePlace(dialog, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    const FrameId check = FrameGetChild(dialog, GLDLG_CHECK), push = FrameGetChild(dialog, GLDLG_PUSH);
    CtlBtnSetChecked(check, 1);
    Pump();
    Pump();
    // A point of each button's background right of its short label and below its top edge.
    const float4 c = FrameGet(check)->client, p = FrameGet(push)->client;
    const float2 inCheck{c.x1 - 6, c.y1 - 4}, inPush{p.x1 - 6, p.y1 - 4};
    std::vector<u32> pixels = ReadBack();
    EXPECT_PRED2(NearColour, 0xFF8080FFu, PixelAt(pixels, inCheck.x, inCheck.y)) << "checked";
    EXPECT_PRED2(NearColour, 0xFF404040u, PixelAt(pixels, inPush.x, inPush.y)) << "push button";

    // All four events are queued first and handled by the pumps below. The dialog ends at x = 500,
    // so the last move to 900, 700 is clear of it.
    Mouse(EVENT_MOUSE_MOVE, inCheck.x, inCheck.y, 0);
    Mouse(EVENT_MOUSE_DOWN, inCheck.x, inCheck.y, 1);
    Mouse(EVENT_MOUSE_UP, inCheck.x, inCheck.y, 0);
    Mouse(EVENT_MOUSE_MOVE, 900, 700, 0);  // away, so that the hover look goes too
    Pump();
    Pump();
    EXPECT_EQ(0u, CtlBtnGetChecked(check));
    // The earlier vector is a copy of the old frame, so the pixels are read again. The unchecked
    // box should now have the colour the push button had.
    pixels = ReadBack();
    EXPECT_PRED2(NearColour, 0xFF404040u, PixelAt(pixels, inCheck.x, inCheck.y)) << "unchecked";
    EXPECT_EQ(check, FrameGetKeyFocus()) << "the click gave the tab stop the focus";
}

}  // namespace
