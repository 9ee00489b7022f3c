// The agent view API: life cycle, frame and thin entries over the manager, selection and cycling.
#include "AgentView/AgentView.h"

#include "AgentView/AvAgent.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvCharAnim.h"
#include "AgentView/AvCycle.h"
#include "AgentView/AvFootprint.h"
#include "AgentView/AvGadget.h"
#include "AgentView/AvGhost.h"
#include "AgentView/AvItem.h"
#include "AgentView/AvMannequin.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMusic.h"
#include "AgentView/AvMap.h"
#include "AgentView/AvProj.h"
#include "AgentView/AvShadow.h"
#include "AgentView/AvSound.h"
#include "AgentView/AvStreak.h"
#include "AgentView/AvTrigger.h"
#include "AgentView/AvUtil.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/ChCliChallenge.h"
#include "Composite/Composite.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/FrameApi.h"

#include <cstring>

namespace {

// Goes true as the last step of AvStartup and false as the last step of AvShutdown. While it is
// false CreateCharView ignores requests and AvShutdown returns at once.
bool s_running = false;
u32  s_cinematicShadowType = AV_SHADOW_TYPE_DEFAULT;  // the shadow type a cinematic put aside

// Agent id 0 stands for "no agent" throughout this API, so a null view maps to it.
u32 IdOf(const CAvAgent* view) {
    return view ? view->m_agent : 0;
}

// The cycle searches only return a view; this step makes it the target. A search that finds
// nothing passes 0 on, the same call AvSelectCycleReset makes.
u32 CycleResult(CAvAgent* view) {
    const u32 id = IdOf(view);
    AvSelectSetTarget(id);
    return id;
}

// The payload is the address of this call's own parameter, so it is valid only until the broadcast
// returns.
void Broadcast(u32 msgId, u32 agentId) {
    FrameBroadcast(msgId, &agentId, nullptr);
}

// Shared path of AvCreateChar and AvCreatePlayerChar. An existing view of whatever type under the
// id is removed first, so one id has one view.
void CreateCharView(u32 agentId, u32 charClass, u32 playerId) {
    if (!s_running)
        return;  // no map shown: the agent has no view
    // A second view under one agent id would leave the first in the lists and the partition
    // after the array forgot it: the old view goes first, as an item view's replacement does.
    if (CAvAgent* old = ManagerFindAgent(agentId)) {
        LogMsg(LOG_ERROR, "Agentview type %u replaced by character", old->m_type);
        ManagerRemoveAgent(old);
    }
    CAvAgent* view = new CAvChar(agentId, AV_TYPE_CHAR, charClass, CharCliAgentGetRelation(agentId), playerId);
    // The view is registered before selection and the UI hear of it, so that code reacting to
    // either call can already look it up by id.
    ManagerAddAgent(view);
    AvSelectOnViewCreated(agentId);
    Broadcast(UI_MSG_AGENT_CHAR_CREATED, agentId);
}

}  // namespace

// Must not run twice without AvShutdown between. The manager comes up first and goes down last, so
// it spans the life of the other parts.
void AvStartup() {
    ASSERT_MSG(!s_running, "!s_running");
    ManagerStartup();
    AvMapInit();
    AvFootprintInit();
    AvShadowInit();
    AvCharInitialize();
    AvSelectStartup();
    AvSoundInit();
    AvMusicInit();
    TriggerClockReset();
    s_running = true;
}

// Harmless to call before startup or a second time. The order matters: agents are cleared, then
// leftover views are removed, and only then do the parts that views draw on go down.
void AvShutdown() {
    if (!s_running)
        return;
    AgentClearAll(true);
    // Views no client removed go now, while the pools, triggers and animation sets they hold
    // still exist (the manager's own shutdown at the end would find them freed).
    ManagerRemoveAll();
    AvUtilShutdown();
    GhostShutdown();
    AvStreakShutdown();
    AvProjShutdown();
    AvMusicShutdown();
    AvSoundShutdown();
    TriggerShutdown();
    AvSelectShutdown();
    AvFlagShutdown();
    AvItemShutdown();
    AvCharShutdown();
    AvMannequinShutdown();
    AvCharAnimShutdown();
    AvGadgetShutdown();
    AvShadowShutdown();
    AvFootprintShutdown();
    AvMapShutdown();
    ActionPoolsShutdown();
    AvCycleReset();
    ManagerShutdown();
    s_running = false;
}

// Lighter than a shutdown and startup: agents are cleared and the map part is initialised again,
// while the other parts and s_running stay as they are.
void AvResetMap() {
    AgentClearAll(true);
    AvMapInit();
}

// A frame with no elapsed time skips everything, the pending ghost loads included. The test is
// exact, so even 0.001 runs the full sequence.
void AvUpdate(float elapsed) {
    if (elapsed == 0)
        return;
    AvCharLoadPendingGhosts();
    AvMusicUpdate(elapsed);
    TriggerUpdate(elapsed);
    ManagerUpdate(elapsed);
    AvSelectUpdate(elapsed);
    AvShadowEndTransitions();
}

