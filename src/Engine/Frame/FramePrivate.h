// Inside the frame system: the frame record, the module state and the steps the parts of the
// frame system call on each other. Game thread only; nothing here locks.
#pragma once

#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameDraw.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Spare.h"

struct Frame;
struct FrameInputPart;

// ---- Message part ---------------------------------------------------------------------------------
struct FrameClassSlot {
    FrameProc proc;   // null for a cleared slot
    void*     param;  // the class's word in this frame
    u32       flags;  // CLASS_FLAG_DISPATCHABLE and the class's own bits
};

// Class slots a frame record holds itself: enough for the chains of the controls (a class, its
// bases and an added class or two).
constexpr u32 FRAME_INLINE_CLASSES = 4;

// Children a frame record finds by code itself (the rows of a control, a window's parts).
constexpr u32 FRAME_INDEXED_CHILDREN = 8;

struct FrameSubList;
struct FrameSub {               // one frame's subscription to one message id
    TLink<FrameSub> msgLink;    // in the message's list (or a broadcast's private list)
    TLink<FrameSub> frameLink;  // in the frame's own list
    Frame*          frame;
    u32             msgId;
};

struct FrameSubList : THashKeyVal<u32> {  // the subscriptions to one message id
    THashLink<FrameSubList> hashLink;
    TList<FrameSub>         list{LINK_OFFSET(FrameSub, msgLink)};
};

// ---- Relation part --------------------------------------------------------------------------------
struct FrameCodeKey {
    Frame* parent;
    u32    code;
    u32    zero;  // keeps the key's bytes defined for the bytewise comparison
};
struct FrameCodeNode : THashKeyVal<FrameCodeKey> {
    THashLink<FrameCodeNode> hashLink;
    Frame*                   frame;
};

// ---- Timer part -----------------------------------------------------------------------------------
struct FrameTimerNode {
    TLink<FrameTimerNode> link;
    u32   code;
    float due;      // seconds
    float elapsed;  // seconds
};

// ---- Layout items ---------------------------------------------------------------------------------
struct FrameLayoutItem {
    u32    childCode;
    u32    flags;        // FRAME_LAYOUT_*
    u32    siblingCode;  // FRAME_LAYOUT_PREVIOUS: the previous item's child
    float2 value;        // the offset with FRAME_LAYOUT_OFFSET, else the explicit size (0: measured)
    float2 second;       // the size the size flags read when value is the offset
};

// ---- The frame record -----------------------------------------------------------------------------
struct Frame {
    // First, together, what a message, a notification, a size or layer invalidation and a change
    // of the child order read and write: a frame touched by one of them is a few cache lines,
    // not one line in each part.

    // msg: what every message to the frame reads
    // A class keeps the address of its param word while it runs, and a class added meanwhile
    // must not move it: the first FRAME_INLINE_CLASSES slots stand in the record, the others are
    // allocations of their own.
    FrameId        id = 0;
    u32            style = 0;
    u32            classCount = 0;
    u32            childCode = 0;
    Frame*         parent = nullptr;  // relation
    FrameClassSlot inlineClasses[FRAME_INLINE_CLASSES] = {};
    // relation, rect, form, state
    TLink<Frame>   childLink;      // in the parent's childList
    u32            dirtySlot = 0;  // in the layout pass's dirty queue (FrameDirtyQueue)
    FramePlacement placement{FRAME_ANCHOR_FORM, 0, 0, 0, 0};
    i32            ctlSpec = -1;  // the control entry placing this frame in its parent's form
    u32            state = FRAME_STATE_HIDE_WITH_UI;  // the style word is with the message part
    float4         client{0, 0, 0, 0};  // rect: a child's size invalidation reads its parent's
    // relation: the codes of the first children, so that a child is found by code without the
    // code table while the frame never had more than FRAME_INDEXED_CHILDREN at once; children
    // made after that (childIndexFull) are found in the code table. Creation order, so the first
    // match is the oldest child of that code, as in the table.
    u32    indexedChildren = 0;
    bool   childIndexFull = false;
    u32    indexedCodes[FRAME_INDEXED_CHILDREN] = {};
    Frame* indexedFrames[FRAME_INDEXED_CHILDREN] = {};
    // content (its dirty mark first)
    FrameContentPart content;

    // The rest, by part.
    // cache
    u32 drawDepth = 0;  // depth number in the current draw list

    // cursor
    FrameCursorArt* cursorArt = nullptr;  // the frame's own cursor image, made on first use

    // msg
    TArray<FrameClassSlot*> moreClasses{8};  // slots FRAME_INLINE_CLASSES and up
    TList<FrameSub>         subs{LINK_OFFSET(FrameSub, frameLink)};

