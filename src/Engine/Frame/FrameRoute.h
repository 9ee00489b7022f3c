// Inside the input routing: the input part of a frame record and the steps the frame lifecycle
// and the frame system's cycle call on the keyboard, mouse, non-client, tooltip and touch parts.
#pragma once

#include "Engine/Frame/FrameInput.h"
#include "Engine/Frame/FramePrivate.h"

struct EventInfo;

struct FrameKeyNode;
struct FrameMouseNode;
struct FrameTouchNode;
struct FrameTooltipBlock;

// A row of the event handlers a part registers at the start and removes at the end.
struct FrameHandlerRow {
    u32 id;
    void (*handler)(const EventInfo* info, const void* payload);
};

// Whether frame is outer or lies inside it.
inline bool FrameRouteInsideOf(const Frame* outer, const Frame* frame) {
    for (; frame; frame = frame->parent)
        if (frame == outer)
            return true;
    return false;
}

// A pointer position of the events (0..1 of the window) in UI units.
inline float2 FrameRouteScreenOf(float2 pos) {
    const float2 ui = FrameSys().uiSize;
    return {pos.x * ui.x, pos.y * ui.y};
}

i32 FrameKeyLinkOffset();    // of each node kind's link in the frame's own list
i32 FrameMouseLinkOffset();
i32 FrameTouchLinkOffset();

// Made on first use; freed at the frame's teardown.
struct FrameInputPart {
    TList<FrameKeyNode>   keyDispatch;    // keys this frame received that are still down
    TList<FrameKeyNode>   keyRegister;    // its hotkeys and character capture
    u32                   buttonState = 0;
    TList<FrameMouseNode> mouseDispatch;  // its presses whose release is due
    u32                   touchState = 0;
    TList<FrameTouchNode> touchDispatch;
    FrameTooltipBlock*    tooltip = nullptr;
    u32                   gamepadFlags  = 0;     // FRAME_GAMEPAD_*
    float                 gamepadMargin = 0.0f;  // added to the frame when scored as a flick target
    bool                  gamepadListed = false; // in the list of gamepad frames
    bool                  gamepadLayer  = false; // a navigation layer
    u32                   gamepadBindingCount = 0;
    const FrameGamepadFrameBinding* gamepadBindings = nullptr;  // the caller's array
    FrameInputPart();
};
FrameInputPart* FrameInputOf(Frame* frame);  // made on first use

// The parts' own steps, in the order FrameRoute.cpp calls them.
void FrameKeyStart(Frame* frame);
void FrameKeyTeardown(Frame* frame);
void FrameKeyStateHook(Frame* frame, u32 now, u32 changed);
void FrameKeyStartFocusProc();  // a fade with FRAME_FADE_FOCUS gives the keyboard focus
void FrameKeyShutdown();
void FrameKeyResetRemap();
void FrameGamepadStart(Frame* frame);     // a modal frame joins the navigation's modal stack
void FrameGamepadTeardown(Frame* frame);  // leaves the list of gamepad frames, the layers and the modal stack
void FrameGamepadStateHook(Frame* frame, u32 now, u32 changed);  // a pending focus once positioned
void FrameGamepadShutdown();               // empties that list; frees the pending tap and hold records
// The gamepad event handlers, the per-render step and the keyboard routing's hooks.
void FrameGamepadOnConnect(const EventInfo* info, const void* payload);
void FrameGamepadOnAxis(const EventInfo* info, const void* payload);
void FrameGamepadOnButton(const EventInfo* info, const void* payload);
void FrameGamepadRenderStep(u32 ms);
int  FrameGamepadModifierKeyDown(u32 key, u32 repeat);  // 1 when a modifier key was taken (repeats do nothing)
int  FrameGamepadModifierKeyUp(u32 key);
u32  FrameGamepadSinceLastEvent();         // ms since the last gamepad event (large before any)
void FrameGamepadBindShutdown();            // the pending tap and hold records go, their keys unpressed
// Gamepad navigation (FrameGamepadNav.cpp) as the button handlers and the render step use it.
void   FrameGamepadNavTold(bool active);      // the gamepad-active state changed
void   FrameGamepadNavMouseIdle();            // a gamepad event after 2000 ms without mouse activity
void   FrameGamepadNavStoreStick(u32 axis, float x, float y);  // axis 0 left, 1 right
void   FrameGamepadNavUpdate(u32 ms);         // the pointer update, after the render step
bool   FrameGamepadNavFlick(u32 flickDir);    // 0 left, 1 right, 2 up, 3 down; true when navigated
u32    FrameGamepadNavLayerCount();
Frame* FrameGamepadNavTarget();               // the focus target or null
bool   FrameGamepadNavInsideModal(const Frame* frame);  // the top modal frame or inside it (true without one)
void   FrameGamepadNavAReleased();            // A let go: a move made while it was held is reported again
void   FrameGamepadNavTeardown(Frame* frame);  // the layers, the modal stack, the focus target and the pointer
void   FrameGamepadNavShutdown();             // the pointer and its overlay's texture and material go
void   FrameGamepadSetOverlayTexture(HGrTexture texture);  // the cursor's own image for the overlay, or null
float  FrameGamepadPointerRadius();
// Lays the focus target's frame bindings over the default tables (null: the defaults alone).
void   FrameGamepadApplyTargetBindings(Frame* target);
bool   FrameGamepadIsAHeld();
// The offer of a message to the gamepad frames with every bit of mask, by descending depth,
// until one sets handled; 1 when one did.
int  FrameGamepadOffer(u32 mask, u32 msgId, void* p1);
void FrameMouseStart(Frame* frame);
void FrameMouseTeardown(Frame* frame);
void FrameMouseStateHook(Frame* frame, u32 now, u32 changed);
void FrameMouseUpdate();
void FrameMouseShutdown();
void FrameNcShutdown();
void FrameTooltipShutdown();
void FrameTouchTeardown(Frame* frame);
void FrameTouchShutdown();

