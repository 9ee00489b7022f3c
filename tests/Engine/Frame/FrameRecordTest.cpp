// Frame records and their lifecycle: ids and their reuse, creation and destruction orders,
// closing with vetoes, state bits and their messages.
#include "FrameTestUtil.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Frame/FrameRoute.h"

#include <map>
#include <random>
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

// ---- Lifecycle handlers that destroy frames ---------------------------------------------------------
// Frames G > P > F > K. A row runs one lifecycle operation on F (or P) and lets one handler (of F
// itself, of its child K or of its parent P) destroy one frame the first time it hears one message.
// Every frame under a destroyed one goes, the others stay, nothing reads a freed record on the way
// back (the sanitizer build checks that), and the frame system goes on working afterwards.
enum class LifeOp { Create, Destroy, DestroyParent, DestroyParentsChildren, Close };

struct LifeRow {
    const char* name;
    LifeOp      op;
    char        handler;    // the frame whose handler destroys: 'F', 'K' (F's child) or 'P' (F's parent)
    u32         msgId;
    u32         notifyId;   // for the notification messages
    int         p1;         // for FRAME_MSG_ACTIVATE and FRAME_MSG_KEY_FOCUS: 0 lost, 1 gained
    char        victim;     // 'G', 'P', 'F' or 'K'
    u32         fStyle, pStyle, gStyle;
    bool        focusF;     // F holds the keyboard focus before the operation
    bool        makeK;      // Create: F's FRAME_MSG_CREATE makes K (otherwise F is made without children)
    const char* survivors;  // the frames valid afterwards, of "GPFK"
};

struct LifeRun {
    const LifeRow*          row = nullptr;
    std::map<char, FrameId> ids;
    std::map<FrameId, char> roles;
    bool                    armed = false;  // the handlers act during the operation only
    int                     fired = 0;
};
LifeRun g_life;

// Every frame of a row: its role comes with its createParam.
u32 LifeProc(const FrameMsgHdr* hdr, void* p1, void*) {
    LifeRun& run = g_life;
    const LifeRow& row = *run.row;
    char role = 0;
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        role = (char)(uintptr_t)((FrameMsgClassCreate*)p1)->createParam;
    } else if (hdr->msgId == FRAME_MSG_CREATE) {
        role = (char)(uintptr_t) * (void**)p1;
        run.roles[hdr->frameId] = role;
        run.ids[role] = hdr->frameId;
    } else if (hdr->msgId != FRAME_MSG_CLASS_INIT && hdr->msgId != FRAME_MSG_CLASS_SHUTDOWN) {
        auto it = run.roles.find(hdr->frameId);
        role = it != run.roles.end() ? it->second : 0;
    }
    if (role == 'F' && hdr->msgId == FRAME_MSG_CREATE && row.makeK)
        FrameCreate(hdr->frameId, 0, 0, LifeProc, (void*)(uintptr_t)'K', nullptr);
    if (!run.armed || run.fired || role != row.handler || hdr->msgId != row.msgId)
        return 0;
    if ((hdr->msgId == FRAME_MSG_NOTIFY || hdr->msgId == FRAME_MSG_NOTIFY_SELF) &&
        ((FrameMsgNotify*)p1)->notifyId != row.notifyId)
        return 0;
    if ((hdr->msgId == FRAME_MSG_ACTIVATE || hdr->msgId == FRAME_MSG_KEY_FOCUS) && (int)(intptr_t)p1 != row.p1)
        return 0;
    ++run.fired;
    FrameDestroy(run.ids[row.victim]);
    // The handler's own frame may outlive its destroyed ancestors for the rest of its teardown:
    // every walk up from it still works.
    if (hdr->frameId && FrameIsValid(hdr->frameId)) {
        FrameIsVisible(hdr->frameId);
        FrameIsEnabledInTree(hdr->frameId);
        FrameContains(hdr->frameId, hdr->frameId);
        FrameGetParent(hdr->frameId);
    }
    return 0;
}

