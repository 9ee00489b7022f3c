// The procedure tables of the lower modules that reach the agent view: filled at start with the
// entries this module has.
#include "AgentView/AgentView.h"

#include "AgentView/AvManager.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliProcs.h"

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
    ChCliSetAgentViewProcs(&procs);
}
