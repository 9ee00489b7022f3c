// The gadget client's calls up into the agent view (the gadget views) and the composite system
// (team emblems), through a table the agent view fills when it starts (AvInstallProcs). Until it
// is filled, or where an entry is null, the call does nothing; tests install recording tables.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Gr.h"

struct GuildTabard;

struct GadgetCliUpProcs {
    void (*createView)(u32 agentId, u32 kind);              // AvCreateGadget
    void (*destroyView)(u32 agentId);                       // AvDestroyGadget
    void (*launch)(u32 agentId);                            // AvGadgetLaunch
    void (*activate)(u32 agentId, u32 flags);               // AvGadgetActivate
    void (*idle)(u32 agentId, u32 flags);                   // AvGadgetIdle
    void (*setUnselectable)(u32 agentId, u32 on);           // AvGadgetSetUnselectable
    void (*setColor)(u32 agentId, u32 colorId);             // AvGadgetSetColor
    void (*applyTeamColor)(u32 agentId, u32 teamToken);     // AvGadgetApplyTeamColor
    // CompositeDrawTeamEmblem: the tabard with the team colour painted into the texture.
    void (*drawTeamEmblem)(HGrTexture texture, u32 resolution, const GuildTabard* tabard, u32 teamColorId);
};

void GadgetCliSetUpProcs(const GadgetCliUpProcs* procs);  // copied; null empties the table
