// The procedure tables of the lower modules that reach the agent view: filled at start with the
// entries this module has.
#include "AgentView/AgentView.h"

#include "AgentView/AvChar.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMusic.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliProcs.h"
#include "Cinematic/Cli/CinematicCliProcs.h"
#include "Composite/Composite.h"
#include "Gadget/Cli/GadgetCliProcs.h"
#include "Item/Cli/ItemCliProcs.h"
#include "Party/Cli/PartyCliProcs.h"

namespace {

// The game names the agent to target (an observer's choice): an agent without a view is not
// one the player can see, so it is refused with a line instead of breaking the selection.
void SelectTargetFromGame(u32 agentId) {
    if (agentId && !ManagerFindAgent(agentId)) {
        LogMsg(LOG_ERROR, "AgentView: target %u has no view; the target stays", agentId);
        return;
    }
    AvSelectSetTarget(agentId);
}

// The appearance word of the default composite (the controlled character's), 0 without one.
u32 DefaultAppearance() {
    CompositeSummary summary{};
    return CompositeGetSummary(nullptr, &summary) ? summary.appearance : 0;
}

u32 ModeFlag() {
    return ManagerIsStarted() && ManagerTestFlags(AV_MANAGER_FLAG_CINEMATIC) ? 1 : 0;
}

// Deferred work of the character client runs once the actions queued before it are gone; with
// the agent view stopped, at once.
void CallDeferred(void (*callback)()) {
    if (AvCharSink())
        AvCharRunAfterActions(callback);
    else
        callback();
}

bool MusicChar(u32 agentId, u32* level, u32* charFlags) {
    const CAvChar* view = agentId ? AvCharFind(agentId) : nullptr;
    if (!view)
        return false;
    *level     = view->m_dataVisible.level;
    *charFlags = view->m_charFlags;
    return true;
}

}  // namespace

void AvInstallProcs() {
    // The character client: its character views, the focus and the manual target. The entries
    // of the character view's own subsystem keep their defaults until that subsystem exists.
    ChCliAgentViewProcs procs{};
    procs.createChar            = AvCreateChar;
    procs.createPlayer          = AvCreatePlayerChar;
    procs.agentRemove           = AvDestroyChar;
    procs.setFocusAgent         = AvSetFocusAgent;
    procs.selectGetManualTarget = AvSelectGetManualTarget;
    procs.setFocusMarker        = AvSetFocusMarker;
    procs.selectSetTarget       = SelectTargetFromGame;
    procs.getDefaultAppearance  = DefaultAppearance;
    procs.charSetProfessions    = [](u32 agent, u32 primary, u32 secondary) {
        AvCharSetProfessions(agent, (u8)primary, (u8)secondary);
    };
    procs.charSetRelation       = AvCharQueueAllegiance;
    procs.charSetClass          = AvCharTransform;
    procs.charRestoreClass      = AvCharEndTransform;
    procs.charDataReset         = AvCharDataReset;
    procs.getModeFlag           = ModeFlag;
    procs.callDeferred          = CallDeferred;
    ChCliSetAgentViewProcs(&procs);

    // The item client: the views of world items.
    ItemCliUpProcs items{};
    items.avRebuildItem  = AvRebuildItem;
    items.avPickUpItem   = AvPickUpItem;
    items.avDropItem     = AvDropItem;
    items.avCreateItem   = AvCreateItem;
    items.avRemoveItem   = AvRemoveItem;
    items.avSetItemOwner = AvSetItemOwner;
    ItemCliSetUpProcs(&items);

    static const PartyCliAgentViewProcs s_party = {AvCharRefresh, AvCharRefreshAll};
    PartyCliSetAgentViewProcs(&s_party);
    static const GadgetCliUpProcs s_gadget = {
        AvCreateGadget, AvDestroyGadget,        AvGadgetLaunch,         AvGadgetActivate,       AvGadgetIdle,
        AvGadgetSetUnselectable, AvGadgetSetColor, AvGadgetApplyTeamColor, CompositeDrawTeamEmblem,
    };
    GadgetCliSetUpProcs(&s_gadget);
    static const AvMusicCharProcs s_music = {MusicChar};
    AvMusicSetCharProcs(&s_music);

    static const CinematicCliAgentViewProcs s_cinematic = {
        AvCinematicBegin,     AvCinematicEnd,     AvValidate,         AvAgentGetPosition,
        AvAgentGetHeight,     AvCharSetLipSyncSound, AvCharStopLipSync, AvCharFadeTo,
        AvCharReequip,        AvCharPlayEmote,    AvCharEndEmote,     AvCharPlaySequence,
        AvCharStopSequence,   AvCharSetSequenceWeight,
    };
    CinematicCliSetAgentViewProcs(&s_cinematic);
}
