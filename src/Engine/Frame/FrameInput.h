// Input routing of the frame system: which frame gets each key, character, mouse message and
// touch, and the records those messages carry.
//
//   Keyboard   FrameSetKeyFocus, FrameGetKeyFocus, FrameAddHotkey, FrameRemoveHotkey,
//              FrameRemoveHotkeys, FrameCaptureChars, FrameReleaseChars, FrameKeyEnumOsKeys,
//              FrameGetKeyRemap, FrameSetKeyRemap, FrameGetModifiers, FrameGetImeState,
//              FRAME_HOTKEY_*, FrameMsgKey, FrameMsgChar, FrameMsgImeCand, FrameMsgImeReading,
//              FrameMsgImeComp
//   Mouse      FrameGetMouseFocus, FrameDragStart, FrameDragCancel, FrameGetDragTarget,
//              FrameIsDragging, FrameMouseLock, FrameGetMouseIdleTime, FrameSetPointerMode,
//              FrameIsGamepadPointer, FrameIsTouchPointer, FrameMouseHideForPointer,
//              FrameMsgMouse, FrameMsgDrag
//   Non-client FrameGetNonclientElements, FRAME_ELEMENT_*, FrameMsgNcHot, FrameSetTitle,
//              FrameSetTitleHotkey, FrameGetTitle, FrameGetTitleHotkey
//   Tooltips   FrameSetTooltip, FrameSetTooltipPlacement, FrameClearTooltip, FrameHasTooltip,
//              FrameMsgTooltip
//   Touch      FrameSetTouchLockScale, FrameTouchTake, FrameMsgTouch
//   Gamepad    FrameGamepadEnable, FrameGamepadIsEnabled, FRAME_GAMEPAD_*, FrameGamepadSetFlags,
//              FrameGamepadGetFlags, FrameGamepadSetMargin, FrameGamepadGetMargin,
//              FrameGamepadRegister, FrameGamepadGetFrames
//   Gamepad keys  FrameGamepadBinding, FrameGamepadSetBindings, FrameGamepadSetModifierKeys,
//              FrameGamepadSetModifierLatch, FrameGamepadGetModifierKey, FrameGamepadIsModifierActive,
//              FrameGamepadFindBinding, FrameGamepadSetFrameBindings, FrameSetGamepadActive,
//              FrameIsGamepadActive, FrameGamepadGetActivePad, FrameMsgGamepad*
//   Navigation FrameGamepadAddLayer, FrameGamepadRemoveLayer, FrameGamepadSetPointer,
//              FrameGamepadSetPointerSpeed, FrameGamepadSetFlick, FrameGamepadSetDeadZone,
//              FrameGamepadMovePointer, FrameGamepadToggleNavigation, FrameLeaveGamepadNavigation,
//              FrameGamepadIsNavigating, FrameGamepadGetFocusTarget, FrameGamepadGetPointerFrame,
//              FrameGamepadGetHotspot, FrameMsgGamepadPointer, FrameMsgGamepadNavigate,
//              FrameGamepadPointerProcs, FrameGamepadSetPointerProcs
//
// Frame ids of 0 where a frame is required assert "frameId". Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Frame/FrameIds.h"
#include "Engine/Frame/FrameRecords.h"

// ---- Keyboard ------------------------------------------------------------------------------------
constexpr u32 FRAME_HOTKEY_PRIORITY      = 0x01;  // wins over registrations without it, and over the focus
constexpr u32 FRAME_HOTKEY_ALT           = 0x02;  // Alt must be down
constexpr u32 FRAME_HOTKEY_ANY_MODIFIERS = 0x04;  // the modifier state is ignored
constexpr u32 FRAME_HOTKEY_CTRL          = 0x08;  // Ctrl must be down
constexpr u32 FRAME_HOTKEY_REPEAT        = 0x10;  // also auto-repeats when not the focus
constexpr u32 FRAME_HOTKEY_SHIFT         = 0x20;  // Shift must be down
constexpr u32 FRAME_HOTKEY_REGISTERED    = 0x40;  // added to every hotkey registration

constexpr u32 FRAME_MODIFIER_ALT   = 1;
constexpr u32 FRAME_MODIFIER_CTRL  = 2;
constexpr u32 FRAME_MODIFIER_SHIFT = 4;

constexpr u32 FRAME_KEYS = 117;  // OsKey numbers