    // rect (the client rectangle is with the first part)
    float4         clip{0, 0, 0, 0};
    float4         rect{0, 0, 0, 0};
    i16            maxSize[2] = {0, 0};
    i16            designSize[2] = {0, 0};
    i16            scroll[2] = {0, 0};
    TArray<FrameLayoutItem> layout{64};

    // form
    u32  formHash = 0;      // the form this frame is bound to, when hasForm
    bool hasForm = false;

    // relation
    FrameCodeNode codeNode;
    FrameCodeNode nameNode;  // key {parent, name hash}
    bool          named = false;
    TLink<Frame>  depthLink;
    TList<Frame>  childList;  // creation order
    TList<Frame>  depthList;  // ascending depth
    i32           depth = 0;
    TLink<Frame>  tableLink;  // in the popup or the overlay table

    // text
    u32 textStyle = 0;

    // timers
    TList<FrameTimerNode>  timers{LINK_OFFSET(FrameTimerNode, link)};
    TList<FrameTimerNode>* timerWalk = nullptr;  // the list a timer step is walking, if any
    TLink<Frame>           timerLink;            // in the list of frames with timers

    // mouse, touch
    u32 mouseFlags = FRAME_MOUSE_DEFAULT;
    u32 touchFlags = 0;
    FrameInputPart* input = nullptr;  // the input routing's part (FrameRoute.h), made on first use

    // userData
    u32 userData = 0;

    bool tearingDown = false;  // the parts are being taken down
    // A frame whose parts are being taken down keeps its parent's record: a handler that destroys
    // the parent meanwhile releases the parent's id at once, and the record goes with the last pin
    // (a released record keeps its own pin on its parent until then).
    u32  pins = 0;
    bool released = false;  // taken down, freed when the last pin goes

    Frame();
};

// ---- Dirty queues ---------------------------------------------------------------------------------
// The frames waiting for a pass (the layout pass, the content rebuild), in the order of their last
// mark: marking a frame that waits moves it to the end. The queue is a log of marks, and a frame
// keeps the place of the mark that counts (a slot of its record: place + 1, or 0 while it does not
// wait); a later mark clears the earlier place. So a mark writes the log's end, the frame's old
// place and its slot, and never the records of the frames that were its neighbours, as a linked
// list's move to the end would.
class FrameDirtyQueue {
public:
    explicit FrameDirtyQueue(i32 slotOffset) : m_slotOffset(slotOffset) {}
    FrameDirtyQueue(const FrameDirtyQueue&) = delete;
    FrameDirtyQueue& operator=(const FrameDirtyQueue&) = delete;

    bool Waiting(const Frame* frame) const { return *SlotOf(frame) != 0; }
    u32  Count() const { return m_waiting; }

    void Mark(Frame* frame) {  // to the end of the queue
        u32& slot = *SlotOf(frame);
        if (slot) {
            if (slot == m_log.Count())
                return;  // at the end already
            m_log[slot - 1] = nullptr;
        } else {
            ++m_waiting;
        }
        m_log.Add(frame);
        slot = m_log.Count();
        // Marks that no longer count are dropped once they outnumber the frames that wait.
        if (m_log.Count() - m_head > 2 * m_waiting + 1024)
            Compact();
    }
    void Unmark(Frame* frame) {  // out of the queue, if it waits
        u32& slot = *SlotOf(frame);
        if (!slot)
            return;
        m_log[slot - 1] = nullptr;
        slot = 0;
        --m_waiting;
    }
    Frame* Take() {  // the first frame, out of the queue; null when none waits
        while (m_head < m_log.Count()) {
            Frame* frame = m_log[m_head++];
            if (frame) {
                *SlotOf(frame) = 0;
                --m_waiting;
                return frame;
            }
        }
        m_log.Clear();
        m_head = 0;
        return nullptr;
    }

private:
    u32* SlotOf(const Frame* frame) const { return (u32*)((char*)frame + m_slotOffset); }
    void Compact() {
        u32 kept = 0;
        for (u32 i = m_head; i < m_log.Count(); ++i) {
            if (Frame* frame = m_log[i]) {
                m_log[kept++] = frame;
                *SlotOf(frame) = kept;
            }
        }
        m_log.Trim(kept);
        m_head = 0;
    }

    TArray<Frame*> m_log{256};
    u32            m_head = 0;     // the first place not taken yet
    u32            m_waiting = 0;  // frames in the queue
    i32            m_slotOffset;   // of the frame's slot for this queue
};

