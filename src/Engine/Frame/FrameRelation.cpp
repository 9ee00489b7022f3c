// Frame relations: the tree's child lists in creation and depth order, finding children by code
// and by name, and the popup and overlay tables with the activation order of popups.
#include "Engine/Frame/FramePrivate.h"

#include "Base/Rtl/Str.h"

#include <cstring>

namespace {

// Keeps the frame tree searchable and the popups in order. Construction links a frame into its
// parent's child and depth lists and registers its code and name; starting it adds popups and
// overlays to their tables. Teardown takes two steps, first out of the lists and popup tables,
// then out of the lookup tables, and the second asserts that the first has run. The last entry of
// the popup table is the active popup. Activation messages may destroy frames, so the state is
// read again after them.
FrameCodeKey CodeKey(Frame* parent, u32 code) {
    return FrameCodeKey{parent, code, 0};
}

// Into the parent's depth list after every sibling of equal or smaller depth.
void InsertByDepth(Frame* parent, Frame* frame) {
    // With siblings of depth 0, 5, 5 and 9, a new frame of depth 5 goes right before the 9, behind
    // its equals.
    Frame* before = nullptr;
    for (Frame* sibling = parent->depthList.Head(); sibling; sibling = parent->depthList.Next(sibling)) {
        if (sibling != frame && sibling->depth > frame->depth) {
            before = sibling;
            break;
        }
    }
    if (before)
        parent->depthList.Link(frame, LIST_LINK_BEFORE, before);
    else
        parent->depthList.LinkTail(frame);
}

bool IsTopmostKind(const Frame* frame) {
    FrameSystem& sys = FrameSys();
    return frame == sys.tooltipFrame || frame == sys.dragFrame;
}

void SendActivate(Frame* frame, int on) {
    FrameDispatch(frame, FRAME_MSG_ACTIVATE, (void*)(intptr_t)on, nullptr);
}

}  // namespace

// ---- Construction and teardown ---------------------------------------------------------------------------
void FrameRelationConstruct(Frame* frame, Frame* parent, u32 childCode, const char16_t* name) {
    FrameSystem& sys = FrameSys();
    // Only the first frame, the root, may come without a parent.
    ASSERT_MSG(parent || !sys.codeTable.Head(), "m_keyCode.m_parent || !s_codeTable.Head()");
    frame->parent = parent;
    frame->codeNode.frame = frame;
    // The key must be set before the node is added, since its hash comes from the key. The parent
    // is part of it, so frames under different parents can share a code.
    frame->codeNode.SetKey(CodeKey(parent, childCode));
    sys.codeTable.Add(&frame->codeNode, frame->codeNode.GetHash());
    if (parent) {
        parent->childList.LinkTail(frame);
        InsertByDepth(parent, frame);
        // The first children also go into a small array in creation order, which FrameFindByCode
        // searches before it turns to the table.
        if (!parent->childIndexFull && parent->indexedChildren < FRAME_INDEXED_CHILDREN) {
            parent->indexedCodes[parent->indexedChildren] = childCode;
            parent->indexedFrames[parent->indexedChildren] = frame;
            ++parent->indexedChildren;
        } else {
            // For good: a child made later must not be found before an older one of its code.
            parent->childIndexFull = true;
        }
    }
    if (name) {
        FrameCodeKey key = CodeKey(parent, StrHashI(name));
        // The first frame to take a name under a parent keeps it. A later one with the same hash
        // is left unnamed, and the named flag tells the teardown whether there is a node to
        // unlink.
        if (!sys.nameTable.Find(key)) {
            frame->nameNode.frame = frame;
            frame->nameNode.SetKey(key);
            sys.nameTable.Add(&frame->nameNode, frame->nameNode.GetHash());
            frame->named = true;
        }
    }
}

void FrameRelationStart(Frame* frame) {
    FrameSystem& sys = FrameSys();
    bool popup = frame->style & FRAME_STYLE_POPUP, overlay = frame->style & FRAME_STYLE_OVERLAY;
    ASSERT_MSG(!(popup && overlay), "A frame cannot be both a popup and an overlay.");
    if (popup) {
        // Linked before it is activated, because FramePopupActivate gives up on a popup that is
        // not in the table.
        sys.popups.LinkTail(frame);
        FramePopupActivate(frame);
    } else if (overlay) {
        sys.overlays.LinkTail(frame);
    }
}