struct FrameMsgKey {  // FRAME_MSG_KEY_DOWN, FRAME_MSG_KEY_UP
    u32 key;          // the frame key: the OsKey for the focus, the registered key for a hotkey
    u32 param;        // key-down: 0x4000 on auto-repeat; key-up: 1 (0 when the frame loses the key)
    u32 modifiers;    // FRAME_MODIFIER_*
};

struct FrameMsgChar {  // FRAME_MSG_CHAR
    u32 character;     // the UTF-16 unit, zero-extended
    u32 flags;         // nonzero on a repeat
    u32 modifiers;
};

struct FrameMsgImeCand {  // FRAME_MSG_IME_CAND_CHANGE, FRAME_MSG_IME_CAND_OPEN
    u32         header[8];
    const void* strings;
};

struct FrameMsgImeReading {  // FRAME_MSG_IME_READING_SHOW
    u32             horizontal;
    u32             length;  // characters
    u32             cursor;
    u32             bytes;
    const char16_t* text;
};

struct FrameMsgImeComp {  // FRAME_MSG_IME_COMP_TEXT
    u32             start, end, caret, composing, korean;
    const char16_t* text;
    u32             length;   // characters
    const void*     clauses;  // 12-byte clause records behind the text, or null
    u32             clauseCount;
};

int     FrameSetKeyFocus(FrameId frameId);  // 0 when nothing changed (the focus already, or not visible)
FrameId FrameGetKeyFocus();
void    FrameAddHotkey(FrameId frameId, u32 key, u32 flags);
void    FrameRemoveHotkey(FrameId frameId, u32 key, u32 flags);  // flags without FRAME_HOTKEY_REGISTERED
void    FrameRemoveHotkeys(FrameId frameId);  // the character capture too
void    FrameCaptureChars(FrameId frameId, u32 flags);  // replaces the frame's earlier capture
void    FrameReleaseChars(FrameId frameId);
// The next OsKey at or after *enumIndex whose remap entry is key; 1 with *osKey and *enumIndex
// past it, 0 when none is left.
int  FrameKeyEnumOsKeys(u32 key, u32* enumIndex, u32* osKey);
void FrameGetKeyRemap(u32 count, u32* out);         // count must be FRAME_KEYS
void FrameSetKeyRemap(u32 count, const u32* table); // broadcasts FRAME_MSG_KEY_MAP
u32  FrameGetModifiers();
u32  FrameGetImeState();  // the flags word of the last EVENT_IME_STATE

// ---- Mouse ----------------------------------------------------------------------------------------
constexpr u32 FRAME_POINTER_MOUSE   = 0;
constexpr u32 FRAME_POINTER_GAMEPAD = 1;
constexpr u32 FRAME_POINTER_TOUCH   = 2;

constexpr u32 FRAME_MOUSE_FLAG_DOUBLE  = 1;
constexpr u32 FRAME_MOUSE_FLAG_GAMEPAD = 2;
constexpr u32 FRAME_MOUSE_FLAG_TOUCH   = 4;

struct FrameMsgMouse {  // FRAME_MSG_MOUSE_DOWN, _MOVE, _MOVE_RELATIVE, _UP, _WHEEL, _WHEEL_H
    u32   button;       // 0 left, 1 middle, 2 right; the wheel: the delta's float bits
    u32   flags;        // FRAME_MOUSE_FLAG_*
    float x, y;         // in the receiving frame's coordinates (-1..1 over a viewport's client)
    u32   over;         // 1 when the frame is the one under the pointer
    u32   buttonState;  // the frame's own held buttons after the event
    u32   modifiers;
};
static_assert(sizeof(FrameMsgMouse) == 28);

struct FrameMsgDrag {  // FRAME_MSG_DRAG_* and FRAME_MSG_DROP
    float       x, y;
    u32         dragType;
    const void* data;
    int*        accepted;       // to a target: the flag it may set; to the source (DRAG_END): null
    int         acceptedValue;  // to the source: the flag's value
    u32         modifiers;
    u32         doubleClick;
};

FrameId FrameGetMouseFocus();
// Starts a drag of data (copied when bytes is nonzero) from the source; a running drag ends
// first. flags bit 0: click to drop (the drag lasts until the button is pressed again).
void    FrameDragStart(FrameId sourceFrameId, u32 button, u32 flags, u32 dragType, const void* data, u32 bytes);
void    FrameDragCancel();
FrameId FrameGetDragTarget();
int     FrameIsDragging();
void    FrameMouseLock(u32 button);  // mouse-look while the button stays down
u32     FrameGetMouseIdleTime();     // ms since the last mouse activity, as of the last update
void    FrameSetPointerMode(u32 mode);
u32     FrameGetPointerMode();
int     FrameIsGamepadPointer();
int     FrameIsTouchPointer();
void    FrameMouseHideForPointer();