FrameId LifeMake(FrameId parent, char role, u32 style) {
    FrameId id = FrameCreate(parent, style, 0, LifeProc, (void*)(uintptr_t)role, nullptr);
    const float2 pos{0, 0}, size{100, 100};
    if (FrameIsValid(id))
        FramePlaceBottomLeft(id, &pos, &size);
    return id;
}

// Runs a row up to the end of its operation; returns what FrameCreate gave for F (0 for the others).
FrameId LifeRunRow(const LifeRow& row) {
    g_life = LifeRun{};
    g_life.row = &row;
    LifeMake(0, 'G', row.gStyle);
    LifeMake(g_life.ids['G'], 'P', row.pStyle);
    if (row.op == LifeOp::Create) {
        g_life.armed = true;
        return LifeMake(g_life.ids['P'], 'F', row.fStyle);
    }
    LifeMake(g_life.ids['P'], 'F', row.fStyle);
    LifeMake(g_life.ids['F'], 'K', 0);
    FrameLayoutPass();
    if (row.focusF) {
        EXPECT_EQ(FrameSetKeyFocus(g_life.ids['F']), 1);
    }
    g_life.armed = true;
    switch (row.op) {
        case LifeOp::Destroy: FrameDestroy(g_life.ids['F']); break;
        case LifeOp::DestroyParent: FrameDestroy(g_life.ids['P']); break;
        case LifeOp::DestroyParentsChildren: FrameDestroyChildren(g_life.ids['P']); break;
        case LifeOp::Close: FrameClose(g_life.ids['F']); break;
        case LifeOp::Create: break;
    }
    return 0;
}

constexpr u32 NSELF = FRAME_MSG_NOTIFY_SELF, NPARENT = FRAME_MSG_NOTIFY;
constexpr u32 POPUP = FRAME_STYLE_POPUP, EPHEMERAL = FRAME_STYLE_EPHEMERAL;

