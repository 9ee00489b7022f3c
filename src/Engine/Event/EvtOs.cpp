// The dispatched input state, updated from every record the pump handles.
#include "Engine/Event/EvtOs.h"

#include "Engine/Event/EvtIds.h"

#include "Engine/Event/Event.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Array.h"
#include "Engine/Event/EvtTest.h"

#include <cstring>
#include <initializer_list>

namespace {

// Input as the handled records describe it. It trails s_input, which changes as soon as an OS
// message is translated, by whatever still waits in the queue.
struct DispatchedState {
    u32 keys[(KEYS + 31) / 32];
    u32 buttonState;
    u32 windowSize[2];
    u32 dpi[2];
};

DispatchedState s_asyncState;

// Reads the 32-bit word at index through memcpy, so the payload needs no alignment. The caller
// checks the length first.
u32 Word(const void* payload, u32 index) {
    u32 value;
    std::memcpy(&value, (const u8*)payload + index * 4, 4);
    return value;
}

}  // namespace

// Folds one record into s_asyncState. Each case tests the byte count before it reads, so a short
// payload changes nothing, and ids without a case leave the state alone.
void EventDispatchedStateUpdate(u32 id, const void* payload, u32 bytes) {
    switch (id) {
        case EVENT_DPI_CHANGED:
            if (bytes >= 8) {
                s_asyncState.dpi[0] = Word(payload, 0);
                s_asyncState.dpi[1] = Word(payload, 1);
            }
            break;
        case EVENT_KEY_DOWN:
        case EVENT_KEY_UP:
            if (bytes >= 4) {
                u32 key = Word(payload, 0);
                // A key number from a record is not trusted as an index: KEYS or more would reach
                // past the keys array.
                if (key < KEYS) {
                    // One bit per key: key 37 is bit 5 of keys[1].
                    u32 bit = 1u << (key & 31);
                    if (id == EVENT_KEY_DOWN)
                        s_asyncState.keys[key / 32] |= bit;
                    else
                        s_asyncState.keys[key / 32] &= ~bit;
                }
            }
            break;
        case EVENT_MOUSE_DOWN:
        case EVENT_MOUSE_MOVE:
        case EVENT_MOUSE_UP:
        case EVENT_MOUSE_WHEEL:
            if (bytes >= sizeof(EventMouse)) {
                EventMouse mouse;
                std::memcpy(&mouse, payload, sizeof(mouse));
                // The record carries a whole button mask, so it replaces the old one and no single
                // bit has to be tracked.
                s_asyncState.buttonState = mouse.buttonState;
            }
            break;
        case EVENT_WINDOW_SIZE:
            if (bytes >= 8) {
                s_asyncState.windowSize[0] = Word(payload, 0);
                s_asyncState.windowSize[1] = Word(payload, 1);
            }
            break;
        default:
            break;
    }
}

// Answers from the handled records: a key that is already down in s_input but whose record is
// still queued reads as up.
u32 EventIsKeyDown(u32 key) {
    ASSERT(key < KEYS);
    return (s_asyncState.keys[key / 32] >> (key & 31)) & 1;
}

u32 EventIsButtonDown(u32 button) {
    ASSERT(button < BUTTONS);
    return (s_asyncState.buttonState >> button) & 1;
}

// Gives horizontal, then vertical DPI; both are 0 until the first EVENT_DPI_CHANGED record is
// handled.
void EventGetDpi(u32 out[2]) {
    ASSERT(out);
    out[0] = s_asyncState.dpi[0];
    out[1] = s_asyncState.dpi[1];
}

// Gives width, then height in pixels; both are 0 until the first EVENT_WINDOW_SIZE record is
// handled.
void EventGetWindowSize(u32 out[2]) {
    ASSERT(out);
    out[0] = s_asyncState.windowSize[0];
    out[1] = s_asyncState.windowSize[1];
}

// Clears the dispatched side only; s_input and the pads are cleared by EventOsResetForTest.
void EventResetDispatchedStateForTest() {
    s_asyncState = DispatchedState{};
}

