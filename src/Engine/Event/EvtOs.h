// The dispatched input state: what the handled input events have said so far, in the order the
// pump handled them (replayed events included). The frame system and the controls ask it, never
// the live state of the operating system.
//
//   EventDispatchedStateUpdate   the input-state hook of the pump (installed by default)
//   EventIsKeyDown               a key held by the handled key events ("key < KEYS")
//   EventIsButtonDown            a mouse button held by the last handled mouse event ("button < BUTTONS")
//   EventGetDpi, EventGetWindowSize   the last handled DPI and window size (0 before the first)
//   EventResetDispatchedStateForTest
//
// Game thread (the interactive context's pump) only; no lock.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 KEYS    = 117;  // OsKey 0..116
constexpr u32 BUTTONS = 5;    // mouse buttons 0..4

// Records whose payload is shorter than their id's record are ignored (replayed logs are
// outside data); keys beyond KEYS likewise.
void EventDispatchedStateUpdate(u32 id, const void* payload, u32 bytes);
u32  EventIsKeyDown(u32 key);
u32  EventIsButtonDown(u32 button);
void EventGetDpi(u32 out[2]);
void EventGetWindowSize(u32 out[2]);
void EventResetDispatchedStateForTest();
