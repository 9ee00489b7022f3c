// The window base: every handler runs before the base procedure, messages without a handler go
// straight to the base, the object lives from create to destroy, and a window destroyed by its
// parent while one of its handlers runs is left alone afterwards.
#include "Support/CtlTestUtil.h"

#include "Ui/Controls/UiCtlInstance.h"

namespace {

using namespace ctltest;

// Window handlers and the bottom class append to this one vector, so a test can read the order of
// calls across classes straight from it. It lives for the whole process, which is why SetUp
// empties it and tests clear it again just before the action they measure.
std::vector<std::string>& Log() {
    static std::vector<std::string> s_log;
    return s_log;
}
// Raised by the constructors and lowered by the destructors of the window classes below, so a
// nonzero count after a frame is gone means an object was leaked.
int s_liveObjects = 0;
// -1 means OnFrameDestroy has not run; the handler writes 0 or 1. The slot result below uses the
// same convention, so a check that never ran cannot pass as a success.
int s_validInDestroy = -1;
FrameClassSlot* s_slot = nullptr;  // the window's slot, read by the base class on destroy
int s_slotEmptyAfter = -1;

// The bottom class: logs and answers 1000 + the message id.
u32 LogBaseProc(const FrameMsgHdr* hdr, void* p1, void*) {
    // These three get 0 and no log line, so the logs compared below hold no class setup or
    // shutdown. The return comes before the slot check, which concerns the frame's destroy only.
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE || hdr->msgId == FRAME_MSG_CLASS_INIT || hdr->msgId == FRAME_MSG_CLASS_SHUTDOWN)
        return 0;
    // Looks at the window's slot at the moment the base gets its destroy. The result is 1 only if
    // the window's object pointer was cleared before the message was passed down.
    if (hdr->msgId == FRAME_MSG_DESTROY && s_slot)
        s_slotEmptyAfter = s_slot->param == nullptr;
    // Notifications also carry their id, so that one can be told from another: notification 9 is
    // logged as "base:49/9", any other message simply as "base:32". A notification with a null p1
    // is logged without the suffix.
    std::string line = "base:" + std::to_string(hdr->msgId);
    if ((hdr->msgId == FRAME_MSG_NOTIFY || hdr->msgId == FRAME_MSG_NOTIFY_SELF) && p1)
        line += "/" + std::to_string(((const FrameMsgNotify*)p1)->notifyId);
    Log().push_back(line);
    // The value differs for each message, so a caller that gets it back knows the base's result
    // was passed up unchanged: message 91 gives 1091.
    return 1000 + hdr->msgId;
}

