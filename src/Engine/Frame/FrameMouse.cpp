// Mouse routing: the hover (mouse focus), the capture of a pressed button by the frame that got
// the press, the non-client focus, ephemeral frames, drag and drop, the wheel and the pointer
// modes. The same routing serves the emulated mouse of touch input.
#include "Engine/Frame/FrameRoute.h"

#include "Engine/Event/Event.h"
#include "Engine/Event/EvtOs.h"

#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"

#include <cmath>
#include <cstring>
#include <new>

struct FrameMouseNode {
    u32                   button;
    Frame*                frame;
    TLink<FrameMouseNode> frameLink;  // in the frame's mouseDispatch list
    TLink<FrameMouseNode> link;       // in the global dispatch list, press order
};

i32 FrameMouseLinkOffset() {
    return LINK_OFFSET(FrameMouseNode, frameLink);
}

namespace {

constexpr u32 MOUSE_BUTTONS = 5;

struct MouseState {
    Frame*  focus = nullptr;
    Frame*  ncFocus = nullptr;
    Frame*  ephemeral = nullptr;
    // drag
    bool    dragging = false;
    Frame*  dragSource = nullptr;
    Frame*  dragTarget = nullptr;
    u32     dragButton = 0;
    u32     dragFlags = 0;
    u32     dragType = 0;
    const void* dragData = nullptr;
    void*   dragCopy = nullptr;
    int     accepted = -1;
    u32     dragDoubleClick = 0;
    u32     dragSerial = 0;  // counts the drags begun
    // pointer
    u32     buttons = 0;
    u32     mode = FRAME_POINTER_MOUSE;
    float2  pos{INFINITY, INFINITY};  // 0..1 over the window, y up; infinite: no position
    u32     pointerFlags = 0;
    bool    hoverDirty = false;
    bool    hoverSuspended = false;
    bool    cursorHidden = false;
    u32     lastActivity = 0;
    u32     lastUpdate = 0;
    TList<FrameMouseNode> dispatch{LINK_OFFSET(FrameMouseNode, link)};
};

MouseState& M() {
    static MouseState s_mouse;
    return s_mouse;
}

u32 ButtonFlag(u32 button) {
    return button == 0 ? FRAME_MOUSE_LEFT : button == 1 ? FRAME_MOUSE_MIDDLE : FRAME_MOUSE_RIGHT;
}

bool HasPos(float2 pos) {
    return std::isfinite(pos.x) && std::isfinite(pos.y);
}

// The frame under the pointer that takes flag, with the element it hit.
Frame* MouseHitAt(float2 pos, u32 flag, u32* element) {
    *element = 0;
    if (!HasPos(pos) || !FrameSys().root)
        return nullptr;
    const float2 screen = FrameRouteScreenOf(pos);
    int result = 0;
    // The virtual pointer takes the nearest frame within its radius.
    const FrameId id = M().mode == FRAME_POINTER_GAMEPAD
                           ? FrameFindNearest(&screen, FrameGamepadPointerRadius(), flag, &result)
                           : FrameFindAtPoint(&screen, flag, &result);
    Frame* frame = FrameFind(id);
    *element = frame ? (u32)result : 0;
    return frame;
}

FrameMsgMouse MouseMakeMsg(const Frame* frame, u32 button, u32 flags, float2 pos, u32 over) {
    FrameMsgMouse msg{};
    msg.button = button;
    msg.flags = flags | M().pointerFlags;
    const float2 local = HasPos(pos) ? FrameRoutePointIn(frame, FrameRouteScreenOf(pos)) : float2{pos.x, pos.y};
    msg.x = local.x;
    msg.y = local.y;
    msg.over = over;
    msg.buttonState = frame->input ? frame->input->buttonState : 0;
    msg.modifiers = FrameGetModifiers();
    return msg;
}

void Send(Frame* frame, u32 msgId, FrameMsgMouse* msg) {
    FrameDispatch(frame, msgId, msg, nullptr);
}

void SetFocus(Frame* next) {
    MouseState& s = M();
    Frame* old = s.focus;
    if (old == next)
        return;
    const FrameId oldId = old ? old->id : 0;
    const FrameId nextId = next ? next->id : 0;
    s.focus = nullptr;
    if (old) {
        FrameStateChange(old, 0, FRAME_STATE_MOUSE_FOCUS, 0);
        FrameDispatch(old, FRAME_MSG_MOUSE_FOCUS, (void*)(intptr_t)0, nullptr);
        if (s.focus || (next && !FrameAlive(next, nextId)))
            return;  // the handler chose another focus, or the new one died meanwhile
    }
    if (next) {
        s.focus = next;
        FrameStateChange(next, FRAME_STATE_MOUSE_FOCUS, 0, 0);
        FrameDispatch(next, FRAME_MSG_MOUSE_FOCUS, (void*)(intptr_t)1, nullptr);
    }
    FrameId ids[2] = {s.focus ? s.focus->id : 0, FrameFind(oldId) ? oldId : 0};
    FrameBroadcastInternal(FRAME_MSG_MOUSE_FOCUS_CHANGED, ids, nullptr);
    FrameCursorSelect(s.focus);
}

void SetNcFocus(Frame* next) {
    MouseState& s = M();
    if (s.ncFocus == next)
        return;
    Frame* old = s.ncFocus;
    const FrameId nextId = next ? next->id : 0;
    s.ncFocus = nullptr;
    if (old) {
        FrameNcLeave(old);
        if (next && !FrameAlive(next, nextId))
            next = nullptr;  // the old frame's handler of its hover's end destroyed it
    }
    s.ncFocus = next;
    if (next)
        FrameNcEnter(next);
}

// ---- Drag and drop ------------------------------------------------------------------------------------
FrameMsgDrag DragMsg(const Frame* frame, int* accepted) {
    MouseState& s = M();
    FrameMsgDrag msg{};
    const float2 local = HasPos(s.pos) ? FrameRoutePointIn(frame, FrameRouteScreenOf(s.pos)) : s.pos;
    msg.x = local.x;
    msg.y = local.y;
    msg.dragType = s.dragType;
    msg.data = s.dragData;
    msg.accepted = accepted;
    msg.acceptedValue = s.accepted;
    msg.modifiers = FrameGetModifiers();
    msg.doubleClick = s.dragDoubleClick;
    return msg;
}

void ClearDragTarget() {
    MouseState& s = M();
    Frame* target = s.dragTarget;
    if (!target)
        return;
    s.dragTarget = nullptr;
    FrameStateChange(target, 0, FRAME_STATE_DRAG_HOVER, 0);
    FrameDispatch(target, FRAME_MSG_DRAG_HOVER, (void*)(intptr_t)0, nullptr);
}

void DragEnd(int accepted) {
    MouseState& s = M();
    if (!s.dragging)
        return;
    s.dragging = false;
    s.accepted = accepted;
    Frame* source = s.dragSource;
    s.dragSource = nullptr;
    void* copy = s.dragCopy;  // the message carries it; a drag the source begins gets its own
    s.dragCopy = nullptr;
    if (source) {
        FrameMsgDrag msg = DragMsg(source, nullptr);
        FrameDispatch(source, FRAME_MSG_DRAG_END, &msg, nullptr);
    }
    MemFree(copy);
    if (s.dragging)
        return;  // the source began the next drag, which keeps its data and its target
    s.dragData = nullptr;
    ClearDragTarget();
    s.hoverDirty = true;
}

// Every press and release during a drag; true when the drag ended (the event is consumed).
bool DragCheck(bool press, u32 button) {
    MouseState& s = M();
    if (!s.dragging || button != s.dragButton)
        return false;
    const bool clickToDrop = s.dragFlags & 1;
    if (clickToDrop != press)
        return false;
    // A target that begins the next drag when asked or given the drop (a slot handing over the
    // item it held) ended this one by doing so; the new drag goes on until its own end.
    const u32 drag = s.dragSerial;
    s.accepted = 0;
    if (Frame* target = s.dragTarget) {
        const FrameId targetId = target->id;
        int accepted = 0;
        FrameMsgDrag msg = DragMsg(target, &accepted);
        FrameDispatch(target, FRAME_MSG_DRAG_OVER, &msg, nullptr);
        if (s.dragSerial != drag)
            return true;
        s.accepted = accepted;
        if (accepted && FrameAlive(target, targetId) && s.dragTarget == target) {
            FrameMsgDrag drop = DragMsg(target, &accepted);
            FrameDispatch(target, FRAME_MSG_DROP, &drop, nullptr);
            if (s.dragSerial != drag)
                return true;
        }
    }
    DragEnd(s.accepted);
    return true;
}

void DragMove() {
    MouseState& s = M();
    u32 element;
    Frame* f = MouseHitAt(s.pos, FRAME_MOUSE_DROP, &element);
    const FrameId fId = f ? f->id : 0;
    FrameTooltipHover(f);
    if (!s.dragging)
        return;
    if (f && !FrameAlive(f, fId))
        f = nullptr;  // its tooltip's making destroyed it
    if (f != s.dragTarget) {
        ClearDragTarget();
        if (!s.dragTarget && (!f || FrameAlive(f, fId))) {
            if (f) {
                s.dragTarget = f;
                FrameStateChange(f, FRAME_STATE_DRAG_HOVER, 0, 0);
                FrameDispatch(f, FRAME_MSG_DRAG_HOVER, (void*)(intptr_t)1, nullptr);
            }
        }
    }
    s.accepted = 0;
    if (Frame* target = s.dragTarget) {
        int accepted = 0;
        FrameMsgDrag msg = DragMsg(target, &accepted);
        FrameDispatch(target, FRAME_MSG_DRAG_OVER, &msg, nullptr);
        s.accepted = accepted;
    }
    if (Frame* source = s.dragSource) {
        FrameMsgDrag msg = DragMsg(source, nullptr);
        FrameDispatch(source, FRAME_MSG_DRAG_SOURCE_MOVE, &msg, nullptr);
    }
}

// Each frame holding a button that is down, once, in press order.
void Holders(TArray<FrameId>* out) {
    MouseState& s = M();
    for (FrameMouseNode* node = s.dispatch.Head(); node; node = s.dispatch.Next(node)) {
        if (!((s.buttons >> node->button) & 1))
            continue;
        bool seen = false;
        for (FrameId id : *out)
            seen = seen || id == node->frame->id;
        if (!seen)
            out->Add(node->frame->id);
    }
}

// ---- Releases -----------------------------------------------------------------------------------------
// The frame lets every button it holds go (over 0), while it lives.
void ReleaseFrame(Frame* frame) {
    if (!frame->input)
        return;
    const FrameId id = frame->id;
    while (FrameMouseNode* node = frame->input->mouseDispatch.Head()) {
        const u32 button = node->button;
        node->~FrameMouseNode();
        MemFree(node);
        frame->input->buttonState &= ~(1u << button);
        FrameMsgMouse msg = MouseMakeMsg(frame, button, 0, M().pos, 0);
        Send(frame, FRAME_MSG_MOUSE_UP, &msg);
        if (!FrameAlive(frame, id))
            return;
    }
}

void ReleaseAllButtons() {
    MouseState& s = M();
    for (u32 button = 0; button < MOUSE_BUTTONS; ++button)
        if ((s.buttons >> button) & 1)
            FrameMouseRelease(button, s.pos, s.pointerFlags);
    s.buttons = 0;
}

// ---- Real mouse events ----------------------------------------------------------------------------------
// Every real event stamps the activity and shows a cursor the pointer mode had hidden.
void RealActivity() {
    MouseState& s = M();
    if (s.cursorHidden) {
        s.cursorHidden = false;
        FrameShowCursor(1);
    }
    s.lastActivity = s.lastUpdate;
}

constexpr u32 GAMEPAD_GRACE_MS = 1000;

// A real mouse event while the virtual pointer rules: true while the gamepad was used within the
// last second (presses and releases are then ignored, moves and wheels carry the gamepad flag);
// after that navigation ends and the mouse takes over.
bool GamepadGrace() {
    if (M().mode != FRAME_POINTER_GAMEPAD)
        return false;
    if (FrameGamepadSinceLastEvent() < GAMEPAD_GRACE_MS)
        return true;
    FrameLeaveGamepadNavigation();
    if (M().mode == FRAME_POINTER_GAMEPAD)
        FrameMouseSetPointerModeInternal(FRAME_POINTER_MOUSE);
    return false;
}

void Wheel(float2 pos, u32 deltaBits, bool horizontal) {
    MouseState& s = M();
    s.pos = pos;
    u32 element;
    Frame* f = MouseHitAt(s.pos, horizontal ? FRAME_MOUSE_WHEEL_H : FRAME_MOUSE_WHEEL, &element);
    if (!f || !FrameEnabledInTree(f))
        return;
    FrameMsgMouse msg = MouseMakeMsg(f, deltaBits, 0, s.pos, 1);
    Send(f, horizontal ? FRAME_MSG_MOUSE_WHEEL_H : FRAME_MSG_MOUSE_WHEEL, &msg);
}

bool ReadMouse(const EventInfo* info, const void* payload, EventMouse* out) {
    if (info->bytes < sizeof(EventMouse))
        return false;
    std::memcpy(out, payload, sizeof(*out));
    FrameKeySetModifiers(out->modifiers);
    return true;
}

}  // namespace

