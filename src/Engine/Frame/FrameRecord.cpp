// Frame records, ids and their lifecycle: creation, closing and destruction in the order of
// their parts, the state word and the small accessors of a whole frame.
#include "Engine/Frame/FramePrivate.h"

#include "Base/Os/Mem.h"

#include <new>
#include <pthread.h>

namespace {

pthread_t    s_gameThread;
bool         s_hasGameThread;

}  // namespace

FrameSystem* g_frameSys;

FrameSystem& FrameSysMake() {
    g_frameSys = new (ALLOC(sizeof(FrameSystem))) FrameSystem;
    g_frameSys->ids.m_refArray.Add(nullptr);  // id 0 never names a frame
    return *g_frameSys;
}

Frame::Frame() {
    childList.SetLinkOffset(LINK_OFFSET(Frame, childLink));
    depthList.SetLinkOffset(LINK_OFFSET(Frame, depthLink));
}

#ifndef NDEBUG
void FrameCheckThread() {
    ASSERT_MSG(!s_hasGameThread || pthread_equal(pthread_self(), s_gameThread), "Frames belong to the game thread");
}
#endif

void FrameSetGameThread(bool set) {  // the thread that makes the root owns every frame
    s_hasGameThread = set;
    if (set)
        s_gameThread = pthread_self();
}

// ---- Ids --------------------------------------------------------------------------------------------
Frame* FrameGetOrRoot(FrameId frameId) {
    if (!frameId) {
        FRAME_THREAD();
        Frame* root = FrameSys().root;
        ASSERT_MSG(root, "s_codeTable.Head()");
        return root;
    }
    return FrameGet(frameId);
}

void FrameReleasePendingIds() {
    FrameSystem& sys = FrameSys();
    for (u32 id : sys.pendingIds)
        sys.ids.Delete(id);  // the last released becomes the first reused
    sys.pendingIds.Clear();
}

// ---- State ------------------------------------------------------------------------------------------
void FrameStateChange(Frame* frame, u32 set, u32 clear, u32 toggle) {
    u32 old = frame->state;
    u32 now = toggle ^ (set | (old & ~clear));
    frame->state = now;
    // The parts that care about visibility: the draw cache (content, gamepad, key, mouse and text
    // join with their parts).
    bool wasVisible = !(old & FRAME_STATE_HIDING_MASK);
    bool isVisible = !(now & FRAME_STATE_HIDING_MASK);
    if (wasVisible != isVisible)
        FrameDrawListInvalidate();
    FrameContentStateHook(frame, now, old ^ now);
    FrameRouteStateHook(frame, now, old ^ now);
}

bool FrameHasHidingInTree(const Frame* frame) {
    for (; frame; frame = frame->parent) {
        if (frame->state & FRAME_STATE_HIDING_MASK)
            return true;
    }
    return false;
}

// ---- Creation -----------------------------------------------------------------------------------------
FrameId FrameCreateRecord(Frame* parent, u32 style, u32 childCode, FrameProc proc, void* createParam,
                          const char16_t* name) {
    FrameSystem& sys = FrameSys();
    Frame* frame = new (ALLOC(sizeof(Frame))) Frame;
    // cache
    ++sys.liveFrames;
    FrameDrawListInvalidate();
    // content, cursor
    FrameContentConstruct(frame);
    FrameCursorConstruct(frame);
    // msg
    frame->childCode = childCode;
    frame->id = sys.ids.New(frame);
    // rect: placement anchored to the form with zero values; dirty until the next pass
    FrameDirty(frame);
    // relation
    FrameRelationConstruct(frame, parent, childCode, name);
    // state, style, text
    frame->style = style;
    frame->textStyle = parent ? parent->textStyle : 0;

    if (!parent)
        return frame->id;  // the root has no classes and nothing to start

    const FrameId id = frame->id;
    TArray<void*> createParams(21);
    FrameBuildClasses(frame, proc, createParam, &createParams);

    // The parts start.
    FrameContentStart(frame);
    if (frame->style & FRAME_STYLE_PARENT_RESIZE)
        FrameInvalidateSizeRecord(parent, true);
    if (frame->style & FRAME_STYLE_PARENT_RELAYOUT) {
        FrameStateChange(parent, FRAME_STATE_LAYOUT, 0, 0);
        FrameDirty(parent);
    }
    FrameRelationStart(frame);
    if (FrameAlive(frame, id))
        FrameRouteStart(frame);
    if (FrameAlive(frame, id)) {
        if (frame->style & FRAME_STYLE_HIDDEN)
            frame->state |= FRAME_STATE_HIDDEN;
        if (frame->style & FRAME_STYLE_DISABLED)
            frame->state |= FRAME_STATE_DISABLED;
    }

    FrameSendCreate(frame, &createParams);
    createParams.Free();
    frame->state |= FRAME_STATE_CREATED;

    // From here on a handler may destroy the new frame (or anything above it): only the id is
    // used afterwards.
    FrameNotify(frame, FRAME_NOTIFY_CREATED, nullptr, nullptr);
    if (FrameAlive(frame, id))
        FrameDispatch(frame, FRAME_MSG_POST_CREATE, nullptr, nullptr);
    return id;
}

