// Frame records and their lifecycle: ids and their reuse, creation and destruction orders,
// closing with vetoes, state bits and their messages.
#include "FrameTestUtil.h"

#include <map>
#include <string>

using namespace frametest;

namespace {

using FrameRecordTest = FrameTest;

TEST_F(FrameRecordTest, IdsAreInvalidAfterDestroyAndReusedLastFreedFirstAfterTheUpdate) {
    EXPECT_EQ(root, 1u);  // the root takes the first id handed out; 0 names no frame
    FrameId a = Make(0, "A"), b = Make(0, "B");
    EXPECT_EQ(a, 2u);
    EXPECT_EQ(b, 3u);
    EXPECT_FALSE(FrameIsValid(0));
    FrameDestroy(a);
    FrameDestroy(b);
    EXPECT_FALSE(FrameIsValid(a));
    EXPECT_FALSE(FrameIsValid(b));
    FrameDestroy(a);  // a stale id is no error
    FrameId c = Make(0, "C");
    EXPECT_NE(c, a);  // not reused in the update that destroyed them
    EXPECT_NE(c, b);
    Pump(16);
    EXPECT_EQ(Make(0, "D"), b);  // the most recently released first
    EXPECT_EQ(Make(0, "E"), a);
    EXPECT_EQ(Make(0, "F"), c + 1);
}

TEST_F(FrameRecordTest, ReentrantDestroyFromTheDestroyedNotification) {
    Logged() = {FRAME_MSG_NOTIFY_SELF, FRAME_MSG_NOTIFY, FRAME_MSG_DESTROY};
    FrameId parent = Make(0, "P");
    FrameId child = Make(parent, "C");
    FrameId grandchild = Make(child, "G");
    Log().clear();
    Scripts()[parent] = [child](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_NOTIFY && ((FrameMsgNotify*)p1)->notifyId == FRAME_NOTIFY_DESTROYED &&
            ((FrameMsgNotify*)p1)->frameId == child)
            FrameDestroy(child);  // again, from inside the destruction
        return 0;
    };
    FrameDestroy(child);
    std::string destroyed = " from C " + std::to_string(FRAME_NOTIFY_DESTROYED);
    std::string gDestroyed = " from G " + std::to_string(FRAME_NOTIFY_DESTROYED);
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "C " + std::to_string(FRAME_MSG_NOTIFY_SELF) + destroyed,
                         "P " + std::to_string(FRAME_MSG_NOTIFY) + destroyed,
                         // the inner destroy finishes the teardown, without a second notification
                         "G " + std::to_string(FRAME_MSG_NOTIFY_SELF) + gDestroyed,
                         "C " + std::to_string(FRAME_MSG_NOTIFY) + gDestroyed,
                         "G " + std::to_string(FRAME_MSG_DESTROY),
                         "C " + std::to_string(FRAME_MSG_DESTROY),
                     }));
    EXPECT_FALSE(FrameIsValid(child));
    EXPECT_FALSE(FrameIsValid(grandchild));
    EXPECT_TRUE(FrameIsValid(parent));
}

// A handler of any step of a frame's destruction may destroy the frame itself, its parent, or
// anything above: every frame under the destroyed ones goes, the others stay, and the frame
// system touches no freed record on the way back (the sanitizer build checks that).
struct DestroyFromHandlerCase {
    const char* name;
    char        start;     // the frame FrameDestroy is called on
    char        handler;   // the frame whose handler destroys
    u32         msgId;     // on this message (a notification: the destroyed or size notification)
    char        victim;    // the frame it destroys
    u32         cStyle;    // the style of C
    const char* survivors; // the frames valid afterwards
};