// Overrides all 33 handlers; each logs its name with the object's tag.
template <class T>
class CLogWindowT : public UiCtlClass<T> {
public:
    CLogWindowT() { ++s_liveObjects; }
    ~CLogWindowT() { --s_liveObjects; }
    // The tag tells apart two classes in one frame: the same handler logs "KeyDown" for CLogWindow
    // and "outer:KeyDown" for COuterWindow. No handler here calls the base itself, so a "base:"
    // line after a handler's line comes from the frame procedure.
    void L(const char* name) { Log().push_back(std::string(T::TAG) + name); }
    void OnFrameRenderBegin(const FrameMsgRenderBegin*) override { L("RenderBegin"); }
    void OnFrameUpdate(const float*) override { L("Update"); }
    void OnFrameContentAdd(FrameMsgContentAdd*) override { L("ContentAdd"); }
    void OnFrameChar(const FrameMsgChar*) override { L("Char"); }
    void OnFrameClose(int*) override { L("Close"); }
    void OnFrameContentUpdate(const FrameMsgContentUpdate*) override { L("ContentUpdate"); }
    // Keeps the pointer and the flags it was given. The flags are those the class above put in
    // baseFlags when it named this class as its base.
    void OnFrameCreateFlags(void** p1, u32 flags) override {
        L("CreateFlags");
        createFlagsP1 = p1;
        classFlags = flags;
    }
    // p1 points at the create parameter rather than being the parameter, so it must not be null
    // even when the parameter is. The value is copied here, and the pointer itself is kept only to
    // be compared.
    void OnFrameCreate(void** p1) override {
        L("Create");
        createP1 = p1;
        createParam = *p1;
    }
    void OnFrameDestroy() override {
        L("Destroy");
        // Samples the frame from inside the handler, where it must still be valid and attached to
        // its parent. The this-> is required because m_frameId belongs to a base class that
        // depends on T.
        s_validInDestroy = FrameIsValid(this->m_frameId) && FrameGetParent(this->m_frameId) != 0;
    }
    void OnFrameEnable(u32) override { L("Enable"); }
    void OnFrameGamepadFocusButton(const FrameMsgGamepadFocusButton*, int*) override { L("GamepadFocusButton"); }
    void OnFrameGamepadPointer(FrameMsgGamepadPointer*, void*) override { L("GamepadPointer"); }
    void OnFrameGetMargins(float4*) override { L("GetMargins"); }
    void OnFrameKeyDown(const FrameMsgKey*) override { L("KeyDown"); }
    void OnFrameKeyMap() override { L("KeyMap"); }
    void OnFrameLanguage(const FrameMsgLanguage*) override { L("Language"); }
    void OnFrameMouseDown(const FrameMsgMouse*) override { L("MouseDown"); }
    void OnFrameMouseFocus(u32) override { L("MouseFocus"); }
    void OnFrameMouseMove(const FrameMsgMouse*) override { L("MouseMove"); }
    void OnFrameMouseUp(const FrameMsgMouse*) override { L("MouseUp"); }
    void OnFrameMouseWheel(const FrameMsgMouse*) override { L("MouseWheel"); }
    void OnFrameMouseWheelH(const FrameMsgMouse*) override { L("MouseWheelH"); }
    void OnFrameNet(const FrameMsgPost*) override { L("Net"); }
    void OnFrameNotify(const FrameMsgNotify*) override { L("Notify"); }
    void OnFrameNotifySelf(const FrameMsgNotify*, int*) override { L("NotifySelf"); }
    void OnFramePosition(const FrameMsgPosition*) override { L("Position"); }
    void OnFramePrepare(float*) override { L("Prepare"); }
    void OnFrameRender3d(const FrameMsgRender3d*) override { L("Render3d"); }
    void OnFrameShow(u32) override { L("Show"); }
    void OnFrameLayout(const FrameMsgLayout*) override { L("Layout"); }
    void OnFrameMeasure(FrameMsgMeasure*) override { L("Measure"); }
    void OnFrameTextReady(const FrameMsgTextReady*) override { L("TextReady"); }
    void OnFrameTimer(const FrameMsgTimer*) override { L("Timer"); }

    void** createP1 = nullptr;
    void** createFlagsP1 = nullptr;
    void*  createParam = nullptr;
    u32    classFlags = 0;
};

// Passing itself as T lets the shared template find this class's TAG, and gives the class a
// FrameProc of its own to create frames with.
class CLogWindow : public CLogWindowT<CLogWindow> {
public:
    static constexpr const char* TAG = "";
    // Puts the logging procedure directly below the window, so in a frame of this class slot 0 is
    // LogBaseProc and slot 1 holds the CLogWindow object.
    static void OnClassCreate(FrameMsgClassCreate* msg) { *msg->baseProc = LogBaseProc; }
};

// A second window class over the first: one object per class in one frame.
class COuterWindow : public CLogWindowT<COuterWindow> {
public:
    static constexpr const char* TAG = "outer:";
    // Stacks this class on CLogWindow, which in turn names LogBaseProc: three classes, with this
    // one's object in slot 2. The 0x30 must turn up in the inner object's OnFrameCreateFlags.
    static void OnClassCreate(FrameMsgClassCreate* msg) {
        *msg->baseProc = CLogWindow::FrameProc;
        *msg->baseFlags = 0x30;
    }
    // Its own message 90 is answered without reaching any handler or the base.
    static bool OnClassMessage(const FrameMsgHdr* hdr, void*, void*, u32* result) {
        // Returning false lets the message go on its normal way, so 91 runs down both classes to
        // the base. Returning true ends it here with *result as the answer.
        if (hdr->msgId != 90)
            return false;
        *result = 7;
        return true;
    }
};

