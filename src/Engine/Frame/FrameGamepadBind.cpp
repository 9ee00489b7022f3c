// Gamepad buttons, bindings and modifiers: the frame system's handlers of the gamepad events,
// which turn buttons into actions for the focused controls, button messages for the frames that
// ask for them, and key presses through binding tables with tap and hold keys and modifier layers.
#include "Engine/Frame/FrameInput.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Frame/FramePrivate.h"
#include "Engine/Frame/FrameRoute.h"
#include "Engine/Frame/FrameTest.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr u32 HELD_CONSUMED = 0xFFFFFFFF;  // the press was consumed: its release is swallowed too
constexpr u32 TAP_MS        = 250;
constexpr u32 BUTTON_A      = 1;
constexpr u32 BIND_DOUBLE_TAP_MS = 400;
constexpr u32 MOUSE_IDLE_MS = 2000;

// Button to action: A 1, B 2, D-pad down 6, left 3, up 5, right 4.
constexpr u32 ACTION_MAPPING[GAMEPAD_BUTTON_COUNT] = {0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 3, 5, 4, 0, 0, 0, 0};

// A press that is not yet known to be a tap or a hold. Its keys are copied at the press, so a
// change of layer or bindings before it resolves does not alter what it sends.
struct Pending {
    u32 button;
    u32 holdKey;
    u32 tapKey;
    u32 elapsed;
};

// All binding state. The table current is what presses read: it is defaults with the target
// frame's own bindings laid over layer 0. For each button, held remembers what its release must
// undo: 0 for nothing, a key to release, or HELD_CONSUMED. A press that waits in pending sets held
// only once it becomes a hold.
struct BindState {
    FrameGamepadBinding defaults[OS_GAMEPAD_MODIFIER_COUNT][GAMEPAD_BUTTON_COUNT] = {};
    FrameGamepadBinding current[OS_GAMEPAD_MODIFIER_COUNT][GAMEPAD_BUTTON_COUNT]  = {};
    u32                 axes[OS_GAMEPAD_MODIFIER_COUNT][GAMEPAD_AXIS_COUNT]        = {};
    u32                 modifierKeys[OS_GAMEPAD_MODIFIER_COUNT]                     = {};
    TArray<u32>         stack{8};  // modifier indices; the first is always 0
    bool                latch = false;
    u32                 held[GAMEPAD_BUTTON_COUNT] = {};
    TArray<Pending>     pending{16};
    bool                active    = false;
    i32                 activePad = -1;
    bool                sawEvent  = false;
    u32                 lastEvent = 0;
    bool                aHeld     = false;
    bool                doubleArmed = false;
    u32                 lastAPress  = 0;
    bool                frameBindings = false;

    // Active reads the top of the stack unconditionally, so the stack must hold the base layer 0
    // from the start.
    BindState() { stack.Add(0); }
};

BindState& B() {
    static BindState s;
    return s;
}

u32 Active() {
    return *B().stack.Top();
}

// Tells of modifier layers only; the callers leave out the base layer 0, which is implied when no
// other layer is on.
void BroadcastLayer(u32 modifier, u32 on) {
    FrameMsgGamepadLayer msg{modifier, on};
    FrameBroadcastInternal(FRAME_MSG_GAMEPAD_LAYER, &msg, nullptr);
}

// Brings a layer to the top, moving it if it lies further down. With the stack {0, 1, 2}, Push(1)
// gives {0, 2, 1} and broadcasts 2 off, then 1 on. Pushing the layer that is already on top does
// nothing and sends nothing.
void Push(u32 m) {
    ASSERT_MSG(m != FRAME_GAMEPAD_MODIFIER_NONE, "modifierIndex != FRAME_GAMEPAD_MODIFIER_NONE");
    BindState& s = B();
    if (Active() == m)
        return;
    for (u32 i = 1; i < s.stack.Count(); ++i) {
        if (s.stack[i] == m) {
            s.stack.DeleteOrdered(i);
            break;
        }
    }
    if (Active() != 0)
        BroadcastLayer(Active(), 0);
    s.stack.Add(m);
    BroadcastLayer(m, 1);
}

