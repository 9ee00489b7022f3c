// The control framework: Tab navigation in dialogs, focus on click, enabling with the dialog,
// the CtlInstance template's order of handlers and base, and the generic senders.
#include "Support/CtlTestUtil.h"

namespace {

using namespace ctltest;

// Drives the control framework with simulated keys and clicks and checks which frame holds the key
// focus, then checks how CtlInstance shares messages between a class and its base. The fixture's
// helpers build the stops and pump after each input, so a check that follows sees the result. The
// CtlInstance tests use two small classes over one base procedure, and their hooks and that base
// append to a single static journal whose order is compared with a written list. The journal and
// the base's size outlive a test, so a test clears or resets them itself.
class CtlDefTest : public CtlTest {
protected:
    // Passing 0 as the style gives the same CtlDefProc control without the tab stop, which the
    // tests use as the counterexample.
    FrameId Stop(FrameId parent, u32 code, float x, u32 style = CTL_STYLE_TAB_STOP) {
        return Control(parent, code, CtlDefProc, {x, 10}, {20, 20}, style);
    }
    void Tab(u32 modifiers = 0) {
        Key(CTL_KEY_TAB, modifiers);
        Pump();
    }
    // Aims at the centre of the frame's rectangle. The last argument of the press is the mask of
    // held buttons: button 2 gives 1 << 2 = 4, and the release passes 0.
    void Click(FrameId id, u32 button) {
        const float4 r = RectOf(id);
        const float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
        Mouse(EVENT_MOUSE_DOWN, button, x, y, 1u << button);
        Mouse(EVENT_MOUSE_UP, button, x, y, 0);
        Pump();
    }
};

// Dialog: a, b, group {c, hidden h, disabled e}, disabled group {f}, plain g (no CtlDefProc).
TEST_F(CtlDefTest, TabWalksTheStopsInCreationOrderAndWrapsBothWays) {
    const FrameId dialog = Dialog(root, 0, {100, 100}, {400, 100});
    const FrameId a = Stop(dialog, 1, 0), b = Stop(dialog, 2, 30);
    const FrameId group = Plain(dialog, 3, {60, 0}, {200, 50});
    const FrameId c = Stop(group, 1, 0), h = Stop(group, 2, 30), e = Stop(group, 3, 60);
    const FrameId off = Plain(dialog, 4, {270, 0}, {50, 50});
    const FrameId f = Stop(off, 1, 0);
    // g carries the tab stop style but runs TestProc, so the style alone must not make it a stop.
    const FrameId g = Control(dialog, 5, TestProc, {330, 10}, {20, 20}, CTL_STYLE_TAB_STOP);
    FrameShow(h, 0);
    FrameEnable(e, 0);
    FrameEnable(off, 0);
    Pump();
    // f is skipped although its own state is enabled, so the walk has to take the disabled parent
    // into account and not just the stop itself.
    ASSERT_TRUE(FrameIsEnabled(f)) << "its own state stays enabled";
    (void)g;

    ASSERT_EQ(FrameSetKeyFocus(a), 1);
    // From a the walk goes to b, enters the group for c, passes h, e, f and g, and wraps to a. The
    // last step leaves the focus on b, where the backward walk starts.
    const FrameId forward[] = {b, c, a, b};
    for (FrameId want : forward) {
        Tab();
        EXPECT_EQ(want, FrameGetKeyFocus());
    }
    // Starting at b: a, then a wrap past the start to c, then b, a and c. It must end on c,
    // because the modifier loop below expects the focus there.
    const FrameId backward[] = {a, c, b, a, c};
    for (FrameId want : backward) {
        Tab(FRAME_MODIFIER_SHIFT);
        EXPECT_EQ(want, FrameGetKeyFocus());
    }
    // Ctrl and Alt take Tab out of navigation, and Shift does not bring it back: Ctrl+Shift+Tab
    // leaves the focus on c where plain Shift+Tab would move to b.
    for (u32 modifiers : {FRAME_MODIFIER_CTRL, FRAME_MODIFIER_ALT, FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT}) {
        Tab(modifiers);
        EXPECT_EQ(c, FrameGetKeyFocus()) << "modifiers " << modifiers;
    }
}

TEST_F(CtlDefTest, ASingleStopKeepsTheFocusAndAControlOutsideADialogIgnoresTab) {
    const FrameId dialog = Dialog(root, 0, {100, 100}, {400, 100});
    const FrameId only = Stop(dialog, 1, 0);
    // A neighbour without the tab stop style, so that both directions have something to skip
    // before they wrap to the same stop.
    Stop(dialog, 2, 30, 0);
    Pump();
    ASSERT_EQ(FrameSetKeyFocus(only), 1);
    Tab();
    EXPECT_EQ(only, FrameGetKeyFocus());
    Tab(FRAME_MODIFIER_SHIFT);
    EXPECT_EQ(only, FrameGetKeyFocus());

    const FrameId window = Plain(root, 1, {100, 300}, {400, 100});
    // y is a stop that Tab would reach in a dialog, so the focus staying on x shows that the plain
    // parent makes the difference.
    const FrameId x = Stop(window, 1, 0), y = Stop(window, 2, 30);
    (void)y;
    Pump();
    ASSERT_EQ(FrameSetKeyFocus(x), 1);
    Tab();
    EXPECT_EQ(x, FrameGetKeyFocus());
}

TEST_F(CtlDefTest, OnlyALeftClickOnATabStopTakesTheFocus) {
    const FrameId window = Plain(root, 0, {100, 100}, {400, 100});
    const FrameId stop = Stop(window, 1, 0), plain = Stop(window, 2, 60, 0);
    // Both frames are set to take all three buttons, so a click that leaves the focus alone was
    // refused by the control's own rule and not by its mouse flags.
    for (FrameId id : {stop, plain})
        FrameSetMouseFlags(id, FRAME_MOUSE_LEFT | FRAME_MOUSE_MIDDLE | FRAME_MOUSE_RIGHT | FRAME_MOUSE_MOVE, 0);
    Pump();
    Click(stop, 2);
    EXPECT_EQ(0u, FrameGetKeyFocus()) << "right button";
    Click(stop, 1);
    EXPECT_EQ(0u, FrameGetKeyFocus()) << "middle button";
    Click(plain, 0);
    EXPECT_EQ(0u, FrameGetKeyFocus()) << "no tab stop";
    Click(stop, 0);
    EXPECT_EQ(stop, FrameGetKeyFocus());
}

TEST_F(CtlDefTest, ADialogPlacesTheFocusOnItsFirstStopOrDropsIt) {
    const FrameId dialog = Dialog(root, 0, {100, 100}, {400, 100});
    // Created first but without the tab stop style, so the dialog must pass it over and choose the
    // second control.
    Stop(dialog, 1, 0, 0);
    const FrameId first = Stop(dialog, 2, 30);
    Pump();
    FrameSetKeyFocus(dialog);
    EXPECT_EQ(first, FrameGetKeyFocus());

    const FrameId empty = Dialog(root, 1, {100, 300}, {400, 100});
    Stop(empty, 1, 0, 0);
    Pump();
    FrameSetKeyFocus(empty);
    EXPECT_EQ(0u, FrameGetKeyFocus()) << "a dialog never keeps the focus";

    // A click in the dialog while the focus is elsewhere.
    FrameSetMouseFlags(dialog, FRAME_MOUSE_LEFT | FRAME_MOUSE_MOVE, 0);
    // The focus is cleared first; otherwise it would still be on the stop from the earlier check
    // and the click would prove nothing.
    FrameSetKeyFocus(0);
    Pump();
    const float4 r = RectOf(dialog);
    // The point lies 5 units inside the corner at x1, y1, far from the stops, which end 50 units
    // into a dialog 400 wide, so the press lands on the dialog itself.
    Mouse(EVENT_MOUSE_DOWN, 0, r.x1 - 5, r.y1 - 5, 1);
    Mouse(EVENT_MOUSE_UP, 0, r.x1 - 5, r.y1 - 5, 0);
    Pump();
    EXPECT_EQ(first, FrameGetKeyFocus());
}

TEST_F(CtlDefTest, DisablingADialogDisablesEverythingButItsPopups) {
    const FrameId dialog = Dialog(root, 0, {100, 100}, {400, 100});
    const FrameId group = Plain(dialog, 1, {0, 0}, {100, 50});
    // A grandchild, to show that the dialog's state goes down through the whole tree. Under the
    // plain disabled group of the Tab test, a child's own state stayed enabled.
    const FrameId inner = Stop(group, 1, 0);
    const FrameId popup = Plain(dialog, 2, {200, 0}, {100, 50}, FRAME_STYLE_POPUP);
    const FrameId inPopup = Stop(popup, 1, 0);
    FrameEnable(dialog, 0);
    EXPECT_FALSE(FrameIsEnabled(group));
    EXPECT_FALSE(FrameIsEnabled(inner));
    EXPECT_TRUE(FrameIsEnabled(popup));
    EXPECT_TRUE(FrameIsEnabled(inPopup));
    FrameEnable(dialog, 1);
    EXPECT_TRUE(FrameIsEnabled(group));
    EXPECT_TRUE(FrameIsEnabled(inner));
}

// ---- CtlInstance -------------------------------------------------------------------------------------------
std::vector<std::string>& DefJournal() {
    static std::vector<std::string> s_journal;
    return s_journal;
}

float2 s_baseSize{0, 0};

// Base procedure of both test classes. It journals just the ids that the expected lists need, so a
// message can reach it without leaving an entry: 10 shows up as "message 10" and has no "base 10".
u32 JournalBase(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE)
        return 0;
    if (hdr->msgId == FRAME_MSG_MEASURE || hdr->msgId == FRAME_MSG_KEY_DOWN || hdr->msgId == FRAME_MSG_CREATE ||
        hdr->msgId == FRAME_MSG_DESTROY || hdr->msgId >= FRAME_MSG_EX)
        DefJournal().push_back("base " + std::to_string(hdr->msgId));
    if (hdr->msgId == FRAME_MSG_MEASURE)
        *((FrameMsgMeasure*)p1)->size = s_baseSize;
    // A value that differs from the handler's 3, so the sender's result tells which of the two
    // answered.
    if (hdr->msgId == 86)
        return 7;
    (void)p2;
    return 0;
}