FrameId FrameCreate(FrameId parentId, u32 style, u32 childCode, FrameProc proc, void* createParam,
                    const char16_t* name) {
    return FrameCreateRecord(FrameGetOrRoot(parentId), style, childCode, proc, createParam, name);
}

// ---- Destruction ----------------------------------------------------------------------------------------
namespace {

void Unpin(Frame* frame);

// A record goes with the pin it held on its parent since its teardown began: a released parent
// (destroyed by a handler while this frame was being taken down) goes with it, and so on up.
void FreeRecord(Frame* frame) {
    Frame* parent = frame->parent;
    // Marked again after its teardown (by a child's), the record leaves the queues here.
    FrameSys().dirtyQueue.Unmark(frame);
    FrameContentUnmark(frame);
    FrameFreeClasses(frame);
    frame->~Frame();
    FREE(frame);
    if (parent)
        Unpin(parent);
}

void Unpin(Frame* frame) {
    ASSERT(frame->pins);
    if (!--frame->pins && frame->released)
        FreeRecord(frame);
}

// The parent effects of a destroyed PARENT_RESIZE or PARENT_RELAYOUT frame; the parent may go
// while it hears about its new size.
void ParentEffectsOfDestroy(Frame* parent, FrameId parentId, u32 style) {
    if (FrameFind(parentId) != parent)
        return;
    if (style & FRAME_STYLE_PARENT_RESIZE) {
        FrameInvalidateSizeRecord(parent, true);
        if (FrameFind(parentId) != parent)
            return;
    }
    if (style & FRAME_STYLE_PARENT_RELAYOUT) {
        FrameStateChange(parent, FRAME_STATE_LAYOUT, 0, 0);
        FrameDirty(parent);
    }
}

}  // namespace