// Takes a layer out wherever it lies. From {0, 1, 2}, Remove(1) is silent, since layer 1 was
// covered and already reported off; Remove(2) broadcasts 2 off and then 1 on, as that layer shows
// again. A layer not in the stack is ignored.
void Remove(u32 m) {
    ASSERT_MSG(m != FRAME_GAMEPAD_MODIFIER_NONE, "modifierIndex != FRAME_GAMEPAD_MODIFIER_NONE");
    BindState& s = B();
    for (u32 i = 1; i < s.stack.Count(); ++i) {
        if (s.stack[i] != m)
            continue;
        // Must be worked out before the delete, which changes the count it compares with.
        const bool wasActive = i + 1 == s.stack.Count();
        s.stack.DeleteOrdered(i);
        if (wasActive) {
            BroadcastLayer(m, 0);
            if (Active() != 0)
                BroadcastLayer(Active(), 1);
        }
        return;
    }
}

// Only the top layer needs an off message, because the covered ones were reported off when they
// were covered. Layer 0 goes back in at once to keep the stack from being empty.
void Clear() {
    BindState& s = B();
    if (Active() != 0)
        BroadcastLayer(Active(), 0);
    s.stack.Clear();
    s.stack.Add(0);
}

u32 ModifierOfKey(u32 key) {
    const BindState& s = B();
    // Modifier slots without a key hold 0, so key 0 would otherwise match one of them. A result of
    // 0 means that the key is no modifier key; slot 0 is not searched for that reason.
    if (!key)
        return 0;
    for (u32 m = 1; m < OS_GAMEPAD_MODIFIER_COUNT; ++m)
        if (s.modifierKeys[m] == key)
            return m;
    return 0;
}

void PressKey(u32 key) {
    FrameKeyRoute(EVENT_KEY_DOWN, key, 0, FrameGetModifiers());
}

void ReleaseKey(u32 key) {
    FrameKeyRoute(EVENT_KEY_UP, key, 0, FrameGetModifiers());
}

// Replayed logs are outside data: records of pads, buttons or axes the tables have no room for
// are dropped.
bool ReadWords(const EventInfo* info, const void* payload, u32* out, u32 count) {
    // A payload may be longer than the words asked for, but not shorter: an axis event of 4 words
    // needs at least 16 bytes.
    if (info->bytes < count * 4)
        return false;
    std::memcpy(out, payload, count * 4);
    // The first word is the pad in each gamepad event read here, and only pads 0 to 3 are
    // accepted.
    if (out[0] >= 4) {
        LogMsg(LOG_ERROR, "Frame: gamepad event of pad %u dropped", out[0]);
        return false;
    }
    return true;
}

// Runs at the start of every accepted button or axis event. ButtonDown and FrameGamepadOnAxis ask
// whether navigation is on only after this call, so that the answer comes from after the pad was
// made active.
void CommonStart(u32 pad) {
    FrameSetGamepadActive(1, (i32)pad);
    BindState& s = B();
    s.sawEvent  = true;
    s.lastEvent = FrameInputNow();
    if (FrameGamepadIsEnabled() && FrameGetMouseIdleTime() > MOUSE_IDLE_MS)
        FrameGamepadNavMouseIdle();
}

// The hotspot as a fraction of the UI size: {480, 270} in a UI of 1920 by 1080 gives {0.25, 0.25}.
// An axis of no size gives 0 instead of a division by zero.
float2 HotspotNormalised() {
    const float2 hot = FrameGamepadGetHotspot();
    const float2 ui  = FrameSys().uiSize;
    return {ui.x > 0 ? hot.x / ui.x : 0, ui.y > 0 ? hot.y / ui.y : 0};
}

// The focus target and its descendants, depth first in creation order, until one takes the action.
bool OfferToTarget(Frame* frame, FrameMsgGamepadFocusButton* msg) {
    // The id is kept because a handler may destroy the frame; pointer and id together then show
    // whether it is still the same living frame.
    const FrameId id = frame->id;
    if (frame->input && (frame->input->gamepadFlags & FRAME_GAMEPAD_FOCUS_BUTTON)) {
        int handled = 0;
        FrameDispatch(frame, FRAME_MSG_GAMEPAD_FOCUS_BUTTON, msg, &handled);
        if (handled)
            return true;
        if (!FrameAlive(frame, id))
            return false;
    }
    for (Frame* child = frame->childList.Head(); child;) {
        const FrameId childId = child->id;
        if (OfferToTarget(child, msg))
            return true;
        if (!FrameAlive(frame, id) || !FrameAlive(child, childId))
            return false;  // the tree changed under the walk
        // The next sibling is read only after the dispatch and the checks above, so a sibling
        // added or removed by a handler is seen correctly and no link of a dead child is followed.
        child = frame->childList.Next(child);
    }
    return false;
}