// start and count mark off the entries added by the manager's views. With an empty list, 3 entries
// from footprints and ghosts and then 10 from views give start 3 and count 10; projectiles and
// streaks follow from index 13. Moving a call across either Count() would change which entries the
// range covers.
void AvRender(float elapsed, TArray<HGrModel>* models, u32* start, u32* count) {
    // The composites' outstanding work first (geometry, painting, link models, textures that
    // arrived), so that the views draw what their characters wear.
    CpsUpdatePending();
    AvShadowUpdateProximity(ManagerGetFocusAgent());
    AvFootprintCollect(models);
    GhostUpdateAll(elapsed, models);
    *start = models->Count();
    ManagerRenderViews(elapsed, models);
    *count = models->Count() - *start;
    AvProjRenderAll(elapsed, models);
    AvStreakRenderAll(elapsed, models);
}

void AvSuspend() {
    ManagerSuspend();
}

void AvResume() {
    ManagerResume();
}

// Pairs with AvCinematicEnd. The current shadow type has to be read before it is overwritten with
// 1, since the single saved value is what the end restores.
void AvCinematicBegin() {
    ManagerSetFlags(AV_MANAGER_FLAG_CINEMATIC);
    ManagerSuspend();
    s_cinematicShadowType = AvShadowGetType();
    AvShadowSetType(1);
}

void AvCinematicEnd() {
    ManagerClearFlags(AV_MANAGER_FLAG_CINEMATIC);
    ManagerResume();
    // Scripted emotes of the cinematic end with it, and the characters take their hand items back.
    for (CAvAgent* view : ManagerGetAgents()) {
        // Entries of the manager's array can be null. The type is compared as a whole, not as a
        // bit mask, because the static_cast below needs a character view.
        if (!view || view->m_type != AV_TYPE_CHAR)
            continue;
        CAvChar* character = static_cast<CAvChar*>(view);
        character->EndScriptedEmote();
        // Hands are 0 and 1. An item id of 0 means there is nothing to queue for that hand.
        for (u32 hand = 0; hand < 2; ++hand)
            if (const u32 item = CharCliGetAgentHandItem(character->m_agent, hand))
                character->QueueEquip(hand, item);
    }
    AvShadowSetType(s_cinematicShadowType);
}

u32 AvPrefGet(u32 pref) {
    switch (pref) {
        case AV_PREF_SHADOW_TYPE: return AvShadowGetType();
    }
    ASSERT_MSG(false, "No valid case for switch variable 'pref'");
    return 0;
}

void AvPrefSet(u32 pref, u32 value) {
    switch (pref) {
        case AV_PREF_SHADOW_TYPE: AvShadowSetType(value); return;
    }
    ASSERT_MSG(false, "No valid case for switch variable 'pref'");
}

// The started test comes first, so the manager's flags are not read before startup or after
// shutdown.
bool AvIsCinematic() {
    return ManagerIsStarted() && ManagerTestFlags(AV_MANAGER_FLAG_CINEMATIC) != 0;
}

void AvSaveLog(const char16_t*) {
    LogMsgW(LOG_ERROR, u"AgentView log saved to disk");
}

void AvCreateChar(u32 agentId, u32 charClass) {
    CreateCharView(agentId, charClass, 0);
}

// A nonzero playerId is what later makes AvCharIsPlayer answer 1; AvCreateChar passes 0.
void AvCreatePlayerChar(u32 agentId, u32 charClass, u32 playerId) {
    CreateCharView(agentId, charClass, playerId);
}

// The message goes out after the removal, and also when no view was found, so listeners get an id
// they can no longer look up here.
void AvDestroyChar(u32 agentId) {
    if (CAvAgent* view = ManagerFindChar(agentId))
        ManagerRemoveAgent(view);
    Broadcast(UI_MSG_AGENT_CHAR_DESTROYED, agentId);
}

// Needs both a view and a valid agent; the two can differ, and without a view the agent is not
// asked.
u32 AvValidate(u32 agentId) {
    return ManagerFindAgent(agentId) && AgentIsValid(agentId) ? 1 : 0;
}

u32 AvAgentGetType(u32 agentId) {
    const CAvAgent* view = ManagerFindAgent(agentId);
    return view ? view->m_type : 0;
}

// An unknown id yields the origin, which a real view could also occupy. AvAgentGetType returning 0
// tells the two apart.
Vec3* AvAgentGetPosition(Vec3* out, u32 agentId) {
    const CAvAgent* view = ManagerFindAgent(agentId);
    *out = view ? view->m_position : Vec3{0, 0, 0};
    return out;
}

float AvAgentGetHeight(u32 agentId) {
    const CAvAgent* view = ManagerFindAgent(agentId);
    return view ? view->Bounds().height : 0.0f;
}

// Without a view the result is (1, 0), the same unit vector a new view starts with, so callers
// never get a zero-length direction.
float* AvAgentGetFacing(float out[2], u32 agentId) {
    const CAvAgent* view = ManagerFindAgent(agentId);
    out[0] = view ? view->m_facing.x : 1.0f;
    out[1] = view ? view->m_facing.y : 0.0f;
    return out;
}