// ---- Non-client zones -----------------------------------------------------------------------------
constexpr u32 FRAME_ELEMENT_NONE   = 0;
constexpr u32 FRAME_ELEMENT_CLIENT = 1;
constexpr u32 FRAME_ELEMENT_CLOSE  = 2;
constexpr u32 FRAME_ELEMENT_TOP_LEFT = 4, FRAME_ELEMENT_TOP_RIGHT = 5, FRAME_ELEMENT_BOTTOM_RIGHT = 6,
              FRAME_ELEMENT_BOTTOM_LEFT = 7;
constexpr u32 FRAME_ELEMENT_TOP = 8, FRAME_ELEMENT_RIGHT = 9, FRAME_ELEMENT_BOTTOM = 10, FRAME_ELEMENT_LEFT = 11;
constexpr u32 FRAME_ELEMENT_MOVE   = 12;
constexpr u32 FRAME_ELEMENT_TOGGLE = 13;

struct FrameMsgNcHot {  // FRAME_MSG_NC_HOT
    u32 flags;          // the pointer's flags
    u32 changedMask;    // bit (1 << element) of each old and new element that changed
    u32 clickElement;
    u32 trackElement;
};

struct FrameMsgNcToggle {  // FRAME_MSG_NC_TOGGLE
    FrameId frameId;
    u32     toggled;
};

void FrameGetNonclientElements(FrameId frameId, u32* clickElement, u32* trackElement);

// The window title and the hotkey text shown beside it, as coded strings (copied; a null text
// asserts "text"). Each is decoded in the player's language, again whenever FrameSetLanguage
// runs; when the text arrives the frame's content layer 3 is rebuilt. A newer text replaces a
// decode still pending.
void FrameSetTitle(FrameId frameId, const char16_t* codedTitle);
void FrameSetTitleHotkey(FrameId frameId, const char16_t* codedHotkey);
// The decoded text; empty while none was set or its decode has not answered yet. Valid until
// the text is set or decoded again or the frame is destroyed.
const char16_t* FrameGetTitle(FrameId frameId);
const char16_t* FrameGetTitleHotkey(FrameId frameId);

// ---- Tooltips -------------------------------------------------------------------------------------
struct FrameMsgTooltip {  // FRAME_MSG_TOOLTIP (broadcast)
    FrameId   owner;
    FrameProc proc;
    void*     createParam;
    int*      handled;  // a subscriber that shows the tooltip itself sets it
};

void FrameSetTooltip(FrameId frameId, u32 style, FrameProc proc, void* createParam, u32 createBytes);
void FrameSetTooltipPlacement(FrameId frameId, u32 anchorFlags, u32 alignFlags, const float2* offset);
void FrameClearTooltip(FrameId frameId);
int  FrameHasTooltip(FrameId frameId);
FrameId FrameGetTooltipFrame();  // the tooltip frame shown now, or 0

// ---- Touch ----------------------------------------------------------------------------------------
struct FrameMsgTouch {  // FRAME_MSG_TOUCH_CANCEL, _DOWN, _MOVE, _UP
    u32   index;
    u32   flags;
    float x, y;
    u32   over;
    u32   delegated;   // 1 when the frame took the touch for a descendant
    u32   touchState;  // the frame's own touches after the event
};
static_assert(sizeof(FrameMsgTouch) == 28);

void FrameSetTouchLockScale(float scale);  // at least 0.01
// The touch that drives the emulated mouse stops being a tap: the mouse lets go without a click
// and the touch moves it no more. Nothing for any other touch.
void FrameTouchTake(u32 touchId);

