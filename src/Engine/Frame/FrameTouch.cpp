// Touch routing: a frame keeps every touch that began on it until the touch ends; the first
// touch down (the primary touch) drives the emulated mouse in touch pointer mode.
#include "Engine/Frame/FrameRoute.h"

#include "Engine/Event/Event.h"

#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"

#include <cmath>
#include <cstring>
#include <new>

// Ties each touch a frame takes to that frame by a node until the touch ends. A node sits in two
// lists, the module's for lookup by index and the frame's for its teardown, and has a bit in the
// frame's touchState; Attach and Detach keep the three in step. An event goes first to the holding
// frame as a message, then, for the primary touch, to the emulated mouse. Handlers may destroy
// frames or take the touch over, so state is read again after a dispatch.
struct FrameTouchNode {
    u32                   index;
    u32                   delegated;
    Frame*                frame;
    TLink<FrameTouchNode> link;       // in the module's list
    TLink<FrameTouchNode> frameLink;  // in the frame's list
};

i32 FrameTouchLinkOffset() {
    return LINK_OFFSET(FrameTouchNode, frameLink);
}

namespace {

// Each index is one bit of a 32-bit touchState, so a higher index could not be shifted into it.
constexpr u32 TOUCH_SLOTS       = 32;
constexpr u32 TOUCH_DOUBLE_TAP_MS     = 500;
// No accepted index equals this, since ReadTouch drops those of 32 and above.
constexpr u32 NO_PRIMARY        = (u32)-1;

struct TouchState {
    TList<FrameTouchNode> nodes{LINK_OFFSET(FrameTouchNode, link)};
    u32    primary = NO_PRIMARY;
    bool   locked = false;
    // Last position of the primary touch, in event coordinates; cancel and teardown messages use
    // it for whichever touch they end, having no position of their own.
    float2 lastPos{0, 0};
    u32    lastDownIndex = NO_PRIMARY;
    u32    lastDownTime = 0;
    bool   hasLastDown = false;
    float  scale = 1;
};

TouchState& Touch() {
    static TouchState s_touch;
    return s_touch;
}

FrameTouchNode* NodeOf(u32 index) {
    for (FrameTouchNode* node = Touch().nodes.Head(); node; node = Touch().nodes.Next(node))
        if (node->index == index)
            return node;
    return nullptr;
}

Frame* TouchHitAt(float2 pos, u32* element) {
    *element = 0;
    if (!std::isfinite(pos.x) || !std::isfinite(pos.y) || !FrameSys().root)
        return nullptr;
    const float2 screen = FrameRouteScreenOf(pos);
    int result = 0;
    // While no touch drives the mouse this one may, so frames that want only the left button are
    // asked for too.
    const u32 mouse = Touch().primary == NO_PRIMARY ? FRAME_MOUSE_LEFT : 0;
    Frame* frame = FrameFind(FrameFindAtTouch(&screen, FRAME_TOUCH_TAKE, mouse, &result));
    *element = frame ? (u32)result : 0;
    return frame;
}

FrameMsgTouch TouchMakeMsg(Frame* frame, u32 index, float2 pos, u32 over, u32 delegated) {
    FrameMsgTouch msg{};
    msg.index = index;
    const float2 local = FrameRoutePointIn(frame, FrameRouteScreenOf(pos));
    msg.x = local.x;
    msg.y = local.y;
    msg.over = over;
    msg.delegated = delegated;
    // Read as it is now: after Attach it includes this touch, after Detach it does not. With
    // touches 0 and 2 held it is 5; the message for lifting 2 carries 1.
    msg.touchState = frame->input ? frame->input->touchState : 0;
    return msg;
}

bool Takes(Frame* frame) {
    return (frame->touchFlags & FRAME_TOUCH_TAKE) &&
           (!frame->input || !frame->input->touchState || (frame->touchFlags & FRAME_TOUCH_MULTI));
}

void Attach(Frame* frame, u32 index, u32 delegated) {
    auto* node = new (MemAlloc(sizeof(FrameTouchNode), 0, __FILE__, __LINE__)) FrameTouchNode{index, delegated, frame, {}, {}};
    Touch().nodes.LinkTail(node);
    FrameInputPart* part = FrameInputOf(frame);
    part->touchDispatch.LinkTail(node);
    part->touchState |= 1u << index;
}

void Detach(FrameTouchNode* node) {
    Frame* frame = node->frame;
    ASSERT_MSG(frame->input->touchState & (1u << node->index), "m_touchState & (1 << evt.index)");
    frame->input->touchState &= ~(1u << node->index);
    // Destroying the links takes the node off both lists; the loops that read Head() until it is
    // null end only because of this.
    node->~FrameTouchNode();
    MemFree(node);
}

bool ReadTouch(const EventInfo* info, const void* payload, EventTouch* out) {
    if (info->bytes < sizeof(EventTouch))
        return false;
    std::memcpy(out, payload, sizeof(*out));
    if (out->slot >= TOUCH_SLOTS) {
        LogMsg(LOG_ERROR, "Frame: touch index %u dropped", out->slot);
        return false;
    }
    return true;
}

}  // namespace

