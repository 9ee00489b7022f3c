// Frame messages: class chains and their protocol, dispatch to one frame, notifications to the
// parent, subscriptions and broadcasts, and the table of every procedure that has been a class.
#include "Engine/Frame/FramePrivate.h"

#include "Base/Os/Mem.h"

#include <new>

namespace {

// Class-level messages concern a procedure and not one frame, so the frame id, style, flags and
// index are 0 and the class word pointer is null; a handler must not reach for its word while it
// answers one.
FrameMsgHdr ClassHeader(u32 msgId) {
    return FrameMsgHdr{0, msgId, nullptr, 0, 0, 0};
}

// Bisection over the procedure table; true when found, index = where it is or would go.
bool FindProc(FrameProc proc, u32* index) {
    TArray<FrameProc>& table = FrameSys().procTable;
    // The table is sorted by address. With entries 10, 20, 30 and a search for 25: mid 1 holds 20,
    // so lo becomes 2; mid 2 holds 30, so hi becomes 2; the loop ends and index 2 is where 25
    // would go.
    u32 lo = 0, hi = table.Count();
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        unsigned_ptr v = (unsigned_ptr)table.m_data[mid];
        if (v == (unsigned_ptr)proc) {
            *index = mid;
            return true;
        }
        if (v < (unsigned_ptr)proc)
            lo = mid + 1;
        else
            hi = mid;
    }
    *index = lo;
    return false;
}

// A procedure new to the table enters it and gets FRAME_MSG_CLASS_INIT.
void ClassInitOnce(FrameProc proc) {
    u32 index;
    if (FindProc(proc, &index))
        return;
    // Inserting at the index from the search keeps the order that the bisection needs. The entry
    // is made before the call, so a handler that builds a frame of the same class finds it
    // registered and does not start a second initialization.
    FrameSys().procTable.Insert(index, proc);
    FrameMsgHdr hdr = ClassHeader(FRAME_MSG_CLASS_INIT);
    proc(&hdr, nullptr, nullptr);
}

// A slot on top of the chain; its index.
u32 AddSlot(Frame* frame, FrameProc proc, u32 flags) {
    // The first FRAME_INLINE_CLASSES slots lie inside the frame; later ones are allocated singly
    // and moreClasses holds only pointers. Growing that array therefore never moves a slot whose
    // word address a running handler holds.
    const u32 index = frame->classCount;
    if (index < FRAME_INLINE_CLASSES)
        frame->inlineClasses[index] = FrameClassSlot{proc, nullptr, flags};
    else
        frame->moreClasses.Add(new (ALLOC(sizeof(FrameClassSlot))) FrameClassSlot{proc, nullptr, flags});
    frame->classCount = index + 1;
    return index;
}

u32 CallSlot(Frame* frame, u32 index, u32 msgId, void* p1, void* p2) {
    FrameClassSlot& slot = FrameClassAt(frame, index);
    FrameProc proc = slot.proc;
    ASSERT(proc);
    // The header carries the address of the slot's own word and, as its last field, the slot's
    // index, from which FrameCallBaseProc continues down the chain.
    FrameMsgHdr hdr{frame->id, msgId, &slot.param, frame->style, slot.flags, index};
    return proc(&hdr, p1, p2);
}

FrameSubList* SubListOf(u32 msgId, bool make) {
    FrameSystem& sys = FrameSys();
    if (FrameSubList* list = sys.subTable.Find(msgId))
        return list;
    if (!make)
        return nullptr;
    // A list is made at the first registration for its message. Ending a subscription leaves the
    // list in place, so callers must expect an empty one.
    auto* list = new (ALLOC(sizeof(FrameSubList))) FrameSubList;
    list->SetKey(msgId);
    sys.subTable.Add(list, list->GetHash());
    return list;
}