// The focus-button action to the keyboard-focus frame when it takes it.
bool OfferAction(u32 pad, u32 action) {
    // Asks the focused frame alone; unlike OfferToTarget, it does not go on to the descendants.
    const FrameId focusId = FrameGetKeyFocus();
    if (!focusId)
        return false;
    Frame* focus = FrameGet(focusId);
    if (!focus->input || !(focus->input->gamepadFlags & FRAME_GAMEPAD_FOCUS_BUTTON))
        return false;
    FrameMsgGamepadFocusButton msg{pad, action, 0};
    int handled = 0;
    FrameDispatch(focus, FRAME_MSG_GAMEPAD_FOCUS_BUTTON, &msg, &handled);
    return handled != 0;
}

// A of the virtual pointer: a left press at the hotspot, a double click within 400 ms of the last.
void VirtualPress() {
    BindState& s = B();
    // A second down before the release is ignored, so one held press gives one click.
    if (s.aHeld)
        return;
    const u32  now         = FrameInputNow();
    // The double click disarms, so a third quick press starts over. Presses at 1000, 1300 and 1500
    // give single, double, single. After a single at 1500, one at 2000 is 500 ms later and counts
    // as single, but leaves the next press armed. The unsigned difference stays right when the
    // clock wraps.
    const bool doubleClick = s.doubleArmed && now - s.lastAPress < BIND_DOUBLE_TAP_MS;
    if (doubleClick)
        s.doubleArmed = false;
    else if (!s.doubleArmed)
        s.doubleArmed = true;
    s.lastAPress = now;
    s.aHeld      = true;
    FrameMouseGamepadPress(doubleClick ? 1 : 0, HotspotNormalised());
}

// Tries the uses of a press in a fixed order: the virtual pointer's A, the focus actions, the
// button message, a modifier key, a tap or hold binding, and last a plain key. A press taken by
// one of the first two goes no further, while the button message never stops the key binding.
void ButtonDown(u32 pad, u32 button) {
    BindState& s = B();
    CommonStart(pad);
    if (FrameGamepadIsNavigating() && button == BUTTON_A) {
        VirtualPress();
        return;
    }
    ASSERT_MSG(button < GAMEPAD_BUTTON_COUNT, "button < arrsize(ACTION_MAPPING)");
    const u32 action = ACTION_MAPPING[button];
    // Actions belong to the base layer; with a modifier layer on, the same button goes straight to
    // its message and binding.
    if (action && Active() == 0) {
        bool consumed = false;
        if (action == 2 && FrameMouseTakeKey(9))  // B: Escape ends a drag or the ephemeral frame
            consumed = true;
        if (!consumed)
            consumed = OfferAction(pad, action);
        if (!consumed) {
            if (Frame* target = FrameGamepadNavTarget()) {
                FrameMsgGamepadFocusButton msg{pad, action, 0};
                consumed = OfferToTarget(target, &msg);
            }
        }
        if (!consumed && action >= 3 && FrameGamepadIsNavigating() && FrameGamepadNavLayerCount() > 0) {
            // Turns actions into flick directions: left 3 to 0, right 4 to 1, up 5 to 2 and down 6
            // to 3.
            FrameGamepadNavFlick(action == 3 ? 0 : action == 4 ? 1 : action == 5 ? 2 : 3);
            consumed = true;  // whether or not the pointer moved
        }
        if (consumed) {
            // Without this mark ButtonUp would send a button-up message for a press whose down
            // message was never sent.
            s.held[button] = HELD_CONSUMED;
            return;
        }
    }
    FrameMsgGamepadButton msg{pad, button};
    FrameGamepadOffer(FRAME_GAMEPAD_BUTTONS, FRAME_MSG_GAMEPAD_BUTTON_DOWN, &msg);
    // Modifier keys are looked up in layer 0 whatever layer is active, so a modifier button keeps
    // its meaning while another layer is on and cannot be hidden by that layer's own binding.
    const u32 k = s.current[0][button].key;
    if (k && ModifierOfKey(k)) {
        s.held[button] = k;
        PressKey(k);
        return;
    }
    const FrameGamepadBinding& e = s.current[Active()][button];
    // A binding with a tap or hold key sends nothing yet, and its plain key is not used. ButtonUp
    // or FrameGamepadRenderStep decides which key it becomes.
    if (e.tapKey || e.holdKey) {
        s.pending.Add(Pending{button, e.holdKey, e.tapKey, 0});
        return;
    }
    // The key sent is stored, not looked up again at the release: the active layer or the bindings
    // may change while the button is down.
    s.held[button] = e.key;
    if (e.key)
        PressKey(e.key);
}