// ---- Module state ---------------------------------------------------------------------------------
struct FrameDrawEntry {
    Frame*  frame;
    FrameId id;  // checked before the entry is used: a walk may see frames go
};

struct FrameSystem {
    IdMgr<Frame>   ids{64};
    TArray<u32>    pendingIds{64};  // released during this update
    Frame*         root = nullptr;
    u32            liveFrames = 0;

    TArray<FrameProc> procTable{64};  // sorted by address
    THash<FrameSubList, THashKeyVal<u32>>          subTable{LINK_OFFSET(FrameSubList, hashLink), 64};
    THash<FrameCodeNode, THashKeyVal<FrameCodeKey>> codeTable{LINK_OFFSET(FrameCodeNode, hashLink), 256};
    THash<FrameCodeNode, THashKeyVal<FrameCodeKey>> nameTable{LINK_OFFSET(FrameCodeNode, hashLink), 64};

    TList<Frame> popups{LINK_OFFSET(Frame, tableLink)};    // activation order: the last is active
    TList<Frame> overlays{LINK_OFFSET(Frame, tableLink)};  // creation order
    Frame*       tooltipFrame = nullptr;
    Frame*       dragFrame = nullptr;

    FrameDirtyQueue dirtyQueue{LINK_OFFSET(Frame, dirtySlot)};  // for the layout pass

    TList<Frame> timerFrames{LINK_OFFSET(Frame, timerLink)};
    CSpare       timerPool;

    int  uiCounter = 0;  // FrameShowUi: the UI shows while it is >= 0

    TArray<FrameDrawEntry> drawList{256};
    bool                   drawValid = false;
    u32                    drawGeneration = 0;  // counts rebuilds
    u32                    drawRebuilds = 0;

    // UI scale
    float  uiScale = 0;
    float2 uiSize{0, 0};
    u32    announced[2] = {0, 0};
};

// The module state, made on first use.
extern FrameSystem* g_frameSys;
FrameSystem&        FrameSysMake();
inline FrameSystem& FrameSys() {
    return g_frameSys ? *g_frameSys : FrameSysMake();
}

Frame* const FRAME_RELEASED = (Frame*)~(unsigned_ptr)0;

void FrameSetGameThread(bool set);  // the calling thread owns the frames (set) or nobody does
#ifndef NDEBUG
void FrameCheckThread();
#define FRAME_THREAD() FrameCheckThread()
#else
#define FRAME_THREAD() ((void)0)
#endif

// ---- Records ----------------------------------------------------------------------------------------
inline Frame* FrameFind(FrameId frameId) {  // null for a stale or zero id
    FrameSystem& sys = FrameSys();
    if (!frameId || frameId >= sys.ids.m_refArray.Count())
        return nullptr;
    Frame* frame = sys.ids.m_refArray.m_data[frameId];
    return frame == FRAME_RELEASED ? nullptr : frame;
}
inline Frame* FrameGet(FrameId frameId) {  // asserts "frameId" and "Validate(id)"
    FRAME_THREAD();
    ASSERT_MSG(frameId, "frameId");
    Frame* frame = FrameFind(frameId);
    ASSERT_MSG(frame, "Validate(id)");
    return frame;
}
Frame* FrameGetOrRoot(FrameId frameId);            // 0 = the root
inline bool FrameAlive(const Frame* frame, FrameId id) { return FrameFind(id) == frame; }
// May call out (a focus, key or button the change lets go): the caller checks the frame afterwards.
void   FrameStateChange(Frame* frame, u32 set, u32 clear, u32 toggle);
// The new frame's id: its handlers may have destroyed it (or its parent) before it returns, so a
// caller looks the record up again (FrameFind) before it touches it.
FrameId FrameCreateRecord(Frame* parent, u32 style, u32 childCode, FrameProc proc, void* createParam,
                          const char16_t* name);
void   FrameDestroyRecord(Frame* frame);
int    FrameCloseRecord(Frame* frame);  // 1 destroyed (or gone), 0 vetoed
void   FrameReleasePendingIds();        // the start of each update
bool   FrameHasHidingInTree(const Frame* frame);

