// The on-screen thumb stick: an invisible area in which a touch, or a mouse press while mouse
// input is on (message 85), makes a stick frame (60 x 60 units, child 1) centred on that point.
// Dragging moves its knob inside a circle; 30 units of drag reach the rim.
//
// Notifications to the parent: 8 with p1 = 1 when a stick is made and 0 when it goes; 7 after
// every move with p1 = const GmCtlJoystickState*. The output is the stick shaped by the response:
// mode 1 keeps its direction and makes its length the deflection to the power of the exponent
// (default {1, 3.0}: half deflection gives 0.125), any other mode passes it unchanged. The drag is not clamped: a finger beyond the rim has to come back
// within 30 units of the start before the knob leaves the rim.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

struct GmCtlJoystickConfig {  // the control's create parameter, or null for the default
    u32   responseMode;       // 1: output length = deflection ^ exponent
    float responseExponent;
};

struct GmCtlJoystickState {  // p1 of notification 7
    float stickX, stickY;    // the knob, each -1..1, inside the unit circle
    float outputX, outputY;
};

constexpr u32 GM_CTL_JOYSTICK_MSG_MOUSE_INPUT = 85;  // p1 nonzero: presses make a stick too
constexpr u32 GM_CTL_JOYSTICK_MSG_MOVE = 85;         // to the stick: a GmCtlJoystickMove
constexpr u32 GM_CTL_JOYSTICK_CHILD_STICK = 1;
constexpr u32 GM_CTL_JOYSTICK_NOTIFY_MOVED = 7;
constexpr u32 GM_CTL_JOYSTICK_NOTIFY_STICK = 8;

struct GmCtlJoystickMove {  // the motion in the third and fourth words, as mouse and touch records have it
    u32   reserved[2];
    float dx, dy;
};

u32 GmCtlVirtualJoystickProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 GmCtlVirtualJoystickStickProc(const FrameMsgHdr* hdr, void* p1, void* p2);