void ButtonUp(u32 pad, u32 button) {
    BindState& s = B();
    CommonStart(pad);
    ASSERT_MSG(button < GAMEPAD_BUTTON_COUNT, "button < arrsize(ACTION_MAPPING)");
    // Tested by aHeld and not by navigation, since navigation may have ended while the button was
    // down and the press must still be closed.
    if (button == BUTTON_A && s.aHeld) {
        s.aHeld = false;
        // After navigation ended the mouse mode already let the button go: a release through the
        // pointer's entry would switch the mouse back to the gamepad pointer.
        if (FrameGamepadIsNavigating())
            FrameMouseGamepadRelease(HotspotNormalised());
        FrameGamepadNavAReleased();
        return;
    }
    if (s.held[button] == HELD_CONSUMED) {
        s.held[button] = 0;
        return;
    }
    FrameMsgGamepadButton msg{pad, button};
    FrameGamepadOffer(FRAME_GAMEPAD_BUTTONS, FRAME_MSG_GAMEPAD_BUTTON_UP, &msg);
    // A press still pending here is a tap, because FrameGamepadRenderStep takes out those that
    // reach 250 ms. The tap key goes down and up at once. With only a hold key, an early release
    // falls through to the held key, which a pending press never set.
    for (u32 i = 0; i < s.pending.Count(); ++i) {
        if (s.pending[i].button != button)
            continue;
        // Copied because deleting the entry shifts the others into its place.
        const Pending p = s.pending[i];
        s.pending.DeleteOrdered(i);
        if (p.elapsed <= TAP_MS && p.tapKey) {
            PressKey(p.tapKey);
            ReleaseKey(p.tapKey);
            return;
        }
        break;
    }
    const u32 k = s.held[button];
    // Cleared before the key is released, so that handlers of the release find the button already
    // up.
    s.held[button] = 0;
    if (k)
        ReleaseKey(k);
}

}  // namespace

// ---- Settings ---------------------------------------------------------------------------------------------
void FrameGamepadSetBindings(u32 modifierIndex, const FrameGamepadBinding* buttons, u32 buttonsCount,
                             const u32* axes, u32 axisCount) {
    ASSERT_MSG(modifierIndex < OS_GAMEPAD_MODIFIER_COUNT, "modifierIndex >= 0 && modifierIndex < OS_GAMEPAD_MODIFIER_COUNT");
    ASSERT_MSG(buttonsCount == GAMEPAD_BUTTON_COUNT, "buttonsCount == GAMEPAD_BUTTON_COUNT");
    ASSERT_MSG(axisCount == GAMEPAD_AXIS_COUNT, "axisCount == GAMEPAD_AXIS_COUNT");
    ASSERT(buttons && axes);
    BindState& s = B();
    // Both tables are written, so the new bindings work at once and also survive the next rebuild
    // of current from defaults. The copy reads a full row, which is why the counts must match
    // exactly.
    std::memcpy(s.defaults[modifierIndex], buttons, sizeof(s.defaults[modifierIndex]));
    std::memcpy(s.current[modifierIndex], buttons, sizeof(s.current[modifierIndex]));
    std::memcpy(s.axes[modifierIndex], axes, sizeof(s.axes[modifierIndex]));
}

