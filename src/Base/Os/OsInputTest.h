// Test controls of the OS input layer.
#pragma once

#include "Base/Os/Types.h"

void OsInputResetForTest();        // empties the queue and forgets held buttons, keys, touches, lock, focus and the
                                   // key-state probe's display connection
u32  OsInputQueuedForTest();       // raw records not read yet
u32  OsInputHeldButtonsForTest();  // the held-button mask of the capture
int  OsInputIsLockedForTest();
// Closes the game controllers, forgets the slots and stops the game-controller subsystem.
void OsInputGamepadResetForTest();
