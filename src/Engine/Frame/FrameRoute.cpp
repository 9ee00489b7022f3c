// The input routing's ties to the frame lifecycle and the frame system's cycle: the input part
// of a frame, the order in which the keyboard, mouse, non-client, tooltip and touch parts start,
// let a frame go and hear of its state changes.
#include "Engine/Frame/FrameRoute.h"
#include "Engine/Frame/FrameTest.h"

#include "Engine/Event/Event.h"

#include "Base/Os/ExeTime.h"

#include "Base/Os/Mem.h"

#include <new>

namespace {
// Null selects ExeTimeGetMs in FrameInputNow; setting the test clock back to null restores it.
u32 (*s_clock)() = nullptr;
}  // namespace

u32 FrameInputNow() {
    return s_clock ? s_clock() : ExeTimeGetMs();
}

void FrameInputSetClockForTest(u32 (*clock)()) {
    s_clock = clock;
}

FrameInputPart::FrameInputPart()
    : keyDispatch(FrameKeyLinkOffset()), keyRegister(FrameKeyLinkOffset()), mouseDispatch(FrameMouseLinkOffset()),
      touchDispatch(FrameTouchLinkOffset()) {}

// The part is built by placement new in MemAlloc memory, so it is freed by an explicit destructor
// call and MemFree, as FrameRouteTeardown does. A frame that never needs routing state keeps a
// null input, so readers of frame->input must test it.
FrameInputPart* FrameInputOf(Frame* frame) {
    if (!frame->input)
        frame->input = new (MemAlloc(sizeof(FrameInputPart), 0, __FILE__, __LINE__)) FrameInputPart;
    return frame->input;
}

bool FrameVisibleInTree(const Frame* frame) {
    return !FrameHasHidingInTree(frame);
}