void FrameGamepadSetModifierKeys(u32 modifierKeyCount, const u32* keys) {
    ASSERT_MSG(modifierKeyCount == OS_GAMEPAD_MODIFIER_COUNT, "modifierKeyCount == OS_GAMEPAD_MODIFIER_COUNT");
    ASSERT(keys);
    std::memcpy(B().modifierKeys, keys, sizeof(B().modifierKeys));
}

// With the latch on, a modifier key toggles its layer; with it off, the layer lasts as long as the
// key is down. Turning it off drops any latched layer, which no key release would otherwise
// remove.
void FrameGamepadSetModifierLatch(int on) {
    B().latch = on != 0;
    if (!on)
        Clear();
}

u32 FrameGamepadGetModifierKey(u32 modifierIndex) {
    ASSERT_MSG(modifierIndex > 0 && modifierIndex < OS_GAMEPAD_MODIFIER_COUNT,
               "modifierIndex > 0 && modifierIndex < OS_GAMEPAD_MODIFIER_COUNT");
    return B().modifierKeys[modifierIndex];
}

// The base layer always counts as active. A modifier layer counts only while it is on top, not
// while another covers it.
int FrameGamepadIsModifierActive(u32 modifierIndex) {
    ASSERT_MSG(modifierIndex < OS_GAMEPAD_MODIFIER_COUNT, "modifierIndex >= 0 && modifierIndex < OS_GAMEPAD_MODIFIER_COUNT");
    return modifierIndex == 0 || Active() == modifierIndex ? 1 : 0;
}

// Searches current from the position in bindingDesc, that position included, through fields, then
// buttons, then layers. Starting at layer 0, button 3, field 1, it tests the tap and hold keys of
// button 3 and then button 4 from field 0. To find the next match, a caller adds one to field; a
// field of 3 simply moves on to the next button. Without a match only key is changed, to 0.
int FrameGamepadFindBinding(u32 key, FrameGamepadBindingDesc* bindingDesc) {
    ASSERT_MSG(bindingDesc, "bindingDesc");
    if (!bindingDesc)
        return 0;
    const BindState& s = B();
    for (u32 m = bindingDesc->modifier; m < OS_GAMEPAD_MODIFIER_COUNT; ++m) {
        for (u32 b = m == bindingDesc->modifier ? bindingDesc->button : 0; b < GAMEPAD_BUTTON_COUNT; ++b) {
            const u32 first = (m == bindingDesc->modifier && b == bindingDesc->button) ? bindingDesc->field : 0;
            for (u32 f = first; f < 3; ++f) {
                const FrameGamepadBinding& e = s.current[m][b];
                const u32 word = f == 0 ? e.key : f == 1 ? e.tapKey : e.holdKey;
                if (word == key) {
                    *bindingDesc = FrameGamepadBindingDesc{key, b, m, f};
                    return 1;
                }
            }
        }
    }
    bindingDesc->key = 0;
    return 0;
}

void FrameGamepadSetFrameBindings(FrameId frameId, u32 count, const FrameGamepadFrameBinding* bindings) {
    Frame* frame = FrameGet(frameId);
    if (!FrameGamepadIsEnabled() || frame->tearingDown)
        return;  // a handler of its teardown: its input part went, or goes, with it
    ASSERT(bindings || !count);
    FrameInputPart* part      = FrameInputOf(frame);
    // The array is not copied: it must stay valid for as long as the frame refers to it. The
    // bindings reach the current table when FrameGamepadApplyTargetBindings next runs for this
    // frame.
    part->gamepadBindingCount = count;
    part->gamepadBindings     = count ? bindings : nullptr;
}

// ---- Gamepad-active state ------------------------------------------------------------------------------
void FrameSetGamepadActive(int active, i32 pad) {
    if (!FrameGamepadIsEnabled())
        return;
    BindState& s = B();
    // The inactive state always has pad -1, whatever the caller passed, so repeated calls compare
    // equal below.
    if (!active)
        pad = -1;
    // CommonStart calls this for every event, so only a real change may go on to the broadcast. A
    // switch from pad 0 to pad 1 while active is broadcast too, but leaves the tooltip and
    // navigation alone.
    if ((active != 0) == s.active && pad == s.activePad)
        return;
    const bool changed = (active != 0) != s.active;
    if (changed && active)
        FrameTooltipHover(nullptr);  // the tooltip of the frame under the mouse goes
    // Stored before navigation and the frames are told, so that a handler asking for the state
    // gets the new one.
    s.active    = active != 0;
    s.activePad = pad;
    if (changed)
        FrameGamepadNavTold(active != 0);
    FrameMsgGamepadActive msg{pad, active ? 1u : 0u};
    FrameBroadcastInternal(FRAME_MSG_GAMEPAD_ACTIVE, &msg, nullptr);
}

