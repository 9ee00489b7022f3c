// The procedure tables of the lower modules that reach the agent view: filled at start with the
// entries this module has.
#include "AgentView/AgentView.h"

#include "Char/Cli/ChCliProcs.h"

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
    ChCliSetAgentViewProcs(&procs);
}