void FrameTouchOnDown(const EventInfo* info, const void* payload) {
    EventTouch e;
    if (!ReadTouch(info, payload, &e) || NodeOf(e.slot))
        return;
    TouchState& s = Touch();
    const u32 i = e.slot;
    const float2 pos{e.x, e.y};
    u32 element;
    Frame* r = TouchHitAt(pos, &element);
    ASSERT_MSG(!element || r, "underTouch");
    FrameId rId = r ? r->id : 0;
    Frame* held = r;  // the frame the touch came down on, for the delegation
    if (r && r->input && r->input->touchState && !(r->touchFlags & FRAME_TOUCH_MULTI))
        r = held = nullptr;  // the frames ignore the touch; it may still drive the mouse
    if (r && element)
        FrameActivate(rId);
    if (r && !FrameAlive(r, rId))
        r = held = nullptr;
    bool taken = false;
    if (r && (r->touchFlags & FRAME_TOUCH_TAKE) && FrameEnabledInTree(r)) {
        int handled = 0;
        // Attached before the dispatch, so that if the handler destroys the frame, its teardown
        // finds the node and frees it.
        Attach(r, i, 0);
        FrameMsgTouch msg = TouchMakeMsg(r, i, pos, 1, 0);
        FrameDispatch(r, FRAME_MSG_TOUCH_DOWN, &msg, &handled);
        if (FrameAlive(r, rId))
            FrameNotify(r, FRAME_NOTIFY_TOUCH_DOWN, &msg, nullptr);
        // Set even when the handler destroyed the frame: a touch once taken is not delegated.
        taken = true;
        if (handled)
            return;  // the receiver keeps the touch away from the emulated mouse
    }
    if (s.primary == NO_PRIMARY) {
        const u32 now = FrameInputNow();
        // Unsigned subtraction survives the clock's wrap: a press at 0xFFFFFF9C and one at 100 are
        // 200 ms apart. Each press restarts the interval, so taps at 1000, 1400 and 1800 make the
        // second and third both double.
        const bool doubleTap = s.hasLastDown && s.lastDownIndex == i && now - s.lastDownTime < TOUCH_DOUBLE_TAP_MS;
        // Recorded before the press is sent, so its handlers can already lock or take this touch.
        s.primary = i;
        s.lastDownIndex = i;
        s.lastDownTime = now;
        s.hasLastDown = true;
        s.lastPos = pos;
        FrameMouseSetPointerModeInternal(FRAME_POINTER_TOUCH);
        FrameMousePress(0, doubleTap ? 1 : 0, pos, FRAME_MOUSE_FLAG_TOUCH);
    }
    // The press may have destroyed the frame; its id must still resolve before held->parent is
    // read.
    if (taken || !held || !FrameFind(rId))
        return;
    // Delegation: the nearest ancestor that takes touches keeps it.
    for (Frame* at = held->parent; at; at = at->parent) {
        if (!FrameEnabledInTree(at))
            return;
        // An ancestor that already holds a touch and is not FRAME_TOUCH_MULTI is passed over, and
        // the walk goes on above it.
        if (Takes(at)) {
            Attach(at, i, 1);
            FrameMsgTouch msg = TouchMakeMsg(at, i, pos, 1, 1);
            FrameDispatch(at, FRAME_MSG_TOUCH_DOWN, &msg, nullptr);
            return;
        }
        // Tested after Takes, so a modal ancestor may keep the touch itself but lets it go no
        // higher.
        if (at->style & FRAME_STYLE_MODAL)
            return;
    }
}

void FrameTouchOnMove(const EventInfo* info, const void* payload) {
    EventTouch e;
    if (!ReadTouch(info, payload, &e))
        return;
    TouchState& s = Touch();
    const float2 pos{e.x, e.y};
    if (FrameTouchNode* node = NodeOf(e.slot)) {
        Frame* frame = node->frame;
        const u32 delegated = node->delegated;
        const float2 screen = FrameRouteScreenOf(pos);
        int result = 0;
        // Only for the message's over value: the holder gets the move wherever the touch is, and
        // over is 1 only when the hit is the holder itself.
        Frame* hit = FrameFind(FrameFindAtTouch(&screen, FRAME_TOUCH_TAKE, 0, &result));
        if (FrameFind(frame->id) == frame) {
            FrameMsgTouch msg = TouchMakeMsg(frame, e.slot, pos, hit == frame ? 1 : 0, delegated);
            FrameDispatch(frame, FRAME_MSG_TOUCH_MOVE, &msg, nullptr);
        }
    }
    // Compared after the dispatch, so a handler that took or locked the touch already affects this
    // move.
    if (e.slot == s.primary) {
        // A locked touch moves the mouse by scaled steps: from x 100 to 110 at scale 0.5 is 5.
        if (s.locked)
            FrameMouseMoveRelative(float2{(pos.x - s.lastPos.x) * s.scale, (pos.y - s.lastPos.y) * s.scale},
                                   FRAME_MOUSE_FLAG_TOUCH);
        else
            FrameMouseMove(pos, FRAME_MOUSE_FLAG_TOUCH);
        // Kept up while unlocked too, so the first step after a lock starts from the latest
        // position.
        s.lastPos = pos;
    }
}