int FrameIsGamepadActive() {
    return B().active ? 1 : 0;
}

i32 FrameGamepadGetActivePad() {
    return B().active ? B().activePad : -1;
}

u32 FrameGamepadSinceLastEvent() {
    const BindState& s = B();
    // The largest value stands for no event so far, so a test for a recent event fails as it
    // should.
    return s.sawEvent ? FrameInputNow() - s.lastEvent : 0xFFFFFFFF;
}

// ---- Offers ----------------------------------------------------------------------------------------------
int FrameGamepadOffer(u32 mask, u32 msgId, void* p1) {
    FrameId ids[256];
    const u32 listed = std::min(FrameGamepadGetFrames(ids, 256), 256u);
    struct Candidate {
        FrameId id;
        i32     depth;
    };
    TArray<Candidate> candidates{16};
    for (u32 i = 0; i < listed; ++i) {
        Frame* frame = FrameFind(ids[i]);
        if (frame && frame->input && (frame->input->gamepadFlags & mask) == mask && FrameGamepadNavInsideModal(frame))
            candidates.Add(Candidate{ids[i], frame->depth});
    }
    // The sort is stable, so frames of equal depth keep their list order: depths 2, 5, 5 are asked
    // as the first 5, the second 5, then 2.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.depth > b.depth; });
    for (const Candidate& c : candidates) {
        Frame* frame = FrameFind(c.id);  // an earlier handler may have destroyed it
        if (!frame)
            continue;
        int handled = 0;
        FrameDispatch(frame, msgId, p1, &handled);
        if (handled)
            return 1;
    }
    return 0;
}

// ---- Events ---------------------------------------------------------------------------------------------
void FrameGamepadOnConnect(const EventInfo* info, const void* payload) {
    u32 pad;
    if (!ReadWords(info, payload, &pad, 1))
        return;
    if (info->id == EVENT_GAMEPAD_CONNECT) {
        FrameBroadcastInternal(FRAME_MSG_GAMEPAD_CONNECT, &pad, nullptr);
        return;
    }
    FrameBroadcastInternal(FRAME_MSG_GAMEPAD_DISCONNECT, &pad, nullptr);
    // Only the loss of the pad in use ends the gamepad-active state; another pad may go without
    // effect on it.
    if (B().active && (i32)pad == B().activePad)
        FrameSetGamepadActive(0, 0);
}

void FrameGamepadOnAxis(const EventInfo* info, const void* payload) {
    u32 words[4];
    if (!ReadWords(info, payload, words, 4))
        return;
    if (words[1] >= GAMEPAD_AXIS_COUNT) {
        LogMsg(LOG_ERROR, "Frame: gamepad axis %u dropped", words[1]);
        return;
    }
    float x, y;
    // The last two words carry the bits of floats, so they are copied and not converted as
    // integers.
    std::memcpy(&x, &words[2], 4);
    std::memcpy(&y, &words[3], 4);
    // A pad's sticks and triggers read -1..1; a value beyond (or NaN) would carry the pointer's
    // hotspot to NaN through the stick's squared length.
    if (!(x >= -1 && x <= 1 && y >= -1 && y <= 1)) {
        LogMsg(LOG_ERROR, "Frame: gamepad axis %u of values beyond -1..1 dropped", words[1]);
        return;
    }
    CommonStart(words[0]);
    // While navigating, axes 0 and 1 drive the pointer and never reach the bindings; other axes
    // still do.
    if (FrameGamepadIsNavigating() && words[1] < 2) {
        FrameGamepadNavStoreStick(words[1], x, y);
        return;
    }
    // Frames receive the word bound in the active layer, not the axis number. Zero means unbound,
    // and nothing is sent.
    const u32 binding = B().axes[Active()][words[1]];
    if (!binding)
        return;
    FrameMsgGamepadAxis msg{words[0], binding, x, y};
    FrameGamepadOffer(FRAME_GAMEPAD_AXES, FRAME_MSG_GAMEPAD_AXIS, &msg);
}

