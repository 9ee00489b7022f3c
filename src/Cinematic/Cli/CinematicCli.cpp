#include "Cinematic/Cli/CinematicCli.h"
#include "Cinematic/Cli/CinematicCliContext.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Cinematic/CiMsg.h"
#include "Cinematic/Cli/CiCliScript.h"
#include "Cinematic/Cli/CinematicCliProcs.h"
#include "Const/ConstUiMsgIds.h"
#include "Download/Dn.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Map/Map.h"
#include "Mission/Cli/MissionCliProcs.h"

namespace {

void Broadcast(u32 msgId, void* payload = nullptr) {
    FrameBroadcast(msgId, payload, nullptr);
}

// The cinematic agent (definition 5): only its id is kept.
u32 AgentNotify(const AgentNotification* notification) {
    if (notification->code == AGENT_NOTIFY_CREATED)
        CinematicCliGetContext()->agentId = notification->agent;
    else if (notification->code == AGENT_NOTIFY_DESTROYED)
        CinematicCliGetContext()->agentId = 0;
    return 0;
}

void AgentFactory(AgentId agent, u32 serverData, u32, AgentNotifyFunc* notify, u32* classData, float[3], u32[3]) {
    // The definition carries no server data; a value from the server is not ours to act on.
    if (serverData)
        LogMsg(LOG_ERROR, "Cinematic: agent %u came with server data %u, ignored", agent, serverData);
    CinematicCliGetContext()->agentId = agent;
    *notify    = AgentNotify;
    *classData = 0;
}

void* CinematicCliCreate() {
    return new CiCliContext();
}

// Deletes the script without the end steps (its clean-up only).
void CinematicCliDestroy(void* context) {
    delete (CiCliContext*)context;
}

// The steps every end of a cinematic shares; the end broadcast is the caller's. A script never
// begun (a transfer not yet resumed) entered no cinematic mode of the map and the agent view to
// leave.
void EndCinematic(CiCliContext* context) {
    context->script->EndStep();
    if (context->script->IsBegun()) {
        MapCinematicEnd();
        CinematicCliAv().cinematicEnd();
    }
    context->script.reset();
}

// A new start or script chunk stops the cinematic that runs.
void StopRunning(CiCliContext* context) {
    // A start while the loading screen shows finds no map to name.
    LogMsg(LOG_DEBUG, "Cinematic already running (map #%d)", MapGet() ? (int)MapGetMissionId() : -1);
    context->script->Skip();
    EndCinematic(context);
    Broadcast(UI_MSG_CINEMATIC_END);
    DownloadPause(false);
}

void BeginCinematic(CiCliContext* context, u32 startFlag) {
    context->script->Begin();
    MapCinematicBegin();
    CinematicCliAv().cinematicBegin();
    Broadcast(UI_MSG_CINEMATIC_START, (void*)(uintptr_t)startFlag);
    DownloadPause(true);
}

// The script of a message that needs one; without a cinematic the message is logged and ignored.
CiCliScript* ScriptFor(const char* what) {
    CiCliScript* script = CinematicCliGetContext()->script.get();
    if (!script)
        LogMsg(LOG_ERROR, "Cinematic: %s without a cinematic, ignored", what);
    return script;
}

u32 IsPlaying() {
    return CinematicCliIsPlaying();
}

// The slot, the message handlers' operations and the leave-game reset, registered at static
// initialisation beside the operations.
const struct CiCliRegistrar {
    CiCliRegistrar() {
        PropRegisterSlot(PROP_SLOT_CINEMATIC, CinematicCliCreate);
        PropRegisterSlotFree(PROP_SLOT_CINEMATIC, CinematicCliDestroy);
        static const CiCliProcs s_procs = {CinematicCliSkip,       CinematicCliSetSkipCount, CinematicCliPlaySegment,
                                           CinematicCliStart,      CinematicCliAddToken,     CinematicCliResume,
                                           CinematicCliReceiveScript, CinematicCliRequestEnd, IsPlaying};
        CiSetCliProcs(&s_procs);
        MissionCliUpProcs reset = {};
        reset.cinematicReset    = CinematicCliReset;
        MissionCliSetUpProcs(&reset);
    }
} s_registrar;

}  // namespace

CiCliContext::CiCliContext() {
    AgentRegisterDef(AGENT_DEF_CINEMATIC, AgentFactory);
}

CiCliContext::~CiCliContext() = default;

CiCliContext* CinematicCliGetContext() {
    CiCliContext* context = (CiCliContext*)PropGetSlot(PROP_SLOT_CINEMATIC);
    if (!context) {  // a context made before the slot's creator was registered
        context = new CiCliContext();
        PropSetSlot(PROP_SLOT_CINEMATIC, context);
    }
    return context;
}

