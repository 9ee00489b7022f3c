#include "Gadget/Cli/GadgetCli.h"

#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameApi.h"
#include "Gadget/Cli/GadgetCliTest.h"

namespace {

void (*s_broadcastProc)(u32 msgId, const void* p1, const void* p2);

void Broadcast(u32 msgId, const void* payload) {
    if (s_broadcastProc)
        s_broadcastProc(msgId, payload, nullptr);
    else
        FrameBroadcast(msgId, (void*)payload, nullptr);
}

}  // namespace

void GadgetCliShowText(u32 value, const char16_t* text) {
    const GadgetCliUiText payload{value, text};
    Broadcast(UI_MSG_GADGET_TEXT, &payload);
}

void GadgetCliShowLongText(u32 value, const char16_t* text) {
    const GadgetCliUiText payload{value, text};
    Broadcast(UI_MSG_GADGET_LONG_TEXT, &payload);
}

// ---- Stand-ins until the gadget kinds, records and views exist --------------------------------------

void GadgetCliSetKind(u32 kind, u32 modelFileId, u32 flags, u32 scale, const char16_t* name) {
    LogMsg(LOG_DEBUG, "Gadget: kind %u file %u flags 0x%x scale %u \"%S\"", kind, modelFileId, flags, scale, name);
}

void GadgetCliSetKindHidden(u32 kind) {
    LogMsg(LOG_DEBUG, "Gadget: kind %u hidden", kind);
}

void GadgetCliLaunch(u32 agent) {
    LogMsg(LOG_DEBUG, "Gadget: launch %u", agent);
}

void GadgetCliPropPlay(u32 prop, u32 sequence, u32 flags) {
    LogMsg(LOG_DEBUG, "Gadget: prop %u sequence %u flags 0x%x", prop, sequence, flags);
}

void GadgetCliPropColor(u32 prop, u32 color) {
    LogMsg(LOG_DEBUG, "Gadget: prop %u colour %u", prop, color);
}

void GadgetCliPropTeamTexture(u32 prop, u32 enable) {
    LogMsg(LOG_DEBUG, "Gadget: prop %u team texture %u", prop, enable);
}

void GadgetCliPropBlocking(u32 prop, u32 openBits, u32 changedBits) {
    LogMsg(LOG_DEBUG, "Gadget: prop %u open 0x%x changed 0x%x", prop, openBits, changedBits);
}

void GadgetCliSetColor(u32 agent, u32 color) {
    LogMsg(LOG_DEBUG, "Gadget: agent %u colour %u", agent, color);
}

void GadgetCliSetName(u32 agent, const char16_t* name) {
    LogMsg(LOG_DEBUG, "Gadget: agent %u name \"%S\"", agent, name);
}

void GadgetCliSetTeam(u32 agent, u32 teamToken) {
    LogMsg(LOG_DEBUG, "Gadget: agent %u team 0x%x", agent, teamToken);
}

void GadgetCliSetState(u32 agent, u32 state) {
    LogMsg(LOG_DEBUG, "Gadget: agent %u state 0x%x", agent, state);
}

void GadgetCliSetBroadcastProcForTest(void (*proc)(u32 msgId, const void* p1, const void* p2)) {
    s_broadcastProc = proc;
}