Vec3* AvAgentGetVelocity(Vec3* out, u32 agentId) {
    if (CAvAgent* view = ManagerFindAgent(agentId))
        return view->GetVelocity(out);
    *out = {0, 0, 0};
    return out;
}

// Sets the base opacity only, not m_modelAlpha. Unknown ids are ignored.
void AvAgentSetAlpha(u32 agentId, u8 alpha) {
    if (CAvAgent* view = ManagerFindAgent(agentId))
        view->SetBaseAlpha(alpha);
}

// The null penalty asks for the plain match alone, and the mask result is reduced to 1 or 0.
u32 AvAgentTestFilter(u32 agentId, u32 mask) {
    CAvAgent* view = ManagerFindAgent(agentId);
    return view && view->TestFilter(mask, nullptr) ? 1 : 0;
}

void AvFindAgents(u32 mask, TArray<u32>* ids) {
    ManagerFindAgents(mask, ids);
}

void AvFindAgentsInRect(const float rect[4], u32 mask, TArray<u32>* ids) {
    ManagerFindAgentsInRect(rect, mask, ids);
}

u32 AvPickAgent(u32 mask, const float screenPoint[2]) {
    return IdOf(ManagerPickAgent(mask, screenPoint));
}

void AvClearHoverCandidates() {
    ManagerClearHoverCandidates();
}

u32 AvGetFocusAgent() {
    return ManagerGetFocusAgent();
}

u32 AvGetFocusMarker() {
    return ManagerGetFocusMarker();
}

Vec3* AvGetViewCenter(Vec3* out) {
    *out = *ManagerGetViewCenter();
    return out;
}

void AvSetFocusAgent(u32 agentId) {
    ManagerSetFocusAgent(agentId);
    Broadcast(UI_MSG_AGENT_FOCUS_CHANGED, agentId);
}

void AvSetFocusMarker(u32 markerId) {
    // The marker id comes with the server's observer messages: an unknown one is refused here
    // instead of failing the manager's assertion.
    CharCliMarkerInfo marker{};
    if (!CharCliMarkerGet(markerId, &marker)) {
        LogMsg(LOG_ERROR, "AgentView: focus marker %u is not known; the focus stays", markerId);
        return;
    }
    ManagerSetFocusMarker(markerId);
    // Payload order is id, x, y, plane, location. The zeros hold the places of x and y, which are
    // copied in bit for bit: assigning 1.0 to a u32 would send 1, while the copy sends 0x3F800000.
    u32 words[5] = {markerId, 0, 0, marker.point.plane, marker.point.location};
    std::memcpy(&words[1], &marker.point.x, 4);
    std::memcpy(&words[2], &marker.point.y, 4);
    FrameBroadcast(UI_MSG_AGENT_FOCUS_MARKER, words, nullptr);
}

void AvSetCamera(const Vec3* eye, const Vec3* target) {
    AvCameraSet(eye, target);
}

void AvSetTextStyle(u32 value) {
    ManagerSetTextStyle(value);
}

void AvSetNameFilterA(u32 mask) {
    ManagerSetNameFilterA(mask);
}

void AvSetNameFilterB(u32 mask) {
    ManagerSetNameFilterB(mask);
}

const u16* AvGetFootprintState(u32 out[2]) {
    return AvFootprintGetMarks(out);
}

u32 AvSelectCycleNearest(u32 mask) {
    return CycleResult(AvCycleNearest(mask));
}
u32 AvSelectCycleNext(u32 mask) {
    return CycleResult(AvCycleNext(mask));
}
u32 AvSelectCycleRight(u32 mask) {
    return CycleResult(AvCycleByScreen(mask, true));
}
u32 AvSelectCyclePrevious(u32 mask) {
    return CycleResult(AvCyclePrevious(mask));
}
u32 AvSelectCycleLeft(u32 mask) {
    return CycleResult(AvCycleByScreen(mask, false));
}
// Clears the cycling state together with target and hover, so the next cycle call starts without
// any of them.
void AvSelectCycleReset() {
    AvCycleReset();
    AvSelectSetTarget(0);
    AvSelectSetHover(0);
}

CAvAgent* AvCharGetView(u32 agentId) {
    return ManagerFindChar(agentId);
}

u32 AvCharGetAllegiance(u32 agentId) {
    return AvCharViewGetAllegiance(ManagerFindChar(agentId));
}

// The cast gives null both for a missing view and for one that is not a CAvChar, so either case
// returns 0, as does a character created without a player.
u32 AvCharGetPlayerId(u32 agentId) {
    const CAvChar* view = dynamic_cast<const CAvChar*>(ManagerFindChar(agentId));
    return view ? view->m_playerId : 0;
}

u32 AvCharIsPlayer(u32 agentId) {
    return AvCharGetPlayerId(agentId) ? 1 : 0;
}