TEST_F(FrameRecordTest, DestroyFromAnyLifecycleHandlerLeavesNoDanglingFrame) {
    // Frames G > P > C > K (each the child of the one before).
    const DestroyFromHandlerCase cases[] = {
        {"own class destroys the parent", 'C', 'C', FRAME_MSG_DESTROY, 'P', 0, "G"},
        {"own class destroys the grandparent", 'C', 'C', FRAME_MSG_DESTROY, 'G', 0, ""},
        {"own class destroys itself", 'C', 'C', FRAME_MSG_DESTROY, 'C', 0, "GP"},
        {"own notification destroys the parent", 'C', 'C', FRAME_MSG_NOTIFY_SELF, 'P', 0, "G"},
        {"child's class destroys the grandparent", 'P', 'K', FRAME_MSG_DESTROY, 'G', 0, ""},
        {"child's class destroys its parent while the parent goes", 'P', 'K', FRAME_MSG_DESTROY, 'C', 0, "G"},
        {"child's notification destroys the parent", 'C', 'K', FRAME_MSG_NOTIFY_SELF, 'C', 0, "GP"},
        {"parent's notification destroys the parent", 'C', 'P', FRAME_MSG_NOTIFY, 'P', 0, "G"},
        {"parent's notification destroys the grandparent", 'C', 'P', FRAME_MSG_NOTIFY, 'G', 0, ""},
        {"parent's class destroys the grandparent", 'P', 'P', FRAME_MSG_DESTROY, 'G', 0, ""},
        {"popup's deactivation destroys the parent", 'C', 'C', FRAME_MSG_ACTIVATE, 'P', FRAME_STYLE_POPUP, "G"},
        {"parent's size notification destroys the parent", 'C', 'P', FRAME_MSG_NOTIFY_SELF, 'P',
         FRAME_STYLE_PARENT_RESIZE | FRAME_STYLE_PARENT_RELAYOUT, "G"},
        {"parent's size notification destroys the grandparent", 'C', 'P', FRAME_MSG_NOTIFY_SELF, 'G',
         FRAME_STYLE_PARENT_RESIZE, ""},
    };
    for (const DestroyFromHandlerCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<char, FrameId> ids;
        ids['G'] = Make(0, "G");
        ids['P'] = Make(ids['G'], "P");
        ids['C'] = Make(ids['P'], "C", c.cStyle);
        ids['K'] = Make(ids['C'], "K");
        FrameLayoutPass();
        const FrameId victim = ids[c.victim];
        const bool sizeNotification = c.handler == 'P' && c.msgId == FRAME_MSG_NOTIFY_SELF;
        int fired = 0;
        Scripts()[ids[c.handler]] = [&, victim, sizeNotification](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId != c.msgId || fired)
                return 0;
            if (hdr->msgId == FRAME_MSG_NOTIFY || hdr->msgId == FRAME_MSG_NOTIFY_SELF) {
                const u32 wanted = sizeNotification ? FRAME_NOTIFY_SIZE : FRAME_NOTIFY_DESTROYED;
                if (((FrameMsgNotify*)p1)->notifyId != wanted)
                    return 0;
            }
            if (hdr->msgId == FRAME_MSG_ACTIVATE && p1)
                return 0;
            ++fired;
            FrameDestroy(victim);
            return 0;
        };
        FrameDestroy(ids[c.start]);
        EXPECT_EQ(fired, 1);
        std::string survivors;
        for (char name : std::string("GPCK")) {
            if (FrameIsValid(ids[name]))
                survivors += name;
        }
        EXPECT_EQ(survivors, c.survivors);
        FrameLayoutPass();  // no destroyed frame stays in the dirty list
        Pump(16);
        if (FrameIsValid(ids['G']))
            FrameDestroy(ids['G']);
        Scripts().clear();
    }
}

TEST_F(FrameRecordTest, FrameMadeUnderAFrameDuringItsDestructionGoesWithIt) {
    FrameId p = Make(0, "P");
    FrameId c = Make(p, "C");
    FrameId late = 0;
    Scripts()[c] = [&late, c](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_DESTROY && !late)
            late = Make(c, "Late");
        return 0;
    };
    FrameDestroy(p);
    ASSERT_NE(late, 0u);
    EXPECT_FALSE(FrameIsValid(late));
    EXPECT_FALSE(FrameIsValid(c));
}