// ---- Messages ---------------------------------------------------------------------------------------
u32  FrameDispatch(Frame* frame, u32 msgId, void* p1, void* p2);  // the newest dispatchable class
u32  FrameNotify(Frame* frame, u32 notifyId, void* p1, void* p2);
void FrameBroadcastInternal(u32 msgId, void* p1, void* p2);
// The frame's class slot index (base first); its address stays while the frame lives.
inline FrameClassSlot& FrameClassAt(Frame* frame, u32 index) {
    ASSERT(index < frame->classCount);
    return index < FRAME_INLINE_CLASSES ? frame->inlineClasses[index]
                                        : *frame->moreClasses.m_data[index - FRAME_INLINE_CLASSES];
}
void FrameBuildClasses(Frame* frame, FrameProc proc, void* createParam, TArray<void*>* createParams);
void FrameSendCreate(Frame* frame, TArray<void*>* createParams);
void FrameDestroyClasses(Frame* frame);
void FrameFreeClasses(Frame* frame);  // the slots themselves, at the end of the teardown
void FrameDeleteSubscriptions(Frame* frame);
void FrameClassShutdownAll();

// ---- Rectangles ---------------------------------------------------------------------------------------
void   FrameDirty(Frame* frame);
void   FrameDirtyChildren(Frame* frame);
void   FrameInvalidateSizeRecord(Frame* frame, bool notify);
float4 FrameComputeRect(Frame* frame);  // may call out (measuring); check the frame afterwards
float4 FramePlacementRect(const FramePlacement& placement, float w, float h);
float2 FrameClientSize(const Frame* frame);
float4 FrameScreenRect();
float4 FrameParentClip(const Frame* frame);
// The smallest size of the frame: its design size, where that is 0 its form control's minimum
// size, and where that is 0 too the default size of the form the frame itself is bound to.
int2   FrameLeastSize(const Frame* frame);  // the screen for popups, overlays and the root

// ---- Layout items -----------------------------------------------------------------------------------
// The items' size for a client area of space: false (and *out untouched) without items. May call
// out (measuring the children); the caller checks the frame afterwards.
bool FrameLayoutItemsMeasure(Frame* frame, float2 space, float2* out);
void FrameLayoutItemsPlace(Frame* frame);  // in the frame's client area; may call out

// ---- Forms ----------------------------------------------------------------------------------------------
// Form coordinates run from the container's top-left corner downwards; sizes and positions are
// whole units. Each takes the frame that is a control (or the form's owner for the design size).
struct FrameFormSize {
    u32 x, y;
};
FrameFormSize FormGetDefSize(const Frame* frame);  // of the frame's own form; {0, 0} without one
FrameFormSize FormGetMinSize(const Frame* frame);  // of the frame's control entry; {0, 0} without one
// The control's top-left corner relative to the parent's client top-left corner (y down);
// parentScreenPos is that corner measured from the screen's top-left. {0, 0} without a control
// entry.
int2          FormGetControlPos(const Frame* frame, int2 parentScreenPos, FrameFormSize containerSize,
                                FrameFormSize controlSize);
FrameFormSize FormGetControlSize(const Frame* frame, FrameFormSize containerSize);  // {0, 0} without one
u32           FormControlCount();  // control entries of every form so far

// ---- Relations ----------------------------------------------------------------------------------------
void FrameRelationConstruct(Frame* frame, Frame* parent, u32 childCode, const char16_t* name);
void FrameRelationStart(Frame* frame);
void FrameRelationTeardown1(Frame* frame);
void FrameRelationTeardown2(Frame* frame);
void FramePopupActivate(Frame* popup);
Frame* FrameFindByName(Frame* parent, const char16_t* name);
Frame* FrameFindByNameHash(Frame* parent, u32 nameHash);  // the first child created with a name of that StrHashI
Frame* FrameFindByCode(Frame* parent, u32 childCode);
void FrameSetTooltipFrame(Frame* frame);  // the tooltip frame stands below the drag frame only
void FrameSetDragFrame(Frame* frame);     // the drag frame stands above every popup

// ---- Draw list ----------------------------------------------------------------------------------------
void                  FrameDrawListInvalidate();
const FrameDrawEntry* FrameDrawListGet(u32* count);  // rebuilt when invalid

// ---- Timers -------------------------------------------------------------------------------------------
void FrameTimerStep(float dt);
void FrameTimerTeardown(Frame* frame);

// ---- Input routing (FrameRoute.h) ------------------------------------------------------------------------
void FrameRouteStart(Frame* frame);     // the parts start: modal push, ephemeral frames
void FrameRouteTeardown(Frame* frame);  // before the classes go: every part lets the frame go
void FrameRouteStateHook(Frame* frame, u32 now, u32 changed);
void FrameRouteRegisterHandlers();
void FrameRouteUnregisterHandlers();
void FrameRouteUpdate();                // every render: the hover at the last position when due
void FrameRouteShutdown();              // FrameShutdown: every routing state back to none
void FrameNcRedecodeTitles();           // FrameSetLanguage: every title and hotkey text decoded again

// ---- UI scale, fonts ------------------------------------------------------------------------------------
void FrameScaleReset();