TEST_F(FrameRecordTest, LifecycleHandlersMayDestroyTheirFrameItsChildOrItsParent) {
    using enum LifeOp;
    const LifeRow rows[] = {
        // Creation, once F is created: FrameCreate gives F's id, which is no longer valid.
        {"F's created notification destroys F", Create, 'F', NSELF, FRAME_NOTIFY_CREATED, 0, 'F', 0, 0, 0, false, false, "GP"},
        {"F's created notification destroys P", Create, 'F', NSELF, FRAME_NOTIFY_CREATED, 0, 'P', 0, 0, 0, false, false, "G"},
        {"P hears F created and destroys F", Create, 'P', NPARENT, FRAME_NOTIFY_CREATED, 0, 'F', 0, 0, 0, false, false, "GP"},
        {"P hears F created and destroys P", Create, 'P', NPARENT, FRAME_NOTIFY_CREATED, 0, 'P', 0, 0, 0, false, false, "G"},
        {"P hears F created and destroys G", Create, 'P', NPARENT, FRAME_NOTIFY_CREATED, 0, 'G', 0, 0, 0, false, false, ""},
        {"F's post-create destroys F", Create, 'F', FRAME_MSG_POST_CREATE, 0, 0, 'F', 0, 0, 0, false, false, "GP"},
        {"F's post-create destroys P", Create, 'F', FRAME_MSG_POST_CREATE, 0, 0, 'P', 0, 0, 0, false, false, "G"},
        {"F's post-create destroys its child", Create, 'F', FRAME_MSG_POST_CREATE, 0, 0, 'K', 0, 0, 0, false, true, "GPF"},
        {"F's create destroys the child it made", Create, 'F', FRAME_MSG_CREATE, 0, 0, 'K', 0, 0, 0, false, true, "GPF"},
        {"K's post-create destroys K", Create, 'K', FRAME_MSG_POST_CREATE, 0, 0, 'K', 0, 0, 0, false, true, "GPF"},
        // Destruction of F.
        {"F's destroyed notification destroys F", Destroy, 'F', NSELF, FRAME_NOTIFY_DESTROYED, 0, 'F', 0, 0, 0, false, false, "GP"},
        {"F's destroyed notification destroys P", Destroy, 'F', NSELF, FRAME_NOTIFY_DESTROYED, 0, 'P', 0, 0, 0, false, false, "G"},
        {"F's destroyed notification destroys K", Destroy, 'F', NSELF, FRAME_NOTIFY_DESTROYED, 0, 'K', 0, 0, 0, false, false, "GP"},
        {"F's class destroys F", Destroy, 'F', FRAME_MSG_DESTROY, 0, 0, 'F', 0, 0, 0, false, false, "GP"},
        {"F's class destroys P", Destroy, 'F', FRAME_MSG_DESTROY, 0, 0, 'P', 0, 0, 0, false, false, "G"},
        {"F's class destroys G", Destroy, 'F', FRAME_MSG_DESTROY, 0, 0, 'G', 0, 0, 0, false, false, ""},
        {"K's destroyed notification destroys F", Destroy, 'K', NSELF, FRAME_NOTIFY_DESTROYED, 0, 'F', 0, 0, 0, false, false, "GP"},
        {"K's class destroys F", Destroy, 'K', FRAME_MSG_DESTROY, 0, 0, 'F', 0, 0, 0, false, false, "GP"},
        {"K's class destroys P", Destroy, 'K', FRAME_MSG_DESTROY, 0, 0, 'P', 0, 0, 0, false, false, "G"},
        {"K's class destroys K", Destroy, 'K', FRAME_MSG_DESTROY, 0, 0, 'K', 0, 0, 0, false, false, "GP"},
        {"P hears F destroyed and destroys F", Destroy, 'P', NPARENT, FRAME_NOTIFY_DESTROYED, 0, 'F', 0, 0, 0, false, false, "GP"},
        {"P hears F destroyed and destroys P", Destroy, 'P', NPARENT, FRAME_NOTIFY_DESTROYED, 0, 'P', 0, 0, 0, false, false, "G"},
        {"P hears F destroyed and destroys G", Destroy, 'P', NPARENT, FRAME_NOTIFY_DESTROYED, 0, 'G', 0, 0, 0, false, false, ""},
        {"P's size notification of F's going destroys P", Destroy, 'P', NSELF, FRAME_NOTIFY_SIZE, 0, 'P',
         FRAME_STYLE_PARENT_RESIZE | FRAME_STYLE_PARENT_RELAYOUT, 0, 0, false, false, "G"},
        {"P's size notification of F's going destroys G", Destroy, 'P', NSELF, FRAME_NOTIFY_SIZE, 0, 'G',
         FRAME_STYLE_PARENT_RESIZE, 0, 0, false, false, ""},
        {"F's focus loss destroys F", Destroy, 'F', FRAME_MSG_KEY_FOCUS, 0, 0, 'F', 0, 0, 0, true, false, "GP"},
        {"F's focus loss destroys P", Destroy, 'F', FRAME_MSG_KEY_FOCUS, 0, 0, 'P', 0, 0, 0, true, false, "G"},
        {"F's focus loss destroys G", Destroy, 'F', FRAME_MSG_KEY_FOCUS, 0, 0, 'G', 0, 0, 0, true, false, ""},
        {"popup F's deactivation destroys P", Destroy, 'F', FRAME_MSG_ACTIVATE, 0, 0, 'P', POPUP, 0, 0, false, false, "G"},
        {"ephemeral popup F's deactivation destroys ephemeral G", Destroy, 'F', FRAME_MSG_ACTIVATE, 0, 0, 'G',
         POPUP | EPHEMERAL, 0, EPHEMERAL, false, false, ""},
        {"ephemeral popup F's deactivation destroys P under ephemeral G", Destroy, 'F', FRAME_MSG_ACTIVATE, 0, 0, 'P',
         POPUP | EPHEMERAL, EPHEMERAL, EPHEMERAL, false, false, "G"},
        {"popup P activated again after F goes destroys P", Destroy, 'P', FRAME_MSG_ACTIVATE, 1, 0, 'P', POPUP, POPUP, 0,
         false, false, "G"},
        // Destruction of P, and of P's children.
        {"F's class destroys P while P goes", DestroyParent, 'F', FRAME_MSG_DESTROY, 0, 0, 'P', 0, 0, 0, false, false, "G"},
        {"F's class destroys G while P goes", DestroyParent, 'F', FRAME_MSG_DESTROY, 0, 0, 'G', 0, 0, 0, false, false, ""},
        {"K's class destroys P while P goes", DestroyParent, 'K', FRAME_MSG_DESTROY, 0, 0, 'P', 0, 0, 0, false, false, "G"},
        {"F's destroyed notification destroys P while P goes", DestroyParent, 'F', NSELF, FRAME_NOTIFY_DESTROYED, 0, 'P',
         0, 0, 0, false, false, "G"},
        {"F's class destroys P while P's children go", DestroyParentsChildren, 'F', FRAME_MSG_DESTROY, 0, 0, 'P', 0, 0,
         0, false, false, "G"},
        {"K's class destroys G while P's children go", DestroyParentsChildren, 'K', FRAME_MSG_DESTROY, 0, 0, 'G', 0, 0,
         0, false, false, ""},
        {"P hears F destroyed and destroys K", DestroyParentsChildren, 'P', NPARENT, FRAME_NOTIFY_DESTROYED, 0, 'K', 0,
         0, 0, false, false, "GP"},
        // Closing F.
        {"F's close destroys F", Close, 'F', FRAME_MSG_CLOSE, 0, 0, 'F', 0, 0, 0, false, false, "GP"},
        {"F's close destroys P", Close, 'F', FRAME_MSG_CLOSE, 0, 0, 'P', 0, 0, 0, false, false, "G"},
        {"F's close destroys K, then F closes", Close, 'F', FRAME_MSG_CLOSE, 0, 0, 'K', 0, 0, 0, false, false, "GP"},
        {"F's close notification destroys P", Close, 'F', NSELF, FRAME_NOTIFY_CLOSE, 0, 'P', 0, 0, 0, false, false, "G"},
        {"P hears F closing and destroys P", Close, 'P', NPARENT, FRAME_NOTIFY_CLOSE, 0, 'P', 0, 0, 0, false, false, "G"},
        {"P hears F closing and destroys F", Close, 'P', NPARENT, FRAME_NOTIFY_CLOSE, 0, 'F', 0, 0, 0, false, false, "GP"},
    };
    for (const LifeRow& row : rows) {
        SCOPED_TRACE(row.name);
        const FrameId made = LifeRunRow(row);
        EXPECT_EQ(g_life.fired, 1);
        std::string survivors;
        for (char name : std::string("GPFK")) {
            if (g_life.ids[name] && FrameIsValid(g_life.ids[name]))
                survivors += name;
        }
        EXPECT_EQ(survivors, row.survivors);
        if (row.op == LifeOp::Create) {
            EXPECT_EQ(made, g_life.ids['F']);
        }
        // The frame system goes on: the layout pass, an update, a new ephemeral frame (the current
        // one is looked at), the key focus and the active popup name live frames or none.
        FrameLayoutPass();
        Pump(16);
        FrameDestroy(FrameCreate(0, EPHEMERAL, 0, nullptr, nullptr, nullptr));
        EXPECT_TRUE(!FrameGetKeyFocus() || FrameIsValid(FrameGetKeyFocus()));
        EXPECT_TRUE(!FrameGetActivePopup() || FrameIsValid(FrameGetActivePopup()));
        if (FrameIsValid(g_life.ids['G']))
            FrameDestroy(g_life.ids['G']);
        Pump(16);
    }
}

