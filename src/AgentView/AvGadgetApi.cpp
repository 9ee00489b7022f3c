// The agent view API's entries of the gadget views: creation and removal for the gadget client,
// and the forwards to a gadget's view. The gadget agents come from the game: a forward to an agent
// without a gadget view logs an Error line and does nothing.
#include "AgentView/AgentView.h"

#include "AgentView/AvGadget.h"
#include "AgentView/AvManager.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Services/AgentPoint.h"
#include "Gadget/Cli/GadgetCli.h"

namespace {

CAvGadget* GadgetFind(u32 agentId, const char* what) {
    CAvAgent* view = ManagerIsStarted() ? ManagerFindGadget(agentId) : nullptr;
    if (!view) {
        LogMsg(LOG_ERROR, "AgentView: %s for agent %u, which has no gadget view", what, agentId);
        return nullptr;
    }
    return static_cast<CAvGadget*>(view);
}

}  // namespace

void AvCreateGadget(u32 agentId, u32 kind) {
    if (!ManagerIsStarted())
        return;  // no map shown: the agent has no view
    if (kind >= GadgetCliGetKindCount()) {
        LogMsg(LOG_ERROR, "AgentView: gadget %u of kind %u, which is not defined, gets no view", agentId, kind);
        return;
    }
    // A second view under one agent id would leave the first in the lists: the old one goes.
    if (CAvAgent* old = ManagerFindAgent(agentId)) {
        LogMsg(LOG_ERROR, "Agentview type %u replaced by gadget", old->m_type);
        ManagerRemoveAgent(old);
    }
    ManagerAddAgent(new CAvGadget(agentId, kind));
}

void AvDestroyGadget(u32 agentId) {
    if (CAvAgent* view = ManagerIsStarted() ? ManagerFindGadget(agentId) : nullptr)
        ManagerRemoveAgent(view);
}

void AvGadgetActivate(u32 agentId, u32 flags) {
    if (CAvGadget* view = GadgetFind(agentId, "gadget activation"))
        view->Activate(flags);
}

void AvGadgetIdle(u32 agentId, u32 flags) {
    if (CAvGadget* view = GadgetFind(agentId, "gadget idle"))
        view->Idle(flags);
}

const GadgetCliKind* AvGadgetGetKind(u32 agentId) {
    const CAvGadget* view = GadgetFind(agentId, "gadget kind");
    return view ? GadgetCliGetKind(view->m_kindId) : nullptr;
}

void AvGadgetQueueProjectile(u32 agentId, const AgentPoint* target, float flightTime, u32 effectId, u32 key) {
    if (CAvGadget* view = GadgetFind(agentId, "gadget projectile"))
        view->QueueProjectile(*target, flightTime, effectId, key);
}

void AvGadgetQueueImpact(u32 agentId, u32 key, u32 value) {
    if (CAvGadget* view = GadgetFind(agentId, "gadget impact"))
        view->QueueImpact(key, value);
}

void AvGadgetLaunch(u32 agentId) {
    if (CAvGadget* view = GadgetFind(agentId, "gadget launch"))
        view->Launch();
}

void AvGadgetSetColor(u32 agentId, u32 colorId) {
    if (CAvGadget* view = GadgetFind(agentId, "gadget colour"))
        view->SetColor(colorId);
}

void AvGadgetApplyTeamColor(u32 agentId, u32 teamToken) {
    if (CAvGadget* view = GadgetFind(agentId, "gadget team colour"))
        view->ApplyTeamColor(teamToken);
}

void AvGadgetSetUnselectable(u32 agentId, u32 on) {
    if (CAvGadget* view = GadgetFind(agentId, "gadget selection"))
        view->SetUnselectable(on != 0);
}
