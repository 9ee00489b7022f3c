// A dialog in the game window on a private X server (Xvfb), drawn by the OpenGL ES 3 back end
// and driven by xdotool: clicks, Tab, Space and the wheel travel through SDL, the OS input layer,
// the event context and the frame system's routing to the controls, which notify in order; the
// frame read back from the device shows the check mark.
#include "Support/CtlXWindow.h"

namespace {

// These child codes are also the number before the colon in the log, so "2:7" is notification 7
// from the push button.
constexpr u32 XDLG_CHECK = 1, XDLG_PUSH = 2, XDLG_VIEW = 3;
// Global, so that both the dialog, which the frame system creates, and the captureless wait
// conditions can reach it. SetUp clears it for each test.
std::vector<std::string> s_xDialogHeard;

// Reports content 2000 high, far more than the 400 high dialog can show, so the view has a bar and
// room to scroll. Other messages go to the base procedure.
u32 TallProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        *((FrameMsgMeasure*)p1)->size = {200, 2000};
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// The dialog under test: it creates the three controls as its children, lays them out in a column
// and logs what they notify.
class CXDialog : public CtlInstance<CXDialog> {
public:
    static void OnClassCreate(FrameMsgClassCreate* info) { *info->baseProc = CtlDefDlgProc; }
    void OnFrameCreate(void**) {
        FrameCreate(m_frameId, CTL_STYLE_TAB_STOP | CTLBTN_STYLE_CHECKBOX, XDLG_CHECK, CtlBtnProc, nullptr, nullptr);
        FrameCreate(m_frameId, CTL_STYLE_TAB_STOP | CTLBTN_STYLE_ENTER_SPACE, XDLG_PUSH, CtlBtnProc, nullptr, nullptr);
        const CtlViewChild content{0, TallProc, nullptr};
        FrameCreate(m_frameId, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, XDLG_VIEW, CtlViewProc, (void*)&content, nullptr);
        CtlBtnSetLiteral(FrameGetChild(m_frameId, XDLG_CHECK), u"Sound");
        CtlBtnSetLiteral(FrameGetChild(m_frameId, XDLG_PUSH), u"OK");
    }
    void BuildLayout(Ui::CLayout& layout) override {
        layout.BeginColumn(3, 3, true);
        layout.AddFrame(XDLG_CHECK, 0, 0, true)->SetDims({160, 40}, Ui::CLayout::DIMS_FIXED);
        layout.AddFrame(XDLG_PUSH, 0, 0, true)->SetDims({160, 40}, Ui::CLayout::DIMS_FIXED);
        layout.AddFrame(XDLG_VIEW, 3, 3, true);
        layout.End();
    }
    void OnFrameNotify(FrameMsgNotify* n) {
        // The view's layout notification comes from layout and not from input. Logging it would
        // disturb the exact sequences the test compares.
        if (n->notifyId >= FRAME_NOTIFY_EX && n->notifyId != CTL_VIEW_NOTIFY_LAYOUT)
            s_xDialogHeard.push_back(std::to_string(n->childCode) + ":" + std::to_string(n->notifyId));
    }
};

class CtlXDialogTest : public testing::Test, protected CtlXWindow {
protected:
    void SetUp() override {
        s_xDialogHeard.clear();
        Start(u"Control dialog");
    }
};

TEST_F(CtlXDialogTest, ClicksKeysAndTheWheelReachTheControlsInOrderAndTheFrameShowsTheCheckMark) {
    // Frame coordinates are used directly as window pixels for clicks and for the read-back, which
    // only works at a scale of 1.
    ASSERT_FLOAT_EQ(FrameGetUiScale(), 1.0f);
    const FrameId dialog = FrameCreate(0, 0, 1, CXDialog::FrameProc, nullptr, nullptr);
    const float2 pos{100, 100}, size{400, 400};
    FramePlace(dialog, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    // The rectangles below are valid only once the dialog has been laid out.
    for (int i = 0; i < 5; ++i)
        Pump();
    const FrameId check = FrameGetChild(dialog, XDLG_CHECK), view = FrameGetChild(dialog, XDLG_VIEW);
    const float4 c = FrameGet(check)->client, v = FrameGet(view)->client;

    ClickAt((c.x0 + c.x1) / 2, (c.y0 + c.y1) / 2);
    ASSERT_TRUE(PumpUntil([] { return s_xDialogHeard.size() >= 2; })) << "the click";
    // One click on the check box gives two notifications, 8 and then 7. The push button later
    // gives only 7.
    EXPECT_EQ((std::vector<std::string>{"1:8", "1:7"}), s_xDialogHeard);
    EXPECT_EQ(check, FrameGetKeyFocus());

    Xdo("key Tab");
    Xdo("key space");
    ASSERT_TRUE(PumpUntil([] { return s_xDialogHeard.size() >= 3; })) << "Tab, then Space on the push button";
    EXPECT_EQ((std::vector<std::string>{"1:8", "1:7", "2:7"}), s_xDialogHeard) << "Tab clicked nothing";

    // X reports the wheel as buttons, and button 5 is one step down.
    ClickAt((v.x0 + v.x1) / 2, (v.y0 + v.y1) / 2, 5);  // one notch down
    const FrameId bar = FrameGetChild(view, 3);
    ASSERT_NE(bar, 0u);
    EXPECT_TRUE(PumpUntil([bar] { return CtlBtnGetPushed(bar) == 32; })) << "the wheel scrolled a line step";

    // The pointer goes to a corner outside the dialog, so no control is drawn in its hover look
    // when the frame is read.
    Xdo("mousemove --window " + Window() + " 1000 20");
    for (int i = 0; i < 5; ++i)
        Pump();
    std::vector<u32> pixels(1024 * 768);
    const u32 dims[2] = {1024, 768};
    GrDeviceReadPixels(device, GR_FORMAT_A8R8G8B8, dims, pixels.data());
    const u32 x = (u32)(c.x1 - 6), y = (u32)(c.y1 - 4);
    // Rows in the buffer start at the top while y counts from the bottom, so y 0 is row 767. The
    // sample lies 6 in from the check box's right edge and 4 below its top.
    EXPECT_PRED2(NearRgb, 0xFF8080FFu, pixels[(size_t)(767 - y) * 1024 + x]) << "the check mark's look";
}

}  // namespace