void FrameMouseOnDown(const EventInfo* info, const void* payload) {
    EventMouse e;
    if (!ReadMouse(info, payload, &e))
        return;
    if (e.button >= MOUSE_BUTTONS) {
        LogMsg(LOG_ERROR, "Frame: mouse button %u dropped", e.button);
        return;
    }
    if (GamepadGrace())
        return;
    RealActivity();
    MouseState& s = M();
    if (s.mode != FRAME_POINTER_MOUSE)
        FrameMouseSetPointerModeInternal(FRAME_POINTER_MOUSE);
    s.hoverSuspended = false;
    if (e.button >= 3) {
        FrameKeyRoute(EVENT_KEY_DOWN, e.button == 3 ? 110 : 111, 0, e.modifiers);
        return;
    }
    // The input layer never presses a held button again; a replayed second press would give the
    // frame a second record of the button, whose release finds the button already let go.
    if ((s.buttons >> e.button) & 1) {
        LogMsg(LOG_ERROR, "Frame: press of the held mouse button %u dropped", e.button);
        return;
    }
    FrameMousePress(e.button, e.flags & 1, float2{e.x, e.y}, 0);
}

void FrameMouseOnUp(const EventInfo* info, const void* payload) {
    EventMouse e;
    if (!ReadMouse(info, payload, &e))
        return;
    if (e.button >= MOUSE_BUTTONS) {
        LogMsg(LOG_ERROR, "Frame: mouse button %u dropped", e.button);
        return;
    }
    const bool grace = GamepadGrace();
    if (!grace)
        RealActivity();
    // The extra buttons are keys: a change of pointer mode lets no key go, so their release
    // reaches the frame the press went to in every mode, as a key's release does.
    if (e.button >= 3) {
        FrameKeyRoute(EVENT_KEY_UP, e.button == 3 ? 110 : 111, 1, e.modifiers);
        return;
    }
    if (grace || M().mode != FRAME_POINTER_MOUSE)
        return;
    FrameMouseRelease(e.button, float2{e.x, e.y}, 0);
}

