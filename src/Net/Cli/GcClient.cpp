#include "Net/Cli/GcClient.h"

#include "Net/Cli/GcState.h"

#include "Base/Rtl/Log.h"
#include "Net/Msg/MsgConn.h"

namespace {

bool s_started;

}  // namespace

u32 GcClientStart(u32 fileClientSetting) {
    s_started = true;
    LogMsg(LOG_DEBUG, "Network client: start with file-client setting %u: no connections in this build",
           fileClientSetting);
    return 1;
}

void GcClientShutdown() {
    LogMsg(LOG_DEBUG, "Network client: shutdown%s", s_started ? "" : " (not started)");
    s_started = false;
}

bool GcClientHasCharacterName() {
    return GcStateHasCharacter();
}

MsgQueue* GcClientGetFlushQueue() {
    static MsgQueue* s_queue = MsgQueueCreate(0);
    return s_queue;
}

u32 GcClientIsHandheld() {
    return 0;
}

u32 GcClientGamepadCount() {
    return 0;
}

u32 GcClientIsGamepadActive() {
    return 0;
}