u32 FrameInputNow();  // ms, the routing's clock

// The event handlers of the parts (FrameRoute.cpp registers them).
struct EventInfo;
void FrameKeyOnChar(const EventInfo* info, const void* payload);      // EVENT_CHAR, EVENT_IME_CHAR
void FrameKeyOnKey(const EventInfo* info, const void* payload);       // EVENT_KEY_DOWN, EVENT_KEY_UP
void FrameKeyOnImeEvent(const EventInfo* info, const void* payload);  // the input-method blocks
void FrameKeyOnImeState(const EventInfo* info, const void* payload);
void FrameMouseOnDown(const EventInfo* info, const void* payload);
void FrameMouseOnUp(const EventInfo* info, const void* payload);
void FrameMouseOnMove(const EventInfo* info, const void* payload);
void FrameMouseOnMoveRelative(const EventInfo* info, const void* payload);
void FrameMouseOnWheel(const EventInfo* info, const void* payload);
void FrameMouseOnLeave(const EventInfo* info, const void* payload);
void FrameTouchOnDown(const EventInfo* info, const void* payload);
void FrameTouchOnMove(const EventInfo* info, const void* payload);
void FrameTouchOnUp(const EventInfo* info, const void* payload);
void FrameTouchOnCancel(const EventInfo* info, const void* payload);

// ---- Between the parts ----------------------------------------------------------------------------------
bool FrameVisibleInTree(const Frame* frame);
bool FrameEnabledInTree(const Frame* frame);
void FrameKeySetModifiers(u32 modifiers);
void FrameKeyRoute(u32 id, u32 key, u32 param, u32 modifiers);  // EVENT_KEY_DOWN or EVENT_KEY_UP
bool FrameMouseTakeKey(u32 key);  // Escape during a drag or with an ephemeral frame
void FrameMouseDirtyHover();
// The emulated mouse of touch routing.
void FrameMousePress(u32 button, u32 flags, float2 pos, u32 pointerFlags);
void FrameMouseRelease(u32 button, float2 pos, u32 pointerFlags);
void FrameMouseMove(float2 pos, u32 pointerFlags);
void FrameMouseMoveRelative(float2 delta, u32 pointerFlags);
void FrameMouseSetPointerModeInternal(u32 mode);
// The virtual pointer of gamepad navigation (positions 0..1 over the window): gamepad-pointer
// mode, then the same routing.
void FrameMouseGamepadPress(u32 doubleClick, float2 pos);
void FrameMouseGamepadRelease(float2 pos);
void FrameMouseGamepadMove(float2 pos);
void FrameMouseGamepadWheel(float dx, float dy);
void FrameMouseSetHoverSuspended(bool suspended);
void FrameMouseStampActivity();      // the mouse counts as used now
Frame* FrameMouseUnderPointer();     // the frame holding a button, else the mouse focus
int  FrameTouchLockPrimary(u32 index);  // FrameMouseLock in touch mode
// The non-client part: the pointer entry of mouse routing.
void FrameNcEnter(Frame* frame);
void FrameNcLeave(Frame* frame);
void FrameNcPress(Frame* frame, u32 element, float2 pos, u32 buttonState, u32 flags);
void FrameNcMove(Frame* frame, u32 element, float2 pos, u32 flags);
void FrameNcRelease(Frame* frame, u32 element, float2 pos, u32 flags);
void FrameNcTeardown(Frame* frame);
// The tooltip part: the frame under the pointer changed (null: none).
void FrameTooltipHover(Frame* frame);
void FrameTooltipTeardown(Frame* frame);
bool FrameIsTooltipFrame(const Frame* frame);
// A point in screen units in the frame's message coordinates (normalised over a viewport's client).
float2 FrameRoutePointIn(const Frame* frame, float2 screen);