u32 CinematicCliIsPlaying() {
    return CinematicCliGetContext()->script ? 1 : 0;
}

void CinematicCliRequestSkip() {
    if (CinematicCliGetContext()->script)
        CiSendSkipRequest();
}

void CinematicCliSkip() {
    if (CiCliScript* script = CinematicCliGetContext()->script.get())
        script->Skip();
}

void CinematicCliSetSkipCount(u32 count, u32 total) {
    const CiCliScript* script = CinematicCliGetContext()->script.get();
    if (!script || !script->IsBegun())
        return;
    CiCliUiSkipCount payload = {count, total};
    Broadcast(UI_MSG_CINEMATIC_SKIP_COUNT, &payload);
}

void CinematicCliPlaySegment(u32 segment) {
    if (CiCliScript* script = ScriptFor("segment"))
        script->PlaySegment(segment);
}

void CinematicCliStart(u32 noSkip) {
    CiCliContext* context = CinematicCliGetContext();
    if (context->script)
        StopRunning(context);
    context->script = std::make_unique<CiCliScript>(nullptr, 0);
    context->transfer.clear();
    context->transfer.shrink_to_fit();
    context->transferDropped = false;
    BeginCinematic(context, 0);
    if (noSkip)
        Broadcast(UI_MSG_CINEMATIC_SKIP_DISABLE);
}

void CinematicCliAddToken(u32 key, u32 agentId, const char16_t* name) {
    if (CiCliScript* script = ScriptFor("token"))
        script->AddToken(key, agentId, name);
}

void CinematicCliResume() {
    const CiCliScript* script = ScriptFor("resume");
    if (!script)
        return;
    // A cinematic begins once: the agent view and the map enter its mode once, and its one end
    // leaves it.
    if (script->IsBegun()) {
        LogMsg(LOG_ERROR, "Cinematic: resume of a cinematic that has begun, ignored");
        return;
    }
    BeginCinematic(CinematicCliGetContext(), 1);
}

void CinematicCliReceiveScript(u32 count, const u8* bytes) {
    CiCliContext* context = CinematicCliGetContext();
    if (context->script)
        StopRunning(context);
    if (count) {
        if (context->transferDropped)
            return;
        if (context->transfer.size() + count > CINE_TRANSFER_MAX) {
            LogMsg(LOG_ERROR, "Cinematic: a script transfer of more than %u bytes, dropped", CINE_TRANSFER_MAX);
            context->transfer.clear();
            context->transfer.shrink_to_fit();
            context->transferDropped = true;
            return;
        }
        context->transfer.insert(context->transfer.end(), bytes, bytes + count);
        return;
    }
    // The end of the transfer: a dropped one leaves no cinematic.
    if (!context->transferDropped)
        context->script = std::make_unique<CiCliScript>(context->transfer.data(), (u32)context->transfer.size());
    context->transfer.clear();
    context->transfer.shrink_to_fit();
    context->transferDropped = false;
}

void CinematicCliRequestEnd() {
    if (CiCliScript* script = ScriptFor("end request"))
        script->SetEnding();
}

void CinematicCliUpdate(f32 seconds, Vec3* position, Vec3* lookAt, f32* fov, u32* flags) {
    *flags                 = 0;
    CiCliContext* context = CinematicCliGetContext();
    CiCliScript*  script  = context->script.get();
    if (!script) {
        // The game camera left in cinematic mode (after a reset, say) gets the last camera again
        // and the end flag that takes it out of the mode.
        LogMsg(LOG_ERROR, "Cinematic: frame update without a cinematic, ignored");
        *position = context->lastEye;
        *lookAt   = context->lastLookAt;
        *fov      = context->lastFov;
        *flags    = CINE_CAMERA_FLAG_ENDED;
        return;
    }
    script->Advance(seconds);
    script->CameraOutput(position, lookAt, fov, flags);
    context->lastEye    = *position;
    context->lastLookAt = *lookAt;
    context->lastFov    = *fov;
    if (script->IsEnding() && !script->HasGeneralEvents()) {
        *flags |= CINE_CAMERA_FLAG_ENDED;
        EndCinematic(context);
        Broadcast(UI_MSG_CINEMATIC_END);
        DownloadPause(false);
    }
}

void CinematicCliReset() {
    CiCliContext* context = CinematicCliGetContext();
    if (context->script) {
        EndCinematic(context);
        DownloadPause(false);
    }
    context->transfer.clear();
    context->transfer.shrink_to_fit();
    context->transferDropped = false;
    context->agentId         = 0;
}

void CinematicCliLink() {}