class CJournal : public CtlInstance<CJournal> {
public:
    ~CJournal() override { DefJournal().push_back("destructor"); }
    static void OnClassCreate(FrameMsgClassCreate* info) {
        DefJournal().push_back("class create");
        *info->baseProc = JournalBase;
    }
    static void OnClassInit() { DefJournal().push_back("class init"); }
    static void OnClassExit() { DefJournal().push_back("class exit"); }
    void OnFrameCreate(void** param) {
        DefJournal().push_back(std::string("create ") + (*param ? (const char*)*param : "-"));
    }
    // Writes "layout 1" when the layout handed in belongs to this object's own frame, and "layout
    // 0" otherwise.
    void BuildLayout(Ui::CLayout& layout) override {
        DefJournal().push_back("layout " + std::to_string(layout.GetFrame() == m_frameId));
    }
    void OnFrameKeyDown(FrameMsgKey* key) { DefJournal().push_back("key " + std::to_string(key->key)); }
    u32 OnFrameMessage(u32 msgId, void*, void*) {
        DefJournal().push_back("message " + std::to_string(msgId));
        // A nonzero return is the answer to the sender; 0 leaves the answer to the base. The base
        // is called in both cases.
        return msgId == 85 ? 3 : 0;
    }
};

class CMeasured : public CtlInstance<CMeasured> {
public:
    static void OnClassCreate(FrameMsgClassCreate* info) { *info->baseProc = JournalBase; }
    void BuildLayout(Ui::CLayout& layout) override {
        if (!withLayout)
            return;
        layout.BeginRow(3, 3, true);
        layout.AddSpace(40, 0, 1);
        layout.End();
    }
    // Static because BuildLayout runs while the frame is being created, before a test could set a
    // member of the new object.
    static bool withLayout;
};
bool CMeasured::withLayout = false;