void FrameRelationTeardown1(Frame* frame) {
    FrameSystem& sys = FrameSys();
    // Out of the parent's lists before any popup hears of it: a handler that destroys the parent
    // then no longer finds this frame among the children it still has to take down.
    frame->childLink.Unlink();
    frame->depthLink.Unlink();
    if (frame->style & FRAME_STYLE_POPUP) {
        ASSERT_MSG(frame->tableLink.IsLinked(), "thisNode");
        // Must be read before the frame is unlinked; afterwards the tail is another popup.
        bool active = sys.popups.Tail() == frame;
        sys.popups.Unlink(frame);
        FrameDrawListInvalidate();
        if (active) {
            SendActivate(frame, 0);
            // The tail is read after the message, so changes its handler made to the table are
            // taken into account.
            if (Frame* below = sys.popups.Tail())
                FramePopupActivate(below);
        }
    } else if (frame->style & FRAME_STYLE_OVERLAY) {
        ASSERT_MSG(frame->tableLink.IsLinked(), "thisNode");
        sys.overlays.Unlink(frame);
    }
    // The pointers must not outlive the frame, as the popup ordering compares against them.
    if (frame == sys.tooltipFrame)
        sys.tooltipFrame = nullptr;
    if (frame == sys.dragFrame)
        sys.dragFrame = nullptr;
}

// Until this step the frame can still be found by its code and name, although it has already left
// its parent's lists.
void FrameRelationTeardown2(Frame* frame) {
    FrameSystem& sys = FrameSys();
    ASSERT_MSG(!frame->childLink.IsLinked(), "!m_keyCode.m_parent || m_keyCode.m_parent->m_childList.IsLinked(this)");
    ASSERT_MSG(!frame->depthLink.IsLinked(), "!m_keyCode.m_parent || m_keyCode.m_parent->m_depthList.IsLinked(this)");
    ASSERT_MSG(!frame->tableLink.IsLinked(), "!s_popupTable.Find(this)");
    sys.codeTable.Unlink(&frame->codeNode);
    if (Frame* parent = frame->parent) {
        for (u32 i = 0; i < parent->indexedChildren; ++i) {
            if (parent->indexedFrames[i] != frame)
                continue;
            // The later entries move down by one, which keeps the creation order, so the oldest
            // child of a code is still found first. With 4 entries and i = 1, two are moved.
            const u32 after = parent->indexedChildren - i - 1;
            std::memmove(parent->indexedCodes + i, parent->indexedCodes + i + 1, after * sizeof(u32));
            std::memmove(parent->indexedFrames + i, parent->indexedFrames + i + 1, after * sizeof(Frame*));
            --parent->indexedChildren;
            break;
        }
    }
    if (frame->named) {
        sys.nameTable.Unlink(&frame->nameNode);
        frame->named = false;
    }
}

// ---- Popups -------------------------------------------------------------------------------------------------
void FramePopupActivate(Frame* popup) {
    FrameSystem& sys = FrameSys();
    const FrameId id = popup->id;
    ASSERT_MSG(sys.popups.Head(), "testNode");
    // The present tail is told first. Its handler may destroy the popup or take it out of the
    // table, hence the check that follows.
    if (Frame* active = sys.popups.Tail())
        SendActivate(active, 0);
    if (!FrameAlive(popup, id) || !popup->tableLink.IsLinked())
        return;
    if (popup == sys.dragFrame) {
        // The drag frame stands above every popup.
        if (sys.popups.Tail() != popup) {
            sys.popups.LinkTail(popup);
            FrameDrawListInvalidate();
        }
    } else if (popup == sys.tooltipFrame) {
        // The tooltip frame stands right below the drag frame.
        Frame* tail = sys.popups.Tail();
        Frame* below = tail == sys.dragFrame && tail != popup ? tail : nullptr;
        // The table is touched only if the frame is out of place. With the order A, tooltip, B,
        // drag, the tooltip moves to give A, B, tooltip, drag.
        if (below ? sys.popups.Next(popup) != below : tail != popup) {
            if (below)
                sys.popups.Link(popup, LIST_LINK_BEFORE, below);
            else
                sys.popups.LinkTail(popup);
            FrameDrawListInvalidate();
        }
    } else {
        // Any other popup goes right below the tooltip and drag frames.
        for (Frame* entry = sys.popups.Tail(); entry; entry = sys.popups.Prev(entry)) {
            if (entry == popup || IsTopmostKind(entry))
                continue;
            if (sys.popups.Next(entry) != popup) {
                sys.popups.Link(popup, LIST_LINK_AFTER, entry);
                FrameDrawListInvalidate();
            }
            break;
        }
    }
    // Sent even if the order did not change, as the former tail has already been told it is
    // inactive.
    SendActivate(popup, 1);
}

// Only stores the pointer; the frame's place in the popup table changes when a popup is next
// activated.
void FrameSetTooltipFrame(Frame* frame) {
    FrameSys().tooltipFrame = frame;
}

void FrameSetDragFrame(Frame* frame) {
    FrameSys().dragFrame = frame;
}

