// The dispatched input state: what the handled input events have said so far, in the order the
// pump handled them (replayed events included). The frame system and the controls ask it, never
// the live state of the operating system.
//
//   EventDispatchedStateUpdate   the input-state hook of the pump (installed by default)
//   EventIsKeyDown               a key held by the handled key events ("key < KEYS")
//   EventIsButtonDown            a mouse button held by the last handled mouse event ("button < BUTTONS")
//   EventGetDpi, EventGetWindowSize   the last handled DPI and window size (0 before the first)
//
// The poll turns the OS input records of the OS input layer into the input events of an
// interactive context, with the translation state it needs (held keys and buttons, the
// modifiers, the mouse position, the window size, the cursor lock, active touches, the pads' last
// states):
//
//   EventOsPoll                  the input step of an interactive context's pump
//   EventOsTranslate             one OS input record into events (also the input providers' callback)
//   EventMouseLock               mouse-look on a held button
//   EventIsKeyToggled            the platform's toggle state of a key
//   EventGetImeCode, EventGetImeFlags, EventSetImeState   the input-method state values
//
// Tests put both states back through EvtTest.h.
//
// Game thread (the interactive context's pump) only; no lock.
#pragma once

#include "Base/Os/Types.h"

struct EventContext;
struct OsMsg;

constexpr u32 KEYS    = 117;  // OsKey 0..116
constexpr u32 BUTTONS = 5;    // mouse buttons 0..4

// Records whose payload is shorter than their id's record are ignored (replayed logs are
// outside data); keys beyond KEYS likewise.
void EventDispatchedStateUpdate(u32 id, const void* payload, u32 bytes);
u32  EventIsKeyDown(u32 key);
u32  EventIsButtonDown(u32 button);
void EventGetDpi(u32 out[2]);
void EventGetWindowSize(u32 out[2]);

// Pumps the window system, reads every OS input record, reads the gamepads 0..3 (connect and
// disconnect, then the changed sticks, triggers and buttons of each) and polls the input
// providers, appending the events to the context's input queue; a quit request of the window
// system appends EVENT_QUIT last.
void EventOsPoll(EventContext* context);
void EventOsTranslate(const OsMsg* msg, void* context);  // context: the EventContext; frees msg->data
// Starts mouse-look on a button the translation holds: locks the cursor and queues
// EVENT_CURSOR_SHOW {0} with the first lock. Ignored in a playback context; asserts
// "s_asyncState.buttonState" when the dispatched state holds no button.
void EventMouseLock(u32 button);
u32  EventIsKeyToggled(u32 key);  // asserts "key < KEYS"
u32  EventGetImeCode();
u32  EventGetImeFlags();
void EventSetImeState(const u32* payload);  // the payload of EVENT_IME_STATE {a, code, flags}