void FrameMouseOnMove(const EventInfo* info, const void* payload) {
    EventMouse e;
    if (!ReadMouse(info, payload, &e))
        return;
    if (GamepadGrace()) {
        FrameMouseMove(float2{e.x, e.y}, FRAME_MOUSE_FLAG_GAMEPAD);
        return;
    }
    RealActivity();
    FrameMouseMove(float2{e.x, e.y}, 0);
}

void FrameMouseOnMoveRelative(const EventInfo* info, const void* payload) {
    EventMouse e;
    if (!ReadMouse(info, payload, &e))
        return;
    if (!(e.buttonState & 0x1F)) {
        // Replayed logs are outside data: relative motion without a held button means nothing.
        LogMsg(LOG_ERROR, "Frame: relative mouse motion without a held button dropped");
        return;
    }
    if (GamepadGrace()) {
        FrameMouseMoveRelative(float2{e.x, e.y}, FRAME_MOUSE_FLAG_GAMEPAD);
        return;
    }
    RealActivity();
    FrameMouseMoveRelative(float2{e.x, e.y}, 0);
}

void FrameMouseOnWheel(const EventInfo* info, const void* payload) {
    EventMouse e;
    if (!ReadMouse(info, payload, &e))
        return;
    // The turn is a whole 32-bit count of the window system's wheel units, which frames may take
    // back as an integer: a replayed one that is NaN, infinite or beyond that count is dropped.
    float delta;
    std::memcpy(&delta, &e.button, sizeof(delta));
    if (!(std::fabs(delta) < 2147483648.0f)) {
        LogMsg(LOG_ERROR, "Frame: mouse wheel turn %g dropped", (double)delta);
        return;
    }
    if (GamepadGrace()) {
        M().pointerFlags = FRAME_MOUSE_FLAG_GAMEPAD;
        Wheel(float2{e.x, e.y}, e.button, false);
        return;
    }
    RealActivity();
    Wheel(float2{e.x, e.y}, e.button, false);
}