void FrameDestroyRecord(Frame* frame) {
    FrameSystem& sys = FrameSys();
    ASSERT_MSG(frame->state & FRAME_STATE_CREATED, "frame->state.Test(FRAME_STATE_CREATED)");
    const FrameId id = frame->id;
    if (!(frame->state & FRAME_STATE_DESTROYING)) {
        FrameStateChange(frame, FRAME_STATE_DESTROYING, 0, 0);
        FrameNotify(frame, FRAME_NOTIFY_DESTROYED, nullptr, nullptr);
    }
    if (!FrameAlive(frame, id))
        return;
    while (Frame* child = frame->childList.Tail()) {
        FrameDestroyRecord(child);
        if (!FrameAlive(frame, id))
            return;
    }

    // A destroy from inside the teardown (a handler of the messages below) leaves it to this one.
    if (frame->tearingDown)
        return;
    frame->tearingDown = true;
    // From here on the handlers below may destroy the parent, or anything above it: the parent's
    // record stays (pinned) until this frame is gone, and is used only while its id holds. A
    // released parent keeps its own pin on its parent, so every record above this frame stays
    // readable (handlers walk up from here) until the last frame below it is freed.
    Frame* parent = frame->parent;
    const FrameId parentId = parent ? parent->id : 0;
    if (parent)
        ++parent->pins;
    FrameRelationTeardown1(frame);
    FrameRouteTeardown(frame);
    FrameDestroyClasses(frame);
    FrameTextTeardown(frame);
    FrameTimerTeardown(frame);
    FrameRelationTeardown2(frame);
    // rect: the parent effects of creation, and the frame leaves the dirty list
    if (parent)
        ParentEffectsOfDestroy(parent, parentId, frame->style);
    // A frame that a handler above created under this one goes with it.
    while (Frame* late = frame->childList.Tail())
        FrameDestroyRecord(late);
    sys.dirtyQueue.Unmark(frame);
    // msg, second step: subscriptions go, the id is released; the last frame shuts the classes down
    FrameDeleteSubscriptions(frame);
    sys.ids.m_refArray[id] = FRAME_RELEASED;
    sys.pendingIds.Add(id);
    if (sys.root == frame)
        sys.root = nullptr;
    ASSERT(sys.liveFrames);
    if (!--sys.liveFrames)
        FrameClassShutdownAll();
    // cursor, content, cache
    FrameCursorTeardown(frame);
    FrameContentTeardown(frame);
    FrameDrawListInvalidate();
    if (!sys.liveFrames)
        FrameCacheLastFrameGone();
    if (frame->pins)
        frame->released = true;  // a child still taking itself down frees it (and unpins the parent)
    else
        FreeRecord(frame);
}

void FrameDestroy(FrameId frameId) {
    FRAME_THREAD();
    ASSERT_MSG(frameId, "frameId");
    if (Frame* frame = FrameFind(frameId))
        FrameDestroyRecord(frame);
}

void FrameDestroyChildren(FrameId frameId) {
    FRAME_THREAD();
    ASSERT_MSG(frameId, "frameId");
    Frame* frame = FrameFind(frameId);
    if (!frame)
        return;
    while (Frame* child = frame->childList.Tail()) {
        FrameDestroyRecord(child);
        if (!FrameAlive(frame, frameId))
            return;
    }
}

int FrameCloseRecord(Frame* frame) {
    const FrameId id = frame->id;
    int veto = 0;
    FrameDispatch(frame, FRAME_MSG_CLOSE, nullptr, &veto);
    if (!FrameAlive(frame, id))
        return 1;
    if (veto)
        return 0;
    FrameNotify(frame, FRAME_NOTIFY_CLOSE, nullptr, &veto);
    if (!FrameAlive(frame, id))
        return 1;
    if (veto)
        return 0;
    FrameDestroyRecord(frame);
    return 1;
}

void FrameClose(FrameId frameId) {
    FrameCloseRecord(FrameGet(frameId));
}

// ---- Accessors --------------------------------------------------------------------------------------------
int FrameIsValid(FrameId frameId) {
    FRAME_THREAD();
    return FrameFind(frameId) ? 1 : 0;
}

int FrameIsDestroying(FrameId frameId) {
    return (FrameGet(frameId)->state & FRAME_STATE_DESTROYING) ? 1 : 0;
}

u32 FrameGetChildCode(FrameId frameId) {
    return FrameGet(frameId)->childCode;
}

FrameId FrameGetParent(FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    return frame->parent ? frame->parent->id : 0;
}

int FrameContains(FrameId frameId, FrameId otherId) {
    Frame* frame = FrameGet(frameId);
    if (!otherId)
        return 0;
    for (Frame* other = FrameGet(otherId); other; other = other->parent) {
        if (other == frame)
            return 1;
    }
    return 0;
}

void FrameShow(FrameId frameId, int show) {
    Frame* frame = FrameGet(frameId);
    bool hidden = (frame->state & FRAME_STATE_HIDDEN) != 0;
    if (hidden == !show)
        return;
    FrameStateChange(frame, show ? 0 : FRAME_STATE_HIDDEN, show ? FRAME_STATE_HIDDEN : 0, 0);
    if (FrameAlive(frame, frameId))  // a focus the hiding took away may have destroyed it
        FrameDispatch(frame, FRAME_MSG_SHOW, (void*)(intptr_t)show, nullptr);
}