TEST_F(CtlDefTest, CtlInstanceRunsTheHandlerThenTheBaseAndMeasuresBaseFirst) {
    DefJournal().clear();
    char tag[] = "param";
    const FrameId a = FrameCreate(root, 0, 1, CJournal::FrameProc, tag, nullptr);
    const FrameId b = FrameCreate(root, 0, 2, CJournal::FrameProc, nullptr, nullptr);
    // Class init comes once, before the first frame, while class create comes again for each
    // frame. Within a creation the base sees message 9 before OnFrameCreate, and the layout is
    // built after that. The null parameter of b arrives as a null *param and is written as "-".
    const std::vector<std::string> created{"class init", "class create", "base 9", "create param", "layout 1",
                                           "message 10", "class create", "base 9", "create -", "layout 1",
                                           "message 10"};
    EXPECT_EQ(created, DefJournal());
    DefJournal().clear();

    FrameMsgKey key{65, 0, 0};
    FrameDispatch(FrameGet(a), FRAME_MSG_KEY_DOWN, &key, nullptr);
    EXPECT_EQ(3u, FrameSendMessage(a, 85, nullptr, nullptr)) << "the handler's answer";
    EXPECT_EQ(7u, FrameSendMessage(a, 86, nullptr, nullptr)) << "the base's answer when the handler gives none";
    const std::vector<std::string> handled{"key 65", "base 32", "message 85", "base 85", "message 86", "base 86"};
    EXPECT_EQ(handled, DefJournal());
    DefJournal().clear();

    FrameDestroy(a);
    // The object is gone before the base hears of the destruction, so a base procedure must not
    // reach for the instance there.
    EXPECT_EQ((std::vector<std::string>{"destructor", "base 11"}), DefJournal());
    DefJournal().clear();
    FrameDestroy(b);
    FrameShutdown();
    EXPECT_EQ((std::vector<std::string>{"destructor", "base 11", "class exit"}), DefJournal());
}

