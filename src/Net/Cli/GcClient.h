// Game-client API of the network client: its start and stop.
//
//   GcClientStart      starts the message layer, the account portal and the game connections
//   GcClientShutdown   stops them
//   GcClientHasCharacterName   whether a character is chosen
//   GcClientGetFlushQueue      the flush queue of the message connections
//   GcClientIsHandheld, GcClientGamepadCount, GcClientIsGamepadActive   platform facts
//
// The connections come with the network subsystem. Until then the start has nothing to connect
// and succeeds, and the shutdown has nothing to stop; both log what they were asked (Debug).
// Game thread only.
#pragma once

#include "Base/Os/Types.h"

u32  GcClientStart(u32 fileClientSetting);  // 1 on success; the game start passes FcApiGetClientPort()
void GcClientShutdown();                    // called by the quit handler
// Whether a current character is chosen. No character can be chosen until the login road of
// the game-client API exists: false.
bool GcClientHasCharacterName();
// The flush queue that the network client's message connections join when they have bytes to
// send. Until the game-client API flushes it once a frame, every pump of the transactions
// flushes it at its end.
struct MsgQueue;
// What the client report and the frame-time answer tell of the platform. Until the platform
// hooks, the gamepad layer and its routing exist: no handheld device, no gamepad.
u32 GcClientIsHandheld();       // 1 on a handheld device
u32 GcClientGamepadCount();     // gamepads found among the first four
u32 GcClientIsGamepadActive();  // 1 while input comes from a gamepad
MsgQueue* GcClientGetFlushQueue();