void FreeSub(FrameSub* sub) {
    // The message link comes out of whichever list holds it at the moment, be it the message's own
    // list or the private list of a running broadcast.
    sub->msgLink.Unlink();
    sub->frameLink.Unlink();
    sub->~FrameSub();
    FREE(sub);
}

}  // namespace

// ---- Chains --------------------------------------------------------------------------------------------
void FrameBuildClasses(Frame* frame, FrameProc proc, void* createParam, TArray<void*>* createParams) {
    u32 flags = 0;
    FrameMsgClassCreate info;
    info.parentId = frame->parent ? frame->parent->id : 0;
    info.style = &frame->style;
    // Each class names its base through the info record, and the walk ends at the class that
    // leaves baseProc null. The three outputs are reset every round, so nothing carries over from
    // the class before.
    while (proc) {
        ClassInitOnce(proc);
        AddSlot(frame, proc, flags);
        FrameProc baseProc = nullptr;
        u32 baseFlags = 0;
        // The base receives the same create parameter unless the class puts another in its place.
        void* baseCreateParam = createParam;
        info.createParam = createParam;
        info.baseProc = &baseProc;
        info.baseFlags = &baseFlags;
        info.baseCreateParam = &baseCreateParam;
        FrameMsgHdr hdr = ClassHeader(FRAME_MSG_CLASS_CREATE);
        proc(&hdr, &info, nullptr);
        createParams->Add(createParam);
        // Only the creation steps set this bit; a base that had it now would be sent messages
        // before its FRAME_MSG_CREATE.
        ASSERT_MSG(!(baseFlags & CLASS_FLAG_DISPATCHABLE), "!(baseFlags & CLASS_FLAG_DISPATCHABLE)");
        // A class that named itself as its base would keep this loop adding slots forever.
        ASSERT_MSG(baseProc != proc, "baseProc != proc");
        proc = baseProc;
        flags = baseFlags;
        createParam = baseCreateParam;
    }
    // Base first. No class has its word yet, so the slots' contents may move.
    for (u32 i = 0, j = frame->classCount; i + 1 < j; ++i, --j) {
        // For a chain built as D, M, B the first round swaps slots 0 and 2, then i + 1 = 2 is no
        // longer below j = 2 and M stays in the middle. The parameters take the same swaps, so
        // entry i still belongs to slot i.
        std::swap(FrameClassAt(frame, i), FrameClassAt(frame, j - 1));
        std::swap((*createParams)[i], (*createParams)[j - 1]);
    }
}

void FrameSendCreate(Frame* frame, TArray<void*>* createParams) {
    const FrameId id = frame->id;
    // Only the classes of the chain: a class added by a handler meanwhile got its
    // FRAME_MSG_CREATE from FrameAddClass.
    for (u32 i = 0; i < createParams->Count(); ++i) {
        FrameClassSlot& slot = FrameClassAt(frame, i);
        if (!slot.proc)
            continue;
        // The bit is set just before the class's own create message. While slot 1 of three is
        // being created, messages sent to the frame skip slot 2 and reach slot 1. The header
        // passes the flags without this internal bit.
        slot.flags |= CLASS_FLAG_DISPATCHABLE;
        FrameMsgHdr hdr{id, FRAME_MSG_CREATE, &slot.param, frame->style, slot.flags & ~CLASS_FLAG_DISPATCHABLE, i};
        slot.proc(&hdr, &(*createParams)[i], nullptr);
        ASSERT_MSG(FrameAlive(frame, id), "frame->state.Test(FRAME_STATE_CREATED)");
    }
}

void FrameDestroyClasses(Frame* frame) {
    // Runs from the top class down to the base, the reverse of creation, so a class can still rely
    // on its bases while it cleans up.
    for (u32 i = frame->classCount; i-- > 0;) {
        // A handler may have shortened the chain, so the index is checked again before each slot
        // is touched.
        if (i >= frame->classCount || !FrameClassAt(frame, i).proc)
            continue;
        CallSlot(frame, i, FRAME_MSG_DESTROY, nullptr, nullptr);
        // Cleared only after the handler returns: a class can still receive messages during its
        // own destruction, and later ones go to the class below.
        if (i < frame->classCount)
            FrameClassAt(frame, i).flags &= ~CLASS_FLAG_DISPATCHABLE;
    }
}