// Before F is created, destroying it (or anything above it, which takes it along) is misuse of
// the frame system: it ends in the creation assertion, before any record is freed.
TEST_F(FrameRecordTest, DestroyingAFrameBeforeItIsCreatedAsserts) {
    using enum LifeOp;
    const LifeRow rows[] = {
        {"F's class-create destroys P", Create, 'F', FRAME_MSG_CLASS_CREATE, 0, 0, 'P', 0, 0, 0, false, false, ""},
        {"F's create destroys F", Create, 'F', FRAME_MSG_CREATE, 0, 0, 'F', 0, 0, 0, false, false, ""},
        {"F's create destroys P", Create, 'F', FRAME_MSG_CREATE, 0, 0, 'P', 0, 0, 0, false, false, ""},
        {"K's post-create destroys F while F is made", Create, 'K', FRAME_MSG_POST_CREATE, 0, 0, 'F', 0, 0, 0, false, true, ""},
        {"P's size notification of F's making destroys P", Create, 'P', NSELF, FRAME_NOTIFY_SIZE, 0, 'P',
         FRAME_STYLE_PARENT_RESIZE, 0, 0, false, false, ""},
    };
    for (const LifeRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(LifeRunRow(row), testing::ExitedWithCode(1), Asserts("frame->state.Test(FRAME_STATE_CREATED)"));
    }
}