TEST_F(FrameRecordTest, DestroyChildrenGoesLastFirstAndEachSubtreeBeforeItsFrame) {
    Logged() = {FRAME_MSG_DESTROY};
    FrameId p = Make(0, "P");
    FrameId a = Make(p, "A");
    Make(a, "A1");
    Make(a, "A2");
    Make(p, "B");
    Log().clear();
    FrameDestroyChildren(p);
    std::string d = " " + std::to_string(FRAME_MSG_DESTROY);
    EXPECT_EQ(Log(), (std::vector<std::string>{"B" + d, "A2" + d, "A1" + d, "A" + d}));
    EXPECT_TRUE(FrameIsValid(p));
    EXPECT_EQ(FrameGetRelative(p, FRAME_RELATION_FIRST_CHILD, 0), 0u);
}

struct CloseCase {
    const char* name;
    bool ownVeto;       // the frame's FRAME_MSG_CLOSE vetoes
    bool handledSelf;   // the frame's FRAME_MSG_NOTIFY_SELF handles FRAME_NOTIFY_CLOSE
    bool parentVeto;    // the parent's FRAME_MSG_NOTIFY vetoes
    bool parentHears;
    bool destroyed;
};

TEST_F(FrameRecordTest, CloseAsksTheFrameThenItsParent) {
    const CloseCase cases[] = {
        {"nobody objects", false, false, false, true, true},
        {"own veto", true, false, false, false, false},
        {"parent veto", false, false, true, true, false},
        {"handled by the frame", false, true, true, false, true},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameId parent = Make(0, "P");
        FrameId frame = Make(parent, "F");
        bool parentHeard = false;
        Scripts()[frame] = [&c](const FrameMsgHdr* hdr, void* p1, void* p2) -> u32 {
            if (hdr->msgId == FRAME_MSG_CLOSE && c.ownVeto)
                *(int*)p2 = 1;
            if (hdr->msgId == FRAME_MSG_NOTIFY_SELF && c.handledSelf &&
                ((FrameMsgNotify*)p1)->notifyId == FRAME_NOTIFY_CLOSE)
                *(int*)p2 = 1;
            return 0;
        };
        Scripts()[parent] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            auto* n = (FrameMsgNotify*)p1;
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId == FRAME_NOTIFY_CLOSE) {
                parentHeard = true;
                if (c.parentVeto)
                    *(int*)n->p2 = 1;
            }
            return 0;
        };
        FrameClose(frame);
        EXPECT_EQ(parentHeard, c.parentHears);
        EXPECT_EQ(!FrameIsValid(frame), c.destroyed);
        FrameDestroy(parent);
    }
}

TEST_F(FrameRecordTest, ShowAndEnableSendOnChangeWithTheCallersValue) {
    Logged() = {FRAME_MSG_SHOW, FRAME_MSG_ENABLE};
    FrameId f = Make(0, "F");
    FrameShow(f, 1);  // already shown: nothing
    FrameShow(f, 0);
    FrameShow(f, 0);
    FrameShow(f, 2);
    FrameEnable(f, 0);
    FrameEnable(f, 5);
    FrameEnable(f, 1);
    std::string show = "F " + std::to_string(FRAME_MSG_SHOW), enable = "F " + std::to_string(FRAME_MSG_ENABLE);
    EXPECT_EQ(Log(), (std::vector<std::string>{show + " 0", show + " 2", enable + " 0", enable + " 5"}));
    FrameShowOptional(0, 1);  // no frame: nothing, no assertion
}

TEST_F(FrameRecordTest, HiddenStyleHidesBeforeCreateWithoutAShowMessage) {
    Logged() = {FRAME_MSG_SHOW};
    static int stateAtCreate;
    stateAtCreate = -1;
    FrameProc proc = [](const FrameMsgHdr* hdr, void* p1, void* p2) -> u32 {
        if (hdr->msgId == FRAME_MSG_CREATE)
            stateAtCreate = FrameIsShown(hdr->frameId) * 2 + FrameIsEnabled(hdr->frameId);
        return TestProc(hdr, p1, p2);
    };
    FrameId f = FrameCreate(0, FRAME_STYLE_HIDDEN | FRAME_STYLE_DISABLED, 0, proc, nullptr, nullptr);
    EXPECT_EQ(stateAtCreate, 0);
    EXPECT_FALSE(FrameIsShown(f));
    EXPECT_FALSE(FrameIsVisible(f));
    EXPECT_TRUE(Log().empty());
}