// ---- Gamepad ------------------------------------------------------------------------------------
// Gamepad flags of a frame: which gamepad messages it takes and what it is to the navigation.
constexpr u32 FRAME_GAMEPAD_FOCUS_BUTTON = 0x01;  // takes FRAME_MSG_GAMEPAD_FOCUS_BUTTON
constexpr u32 FRAME_GAMEPAD_AXES         = 0x02;  // takes FRAME_MSG_GAMEPAD_AXIS
constexpr u32 FRAME_GAMEPAD_BUTTONS      = 0x04;  // takes FRAME_MSG_GAMEPAD_BUTTON_DOWN and _UP
constexpr u32 FRAME_GAMEPAD_GROUP        = 0x08;  // can be the focus target; a hit below it resolves to it
constexpr u32 FRAME_GAMEPAD_TARGET       = 0x10;  // a flick navigation target
constexpr u32 FRAME_GAMEPAD_AUTO_FOCUS   = 0x20;  // the pointer snaps onto it when it comes under it
constexpr u32 FRAME_GAMEPAD_BOUNDARY     = 0x40;  // ends the search for the navigation layer
constexpr u32 FRAME_GAMEPAD_NAVIGATE     = 0x80;  // gets FRAME_MSG_GAMEPAD_NAVIGATE before flick navigation

// Gamepad support: off until the UI shell turns it on, once; then it stays on. While it is off
// the setters below do nothing, so no frame has gamepad flags.
void FrameGamepadEnable();
int  FrameGamepadIsEnabled();
// flags := (flags & ~clear) | set; a frame given flags joins the end of the list of gamepad frames.
void  FrameGamepadSetFlags(FrameId frameId, u32 set, u32 clear);
u32   FrameGamepadGetFlags(FrameId frameId);
void  FrameGamepadSetMargin(FrameId frameId, float margin);
float FrameGamepadGetMargin(FrameId frameId);
void  FrameGamepadRegister(FrameId frameId);  // moves the frame to the end of the list of gamepad frames
// The list of gamepad frames in order (at most max ids into out); the count in the list.
u32 FrameGamepadGetFrames(FrameId* out, u32 max);

// ---- Gamepad buttons, bindings and modifiers ---------------------------------------------------------
constexpr u32 GAMEPAD_BUTTON_COUNT        = 21;  // buttons 1..16 arrive (OS_GAMEPAD_*)
constexpr u32 GAMEPAD_AXIS_COUNT          = 6;   // 0 left stick, 1 right stick, 2 and 3 the triggers
constexpr u32 OS_GAMEPAD_MODIFIER_COUNT   = 3;
constexpr u32 FRAME_GAMEPAD_MODIFIER_NONE = 0;

// A button's keys: key, or a tap key (a press of at most 250 ms) and a hold key (held longer).
struct FrameGamepadBinding {
    u32 key;
    u32 tapKey;
    u32 holdKey;
};
static_assert(sizeof(FrameGamepadBinding) == 12);

struct FrameGamepadFrameBinding {
    u32 button;
    u32 key;
};

// The position of a binding search: start zeroed; a hit leaves button, modifier and field on it.
struct FrameGamepadBindingDesc {
    u32 key;       // out
    u32 button;
    u32 modifier;
    u32 field;     // 0 key, 1 tapKey, 2 holdKey
};

struct FrameMsgGamepadButton {  // FRAME_MSG_GAMEPAD_BUTTON_DOWN, _UP; p2 = int* handled
    u32 pad;
    u32 button;
};
struct FrameMsgGamepadFocusButton {  // FRAME_MSG_GAMEPAD_FOCUS_BUTTON; p2 = int* handled
    u32 pad;
    u32 action;  // 1 A, 2 B, 3 left, 4 right, 5 up, 6 down
    u32 zero;
};
struct FrameMsgGamepadAxis {  // FRAME_MSG_GAMEPAD_AXIS; p2 = int* handled
    u32   pad;
    u32   binding;
    float x;
    float y;
};
struct FrameMsgGamepadActive {  // FRAME_MSG_GAMEPAD_ACTIVE
    i32 pad;     // -1 while inactive
    u32 active;
};
struct FrameMsgGamepadLayer {  // FRAME_MSG_GAMEPAD_LAYER
    u32 modifier;
    u32 on;  // 1 it became the active modifier, 0 it stopped being it
};

// A modifier's default and current button tables and its axis bindings (asserts the counts).
void FrameGamepadSetBindings(u32 modifierIndex, const FrameGamepadBinding* buttons, u32 buttonsCount,
                             const u32* axes, u32 axisCount);
