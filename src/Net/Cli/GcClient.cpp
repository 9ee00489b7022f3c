/*
 * Forwards the network client's questions about character and platform to other modules, and keeps
 * one flush queue, created on the first call.
 */
#include "Net/Cli/GcClient.h"

#include "Net/Cli/GcPlatform.h"
#include "Net/Cli/GcState.h"

#include "Net/Msg/MsgConn.h"

#include "Base/Os/OsInput.h"
#include "Engine/Frame/FrameInput.h"

bool GcClientHasCharacterName() {
    return GcStateHasCharacter();
}

MsgQueue* GcClientGetFlushQueue() {
    static MsgQueue* s_queue = MsgQueueCreate(0);
    return s_queue;
}

u32 GcClientIsHandheld() {
    return GcPlatformIsSteamDeck();
}

u32 GcClientGamepadCount() {
    u32 count = 0;
    for (u32 pad = 0; pad < OS_INPUT_MAX_GAMEPADS; ++pad) {
        OsGamepadState state;
        // Controllers on pads 0 and 2 give 2; the state read is discarded.
        count += (u32)OsInputGamepadRead(pad, &state);
    }
    return count;
}

u32 GcClientIsGamepadActive() {
    return FrameIsGamepadActive() ? 1 : 0;
}