// ---- The poll: OS input records into input events ---------------------------------------------------
namespace {

constexpr u32 MOD_ALT   = 1;
constexpr u32 MOD_CTRL  = 2;
constexpr u32 MOD_SHIFT = 4;
// One bit per slot in the u32 touches mask, so a larger count would need a wider mask here and in
// EventTouch.
constexpr u32 TOUCH_SLOTS = 32;

// Live input as of the last translated message. It supplies what a message does not carry, such as
// modifiers, button masks and the window size for scaling, and lets repeated or unmatched messages
// be dropped.
struct TranslationState {
    u32 keys[(KEYS + 31) / 32];
    u32 modifiers;
    u32 buttons;
    // Buttons that hold the cursor lock, a subset of buttons. While it is nonzero, mouse moves are
    // read as offsets and wheel messages are dropped.
    u32 lockedButtons;
    f32 mouse[2];
    i32 windowSize[2];
    u32 touches;
    u32 imeCode;
    u32 imeFlags;
};

TranslationState s_input;

// The last reading of a pad. Pads are polled, so events come from comparing this with the next
// reading.
struct PadState {
    OsGamepadState state;
    bool           connected;
};
PadState s_pads[OS_INPUT_MAX_GAMEPADS];

bool KeyHeld(u32 key) {
    return (s_input.keys[key / 32] >> (key & 31)) & 1;
}

void SetKey(u32 key, bool held) {
    const u32 bit = 1u << (key & 31);
    s_input.keys[key / 32] = held ? (s_input.keys[key / 32] | bit) : (s_input.keys[key / 32] & ~bit);
}

// Gives 0 for a key that is no modifier, so callers can OR it in or mask it out without testing
// the key first.
u32 ModifierOf(u32 key) {
    return key == 0 ? MOD_ALT : key == 1 ? MOD_CTRL : key == 2 ? MOD_SHIFT : 0;
}

// Scales a client pixel to the window width: 400 of 800 gives 0.5. Before the first size message
// the width is 0 and the result is 0 instead of a division by zero.
f32 ConvertX(i32 a) {
    return s_input.windowSize[0] ? (f32)a / (f32)s_input.windowSize[0] : 0.0f;
}

// Flips the axis, as pixel rows count downward. The + 1 makes the bottom row exactly 0: with
// height 600, row 599 gives 0 and row 0 gives about 0.998.
f32 ConvertY(i32 b) {
    return s_input.windowSize[1] ? 1.0f - (f32)(b + 1) / (f32)s_input.windowSize[1] : 0.0f;
}

void Append(EventContext* context, u32 id, const void* payload, u32 bytes) {
    EventQueueInput(context, id, payload, bytes);
}

// Takes at most 8 words, the size of the local payload; the list is not checked against it.
void AppendWords(EventContext* context, u32 id, std::initializer_list<u32> words) {
    u32 payload[8];
    u32 n = 0;
    for (u32 word : words)
        payload[n++] = word;
    Append(context, id, payload, n * 4);
}

// The button mask is a parameter while the modifiers come from s_input, because a lost capture
// reports an empty mask whatever s_input.buttons holds.
void AppendMouse(EventContext* context, u32 id, u32 button, u32 flags, f32 x, f32 y, u32 buttons) {
    const EventMouse mouse = {button, flags, x, y, buttons, s_input.modifiers};
    Append(context, id, &mouse, sizeof(mouse));
}

// Scales an offset, not a position, so y is negated without the + 1 of ConvertY: 60 pixels down in
// a window 600 high gives -0.1.
void AppendRelative(EventContext* context, i32 dx, i32 dy) {
    const f32 x = s_input.windowSize[0] ? (f32)dx / (f32)s_input.windowSize[0] : 0.0f;
    const f32 y = s_input.windowSize[1] ? -(f32)dy / (f32)s_input.windowSize[1] : 0.0f;
    AppendMouse(context, EVENT_MOUSE_MOVE_RELATIVE, 5, 0, x, y, s_input.buttons);
}

// Sends s_input.touches as it stands, so the caller updates the slot's bit before calling.
void AppendTouch(EventContext* context, u32 id, u32 slot, f32 x, f32 y, u32 flags) {
    const EventTouch touch = {slot, x, y, flags, s_input.touches};
    Append(context, id, &touch, sizeof(touch));
}

// Drops the lock for all buttons at once and announces the visible cursor with a single record.
void Unlock(EventContext* context) {
    OsInputCursorUnlock();
    s_input.lockedButtons = 0;
    AppendWords(context, EVENT_CURSOR_SHOW, {1});
}

// An input-method block: a header of headerBytes whose word sizeWord counts the bytes behind it.
void AppendBlock(EventContext* context, u32 id, const void* data, u32 headerBytes, u32 sizeWord) {
    if (!data)
        return;
    u32 extra;
    // For candidate blocks the header is 32 bytes and word 7, at byte 28, holds the size behind
    // it: a value of 40 gives a 72-byte payload. Reading blocks use 16 bytes and word 3.
    std::memcpy(&extra, (const u8*)data + sizeWord * 4, 4);
    Append(context, id, data, headerBytes + extra);
}

// The incoming header has eight words, the last two being the sizes of the parts behind it. The
// record gets a ninth word with their sum, so sizes 10 and 6 give 36 header bytes plus 16 of data,
// 52 in all.
void AppendComposition(EventContext* context, const void* data) {
    if (!data)
        return;
    u32 words[9];
    std::memcpy(words, data, 32);
    words[8] = words[6] + words[7];
    TArray<u8> payload;
    payload.Append((const u8*)words, sizeof(words));
    payload.Append((const u8*)data + 32, words[8]);
    Append(context, EVENT_IME_COMP_TEXT, payload.Ptr(), payload.Count());
}

// Packs the two floats as raw bits behind pad and axis, so the payload is four 32-bit words.
void AppendAxis(EventContext* context, u32 pad, u32 axis, f32 x, f32 y) {
    u32 payload[4] = {pad, axis, 0, 0};
    std::memcpy(&payload[2], &x, 4);
    std::memcpy(&payload[3], &y, 4);
    Append(context, EVENT_GAMEPAD_AXIS, payload, sizeof(payload));
}

// Sends a record for each difference between two readings, axes before buttons. A stick sends both
// coordinates when either changed; a trigger uses x and leaves y at 0.
void AppendPadChanges(EventContext* context, u32 pad, const OsGamepadState& from, const OsGamepadState& to) {
    if (from.leftX != to.leftX || from.leftY != to.leftY)
        AppendAxis(context, pad, 0, to.leftX, to.leftY);
    if (from.rightX != to.rightX || from.rightY != to.rightY)
        AppendAxis(context, pad, 1, to.rightX, to.rightY);
    if (from.leftTrigger != to.leftTrigger)
        AppendAxis(context, pad, 2, to.leftTrigger, 0.0f);
    if (from.rightTrigger != to.rightTrigger)
        AppendAxis(context, pad, 3, to.rightTrigger, 0.0f);
    // XOR leaves the buttons that differ: from 0101 to 0110 gives 0011, so bit 0 is sent as up and
    // bit 1 as down. The record holds the bit's index, not its mask.
    const u32 changed = from.buttons ^ to.buttons;
    for (u32 bit = 0; bit < 32; ++bit) {
        if ((changed >> bit) & 1)
            AppendWords(context, (to.buttons >> bit) & 1 ? EVENT_GAMEPAD_BUTTON_DOWN : EVENT_GAMEPAD_BUTTON_UP, {pad, bit});
    }
}

void PollGamepads(EventContext* context) {
    for (u32 pad = 0; pad < OS_INPUT_MAX_GAMEPADS; ++pad) {
        PadState&      stored = s_pads[pad];
        OsGamepadState now{};
        if (OsInputGamepadRead(pad, &now)) {
            if (!stored.connected) {
                // Starting from a neutral state makes whatever is already held at connection show
                // up as changes, after the connect record.
                stored.state     = OsGamepadState{};
                stored.connected = true;
                AppendWords(context, EVENT_GAMEPAD_CONNECT, {pad});
            }
            AppendPadChanges(context, pad, stored.state, now);
            stored.state = now;
        } else {
            // A failed read counts as a neutral pad, so held buttons and axes are released before
            // the disconnect record. For a pad that was not connected both states are neutral and
            // nothing is sent.
            now = OsGamepadState{};
            AppendPadChanges(context, pad, stored.state, now);
            stored.state = now;
            if (stored.connected) {
                stored.connected = false;
                AppendWords(context, EVENT_GAMEPAD_DISCONNECT, {pad});
            }
        }
    }
}

}  // namespace