// The frames that the frame system makes itself (the drag frame, the tooltip frame) may be
// destroyed by their own handlers before the making ends; nothing then refers to them.
TEST_F(FrameRecordTest, DragAndTooltipFramesMayGoInTheirOwnPostCreate) {
    static FrameProc selfDestroying = [](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_POST_CREATE)
            FrameDestroy(hdr->frameId);
        return 0;
    };
    const float2 size{10, 10}, hotspot{0, 0};
    const FrameId gone = FrameDragFrameCreate(0, selfDestroying, nullptr, &size, &hotspot);
    EXPECT_FALSE(FrameIsValid(gone));
    // Or when it is activated as the topmost popup, after it was made.
    static FrameProc goesWhenActivated = [](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_ACTIVATE && p1 && (FrameGet(hdr->frameId)->state & FRAME_STATE_CREATED))
            FrameDestroy(hdr->frameId);
        return 0;
    };
    const FrameId goneActive = FrameDragFrameCreate(0, goesWhenActivated, nullptr, &size, &hotspot);
    EXPECT_FALSE(FrameIsValid(goneActive));
    const FrameId drag = FrameDragFrameCreate(0, TestProc, nullptr, &size, &hotspot);  // no drag frame is left over
    EXPECT_EQ(FrameIsDragFrame(drag), 1);
    FrameDragFrameDestroy();

    const FrameId owner = Make(0, "Owner");
    const float2 pos{100, 100};
    FramePlaceBottomLeft(owner, &pos, &size);
    FrameLayoutPass();
    FrameSetTooltip(owner, 0, selfDestroying, nullptr, 0);
    FrameTooltipHover(FrameGet(owner));
    EXPECT_EQ(FrameGetTooltipFrame(), 0u);
    FrameLayoutPass();
}

// An ephemeral frame made under an ephemeral frame that is being taken down goes with it, and
// the going frame does not become the current ephemeral frame again.
TEST_F(FrameRecordTest, EphemeralFrameMadeUnderAGoingEphemeralFrameLeavesNoneCurrent) {
    const FrameId menu = Make(0, "Menu", FRAME_STYLE_EPHEMERAL);
    FrameId late = 0;
    Scripts()[menu] = [&late, menu](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_DESTROY && !late)
            late = Make(menu, "Late", FRAME_STYLE_EPHEMERAL);
        return 0;
    };
    FrameDestroy(menu);
    ASSERT_NE(late, 0u);
    EXPECT_FALSE(FrameIsValid(late));
    Pump(16);
    FrameDestroy(Make(0, "Next", FRAME_STYLE_EPHEMERAL));  // looks at the current one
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