void FrameShowOptional(FrameId frameId, int show) {
    if (frameId)
        FrameShow(frameId, show);
}

int FrameIsShown(FrameId frameId) {
    return (FrameGet(frameId)->state & FRAME_STATE_HIDDEN) ? 0 : 1;
}

int FrameIsVisible(FrameId frameId) {
    return FrameHasHidingInTree(FrameGet(frameId)) ? 0 : 1;
}

void FrameEnable(FrameId frameId, int enable) {
    Frame* frame = FrameGet(frameId);
    bool disabled = (frame->state & FRAME_STATE_DISABLED) != 0;
    if (disabled == !enable)
        return;
    FrameStateChange(frame, enable ? 0 : FRAME_STATE_DISABLED, enable ? FRAME_STATE_DISABLED : 0, 0);
    if (FrameAlive(frame, frameId))  // a key or button the disabling let go may have destroyed it
        FrameDispatch(frame, FRAME_MSG_ENABLE, (void*)(intptr_t)enable, nullptr);
}

int FrameIsEnabled(FrameId frameId) {
    return (FrameGet(frameId)->state & FRAME_STATE_DISABLED) ? 0 : 1;
}

int FrameIsEnabledInTree(FrameId frameId) {
    for (Frame* frame = FrameGet(frameId); frame; frame = frame->parent) {
        if (frame->state & FRAME_STATE_DISABLED)
            return 0;
        if (frame->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            break;
    }
    return 1;
}

int FrameHasKeyFocus(FrameId frameId) {
    return (FrameGet(frameId)->state & FRAME_STATE_KEY_FOCUS) ? 1 : 0;
}

int FrameHasMouseFocus(FrameId frameId) {
    return (FrameGet(frameId)->state & FRAME_STATE_MOUSE_FOCUS) ? 1 : 0;
}

u32 FrameTestStyles(FrameId frameId, u32 mask) {
    return FrameGet(frameId)->style & mask;
}

void FrameSetUserData(FrameId frameId, u32 value) {
    FrameGet(frameId)->userData = value;
}

u32 FrameGetUserData(FrameId frameId) {
    return FrameGet(frameId)->userData;
}

void FrameSetHideWithUi(FrameId frameId, int on) {
    Frame* frame = FrameGet(frameId);
    FrameStateChange(frame, on ? FRAME_STATE_HIDE_WITH_UI : 0, on ? 0 : FRAME_STATE_HIDE_WITH_UI, 0);
    if (FrameSys().uiCounter < 0)
        FrameDrawListInvalidate();  // what a hidden UI draws changed
}

void FrameShowUi(int show) {
    FRAME_THREAD();
    FrameSystem& sys = FrameSys();
    bool wasShown = sys.uiCounter >= 0;
    sys.uiCounter += show ? 1 : -1;
    if (wasShown != (sys.uiCounter >= 0))
        FrameDrawListInvalidate();
}

int FrameIsUiShown() {
    FRAME_THREAD();
    return FrameSys().uiCounter >= 0 ? 1 : 0;
}

void FrameSetOwnOpacity(FrameId frameId, int on) {
    Frame* frame = FrameGet(frameId);
    FrameStateChange(frame, on ? FRAME_STATE_OWN_OPACITY : 0, on ? 0 : FRAME_STATE_OWN_OPACITY, 0);
}

void FrameEnableRender3d(FrameId frameId, int enable) {
    Frame* frame = FrameGet(frameId);
    FrameStateChange(frame, enable ? 0 : FRAME_STATE_NO_RENDER_3D, enable ? FRAME_STATE_NO_RENDER_3D : 0, 0);
}

u32 FrameSetMouseFlags(FrameId frameId, u32 set, u32 clear) {
    Frame* frame = FrameGet(frameId);
    frame->mouseFlags = set | (frame->mouseFlags & ~clear);
    return frame->mouseFlags;
}

u32 FrameSetTouchFlags(FrameId frameId, u32 set, u32 clear) {
    Frame* frame = FrameGet(frameId);
    frame->touchFlags = set | (frame->touchFlags & ~clear);
    return frame->touchFlags;
}