void FrameFreeClasses(Frame* frame) {
    // The inline slots are part of the frame itself; only the slots beyond them were allocated.
    for (FrameClassSlot* slot : frame->moreClasses)
        FREE(slot);
    frame->moreClasses.Free();
    frame->classCount = 0;
}

void FrameClassShutdownAll() {
    TArray<FrameProc>& table = FrameSys().procTable;
    while (table.Count()) {
        FrameProc proc = *table.Top();
        // The entry leaves the table before its procedure runs, and the count is read afresh each
        // round, so a procedure that enters the table during a shutdown handler gets its turn too.
        // The order is that of addresses, not of registration.
        table.DeleteLast();
        FrameMsgHdr hdr = ClassHeader(FRAME_MSG_CLASS_SHUTDOWN);
        proc(&hdr, nullptr, nullptr);
    }
}

// ---- Dispatch ------------------------------------------------------------------------------------------
u32 FrameDispatch(Frame* frame, u32 msgId, void* p1, void* p2) {
    ASSERT_MSG(msgId != FRAME_MSG_CREATE, "msgId != FRAME_MSG_CREATE");
    ASSERT_MSG(msgId != FRAME_MSG_DESTROY, "msgId != FRAME_MSG_DESTROY");
    // Only the topmost class that has a procedure and is dispatchable gets the message, and its
    // result is returned; it decides whether to pass the message down with FrameCallBaseProc.
    // Creation and destruction visit the classes one by one instead, hence the asserts.
    for (u32 i = frame->classCount; i-- > 0;) {
        const FrameClassSlot& slot = FrameClassAt(frame, i);
        if (slot.proc && (slot.flags & CLASS_FLAG_DISPATCHABLE))
            return CallSlot(frame, i, msgId, p1, p2);
    }
    return 0;
}

u32 FrameSendMessage(FrameId frameId, u32 msgId, void* p1, void* p2) {
    Frame* frame = FrameGet(frameId);
    ASSERT_MSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    return FrameDispatch(frame, msgId, p1, p2);
}

u32 FrameSendTextMessage(FrameId frameId, u32 msgId, const char16_t* text, u32 charCount, const float4* rect,
                         u32 layoutFlags, u32 fontFlags, u32 extra, TextLayoutParams* params, TArray<HGrModel>* models) {
    ASSERT_MSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    ASSERT(rect);
    // The record lives on the stack and is gone once the send returns, so a handler must not keep
    // its address.
    FrameMsgText msg{text, charCount, *rect, layoutFlags, fontFlags, extra, params, models};
    return FrameSendMessage(frameId, msgId, &msg, nullptr);
}

u32 FrameCallBaseProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    FRAME_THREAD();
    ASSERT(hdr);
    Frame* frame = FrameFind(hdr->frameId);
    // The frame may have been destroyed earlier in the calling handler, which yields 0. Create and
    // destroy messages already visit each class in turn, so forwarding them would deliver them
    // twice.
    if (!frame || hdr->msgId == FRAME_MSG_CREATE || hdr->msgId == FRAME_MSG_DESTROY)
        return 0;
    ASSERT_MSG(hdr->reserved < frame->classCount, "hdr.reserved < frame->msg.m_classes.Count()");
    // Starts just below the calling class: from slot 2 it tries slot 1, then slot 0 if slot 1 has
    // no procedure. From slot 0 there is nothing below and the result is 0.
    for (u32 i = hdr->reserved; i-- > 0;) {
        FrameClassSlot& slot = FrameClassAt(frame, i);
        if (!slot.proc)
            continue;
        // The base gets its own word and flags, and its own index so that it can forward further
        // down in turn.
        FrameMsgHdr base{hdr->frameId, hdr->msgId, &slot.param, hdr->style, slot.flags, i};
        return slot.proc(&base, p1, p2);
    }
    return 0;
}