void FrameActivate(FrameId frameId) {
    Frame* frame = FrameGet(frameId);
    // Stops at the nearest popup, which may be the frame itself, so a press on a child activates
    // the popup around it.
    for (; frame; frame = frame->parent) {
        if (frame->style & FRAME_STYLE_POPUP)
            break;
    }
    if (frame) {
        FramePopupActivate(frame);
    } else if (Frame* active = FrameSys().popups.Tail()) {
        SendActivate(active, 0);  // a press outside every popup deactivates the active one
    }
}

// The tail can be the tooltip or drag frame as well, since these stand above the ordinary popups.
// Returns 0 when the table is empty.
FrameId FrameGetActivePopup() {
    FRAME_THREAD();
    Frame* active = FrameSys().popups.Tail();
    return active ? active->id : 0;
}

// ---- Tree queries ------------------------------------------------------------------------------------------
FrameId FrameGetChild(FrameId parentId, u32 childCode) {
    const Frame* child = FrameFindByCode(FrameGetOrRoot(parentId), childCode);
    return child ? child->id : 0;
}

Frame* FrameFindByName(Frame* parent, const char16_t* name) {
    return FrameFindByNameHash(parent, StrHashI(name));
}

Frame* FrameFindByNameHash(Frame* parent, u32 nameHash) {
    FrameCodeNode* node = FrameSys().nameTable.Find(CodeKey(parent, nameHash));
    return node ? node->frame : nullptr;
}

// The array comes first and holds the oldest children, so the oldest one wins when several share a
// code. The table is needed only once a child has been left out of the array.
Frame* FrameFindByCode(Frame* parent, u32 childCode) {
    for (u32 i = 0; i < parent->indexedChildren; ++i) {
        if (parent->indexedCodes[i] == childCode)
            return parent->indexedFrames[i];
    }
    if (!parent->childIndexFull)
        return nullptr;  // every child is in the index
    FrameCodeNode* node = FrameSys().codeTable.Find(CodeKey(parent, childCode));
    return node ? node->frame : nullptr;
}

// The first and last relations start from the children of frameId and make no use of fromFrameId.
// The next and previous ones need it to name a child of frameId. Returns 0 at the end of a list.
FrameId FrameGetRelative(FrameId frameId, u32 relation, FrameId fromFrameId) {
    Frame* frame = FrameGetOrRoot(frameId);
    Frame* from = fromFrameId ? FrameGet(fromFrameId) : nullptr;
    Frame* result = nullptr;
    switch (relation) {
        case FRAME_RELATION_FIRST_DEPTH: result = frame->depthList.Head(); break;
        case FRAME_RELATION_FIRST_CHILD: result = frame->childList.Head(); break;
        case FRAME_RELATION_LAST_CHILD:  result = frame->childList.Tail(); break;
        case FRAME_RELATION_LAST_DEPTH:  result = frame->depthList.Tail(); break;
        case FRAME_RELATION_NEXT_DEPTH:
        case FRAME_RELATION_PREV_DEPTH:
        case FRAME_RELATION_NEXT_CHILD:
        case FRAME_RELATION_PREV_CHILD:
            ASSERT_MSG(from && from->parent == frame, "node");
            result = relation == FRAME_RELATION_NEXT_DEPTH   ? frame->depthList.Next(from)
                     : relation == FRAME_RELATION_PREV_DEPTH ? frame->depthList.Prev(from)
                     : relation == FRAME_RELATION_NEXT_CHILD ? frame->childList.Next(from)
                                                             : frame->childList.Prev(from);
            break;
        default:
            ASSERT_MSG(false, "No valid case for switch variable 'relation'");
    }
    return result ? result->id : 0;
}

void FrameSetDepth(FrameId frameId, int depth) {
    Frame* frame = FrameGet(frameId);
    if (frame->depth == depth || frame->tearingDown)
        return;  // a frame being taken down has left its parent's lists
    // The new depth must be stored before InsertByDepth compares it. The frame ends up behind
    // siblings of equal depth.
    frame->depth = depth;
    if (frame->parent) {
        frame->depthLink.Unlink();
        InsertByDepth(frame->parent, frame);
    }
    FrameDrawListInvalidate();
}

void FrameSetOrder(FrameId frameId, int before, FrameId siblingId) {
    Frame* frame = FrameGet(frameId);
    Frame* parent = frame->parent;
    ASSERT_MSG(parent, "parent");
    Frame* sibling = siblingId ? FrameGet(siblingId) : nullptr;
    ASSERT_MSG(!sibling || sibling->parent == parent, "!sibling || sibling->relation.GetParent() == parent");
    if (sibling == frame || frame->tearingDown || (sibling && sibling->tearingDown))
        return;  // a frame being taken down has left its parent's lists
    // Only the child list changes. The depth order stays, and so does the array FrameFindByCode
    // searches, which keeps its creation order.
    parent->childList.Link(frame, before ? LIST_LINK_BEFORE : LIST_LINK_AFTER, sibling);
}