// Turns one OS message into input records; param is the EventContext, which lets this serve as the
// callback of OsInputPollProviders. Most cases update s_input first, so the record shows the state
// after the event. The function owns msg->data and frees it at the end, so a case must leave by
// break, not return.
void EventOsTranslate(const OsMsg* msg, void* param) {
    ASSERT(msg);
    auto* context = (EventContext*)param;
    TranslationState& st = s_input;
    switch (msg->type) {
        case OS_MSG_CHAR:
        case OS_MSG_IME_CHAR: {
            // The mask keeps the 16-bit unit and zeroes the reserved half of the first word.
            u32 payload[3] = {msg->code & 0xFFFF, msg->flags, st.modifiers};
            Append(context, msg->type == OS_MSG_CHAR ? EVENT_CHAR : EVENT_IME_CHAR, payload, sizeof(payload));
            break;
        }
        case OS_MSG_DRIVER_ERROR: Append(context, EVENT_DRIVER_ERROR, nullptr, 0); break;
        case OS_MSG_APP_MESSAGE_1: Append(context, EVENT_APP_MESSAGE_1, nullptr, 0); break;
        case OS_MSG_DPI_CHANGED: AppendWords(context, EVENT_DPI_CHANGED, {(u32)msg->a, (u32)msg->b}); break;
        case OS_MSG_IME_CANDIDATES_CHANGE: AppendBlock(context, EVENT_IME_CAND_CHANGE, msg->data, 32, 7); break;
        case OS_MSG_IME_CANDIDATES_OPEN: AppendBlock(context, EVENT_IME_CAND_OPEN, msg->data, 32, 7); break;
        case OS_MSG_IME_CANDIDATES_CLOSE: Append(context, EVENT_IME_CAND_CLOSE, nullptr, 0); break;
        case OS_MSG_IME_STATE:
            // Kept for EventGetImeCode and EventGetImeFlags; msg->a goes out in the record only.
            st.imeCode  = msg->code;
            st.imeFlags = msg->flags;
            AppendWords(context, EVENT_IME_STATE, {(u32)msg->a, msg->code, msg->flags});
            break;
        case OS_MSG_IME_READING: AppendBlock(context, EVENT_IME_READING_SHOW, msg->data, 16, 3); break;
        case OS_MSG_IME_READING_CLOSE: Append(context, EVENT_IME_READING_HIDE, nullptr, 0); break;
        case OS_MSG_IME_SELECTION: AppendWords(context, EVENT_IME_SET_SELECTION, {(u32)msg->a, msg->code, msg->flags}); break;
        case OS_MSG_IME_COMPOSITION: AppendComposition(context, msg->data); break;
        case OS_MSG_KEY_DOWN:
            // Tested before SetKey, which indexes the key array unchecked. A key that is already
            // held is not filtered, so repeats still give records.
            if (msg->code >= KEYS)
                break;
            SetKey(msg->code, true);
            st.modifiers |= ModifierOf(msg->code);
            AppendWords(context, EVENT_KEY_DOWN, {msg->code, msg->flags, st.modifiers});
            break;
        case OS_MSG_KEY_UP:
            if (msg->code >= KEYS)
                break;
            // A release with no known press is dropped, for example one that arrives after
            // deactivation has already let the key go.
            if (!KeyHeld(msg->code)) {
                if (msg->code != OS_KEY_PRINT_SCREEN)
                    break;
                // The platform reports only the release of Print Screen.
                AppendWords(context, EVENT_KEY_DOWN, {msg->code, 0, st.modifiers});
            }
            SetKey(msg->code, false);
            // A modifier's own release no longer shows its bit: with Ctrl and Shift held (6),
            // releasing Ctrl sends 4.
            st.modifiers &= ~ModifierOf(msg->code);
            AppendWords(context, EVENT_KEY_UP, {msg->code, msg->flags, st.modifiers});
            break;
        case OS_MSG_FOCUS_LOST: Append(context, EVENT_FOCUS_LOST, nullptr, 0); break;
        case OS_MSG_MOUSE_MOVE_RELATIVE: AppendRelative(context, msg->a, msg->b); break;
        case OS_MSG_MOUSE_DOWN: {
            // The range test comes first to keep the shift within the mask; a second press of a
            // held button is dropped.
            if (msg->code >= BUTTONS || (st.buttons >> msg->code) & 1)
                break;
            if (st.lockedButtons) {
                // These are the bits of positive infinity. ConvertX gives finite values, so the
                // first move after the lock ends cannot be dropped as unchanged.
                u32 inf = 0x7F800000;
                std::memcpy(&st.mouse[0], &inf, 4);
            } else {
                st.mouse[0] = ConvertX(msg->a);
                st.mouse[1] = ConvertY(msg->b);
            }
            st.buttons |= 1u << msg->code;
            AppendMouse(context, EVENT_MOUSE_DOWN, msg->code, msg->flags & 1, st.mouse[0], st.mouse[1], st.buttons);
            break;
        }
        case OS_MSG_MOUSE_LEAVE: Append(context, EVENT_MOUSE_LEAVE, nullptr, 0); break;
        case OS_MSG_MOUSE_MOVE: {
            // With the cursor locked, a and b are offsets, and the stored position stays put.
            if (st.lockedButtons) {
                AppendRelative(context, msg->a, msg->b);
                break;
            }
            const f32 x = ConvertX(msg->a), y = ConvertY(msg->b);
            // A move that lands on the stored position sends nothing.
            if (x == st.mouse[0] && y == st.mouse[1])
                break;
            st.mouse[0] = x;
            st.mouse[1] = y;
            AppendMouse(context, EVENT_MOUSE_MOVE, 5, 0, x, y, st.buttons);
            break;
        }
        case OS_MSG_MOUSE_UP: {
            if (msg->code >= BUTTONS || !((st.buttons >> msg->code) & 1))
                break;
            const u32 bit = 1u << msg->code;
            // The release of a locking button ignores the message's coordinates, so its record
            // repeats the stored position.
            if (st.lockedButtons & bit) {
                st.lockedButtons &= ~bit;
                if (!st.lockedButtons)
                    OsInputCursorUnlock();
                AppendWords(context, EVENT_CURSOR_SHOW, {1});
            } else {
                st.mouse[0] = ConvertX(msg->a);
                st.mouse[1] = ConvertY(msg->b);
            }
            st.buttons &= ~bit;
            AppendMouse(context, EVENT_MOUSE_UP, msg->code, 0, st.mouse[0], st.mouse[1], st.buttons);
            break;
        }
        case OS_MSG_CAPTURE_LOST:
            if (st.lockedButtons)
                Unlock(context);
            // No release messages are relied on once capture is gone, so each held button gets its
            // own up record, in ascending order and with an empty mask.
            for (u32 button = 0; button < BUTTONS; ++button) {
                if ((st.buttons >> button) & 1) {
                    st.buttons &= ~(1u << button);
                    AppendMouse(context, EVENT_MOUSE_UP, button, 0, st.mouse[0], st.mouse[1], 0);
                }
            }
            st.buttons = 0;
            break;
        case OS_MSG_MOUSE_WHEEL: {
            if (st.lockedButtons)
                break;
            st.mouse[0] = ConvertX(msg->a);
            st.mouse[1] = ConvertY(msg->b);
            // The code is taken as signed before the conversion: 0xFFFFFF88 becomes -120.0. The
            // float's bits then travel in the button field.
            const f32 delta = (f32)(i32)msg->code;
            u32 bits;
            std::memcpy(&bits, &delta, 4);
            AppendMouse(context, EVENT_MOUSE_WHEEL, bits, 0, st.mouse[0], st.mouse[1], st.buttons);
            break;
        }
        case OS_MSG_WINDOW_MOVE: AppendWords(context, EVENT_WINDOW_MOVE, {(u32)msg->a, (u32)msg->b}); break;
        case OS_MSG_OSK_DISMISSED: Append(context, EVENT_OS_SIGNAL, nullptr, 0); break;
        case OS_MSG_ACTIVATE_APP: AppendWords(context, EVENT_ACTIVATE_APP, {msg->code ? 1u : 0u}); break;
        case OS_MSG_ACTIVATE:
            if (msg->code)
                break;
            // Deactivated: every held key is let go, in ascending order.
            for (u32 key = 0; key < KEYS; ++key)
                if (KeyHeld(key))
                    AppendWords(context, EVENT_KEY_UP, {key, 0, 0});
            // Cleared after the loop, which still reads these bits through KeyHeld.
            std::memset(st.keys, 0, sizeof(st.keys));
            st.modifiers = 0;
            break;
        case OS_MSG_FOCUS_GAINED: Append(context, EVENT_FOCUS_GAINED, nullptr, 0); break;
        case OS_MSG_WINDOW_SIZE:
            // Later positions are scaled by this size; records already queued keep their old
            // scale.
            st.windowSize[0] = msg->a;
            st.windowSize[1] = msg->b;
            AppendWords(context, EVENT_WINDOW_SIZE, {(u32)msg->a, (u32)msg->b});
            break;
        case OS_MSG_TOUCH_RELEASE_ALL: {
            const f32 x = ConvertX(msg->a), y = ConvertY(msg->b);
            for (u32 slot = 0; slot < TOUCH_SLOTS; ++slot) {
                if ((st.touches >> slot) & 1) {
                    st.touches &= ~(1u << slot);
                    // Built here instead of through AppendTouch so that each record reports no
                    // active slots, even while later slots are still to be released.
                    const EventTouch touch = {slot, x, y, 0, 0};
                    Append(context, EVENT_TOUCH_UP, &touch, sizeof(touch));
                }
            }
            break;
        }
        case OS_MSG_TOUCH_DOWN:
            if (msg->code >= TOUCH_SLOTS || (st.touches >> msg->code) & 1)
                break;
            // Set before the append, so touchState already includes the new slot.
            st.touches |= 1u << msg->code;
            AppendTouch(context, EVENT_TOUCH_DOWN, msg->code, ConvertX(msg->a), ConvertY(msg->b), msg->flags);
            break;
        case OS_MSG_TOUCH_MOVE:
            if (msg->code >= TOUCH_SLOTS)
                break;
            AppendTouch(context, EVENT_TOUCH_MOVE, msg->code, ConvertX(msg->a), ConvertY(msg->b), 0);
            break;
        case OS_MSG_TOUCH_UP:
            if (msg->code >= TOUCH_SLOTS || !((st.touches >> msg->code) & 1))
                break;
            // Cleared before the append, so touchState shows only the slots that remain.
            st.touches &= ~(1u << msg->code);
            AppendTouch(context, EVENT_TOUCH_UP, msg->code, ConvertX(msg->a), ConvertY(msg->b), 0);
            break;
        default: break;
    }
    MemFree(msg->data);
}