void FrameMouseOnLeave(const EventInfo*, const void*) {
    if (M().mode == FRAME_POINTER_MOUSE)
        SetFocus(nullptr);
}

// ---- Routing -----------------------------------------------------------------------------------------------
void FrameMousePress(u32 b, u32 doubleClick, float2 pos, u32 pointerFlags) {
    MouseState& s = M();
    s.pointerFlags = pointerFlags;
    s.pos = pos;
    const u32 bit = 1u << b;
    s.buttons |= bit;
    if (s.dragging && DragCheck(true, b))
        return;
    u32 e;
    Frame* f = MouseHitAt(pos, ButtonFlag(b), &e);
    ASSERT_MSG(!e || f, "underMouse");
    const FrameId fId = f ? f->id : 0;
    if (e)
        FrameActivate(fId);  // the frame's popup, or none is active
    if (f && !FrameAlive(f, fId))
        f = nullptr;
    if (Frame* eph = s.ephemeral) {
        if (!f || (!FrameRouteInsideOf(eph, f) && f != eph->parent)) {
            FrameDestroyRecord(eph);
            if (f && !FrameAlive(f, fId))
                f = nullptr;
        }
    }
    if (s.buttons == bit) {
        if (f && !FrameEnabledInTree(f))
            f = nullptr;
        SetNcFocus(f);
        if (f && !FrameAlive(f, fId))
            f = nullptr;
        SetFocus(e == FRAME_ELEMENT_CLIENT ? f : nullptr);
    }
    if (Frame* focus = s.focus) {
        const FrameId focusId = focus->id;
        FrameInputPart* part = FrameInputOf(focus);
        auto* node = new (MemAlloc(sizeof(FrameMouseNode), 0, __FILE__, __LINE__)) FrameMouseNode{b, focus, {}, {}};
        part->mouseDispatch.LinkTail(node);
        s.dispatch.LinkTail(node);
        part->buttonState |= bit;
        FrameMsgMouse msg = MouseMakeMsg(focus, b, doubleClick, pos, 1);
        Send(focus, FRAME_MSG_MOUSE_DOWN, &msg);
        if (FrameAlive(focus, focusId))
            FrameNotify(focus, FRAME_NOTIFY_MOUSE_DOWN, &msg, nullptr);
    }
    // The non-client part hears the pointer's flags as the press's message carries them.
    if (Frame* nc = s.ncFocus)
        FrameNcPress(nc, f == nc ? e : 0, pos, s.buttons, s.pointerFlags | (doubleClick ? FRAME_MOUSE_FLAG_DOUBLE : 0));
}