TEST_F(FrameRecordTest, EnabledInTreeStopsAtPopupsAndVisibilityLooksUpToTheRoot) {
    FrameId dialog = Make(0, "Dialog");
    FrameId control = Make(dialog, "Control");
    FrameId popup = Make(control, "Popup", FRAME_STYLE_POPUP);
    FrameId inPopup = Make(popup, "InPopup");
    FrameEnable(dialog, 0);
    EXPECT_EQ(FrameIsEnabledInTree(control), 0);
    EXPECT_EQ(FrameIsEnabled(control), 1);
    EXPECT_EQ(FrameIsEnabledInTree(inPopup), 1);
    FrameShow(dialog, 0);
    EXPECT_EQ(FrameIsVisible(inPopup), 0);
    EXPECT_EQ(FrameIsShown(inPopup), 1);
    EXPECT_EQ(FrameContains(dialog, inPopup), 1);
    EXPECT_EQ(FrameContains(inPopup, inPopup), 1);
    EXPECT_EQ(FrameContains(inPopup, dialog), 0);
    EXPECT_EQ(FrameContains(dialog, 0), 0);
    EXPECT_EQ(FrameGetParent(dialog), root);
    EXPECT_EQ(FrameGetParent(root), 0u);
}

TEST_F(FrameRecordTest, ShowUiNestsAndRebuildsTheDrawList) {
    FrameId kept = Make(0, "Kept");
    FrameSetHideWithUi(kept, 0);
    FrameId hidden = Make(0, "Hidden");
    FrameId inner = Make(hidden, "Inner");
    FrameSetHideWithUi(inner, 0);
    auto drawn = [] {
        std::vector<FrameId> ids;
        u32 count;
        const FrameDrawEntry* list = FrameDrawListGet(&count);
        for (u32 i = 0; i < count; ++i)
            ids.push_back(list[i].id);
        return ids;
    };
    EXPECT_EQ(drawn().size(), 4u);
    FrameShowUi(0);
    FrameShowUi(0);
    FrameShowUi(1);
    EXPECT_EQ(FrameIsUiShown(), 0);
    // Only frames without the hide-with-UI bit; the walk goes on through hidden-with-UI parents.
    EXPECT_EQ(drawn(), (std::vector<FrameId>{kept, inner}));
    FrameShowUi(1);
    EXPECT_EQ(FrameIsUiShown(), 1);
    EXPECT_EQ(drawn().size(), 4u);
}

TEST_F(FrameRecordTest, ChildCodesNamesAndMisuse) {
    FrameId p = Make(0, "P");
    FrameId a = FrameCreate(p, 0, 5, TestProc, nullptr, u"Name");
    FrameId b = FrameCreate(p, 0, 6, TestProc, nullptr, u"Name");
    EXPECT_EQ(FrameGetChild(p, 5), a);
    EXPECT_EQ(FrameGetChild(p, 6), b);
    EXPECT_EQ(FrameGetChild(p, 7), 0u);
    EXPECT_EQ(FrameGetChildCode(b), 6u);
    EXPECT_EQ(FrameFindByName(FrameGet(p), u"Name"), FrameGet(a));  // the first keeps the name
    FrameDestroy(a);
    EXPECT_EQ(FrameFindByName(FrameGet(p), u"Name"), nullptr);
    EXPECT_EXIT(FrameShow(0, 1), testing::ExitedWithCode(1), Asserts("frameId"));
    EXPECT_EXIT(FrameShow(a, 1), testing::ExitedWithCode(1), Asserts("Validate(id)"));
    EXPECT_EXIT(FrameCreate(0, FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY, 0, nullptr, nullptr, nullptr),
                testing::ExitedWithCode(1), Asserts("A frame cannot be both a popup and an overlay."));
}

}  // namespace