// A frame being taken down has left its parent's lists: a handler of its teardown (its own class
// hearing of its destruction, its parent hearing of the size it leaves) that sets its depth or
// its order, or orders a sibling before or after it, puts nothing back into them.
TEST_F(FrameRecordTest, ReorderingAFrameBeingTakenDownLeavesItOutOfItsParentsLists) {
    enum Op { DEPTH, ORDER, SIBLING_AFTER };
    for (const bool byParent : {false, true}) {
        for (const Op op : {DEPTH, ORDER, SIBLING_AFTER}) {
            SCOPED_TRACE(std::string(byParent ? "parent's size notification, " : "own destruction, ") +
                         (op == DEPTH ? "depth" : op == ORDER ? "order" : "a sibling ordered after it"));
            const FrameId p = Make(0, "P");
            const FrameId first = Make(p, "First");
            const FrameId going = Make(p, "Going", FRAME_STYLE_PARENT_RESIZE);
            const FrameId last = Make(p, "Last");
            int fired = 0;
            const auto reorder = [&] {
                ++fired;
                if (op == DEPTH)
                    FrameSetDepth(going, 3);
                else if (op == ORDER)
                    FrameSetOrder(going, 1, first);
                else
                    FrameSetOrder(last, 0, going);
            };
            if (byParent) {
                Scripts()[p] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
                    if (hdr->msgId == FRAME_MSG_NOTIFY_SELF && ((FrameMsgNotify*)p1)->notifyId == FRAME_NOTIFY_SIZE &&
                        FrameIsValid(going) && FrameIsDestroying(going))
                        reorder();
                    return 0;
                };
            } else {
                Scripts()[going] = [&](const FrameMsgHdr* hdr, void*, void*) -> u32 {
                    if (hdr->msgId == FRAME_MSG_DESTROY)
                        reorder();
                    return 0;
                };
            }
            FrameDestroy(going);
            EXPECT_EQ(fired, 1);
            for (const u32 relation : {FRAME_RELATION_FIRST_CHILD, FRAME_RELATION_FIRST_DEPTH}) {
                std::string names;
                for (FrameId at = FrameGetRelative(p, relation, 0); at;
                     at = FrameGetRelative(p, relation == FRAME_RELATION_FIRST_CHILD ? FRAME_RELATION_NEXT_CHILD
                                                                                     : FRAME_RELATION_NEXT_DEPTH,
                                           at))
                    names += NameOf(at) + " ";
                EXPECT_EQ(names, "First Last ");
            }
            FrameDestroy(p);
        }
    }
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

// Children made and destroyed in a random order under parents that stay within the record's own
// index of child codes and under one that outgrows it: a child code always finds the oldest
// living child of that code, as the code table keeps them.
TEST_F(FrameRecordTest, ChildCodeFindsTheOldestLivingChildOfThatCode) {
    for (u32 most : {3u, 8u, 40u}) {
        SCOPED_TRACE(most);
        const FrameId p = Make(0, "P");
        std::mt19937 rng(most);
        std::vector<std::pair<u32, FrameId>> living;  // {code, child} in creation order
        for (u32 step = 0; step < 400; ++step) {
            if (living.size() < most && (living.empty() || rng() % 3 != 0)) {
                const u32 code = rng() % 5;
                living.push_back({code, FrameCreate(p, 0, code, TestProc, nullptr, nullptr)});
            } else {
                const u32 at = rng() % living.size();
                FrameDestroy(living[at].second);
                living.erase(living.begin() + at);
            }
            for (u32 code = 0; code < 6; ++code) {
                FrameId oldest = 0;
                for (const auto& [c, child] : living)
                    if (c == code && !oldest)
                        oldest = child;
                ASSERT_EQ(FrameGetChild(p, code), oldest) << "step " << step << " code " << code;
            }
        }
        FrameDestroy(p);
    }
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