// Gives each test a parent frame and a fresh log and count, and checks after each test that no
// window object outlived its frame.
class UiCtlInstanceTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        Log().clear();
        // Starts from zero so that a failure in one test is not counted again in the next.
        s_liveObjects = 0;
        parent = Plain(root, 0, {0, 0}, {800, 600});
    }
    void TearDown() override {
        // The base fixture is torn down first, so objects that go away with its frames are not
        // counted as leaks.
        CtlTest::TearDown();
        EXPECT_EQ(0, s_liveObjects) << "every object is deleted with its frame";
    }
    template <class T>
    static T* Object(FrameId id, u32 slot) {
        // The cast is unchecked: the caller must name the slot that holds a T, and the pointer is
        // good only until the frame is destroyed. Null comes back when the slot is empty.
        return (T*)FrameClassAt(FrameGet(id), slot).param;
    }
    FrameId parent = 0;
};

using Lines = std::vector<std::string>;

// Thirty handlers are driven by the table below; Create, CreateFlags and Destroy make up the 33
// and are checked from the log of a real creation and destruction, since sending them by hand
// would upset the object's lifetime.
TEST_F(UiCtlInstanceTest, EachHandledMessageRunsItsHandlerThenTheBaseWhoseResultIsReturned) {
    int createParam = 5;
    const FrameId w = FrameCreate(parent, 0, 1, CLogWindow::FrameProc, &createParam, nullptr);
    CLogWindow* o = Object<CLogWindow>(w, 1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(w, o->m_frameId);
    EXPECT_EQ((void*)&createParam, o->createParam);
    EXPECT_NE(o->createP1, nullptr);
    EXPECT_EQ(o->createP1, o->createFlagsP1) << "both create handlers see the same p1";
    const Lines created(Log().begin(), Log().end());
    const auto create = std::find(created.begin(), created.end(), "Create");
    ASSERT_NE(create, created.end());
    ASSERT_NE(create + 1, created.end());
    // CreateFlags is the very next line after Create, so both handlers run back to back with no
    // base line between them.
    EXPECT_EQ("CreateFlags", *(create + 1));

    // A null handler marks a message for which the window has none, so its only expected log line
    // is the base's.
    struct Row {
        u32         msgId;
        const char* handler;
    } rows[] = {
        {FRAME_MSG_RENDER_BEGIN, "RenderBegin"}, {FRAME_MSG_UPDATE, "Update"},
        {FRAME_MSG_CONTENT_ADD, "ContentAdd"}, {FRAME_MSG_CHAR, "Char"},
        {FRAME_MSG_CLOSE, "Close"}, {FRAME_MSG_CONTENT_UPDATE, "ContentUpdate"},
        {FRAME_MSG_ENABLE, "Enable"}, {FRAME_MSG_GAMEPAD_FOCUS_BUTTON, "GamepadFocusButton"},
        {FRAME_MSG_GAMEPAD_POINTER, "GamepadPointer"}, {FRAME_MSG_GET_MARGINS, "GetMargins"},
        {FRAME_MSG_KEY_DOWN, "KeyDown"}, {FRAME_MSG_KEY_MAP, "KeyMap"},
        {FRAME_MSG_LANGUAGE, "Language"}, {FRAME_MSG_MOUSE_DOWN, "MouseDown"},
        {FRAME_MSG_MOUSE_FOCUS, "MouseFocus"}, {FRAME_MSG_MOUSE_MOVE, "MouseMove"},
        {FRAME_MSG_MOUSE_UP, "MouseUp"}, {FRAME_MSG_MOUSE_WHEEL, "MouseWheel"},
        {FRAME_MSG_MOUSE_WHEEL_H, "MouseWheelH"}, {FRAME_MSG_POST, "Net"},
        {FRAME_MSG_NOTIFY, "Notify"}, {FRAME_MSG_NOTIFY_SELF, "NotifySelf"},
        {FRAME_MSG_POSITION, "Position"}, {FRAME_MSG_PREPARE, "Prepare"},
        {FRAME_MSG_RENDER_3D, "Render3d"}, {FRAME_MSG_SHOW, "Show"},
        {FRAME_MSG_LAYOUT, "Layout"}, {FRAME_MSG_MEASURE, "Measure"},
        {FRAME_MSG_TEXT_READY, "TextReady"}, {FRAME_MSG_TIMER, "Timer"},
        // Without a handler: straight to the base.
        {FRAME_MSG_HIT_TEST, nullptr}, {FRAME_MSG_HIT_TEST_CLIENT, nullptr}, {FRAME_MSG_NC_HOT, nullptr},
        {FRAME_MSG_KEY_UP, nullptr}, {FRAME_MSG_EX, nullptr}, {FRAME_MSG_EX + 40, nullptr},
    };
    // One zeroed record big enough for any message; the out words point into it.
    alignas(16) u8 record[128] = {};
    int out = 0;
    float2 size{0, 0};
    for (const Row& r : rows) {
        Log().clear();
        // Cleared on every turn so that an id or pointer set for one message is not read as a
        // field of the next one's record.
        std::memset(record, 0, sizeof(record));
        if (r.msgId == FRAME_MSG_NOTIFY || r.msgId == FRAME_MSG_NOTIFY_SELF)
            ((FrameMsgNotify*)record)->notifyId = 7;
        // Measure and the hit tests carry a pointer to their result inside the record; zeroing
        // leaves it null, so it is pointed at real storage before the dispatch.
        if (r.msgId == FRAME_MSG_MEASURE)
            ((FrameMsgMeasure*)record)->size = &size;
        if (r.msgId == FRAME_MSG_HIT_TEST || r.msgId == FRAME_MSG_HIT_TEST_CLIENT)
            ((FrameMsgHitTest*)record)->result = &out;
        // The margins are a float4, four floats, which would not fit in the single int used as p2
        // for the other messages, so they get the large record.
        void* p2 = (r.msgId == FRAME_MSG_GET_MARGINS) ? (void*)record : (void*)&out;
        const u32 result = FrameDispatch(FrameGet(w), r.msgId, record, p2);
        EXPECT_EQ(1000 + r.msgId, result) << r.msgId;
        std::string base = "base:" + std::to_string(r.msgId);
        if (r.msgId == FRAME_MSG_NOTIFY || r.msgId == FRAME_MSG_NOTIFY_SELF)
            base += "/7";
        // Compares the whole log, so a handler that runs twice, a missing base call or a swapped
        // order fails as well as a wrong handler.
        EXPECT_EQ((r.handler ? Lines{r.handler, base} : Lines{base}), Log()) << r.msgId;
    }
    // The 33rd and 32nd: destroy, then the object is gone.
    Log().clear();
    FrameDestroy(w);
    const Lines destroyed(Log().begin(), Log().end());
    EXPECT_NE(std::find(destroyed.begin(), destroyed.end(), "Destroy"), destroyed.end());
    EXPECT_EQ(0, s_liveObjects);
}

// The expected order is handler, slot cleared, base: OnFrameDestroy sets s_validInDestroy, then
// LogBaseProc sees the null slot and sets s_slotEmptyAfter.
TEST_F(UiCtlInstanceTest, DestroyRunsWhileTheFrameIsValidAndEmptiesTheSlot) {
    const FrameId w = FrameCreate(parent, 0, 1, CLogWindow::FrameProc, nullptr, nullptr);
    ASSERT_EQ(1, s_liveObjects);
    // The base class below the window gets its destroy after the window's: the slot is empty then.
    s_slot = &FrameClassAt(FrameGet(w), 1);
    s_slotEmptyAfter = -1;
    ASSERT_NE(s_slot->param, nullptr);
    s_validInDestroy = -1;
    FrameDestroy(w);
    EXPECT_EQ(1, s_validInDestroy) << "m_frameId still names a live frame in OnFrameDestroy";
    EXPECT_EQ(1, s_slotEmptyAfter);
    // Back to null because the slot belongs to a frame that is now gone, and LogBaseProc would
    // otherwise read it at the next destroy.
    s_slot = nullptr;
    EXPECT_EQ(0, s_liveObjects);
    const Lines log(Log().begin(), Log().end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Destroy"), log.end());
}

TEST_F(UiCtlInstanceTest, EachClassOfAChainHasItsObjectAndHandlersRunOuterFirst) {
    const FrameId w = FrameCreate(parent, 0, 1, COuterWindow::FrameProc, nullptr, nullptr);
    // The bottom procedure counts as a class too: LogBaseProc in slot 0, CLogWindow in slot 1,
    // COuterWindow in slot 2.
    ASSERT_EQ(3u, FrameGet(w)->classCount);
    auto* inner = Object<CLogWindow>(w, 1);
    auto* outer = Object<COuterWindow>(w, 2);
    ASSERT_TRUE(inner && outer);
    EXPECT_EQ(2, s_liveObjects);
    EXPECT_EQ(0x30u, inner->classFlags) << "the base class flags the outer class named";
    Log().clear();
    FrameMsgKey key{65, 0, 0};
    EXPECT_EQ(1000 + FRAME_MSG_KEY_DOWN, FrameDispatch(FrameGet(w), FRAME_MSG_KEY_DOWN, &key, nullptr));
    // One dispatch passes down the chain, outer object, inner object, then base, and the base's
    // 1032 comes back through both classes.
    EXPECT_EQ((Lines{"outer:KeyDown", "KeyDown", "base:32"}), Log());
    Log().clear();
    EXPECT_EQ(7u, FrameSendMessage(w, 90, nullptr, nullptr)) << "the class's own message";
    // An empty log shows that 90 reached neither object's handlers nor the base.
    EXPECT_EQ(Lines{}, Log());
    EXPECT_EQ(1091u, FrameSendMessage(w, 91, nullptr, nullptr));
    EXPECT_EQ(Lines{"base:91"}, Log());
    FrameDestroy(w);
    EXPECT_EQ(0, s_liveObjects);
}

// A window that tells its parent about a child's notification and about a close; the parent
// destroys it on the spot. After the call the window touches nothing of its own unless its frame
// is still valid, and the dispatcher neither reads the slot nor calls the base.
class CForwardWindow : public UiCtlClass<CForwardWindow> {
public:
    static void OnClassCreate(FrameMsgClassCreate* msg) { *msg->baseProc = LogBaseProc; }
    CForwardWindow() { ++s_liveObjects; }
    ~CForwardWindow() { --s_liveObjects; }
    void OnFrameNotify(const FrameMsgNotify* msg) override {
        if (msg->notifyId < FRAME_NOTIFY_EX)
            return;
        // The id is copied to a local because the notification may delete this object; after that,
        // even reading m_frameId would touch freed memory.
        const FrameId id = m_frameId;
        // Passed on under id 7 with the child's own id as the payload, so a child's 9 reaches the
        // parent as 7 carrying 9.
        FrameNotifyParent(id, 7, (void*)(unsigned_ptr)msg->notifyId, nullptr);
        if (FrameIsValid(id))
            ++m_forwarded;
    }
    void OnFrameClose(int* veto) override {
        const FrameId id = m_frameId;
        FrameNotifyParent(id, 8, nullptr, nullptr);
        // *veto is filled from a member, so it is written only when the frame, and with it this
        // object, survived the call.
        if (FrameIsValid(id))
            *veto = m_vetoClose;
    }
    int m_forwarded = 0;
    // Set to 1 by the test to keep the window open on close; 0 lets the close go ahead.
    int m_vetoClose = 0;
};

TEST_F(UiCtlInstanceTest, AParentMayDestroyTheWindowFromItsNotificationAndCloseHandlers) {
    for (u32 destroyOn : {7u, 8u}) {
        Log().clear();
        const FrameId w = FrameCreate(parent, 0, 1, CForwardWindow::FrameProc, nullptr, nullptr);
        const FrameId child = Plain(w, 2, {0, 0}, {10, 10});
        // The script holds this turn's w by reference, so it must not be used once the turn is
        // over: the next turn installs its own, and null replaces the last one after the loop.
        Scripts()[parent] = [&, destroyOn](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)p1)->notifyId == destroyOn)
                FrameDestroy(w);
            return 0;
        };
        // Drops the lines logged while the window and its child were created, leaving only what
        // the notification or the close causes.
        Log().clear();
        // For 7, the child's 9 enters OnFrameNotify, which sends 7 to the parent. For 8,
        // FrameClose enters OnFrameClose, which sends 8. In both cases the parent's script
        // destroys w while that handler is still on the stack.
        if (destroyOn == 7)
            FrameNotifyParent(child, 9, nullptr, nullptr);
        else
            FrameClose(w);
        EXPECT_FALSE(FrameIsValid(w)) << destroyOn;
        EXPECT_EQ(0, s_liveObjects) << destroyOn;
        const Lines log(Log().begin(), Log().end());
        // The child's notification 9 and the close reach the base only if the window outlived them.
        const std::string handled = destroyOn == 7 ? "base:49/9" : "base:7";
        EXPECT_EQ(std::find(log.begin(), log.end(), handled), log.end()) << "no base after the destroy " << testing::PrintToString(log);
        ASSERT_FALSE(log.empty());
        // The destroy itself still reaches the base from inside the handler. Its line being last
        // shows that the interrupted message was not passed on afterwards.
        EXPECT_EQ("base:11", log.back()) << "nothing after the destroy";
    }
    // Not destroyed: the handler goes on with its object and the base runs.
    Log().clear();
    Scripts()[parent] = nullptr;
    const FrameId w = FrameCreate(parent, 0, 1, CForwardWindow::FrameProc, nullptr, nullptr);
    const FrameId child = Plain(w, 2, {0, 0}, {10, 10});
    FrameNotifyParent(child, 9, nullptr, nullptr);
    EXPECT_EQ(1, Object<CForwardWindow>(w, 1)->m_forwarded);
    // With the veto set, the window survives the close even though the base still gets the close
    // message, as the "base:7" line below shows.
    Object<CForwardWindow>(w, 1)->m_vetoClose = 1;
    FrameClose(w);
    EXPECT_TRUE(FrameIsValid(w)) << "vetoed";
    const Lines log(Log().begin(), Log().end());
    EXPECT_NE(std::find(log.begin(), log.end(), "base:49/9"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "base:7"), log.end());
    FrameDestroy(w);
}