void FrameMouseRelease(u32 b, float2 pos, u32 pointerFlags) {
    MouseState& s = M();
    s.pointerFlags = pointerFlags;
    s.pos = pos;
    const u32 bit = 1u << b;
    s.buttons &= ~bit;
    if (s.dragging && DragCheck(false, b))
        return;
    u32 e;
    Frame* f = MouseHitAt(s.pos, ButtonFlag(b), &e);
    if (Frame* nc = s.ncFocus)
        FrameNcRelease(nc, f == nc ? e : 0, s.pos, s.pointerFlags);
    for (FrameMouseNode* node = s.dispatch.Head(); node;) {
        FrameMouseNode* next = s.dispatch.Next(node);
        if (node->button != b) {
            node = next;
            continue;
        }
        Frame* frame = node->frame;
        node->~FrameMouseNode();
        MemFree(node);
        ASSERT_MSG(frame->input->buttonState & bit, "m_buttonState & (1 << evt.button)");
        frame->input->buttonState &= ~bit;
        FrameMsgMouse msg = MouseMakeMsg(frame, b, 0, s.pos, frame == f ? 1 : 0);
        Send(frame, FRAME_MSG_MOUSE_UP, &msg);
        node = s.dispatch.Head();  // a handler may have changed the list
    }
}

