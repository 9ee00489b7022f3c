// The default control and dialog procedures, the focus walk and the generic senders.
#include "Engine/Controls/Ctl.h"

#include "Base/Os/Err.h"

namespace {

bool IsDialog(FrameId frameId) {
    return FrameHasClass(frameId, CtlDefDlgProc) != 0;
}

// A frame the focus walk may offer to tryFocus. Whether it is a tab stop is not asked here;
// CtlDefTryFocus tests that.
bool Qualifies(FrameId frameId) {
    return FrameHasClass(frameId, CtlDefProc) && FrameIsEnabledInTree(frameId) && FrameIsVisible(frameId);
}

// The nearest dialog above the frame, not the frame itself; 0 when there is none, and then
// CtlDefProc leaves Tab to the base.
FrameId DialogOf(FrameId frameId) {
    for (FrameId f = FrameGetParent(frameId); f; f = FrameGetParent(f))
        if (IsDialog(f))
            return f;
    return 0;
}

}  // namespace

// ---- Focus walk -------------------------------------------------------------------------------------------
int CtlDefFocusFind(FrameId frameId, FrameId stopFrameId, u32 firstRelation, u32 nextRelation,
                    CtlTryFocusProc tryFocus, void* param) {
    ASSERT_MSG(frameId, "frameId");
    // Reaching the stop frame returns 1 like a successful focus does: both end the whole walk, and
    // the stop frame is not offered.
    if (frameId == stopFrameId)
        return 1;
    // Children come before their parent, in both directions; only the order among siblings follows
    // the two relations.
    for (FrameId c = FrameGetRelative(frameId, firstRelation, 0); c; c = FrameGetRelative(frameId, nextRelation, c))
        if (CtlDefFocusFind(c, stopFrameId, firstRelation, nextRelation, tryFocus, param))
            return 1;
    if (Qualifies(frameId))
        return tryFocus(frameId, param) ? 1 : 0;
    return 0;
}

// Walks from frameId to the next frame that takes the focus. Flag 1 goes backwards, flag 2 leaves
// out frameId and its subtree. Siblings are tried first, then those of the ancestors; at a dialog
// the walk wraps to the other end. With children A, B, C and flags 2 from C, it tries A, then B,
// and stops on coming back to C.
void CtlDefFocusNext(FrameId frameId, u32 flags, CtlTryFocusProc tryFocus, void* param) {
    if (!frameId)
        return;
    const bool back = (flags & 1) != 0;
    const u32 next = back ? FRAME_RELATION_PREV_CHILD : FRAME_RELATION_NEXT_CHILD;
    const u32 first = back ? FRAME_RELATION_LAST_CHILD : FRAME_RELATION_FIRST_CHILD;
    const FrameId a = frameId;
    if (!(flags & 2) && CtlDefFocusFind(a, 0, first, next, tryFocus, param))
        return;
    FrameId e = a;
    for (FrameId f = FrameGetParent(e); f; f = FrameGetParent(e)) {
        FrameId s = FrameGetRelative(f, next, e);
        if (!s) {
            // The last child of a plain container: go on with the container's own siblings. The
            // container itself is not offered on the way up. Without a dialog above, the walk ends
            // at the root.
            if (!IsDialog(f)) {
                e = f;
                continue;
            }
            s = FrameGetRelative(f, first, 0);
            ASSERT_MSG(s, "frameId");
        }
        e = s;
        // Back at the start: nothing else took the focus.
        if (e == a)
            return;
        // The start is passed as the stop frame because it may lie deeper. From a in a dialog
        // holding G{a, b} and H, the walk tries b and H, wraps to G and meets a inside it, not as
        // e.
        for (FrameId c = FrameGetRelative(e, first, 0); c; c = FrameGetRelative(e, next, c))
            if (CtlDefFocusFind(c, a, first, next, tryFocus, param))
                return;
        if (Qualifies(e) && tryFocus(e, param))
            return;
    }
}

int CtlDefTryFocus(FrameId frameId, void*) {
    if (!FrameTestStyles(frameId, CTL_STYLE_TAB_STOP))
        return 0;
    FrameSetKeyFocus(frameId);
    return 1;
}

void CtlDefEnableChildren(FrameId frameId, int enable) {
    for (FrameId c = FrameGetRelative(frameId, FRAME_RELATION_FIRST_CHILD, 0); c;
         c = FrameGetRelative(frameId, FRAME_RELATION_NEXT_CHILD, c)) {
        // A popup keeps its own enabled state, and so does everything below it.
        if (FrameTestStyles(c, FRAME_STYLE_POPUP))
            continue;
        FrameEnable(c, enable);
        // Enabling can run handlers that destroy frames. The loop needs both c and frameId to find
        // the next sibling, so it ends when either is gone.
        if (!FrameIsValid(c) || !FrameIsValid(frameId))
            return;
        CtlDefEnableChildren(c, enable);
        if (!FrameIsValid(c) || !FrameIsValid(frameId))
            return;
    }
}