// ---- Notifications --------------------------------------------------------------------------------------
u32 FrameNotify(Frame* frame, u32 notifyId, void* p1, void* p2) {
    if (!frame->parent)
        return 0;
    const FrameId id = frame->id;
    FrameMsgNotify record{id, frame->childCode, notifyId, p1, p2};
    int handled = 0;
    // The frame's own classes see the notification first and can keep it from the parent by
    // setting handled to nonzero. The id was saved beforehand because this handler may destroy the
    // frame.
    FrameDispatch(frame, FRAME_MSG_NOTIFY_SELF, &record, &handled);
    if (!FrameAlive(frame, id) || handled)
        return 0;
    return FrameDispatch(frame->parent, FRAME_MSG_NOTIFY, &record, nullptr);
}

u32 FrameNotifyParent(FrameId childId, u32 notifyId, void* p1, void* p2) {
    FRAME_THREAD();
    ASSERT_MSG(childId, "childId");
    Frame* frame = FrameGet(childId);
    ASSERT_MSG(notifyId >= FRAME_NOTIFY_EX, "notifyId >= FRAME_NOTIFY_EX");
    return FrameNotify(frame, notifyId, p1, p2);
}

// ---- Subscriptions and broadcasts ----------------------------------------------------------------------------
void FrameRegisterMessage(FrameId frameId, u32 msgId) {
    Frame* frame = FrameGet(frameId);
    // A second registration for the same message is ignored, so one broadcast does not reach a
    // frame twice.
    for (FrameSub* sub = frame->subs.Head(); sub; sub = frame->subs.Next(sub)) {
        if (sub->msgId == msgId)
            return;
    }
    FrameSubList* list = SubListOf(msgId, true);
    auto* sub = new (ALLOC(sizeof(FrameSub))) FrameSub;
    sub->frame = frame;
    sub->msgId = msgId;
    // Each subscription is on two lists: the message's list serves broadcasts, and the frame's
    // list lets teardown find everything it must free.
    list->list.LinkTail(sub);
    frame->subs.LinkTail(sub);
}

void FrameUnregisterMessage(FrameId frameId, u32 msgId) {
    Frame* frame = FrameGet(frameId);
    for (FrameSub* sub = frame->subs.Head(); sub; sub = frame->subs.Next(sub)) {
        if (sub->msgId == msgId) {
            FreeSub(sub);
            return;
        }
    }
}

void FrameDeleteSubscriptions(Frame* frame) {
    while (FrameSub* sub = frame->subs.Head())
        FreeSub(sub);
}

void FrameBroadcastInternal(u32 msgId, void* p1, void* p2) {
    FrameSubList* list = SubListOf(msgId, false);
    if (!list || list->list.IsEmpty())
        return;
    // Every subscriber of this moment moves to a private list and back one at a time, so that
    // subscriptions made meanwhile wait for the next broadcast and ended ones are skipped.
    TList<FrameSub> pending(LINK_OFFSET(FrameSub, msgLink));
    pending.Splice(&list->list);
    while (FrameSub* sub = pending.Head()) {
        // The subscription goes back before the dispatch, because the handler may free it; it is
        // not touched afterwards. With subscribers A and B, if A's handler adds C, then C follows
        // A in the main list, only B is still pending, and the list ends as A, C, B.
        list->list.LinkTail(sub);
        FrameDispatch(sub->frame, msgId, p1, p2);
    }
}

void FrameBroadcast(u32 msgId, void* p1, void* p2) {
    FRAME_THREAD();
    ASSERT_MSG(msgId >= FRAME_MSG_EX, "msgId >= FRAME_MSG_EX");
    FrameBroadcastInternal(msgId, p1, p2);
}