namespace {

void EndTouch(const EventInfo* info, const void* payload, bool cancel) {
    EventTouch e{};
    if (cancel) {
        // EVENT_TOUCH_CANCEL carries no record: every touch ends.
        TouchState& s = Touch();
        // The head is read anew each round because handlers may change the list. Index and
        // delegated are copied first, as Detach frees the node.
        while (FrameTouchNode* node = s.nodes.Head()) {
            Frame* frame = node->frame;
            const u32 index = node->index, delegated = node->delegated;
            Detach(node);
            FrameMsgTouch msg = TouchMakeMsg(frame, index, s.lastPos, 0, delegated);
            FrameDispatch(frame, FRAME_MSG_TOUCH_CANCEL, &msg, nullptr);
        }
        if (s.primary != NO_PRIMARY) {
            s.primary = NO_PRIMARY;
            s.locked = false;
            FrameMouseRelease(0, float2{INFINITY, INFINITY}, FRAME_MOUSE_FLAG_TOUCH);
        }
        return;
    }
    if (!ReadTouch(info, payload, &e))
        return;
    TouchState& s = Touch();
    const float2 pos{e.x, e.y};
    if (FrameTouchNode* node = NodeOf(e.slot)) {
        Frame* frame = node->frame;
        const u32 delegated = node->delegated;
        Detach(node);
        FrameMsgTouch msg = TouchMakeMsg(frame, e.slot, pos, 0, delegated);
        FrameDispatch(frame, FRAME_MSG_TOUCH_UP, &msg, nullptr);
    }
    // Outside the node's branch, because the primary touch may have no holding frame and must
    // still release the mouse.
    if (e.slot == s.primary) {
        s.primary = NO_PRIMARY;
        s.locked = false;
        FrameMouseRelease(0, pos, FRAME_MOUSE_FLAG_TOUCH);
    }
}

}  // namespace

void FrameTouchOnUp(const EventInfo* info, const void* payload) {
    EndTouch(info, payload, false);
}

void FrameTouchOnCancel(const EventInfo* info, const void* payload) {
    EndTouch(info, payload, true);
}

int FrameTouchLockPrimary(u32 index) {
    TouchState& s = Touch();
    if (s.primary == NO_PRIMARY || index != s.primary)
        return 0;
    s.locked = true;
    return 1;
}

void FrameTouchTeardown(Frame* frame) {
    if (!frame->input)
        return;
    const FrameId id = frame->id;
    // The frame is told of each touch as an up. The primary touch is left alone, so the emulated
    // mouse carries on without this holder.
    while (FrameTouchNode* node = frame->input->touchDispatch.Head()) {
        const u32 index = node->index;
        Detach(node);
        FrameMsgTouch msg = TouchMakeMsg(frame, index, Touch().lastPos, 0, 0);
        FrameDispatch(frame, FRAME_MSG_TOUCH_UP, &msg, nullptr);
        if (!FrameAlive(frame, id))
            return;
    }
}

void FrameTouchShutdown() {
    TouchState& s = Touch();
    // Nodes are freed without any message, and their frames are not touched.
    while (FrameTouchNode* node = s.nodes.Head()) {
        node->~FrameTouchNode();
        MemFree(node);
    }
    // The lock scale is a setting, so it outlives the reset of everything else.
    const float scale = s.scale;
    s.~TouchState();
    new (&s) TouchState;
    s.scale = scale;
}

void FrameSetTouchLockScale(float scale) {
    Touch().scale = scale < 0.01f ? 0.01f : scale;
}

// The node stays, so the holding frame still gets the touch's moves and its end. With the primary
// cleared, that end releases no mouse button a second time, and another touch may become primary
// meanwhile.
void FrameTouchTake(u32 touchId) {
    TouchState& s = Touch();
    if (touchId != s.primary)
        return;
    // The touch became a gesture of a frame: the emulated mouse lets go outside every frame, so
    // the press it started clicks nothing.
    s.primary = NO_PRIMARY;
    s.locked = false;
    FrameMouseRelease(0, float2{INFINITY, INFINITY}, FRAME_MOUSE_FLAG_TOUCH);
}