TEST_F(CtlDefTest, ALayoutThatMeasuresNothingKeepsTheBaseSize) {
    s_baseSize = {30, 20};
    // Without layout items the base's 30 by 20 stands. With the 40 wide space the result is 40 by
    // 0: the layout replaces the whole size, and its zero height is not filled in from the base's
    // 20. The base is asked in both rounds.
    for (bool withLayout : {false, true}) {
        CMeasured::withLayout = withLayout;
        DefJournal().clear();
        const FrameId id = FrameCreate(root, 0, 1, CMeasured::FrameProc, nullptr, nullptr);
        float2 size;
        FrameMeasure(&size, id);
        EXPECT_FLOAT_EQ(size.x, withLayout ? 40.0f : 30.0f);
        EXPECT_FLOAT_EQ(size.y, withLayout ? 0.0f : 20.0f);
        EXPECT_EQ(DefJournal(), (std::vector<std::string>{"base 9", "base 56"}));
        FrameDestroy(id);
    }
    s_baseSize = {0, 0};
}

using CtlDefDeathTest = CtlDefTest;

TEST_F(CtlDefDeathTest, DefaultProceduresAssertTheirClassAndSendersTheirFrame) {
    // Each death statement runs in a child process, so a failed assertion there does not end the
    // test and the next sender is still tried.
    EXPECT_DEATH(CtlMsgSend85(0), Asserts("frameId"));
    EXPECT_DEATH(CtlMsgGet85(0, nullptr), Asserts("frameId"));
    EXPECT_DEATH(CtlDefFocusFind(0, 0, FRAME_RELATION_FIRST_CHILD, FRAME_RELATION_NEXT_CHILD, CtlDefTryFocus,
                                 nullptr),
                 Asserts("frameId"));
}

}  // namespace