// ---- Default procedures ---------------------------------------------------------------------------------
u32 CtlDefProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CONTENT_ADD:
        if (((const FrameMsgContentAdd*)p1)->element == 0)
            return 0;
        break;
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = FrameDefProc;
        return 0;
    case FRAME_MSG_CREATE:
        ASSERT_MSG(FrameHasClass(id, CtlDefProc), "FrameHasClass(frameId, CtlDefProc)");
        break;
    case FRAME_MSG_KEY_DOWN: {
        const FrameMsgKey* key = (const FrameMsgKey*)p1;
        if (key->key == CTL_KEY_TAB && (key->modifiers == 0 || key->modifiers == FRAME_MODIFIER_SHIFT) &&
            DialogOf(id)) {
            // 2 moves forward from the frame, 3 (with Shift) backward; neither offers the frame
            // itself again.
            CtlDefFocusNext(id, key->modifiers ? 3 : 2, CtlDefTryFocus, nullptr);
            if (!FrameIsValid(id))
                return 0;
        }
        break;
    }
    case FRAME_MSG_MOUSE_DOWN:
        if (((const FrameMsgMouse*)p1)->button == 0 && FrameTestStyles(id, CTL_STYLE_TAB_STOP)) {
            FrameSetKeyFocus(id);
            if (!FrameIsValid(id))
                return 0;
        }
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

u32 CtlDefDlgProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        return 0;
    case FRAME_MSG_CREATE:
        ASSERT_MSG(FrameHasClass(id, CtlDefDlgProc), "FrameHasClass(frameId, CtlDefDlgProc)");
        break;
    case FRAME_MSG_ACTIVATE:
    case FRAME_MSG_MOUSE_DOWN:
        // ACTIVATE with a null p1 does nothing here; a press counts whatever p1 holds.
        if (hdr->msgId == FRAME_MSG_MOUSE_DOWN || p1) {
            const FrameId focus = FrameGetKeyFocus();
            // Focus already inside the dialog stays where it is. A dialog without children passes
            // 0, which CtlDefFocusNext ignores.
            if (!FrameContains(id, focus))
                CtlDefFocusNext(FrameGetRelative(id, FRAME_RELATION_FIRST_CHILD, 0), 0, CtlDefTryFocus, nullptr);
        }
        break;
    case FRAME_MSG_ENABLE:
        CtlDefEnableChildren(id, p1 ? 1 : 0);
        break;
    case FRAME_MSG_KEY_FOCUS:
        if (p1) {
            CtlDefFocusNext(FrameGetRelative(id, FRAME_RELATION_FIRST_CHILD, 0), 0, CtlDefTryFocus, nullptr);
            // No child took the focus, so the dialog gives it up instead of holding it.
            if (FrameIsValid(id) && FrameHasKeyFocus(id))
                FrameSetKeyFocus(0);
        }
        break;
    default:
        break;
    }
    // Shared by the cases above: focus and enable changes can destroy the dialog, and a dead frame
    // must not reach the base.
    if (!FrameIsValid(id))
        return 0;
    return FrameCallBaseProc(hdr, p1, p2);
}

// ---- Generic senders ---------------------------------------------------------------------------------------
u32 CtlMsgSend85(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    return FrameSendMessage(frameId, 85, nullptr, nullptr);
}

u32 CtlMsgSend89(FrameId frameId, void* arg) {
    ASSERT_MSG(frameId, "frameId");
    return FrameSendMessage(frameId, 89, arg, nullptr);
}

u32 CtlMsgSend92(FrameId frameId, void* arg) {
    ASSERT_MSG(frameId, "frameId");
    return FrameSendMessage(frameId, 92, arg, nullptr);
}

u32 CtlMsgSend93(FrameId frameId, void* arg) {
    return FrameSendMessage(frameId, 93, arg, nullptr);
}

u32 CtlMsgSend94(FrameId frameId, void* arg) {
    ASSERT_MSG(frameId, "frameId");
    return FrameSendMessage(frameId, 94, arg, nullptr);
}

// Message numbers belong to the receiver's class: CtlBtnProc takes 85 as a click, so the caller
// must know what kind of frame this is.
u32 CtlMsgGet85(FrameId frameId, void* out) {
    ASSERT_MSG(frameId, "frameId");
    return FrameSendMessage(frameId, 85, nullptr, out);
}

// The receiver writes two pointers through p2. Either output may be null, and an unanswered
// message yields null for both.
u32 CtlMsgGetPair85(FrameId frameId, void** outA, void** outB) {
    ASSERT_MSG(frameId, "frameId");
    struct {
        void* a;
        void* b;
    } pair{nullptr, nullptr};
    const u32 result = FrameSendMessage(frameId, 85, nullptr, &pair);
    if (outA)
        *outA = pair.a;
    if (outB)
        *outB = pair.b;
    return result;
}