void FrameMouseMove(float2 pos, u32 pointerFlags) {
    MouseState& s = M();
    s.pointerFlags = pointerFlags;
    s.pos = pos;
    if (HasPos(pos))
        FrameCursorSetPointer(&pos);
    if (s.dragging) {
        DragMove();
        return;
    }
    if (s.hoverSuspended && s.mode == FRAME_POINTER_MOUSE)
        return;
    u32 e;
    Frame* f = MouseHitAt(pos, FRAME_MOUSE_MOVE, &e);
    const FrameId hitId = f ? f->id : 0;
    FrameTooltipHover(f);
    if (f && !FrameAlive(f, hitId)) {
        f = nullptr;  // its tooltip's making destroyed it
        e = 0;
    }
    if (f && !FrameEnabledInTree(f)) {
        f = nullptr;
        e = 0;
    }
    if (s.buttons & 7) {
        TArray<FrameId> told;
        Holders(&told);
        for (FrameId id : told) {
            if (Frame* frame = FrameFind(id)) {
                FrameMsgMouse msg = MouseMakeMsg(frame, 5, 0, pos, frame == f ? 1 : 0);
                Send(frame, FRAME_MSG_MOUSE_MOVE, &msg);
            }
        }
    } else {
        const FrameId fId = f ? f->id : 0;
        SetNcFocus(f);
        if (f && !FrameAlive(f, fId))
            f = nullptr;
        SetFocus(e == FRAME_ELEMENT_CLIENT ? f : nullptr);
        if (Frame* focus = s.focus) {
            FrameMsgMouse msg = MouseMakeMsg(focus, 5, 0, pos, 1);
            Send(focus, FRAME_MSG_MOUSE_MOVE, &msg);
        }
    }
    if (Frame* nc = s.ncFocus)
        FrameNcMove(nc, f == nc ? e : 0, pos, s.pointerFlags);
}

void FrameMouseMoveRelative(float2 delta, u32 pointerFlags) {
    MouseState& s = M();
    s.pointerFlags = pointerFlags;
    Frame* root = FrameSys().root;
    if (!root)
        return;
    const float2 units{delta.x * (root->client.x1 - root->client.x0), delta.y * (root->client.y1 - root->client.y0)};
    TArray<FrameId> told;
    Holders(&told);
    for (FrameId id : told) {
        if (Frame* frame = FrameFind(id)) {
            FrameMsgMouse msg = MouseMakeMsg(frame, 5, 0, s.pos, 0);
            msg.x = units.x;
            msg.y = units.y;
            Send(frame, FRAME_MSG_MOUSE_MOVE_RELATIVE, &msg);
        }
    }
}

void FrameMouseSetPointerModeInternal(u32 mode) {
    MouseState& s = M();
    if (s.mode == mode)
        return;
    ReleaseAllButtons();
    s.mode = mode;
    if (mode == FRAME_POINTER_MOUSE) {
        s.hoverSuspended = false;
        if (s.cursorHidden) {
            s.cursorHidden = false;
            FrameShowCursor(1);
        }
    } else if (mode == FRAME_POINTER_TOUCH) {
        s.hoverSuspended = true;
        FrameMouseHideForPointer();
    }
    s.pointerFlags = mode == FRAME_POINTER_TOUCH ? FRAME_MOUSE_FLAG_TOUCH
                     : mode == FRAME_POINTER_GAMEPAD ? FRAME_MOUSE_FLAG_GAMEPAD
                                                     : 0;
}