void FrameGamepadOnButton(const EventInfo* info, const void* payload) {
    u32 words[2];
    if (!ReadWords(info, payload, words, 2))
        return;
    // Must come before ButtonDown and ButtonUp, which assert the range and index their tables with
    // it.
    if (words[1] >= GAMEPAD_BUTTON_COUNT) {
        LogMsg(LOG_ERROR, "Frame: gamepad button %u dropped", words[1]);
        return;
    }
    if (info->id == EVENT_GAMEPAD_BUTTON_DOWN)
        ButtonDown(words[0], words[1]);
    else
        ButtonUp(words[0], words[1]);
}

void FrameGamepadRenderStep(u32 ms) {
    BindState& s = B();
    for (u32 i = 0; i < s.pending.Count();) {
        Pending& p = s.pending[i];
        // Presses become holds on reaching 250 ms: with steps of 16 ms, the 15th makes 240 and
        // waits, the 16th makes 256 and resolves.
        p.elapsed += ms;
        if (p.elapsed < TAP_MS) {
            ++i;
            continue;
        }
        // The copy is needed because p refers into the array that the delete shifts. The index
        // stays put, as the next entry now lies there.
        const Pending done = p;
        s.pending.DeleteOrdered(i);
        // Stored even when there is no hold key: a long press of a tap-only binding sends nothing,
        // and neither does its release.
        s.held[done.button] = done.holdKey;
        if (done.holdKey)
            PressKey(done.holdKey);
    }
    FrameGamepadNavUpdate(ms);
}

void FrameGamepadApplyTargetBindings(Frame* target) {
    BindState& s = B();
    // Starting from the defaults removes the bindings of the previous target; a null target, or
    // one without bindings, just gets the defaults.
    std::memcpy(s.current, s.defaults, sizeof(s.current));
    u32 applied = 0;
    if (target && target->input) {
        const FrameInputPart* part = target->input;
        for (u32 i = 0; i < part->gamepadBindingCount; ++i) {
            const FrameGamepadFrameBinding& b = part->gamepadBindings[i];
            if (b.button >= GAMEPAD_BUTTON_COUNT) {
                ASSERT_MSG(false, "button < GAMEPAD_BUTTON_COUNT");
                continue;
            }
            // Replaces the whole entry, so a default tap or hold key of this button is gone too.
            // Modifier layers keep their defaults.
            s.current[0][b.button] = FrameGamepadBinding{b.key, 0, 0};
            ++applied;
        }
    }
    const bool had = s.frameBindings;
    s.frameBindings = applied != 0;
    // The message marks a change between having and not having frame bindings, so calls that leave
    // this as it was send none.
    if (had != s.frameBindings)
        FrameBroadcastInternal(FRAME_MSG_GAMEPAD_BINDINGS, nullptr, nullptr);
}

bool FrameGamepadIsAHeld() {
    return B().aHeld;
}

// ---- Keyboard hooks -------------------------------------------------------------------------------------
int FrameGamepadModifierKeyDown(u32 key, u32 repeat) {
    const u32 m = ModifierOfKey(key);
    if (!m)
        return 0;
    if (repeat)
        return 1;
    if (B().latch) {
        // Read before Clear empties the stack. Pressing the latched key again leaves only layer 0,
        // while pressing another modifier's key swaps the layers, so at most one is latched.
        const bool wasActive = Active() == m;
        Clear();
        if (!wasActive)
            Push(m);
        return 1;
    }
    Push(m);
    return 1;
}

int FrameGamepadModifierKeyUp(u32 key) {
    const u32 m = ModifierOfKey(key);
    if (!m)
        return 0;
    // A latched layer outlives its key, so the release is only reported as a modifier's.
    if (!B().latch)
        Remove(m);
    return 1;
}

// Drops waiting presses so that no later render step turns one into a key press.
void FrameGamepadBindShutdown() {
    B().pending.Clear();
}

void FrameGamepadBindResetForTest() {
    // Rebuilt in place because B always returns this same static object, which must be alive again
    // for later calls and for its destruction at exit.
    B().~BindState();
    new (&B()) BindState();
}
