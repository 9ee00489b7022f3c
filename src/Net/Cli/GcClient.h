// What the network client's own modules ask of the game-client API and the platform.
//
//   GcClientHasCharacterName   whether a character is chosen
//   GcClientGetFlushQueue      the flush queue of the message connections
//   GcClientIsHandheld, GcClientGamepadCount, GcClientIsGamepadActive   platform facts
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"

bool GcClientHasCharacterName();
// The flush queue that the network client's message connections join when they have bytes to
// send. Until the game-client API flushes it once a frame, every pump of the transactions
// flushes it at its end.
struct MsgQueue;
// What the client report and the frame-time answer tell of the platform. Until the gamepad
// routing of the frame system exists, input never counts as coming from a gamepad.
u32 GcClientIsHandheld();       // 1 on the platform's handheld device
u32 GcClientGamepadCount();     // pads 0..3 with a controller (OsInputGamepadRead)
u32 GcClientIsGamepadActive();  // 1 while input comes from a gamepad
MsgQueue* GcClientGetFlushQueue();