// ---- Classes after creation ------------------------------------------------------------------------------------
void FrameSetClass(FrameId frameId, u32 index, FrameProc proc, u32 classFlags) {
    Frame* frame = FrameGet(frameId);
    ASSERT_MSG(index < frame->classCount, "index < m_classes.Count()");
    ASSERT_MSG(!FrameClassAt(frame, index).param, "!m_classes[index].param");
    const FrameId id = frame->id;
    if (FrameClassAt(frame, index).proc) {
        CallSlot(frame, index, FRAME_MSG_DESTROY, nullptr, nullptr);
        // The destroy handler may have destroyed the frame or shortened the chain, so both are
        // checked before the slot is written.
        if (!FrameAlive(frame, id) || index >= frame->classCount)
            return;
    }
    // With a null procedure the slot stays in the chain as an empty one that dispatch skips, and
    // the indexes of the others do not change.
    FrameClassAt(frame, index) = FrameClassSlot{proc, nullptr, classFlags | CLASS_FLAG_DISPATCHABLE};
    if (!proc)
        return;
    ClassInitOnce(proc);
    if (!FrameAlive(frame, id) || index >= frame->classCount)
        return;
    // A class set this way is created with a null parameter and is not asked for a base, since no
    // FRAME_MSG_CLASS_CREATE is sent to it.
    void* createParam = nullptr;
    FrameClassSlot& slot = FrameClassAt(frame, index);
    FrameMsgHdr hdr{id, FRAME_MSG_CREATE, &slot.param, frame->style, slot.flags & ~CLASS_FLAG_DISPATCHABLE, index};
    proc(&hdr, &createParam, nullptr);
}

u32 FrameAddClass(FrameId frameId, FrameProc proc, u32 classFlags) {
    Frame* frame = FrameGet(frameId);
    // The slot starts empty, so FrameSetClass accepts the index and finds no old class to destroy.
    u32 index = AddSlot(frame, nullptr, 0);
    FrameSetClass(frameId, index, proc, classFlags);
    return index;
}

void FrameRemoveClass(FrameId frameId, u32 index) {
    Frame* frame = FrameGet(frameId);
    // Only the top slot may go; taking one from the middle would shift the indexes that the other
    // classes and their headers use.
    ASSERT_MSG(index == frame->classCount - 1, "index == m_classes.Count() - 1");
    if (index >= FRAME_INLINE_CLASSES) {
        FREE(frame->moreClasses[index - FRAME_INLINE_CLASSES]);
        frame->moreClasses.DeleteLast();
    } else {
        frame->inlineClasses[index] = FrameClassSlot{nullptr, nullptr, 0};
    }
    frame->classCount = index;
}

void FrameSetClassFlags(FrameId frameId, FrameProc subclassFrameProc, u32 set, u32 clear) {
    Frame* frame = FrameGet(frameId);
    ASSERT_MSG(subclassFrameProc, "subclassFrameProc");
    ASSERT_MSG(!(set & CLASS_FLAG_DISPATCHABLE), "!(set & CLASS_FLAG_DISPATCHABLE)");
    ASSERT_MSG(!(clear & CLASS_FLAG_DISPATCHABLE), "!(clear & CLASS_FLAG_DISPATCHABLE)");
    // Every slot with this procedure changes. Bits in both masks end up set, because set is
    // applied last: flags 6 with set 1 and clear 2 give 5.
    for (u32 i = 0; i < frame->classCount; ++i) {
        FrameClassSlot& slot = FrameClassAt(frame, i);
        if (slot.proc == subclassFrameProc)
            slot.flags = set | (slot.flags & ~clear);
    }
}

int FrameHasClass(FrameId frameId, FrameProc proc) {
    Frame* frame = FrameGet(frameId);
    for (u32 i = 0; i < frame->classCount; ++i) {
        if (FrameClassAt(frame, i).proc == proc)
            return 1;
    }
    return 0;
}