// ---- The virtual pointer of gamepad navigation -----------------------------------------------------------
void FrameMouseGamepadPress(u32 doubleClick, float2 pos) {
    FrameMouseSetPointerModeInternal(FRAME_POINTER_GAMEPAD);
    FrameMousePress(0, doubleClick, pos, FRAME_MOUSE_FLAG_GAMEPAD);
}

void FrameMouseGamepadRelease(float2 pos) {
    FrameMouseSetPointerModeInternal(FRAME_POINTER_GAMEPAD);
    FrameMouseRelease(0, pos, FRAME_MOUSE_FLAG_GAMEPAD);
}

void FrameMouseGamepadMove(float2 pos) {
    FrameMouseSetPointerModeInternal(FRAME_POINTER_GAMEPAD);
    FrameMouseMove(pos, FRAME_MOUSE_FLAG_GAMEPAD);
}

void FrameMouseGamepadWheel(float dx, float dy) {
    FrameMouseSetPointerModeInternal(FRAME_POINTER_GAMEPAD);
    M().pointerFlags = FRAME_MOUSE_FLAG_GAMEPAD;
    const float2 pos = M().pos;
    u32 bits;
    if (dx != 0) {
        std::memcpy(&bits, &dx, 4);
        Wheel(pos, bits, true);
    }
    if (dy != 0) {
        std::memcpy(&bits, &dy, 4);
        Wheel(pos, bits, false);
    }
}

void FrameMouseSetHoverSuspended(bool suspended) {
    M().hoverSuspended = suspended;
}

void FrameMouseStampActivity() {
    MouseState& s = M();
    s.lastActivity = FrameInputNow();
    s.lastUpdate   = s.lastActivity;
}

Frame* FrameMouseUnderPointer() {
    MouseState& s = M();
    if (FrameMouseNode* node = s.dispatch.Head())
        return node->frame;
    return s.focus;
}

bool FrameMouseTakeKey(u32 key) {
    if (key != 9)  // Escape
        return false;
    MouseState& s = M();
    if (s.dragging) {
        DragEnd(0);
        return true;
    }
    if (Frame* eph = s.ephemeral) {
        FrameDestroyRecord(eph);
        return true;
    }
    return false;
}

void FrameMouseDirtyHover() {
    M().hoverDirty = true;
}

// ---- Lifecycle --------------------------------------------------------------------------------------------------
void FrameMouseStart(Frame* frame) {
    MouseState& s = M();
    s.hoverDirty = true;
    if (!(frame->style & FRAME_STYLE_EPHEMERAL))
        return;
    if (Frame* current = s.ephemeral) {
        if (!FrameRouteInsideOf(current, frame)) {
            const FrameId id = frame->id;
            FrameDestroyRecord(current);
            if (!FrameAlive(frame, id))
                return;
        }
    }
    s.ephemeral = frame;
}

void FrameMouseTeardown(Frame* frame) {
    MouseState& s = M();
    const FrameId id = frame->id;
    ReleaseFrame(frame);
    if (!FrameAlive(frame, id))
        return;
    if (s.dragSource == frame)
        DragEnd(0);
    if (s.dragTarget == frame)
        ClearDragTarget();
    if (s.focus == frame)
        SetFocus(nullptr);
    if (s.ncFocus == frame)
        SetNcFocus(nullptr);
    if (s.ephemeral == frame) {
        s.ephemeral = nullptr;
        // An ancestor that a handler destroyed meanwhile is only kept readable until this frame
        // is gone, and one being taken down has let the mouse go: neither becomes current.
        for (Frame* at = frame->parent; at; at = at->parent) {
            if ((at->style & FRAME_STYLE_EPHEMERAL) && FrameAlive(at, at->id) && !at->tearingDown) {
                s.ephemeral = at;
                break;
            }
        }
    }
    s.hoverDirty = true;
}