using UiCtlInstanceDeathTest = UiCtlInstanceTest;

// The alias gives these tests a suite name ending in DeathTest, which GoogleTest runs before the
// other suites. The headers are built by hand because the bad slot states are wanted without a
// real frame.
TEST_F(UiCtlInstanceDeathTest, AnOccupiedSlotOnCreateAndAnEmptySlotWhereAnObjectIsNeededAssert) {
    int dummy = 0;
    void* occupied = &dummy;
    void* empty = nullptr;
    // The slot already holds a pointer, as if an object were there; creating over it would lose
    // that object, so create demands an empty slot.
    FrameMsgHdr create{1, FRAME_MSG_CREATE, &occupied, 0, 0, 0};
    EXPECT_DEATH(CLogWindow::FrameProc(&create, nullptr, nullptr), Asserts("!*hdr.param"));
    // No slot at all here, while the header below has a slot that holds null. Ptr tells the two
    // apart with different assertions.
    FrameMsgHdr noSlot{1, FRAME_MSG_KEY_DOWN, nullptr, 0, 0, 0};
    EXPECT_DEATH(UiCtlInstance::Ptr(&noSlot), Asserts("hdr.param"));
    FrameMsgHdr emptySlot{1, FRAME_MSG_KEY_DOWN, &empty, 0, 0, 0};
    EXPECT_DEATH(UiCtlInstance::Ptr(&emptySlot), Asserts("ptr"));
}

}  // namespace