void FrameGamepadSetModifierKeys(u32 modifierKeyCount, const u32* keys);  // entries 1 and 2 act as modifiers
void FrameGamepadSetModifierLatch(int on);   // off clears the modifier stack
u32  FrameGamepadGetModifierKey(u32 modifierIndex);     // 1 or 2
int  FrameGamepadIsModifierActive(u32 modifierIndex);   // 0 always answers 1
// Searches the current tables from the descriptor's position (modifier, button, field) for key.
int  FrameGamepadFindBinding(u32 key, FrameGamepadBindingDesc* bindingDesc);
// The frame's {button, key} array (kept, not copied), laid over the defaults while the frame is
// the focus target; nothing while support is off.
void FrameGamepadSetFrameBindings(FrameId frameId, u32 count, const FrameGamepadFrameBinding* bindings);
// Gamepad input active with that pad (-1 when not); broadcasts FRAME_MSG_GAMEPAD_ACTIVE on a
// change. Nothing while support is off.
void FrameSetGamepadActive(int active, i32 pad);
int  FrameIsGamepadActive();
i32  FrameGamepadGetActivePad();

// ---- Gamepad navigation -------------------------------------------------------------------------------
// With a gamepad the user steers a virtual pointer (an image frame above the UI) with the left
// stick, scrolls with the right stick, clicks with A and jumps between targets with stick flicks
// and the D-pad. Every entry below does nothing while gamepad support is off.

constexpr float FRAME_GAMEPAD_POINTER_NONE = 100000.0f;  // the answer's point when it names none
constexpr u32   FRAME_GAMEPAD_POINTER_BARS = 0x1;        // flags (in): a scroll bar may be the target
constexpr u32   FRAME_GAMEPAD_POINTER_HANDLED = 0x1;     // result (out)

// FRAME_MSG_GAMEPAD_POINTER, p1: where the pointer should rest on the frame. pos is the pointer's
// hotspot in the frame's client coordinates (normalised over a viewport's client); a frame answers
// a descendant to ask next (frameId), or a point in the same coordinates, or neither (its centre).
struct FrameMsgGamepadPointer {
    float2  pos;      // in
    u32     flags;    // in: FRAME_GAMEPAD_POINTER_*
    FrameId frameId;  // out: a descendant to ask, 0 none
    float2  point;    // out: {FRAME_GAMEPAD_POINTER_NONE, FRAME_GAMEPAD_POINTER_NONE} none
    u32     result;   // out: FRAME_GAMEPAD_POINTER_HANDLED
};

// FRAME_MSG_GAMEPAD_NAVIGATE, p1 (p2 int* handled): a flick or D-pad step offered to the frame
// under the pointer before the navigation chooses a target itself.
struct FrameMsgGamepadNavigate {
    float2 pos;  // the hotspot in the frame's client coordinates (normalised over a viewport's client)
    float2 dir;  // (-1, 0) left, (1, 0) right, (0, 1) up, (0, -1) down
};

// The image control the pointer frame and its cursor overlay are made of; filled at start by the
// module that owns the controls.
struct FrameGamepadPointerProcs {
    FrameProc imageProc;
    void (*setImage)(FrameId frameId, HGrMaterial material, const float2& size, const float2& texDims,
                     const float2& texPos);
};
void FrameGamepadSetPointerProcs(const FrameGamepadPointerProcs* procs);  // null: none

// A navigation layer: a frame whose targets flicks choose among; the newest layer is focused when
// navigation starts or the layer is added during navigation.
void FrameGamepadAddLayer(FrameId frameId);
void FrameGamepadRemoveLayer(FrameId frameId);  // also when the frame is destroyed
// The pointer frame showing the art (artDims units, the hotspot from the art's top-left corner)
// with a cursor overlay of overlaySize units; a null name only destroys the old pointer.
void FrameGamepadSetPointer(const char16_t* artFilename, const u32 artDims[2], const u32 hotspot[2], u32 overlaySize);
void FrameGamepadSetPointerSpeed(float speed, float acceleration);  // negative values become 0
// Flicks: the stick magnitude and the longest time a flick may take (negative values become 0),
// and the largest client area an auto-focus frame may have.
void FrameGamepadSetFlick(float magnitude, float seconds, float autoFocusAreaLimit);
void FrameGamepadSetDeadZone(const float2* deadZone);  // a part of the stick's travel, each axis; below 0 is 0
void FrameGamepadMovePointer(const float2* position);  // the hotspot, in screen units
void FrameGamepadToggleNavigation();                   // forces navigation without layers, or stops forcing
void FrameLeaveGamepadNavigation();                    // a real mouse event during navigation
int     FrameGamepadIsNavigating();
FrameId FrameGamepadGetFocusTarget();   // the group under the pointer whose bindings apply, or 0
FrameId FrameGamepadGetPointerFrame();  // 0 without one
float2  FrameGamepadGetHotspot();       // in screen units