// Gathers one round of input: pumps the platform's messages, translates the queued ones, then
// polls the pads and the other providers. All of it lands in the context's input in that order.
void EventOsPoll(EventContext* context) {
    ASSERT(context);
    int quit = 0;
    // The call does the work. A quit ends the pumping, but messages already gathered are still
    // translated below.
    while (!quit && OsInputPumpMessage(&quit)) {
    }
    OsMsg msg;
    while (OsInputGetMsg(&msg))
        EventOsTranslate(&msg, context);
    PollGamepads(context);
    OsInputPollProviders(EventOsTranslate, context);
    // Goes last because EVENT_QUIT closes the queue it is appended to, and records appended after
    // it would be lost.
    if (quit)
        Append(context, EVENT_QUIT, nullptr, 0);
}

// Locks the cursor for as long as a held button stays down; its release or a lost capture undoes
// it. A playback context returns at once, leaving the real cursor alone.
void EventMouseLock(u32 button) {
    if (EventContextIsPlayback())
        return;
    ASSERT_MSG(s_asyncState.buttonState, "s_asyncState.buttonState");
    // The assert looks at the handled records, this test at live input: the button may have gone
    // up while its press was still queued, and then there is nothing to lock.
    if (button >= BUTTONS || !((s_input.buttons >> button) & 1))
        return;
    if (!OsInputCursorLock())
        return;
    const u32 bit = 1u << button;
    if (s_input.lockedButtons & bit)
        return;
    // Only the first locking button sends the record that hides the cursor; another one just adds
    // its bit.
    const bool first = !s_input.lockedButtons;
    s_input.lockedButtons |= bit;
    if (first)
        AppendWords(EventContextGetActive(), EVENT_CURSOR_SHOW, {0});
}

// Asks the OS layer directly, so the answer does not depend on which records have been handled.
u32 EventIsKeyToggled(u32 key) {
    ASSERT(key < KEYS);
    return OsInputIsKeyToggled(key) ? 1 : 0;
}

// Comes from the last translated state message or EventSetImeState, whichever was later, not from
// the handled records.
u32 EventGetImeCode() {
    return s_input.imeCode;
}

u32 EventGetImeFlags() {
    return s_input.imeFlags;
}

// Takes the three words of an EVENT_IME_STATE payload and skips the first; it sets the values
// without queuing a record.
void EventSetImeState(const u32* payload) {
    ASSERT(payload);
    s_input.imeCode  = payload[1];
    s_input.imeFlags = payload[2];
}

// Forgets the pads as well, so one that is still attached sends a new connect record at the next
// poll.
void EventOsResetForTest() {
    s_input = TranslationState{};
    for (PadState& pad : s_pads)
        pad = PadState{};
}