// Walks from the frame up to the nearest popup or overlay, whose own disabled bit still counts
// because it is tested before the break. A popup under a disabled parent is therefore enabled,
// while a button inside a disabled popup is not. A null frame gives true.
bool FrameEnabledInTree(const Frame* frame) {
    for (; frame; frame = frame->parent) {
        if (frame->state & FRAME_STATE_DISABLED)
            return false;
        if (frame->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            break;
    }
    return true;
}

// Without the viewport style the result is an offset from the client's x0, y0. With it, each axis
// maps to -1..1: for a client from x 100 to 300, a screen x of 250 gives 150 / 200 * 2 - 1 = 0.5.
// An axis without extent gives 0, which avoids a division by zero.
float2 FrameRoutePointIn(const Frame* frame, float2 screen) {
    const float4& c = frame->client;
    const float2 local{screen.x - c.x0, screen.y - c.y0};
    if (!(frame->style & FRAME_STYLE_VIEWPORT))
        return local;
    const float w = c.x1 - c.x0, h = c.y1 - c.y0;
    return {w > 0 ? local.x / w * 2 - 1 : 0, h > 0 ? local.y / h * 2 - 1 : 0};
}

void FrameRouteStart(Frame* frame) {
    // Copied first because a step may destroy the frame, and its id could then no longer be read
    // from it.
    const FrameId id = frame->id;
    FrameKeyStart(frame);
    if (FrameAlive(frame, id))
        FrameGamepadStart(frame);
    if (FrameAlive(frame, id))
        FrameMouseStart(frame);
}

void FrameRouteTeardown(Frame* frame) {
    const FrameId id = frame->id;
    FrameKeyTeardown(frame);
    if (FrameAlive(frame, id))
        FrameGamepadTeardown(frame);
    if (FrameAlive(frame, id))
        FrameMouseTeardown(frame);
    if (FrameAlive(frame, id))
        FrameTouchTeardown(frame);
    // The steps below and the read of frame->input touch the record directly, so they need the
    // frame to have survived the calls above.
    if (!FrameAlive(frame, id))
        return;
    FrameNcTeardown(frame);
    FrameTooltipTeardown(frame);
    if (FrameInputPart* part = frame->input) {
        // The key, mouse and touch teardowns must have emptied these lists and states before the
        // part that holds them is freed.
        ASSERT_MSG(!part->keyDispatch.Head(), "!m_dispatchList.Head()");
        ASSERT_MSG(!part->keyRegister.Head(), "!m_registerList.Head()");
        ASSERT_MSG(!part->mouseDispatch.Head() && !part->buttonState, "!m_buttonState");
        ASSERT_MSG(!part->touchDispatch.Head() && !part->touchState, "!m_touchState");
        part->~FrameInputPart();
        MemFree(part);
        frame->input = nullptr;
    }
}

void FrameRouteStateHook(Frame* frame, u32 now, u32 changed) {
    // Each part may call out (a focus or a key let go): the frame may be gone after it.
    const FrameId id = frame->id;
    FrameGamepadStateHook(frame, now, changed);
    if (FrameAlive(frame, id))
        FrameKeyStateHook(frame, now, changed);
    if (FrameAlive(frame, id))
        FrameMouseStateHook(frame, now, changed);
}

namespace {

// Registering and unregistering both walk this table, so a row added here is covered at both ends.
const FrameHandlerRow kRouteHandlers[] = {
    {EVENT_CHAR, FrameKeyOnChar},
    {EVENT_IME_CHAR, FrameKeyOnChar},
    {EVENT_KEY_DOWN, FrameKeyOnKey},
    {EVENT_KEY_UP, FrameKeyOnKey},
    {EVENT_IME_CAND_CHANGE, FrameKeyOnImeEvent},
    {EVENT_IME_CAND_CLOSE, FrameKeyOnImeEvent},
    {EVENT_IME_CAND_OPEN, FrameKeyOnImeEvent},
    {EVENT_IME_READING_SHOW, FrameKeyOnImeEvent},
    {EVENT_IME_READING_HIDE, FrameKeyOnImeEvent},
    {EVENT_IME_SET_SELECTION, FrameKeyOnImeEvent},
    {EVENT_IME_COMP_TEXT, FrameKeyOnImeEvent},
    {EVENT_IME_STATE, FrameKeyOnImeState},
    {EVENT_MOUSE_DOWN, FrameMouseOnDown},
    {EVENT_MOUSE_UP, FrameMouseOnUp},
    {EVENT_MOUSE_MOVE, FrameMouseOnMove},
    {EVENT_MOUSE_MOVE_RELATIVE, FrameMouseOnMoveRelative},
    {EVENT_MOUSE_WHEEL, FrameMouseOnWheel},
    {EVENT_MOUSE_LEAVE, FrameMouseOnLeave},
    {EVENT_TOUCH_DOWN, FrameTouchOnDown},
    {EVENT_TOUCH_MOVE, FrameTouchOnMove},
    {EVENT_TOUCH_UP, FrameTouchOnUp},
    {EVENT_TOUCH_CANCEL, FrameTouchOnCancel},
    {EVENT_GAMEPAD_CONNECT, FrameGamepadOnConnect},
    {EVENT_GAMEPAD_DISCONNECT, FrameGamepadOnConnect},
    {EVENT_GAMEPAD_AXIS, FrameGamepadOnAxis},
    {EVENT_GAMEPAD_BUTTON_DOWN, FrameGamepadOnButton},
    {EVENT_GAMEPAD_BUTTON_UP, FrameGamepadOnButton},
};

}  // namespace

void FrameRouteRegisterHandlers() {
    for (const FrameHandlerRow& row : kRouteHandlers)
        EventRegisterHandler(row.id, row.handler, 0);
    FrameKeyStartFocusProc();
}

void FrameRouteUnregisterHandlers() {
    for (const FrameHandlerRow& row : kRouteHandlers)
        EventUnregisterHandler(row.id, row.handler);
}

// OnRender calls this after the timers and before its window check, so the mouse step also runs
// while the window has no usable size.
void FrameRouteUpdate() {
    FrameMouseUpdate();
}

void FrameRouteResetForTest() {
    FrameRouteShutdown();
    FrameGamepadResetForTest();
    FrameKeyResetRemap();
}

// FrameShutdown calls this after destroying the root frame and before unregistering the handlers.
// FrameRouteResetForTest may run it again after that, so each step must bear being repeated.
void FrameRouteShutdown() {
    FrameTouchShutdown();
    FrameTooltipShutdown();
    FrameNcShutdown();
    FrameMouseShutdown();
    FrameGamepadShutdown();
    FrameKeyShutdown();
}
