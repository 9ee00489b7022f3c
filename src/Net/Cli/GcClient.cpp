#include "Net/Cli/GcClient.h"

#include "Net/Cli/GcPlatform.h"
#include "Net/Cli/GcState.h"

#include "Net/Msg/MsgConn.h"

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
    return 0;
}

u32 GcClientIsGamepadActive() {
    return 0;
}