void FrameMouseStateHook(Frame* frame, u32 now, u32 changed) {
    MouseState& s = M();
    if (changed & FRAME_STATE_HIDING_MASK)
        s.hoverDirty = true;
    if (!(changed & FRAME_STATE_DISABLED) || !(now & FRAME_STATE_DISABLED))
        return;
    // A frame that became disabled lets the mouse go as one taken down does, but for its
    // non-client part: a move or resize of it runs on to the release that ends it.
    const FrameId id = frame->id;
    ReleaseFrame(frame);
    if (FrameAlive(frame, id) && s.dragSource == frame)
        DragEnd(0);
    if (FrameAlive(frame, id) && s.dragTarget == frame)
        ClearDragTarget();
    if (FrameAlive(frame, id) && s.focus == frame)
        SetFocus(nullptr);
}

void FrameMouseUpdate() {
    MouseState& s = M();
    s.lastUpdate = FrameInputNow();
    if (s.hoverDirty) {
        s.hoverDirty = false;
        if (HasPos(s.pos))
            FrameMouseMove(s.pos, s.pointerFlags);
    }
}

void FrameMouseShutdown() {
    MouseState& s = M();
    while (FrameMouseNode* node = s.dispatch.Head()) {
        node->~FrameMouseNode();
        MemFree(node);
    }
    MemFree(s.dragCopy);
    s.~MouseState();
    new (&s) MouseState;
}

// ---- API ------------------------------------------------------------------------------------------------------------
FrameId FrameGetMouseFocus() {
    FRAME_THREAD();
    return M().focus ? M().focus->id : 0;
}

void FrameDragStart(FrameId sourceFrameId, u32 button, u32 flags, u32 dragType, const void* data, u32 bytes) {
    ASSERT_MSG(sourceFrameId, "sourceFrame");
    Frame* source = FrameGet(sourceFrameId);
    if (source->tearingDown)
        return;  // a handler of its teardown (the end of its own drag, its destruction): the mouse let it go
    MouseState& s = M();
    if (s.dragging) {
        DragEnd(0);
        if (!FrameAlive(source, sourceFrameId))
            return;  // the running drag's end destroyed the source
    }
    s.dragging = true;
    ++s.dragSerial;
    s.dragSource = source;
    s.dragButton = button;
    s.dragFlags = flags;
    s.dragType = dragType;
    s.dragDoubleClick = 0;
    if (bytes) {
        ASSERT(data);
        s.dragCopy = MemAllocCopy(data, bytes, 0, __FILE__, __LINE__);
        s.dragData = s.dragCopy;
    } else {
        s.dragData = data;
    }
    s.accepted = -1;
    if (s.focus != source)
        SetFocus(source);
    FrameMouseMove(s.pos, s.pointerFlags);
}

void FrameDragCancel() {
    DragEnd(0);
}

FrameId FrameGetDragTarget() {
    return M().dragTarget ? M().dragTarget->id : 0;
}

int FrameIsDragging() {
    return M().dragging ? 1 : 0;
}

void FrameMouseLock(u32 button) {
    FRAME_THREAD();
    MouseState& s = M();
    if (s.mode == FRAME_POINTER_GAMEPAD)
        return;
    if (s.mode == FRAME_POINTER_TOUCH) {
        FrameTouchLockPrimary(button);
        return;
    }
    EventMouseLock(button);
}

u32 FrameGetMouseIdleTime() {
    const MouseState& s = M();
    // The activity is never later than the update it took its time from: the unsigned
    // difference is its age, also after the millisecond counter wrapped between the two.
    return s.lastUpdate - s.lastActivity;
}

void FrameSetPointerMode(u32 mode) {
    FRAME_THREAD();
    ASSERT(mode <= FRAME_POINTER_TOUCH);
    FrameMouseSetPointerModeInternal(mode);
}

u32 FrameGetPointerMode() {
    return M().mode;
}

int FrameIsGamepadPointer() {
    return M().mode == FRAME_POINTER_GAMEPAD ? 1 : 0;
}

int FrameIsTouchPointer() {
    return M().mode == FRAME_POINTER_TOUCH ? 1 : 0;
}

void FrameMouseHideForPointer() {
    MouseState& s = M();
    if (s.cursorHidden)
        return;
    s.cursorHidden = true;
    FrameShowCursor(0);
}
