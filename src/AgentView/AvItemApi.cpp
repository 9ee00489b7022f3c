// The agent view API's item forwards: the item client's views of world items, drops and pick-ups.
#include "AgentView/AgentView.h"

#include "AgentView/AvChar.h"
#include "AgentView/AvGadget.h"
#include "AgentView/AvItem.h"
#include "AgentView/AvManager.h"
#include "Base/Rtl/Log.h"

namespace {

CAvItem* FindItem(u32 agentId) {
    return static_cast<CAvItem*>(ManagerFindItem(agentId));
}

}  // namespace

void AvCreateItem(u32 agentId, u32 itemId) {
    if (!ManagerIsStarted())
        return;  // no map shown: the agent has no view
    if (CAvAgent* old = ManagerFindAgent(agentId)) {
        LogMsg(LOG_ERROR, "Agentview type %d replaced by item", (int)old->m_type);
        ManagerRemoveAgent(old);
    }
    ManagerAddAgent(new CAvItem(agentId, itemId));
}

void AvRemoveItem(u32 agentId) {
    if (CAvAgent* view = ManagerFindItem(agentId))
        AvItemRemove(view);
}

void AvSetItemOwner(u32 agentId, u32 ownerAgentId) {
    if (CAvItem* view = FindItem(agentId))
        view->SetOwner(ownerAgentId);
}

u32 AvItemGetItemId(u32 agentId) {
    const CAvItem* view = FindItem(agentId);
    return view ? view->m_itemId : 0;
}

void AvRebuildItem(u32 agentId) {
    if (CAvItem* view = FindItem(agentId))
        view->RebuildModel();
}

void AvDropItem(u32 itemAgentId, u32 dropperId) {
    // Only a dropper with a view holds the item back until it lets it fall.
    if (!ManagerIsStarted())
        return;
    if (ManagerFindChar(dropperId)) {
        AvItemWaitForGadget(itemAgentId);
        AvCharAddOwnedItem(itemAgentId, dropperId);
    } else if (ManagerFindGadget(dropperId)) {
        AvItemWaitForGadget(itemAgentId);
        AvGadgetAddDrop(itemAgentId, dropperId);
    }
}

void AvPickUpItem(u32 itemAgentId, u32 pickerId) {
    CAvAgent* view = ManagerIsStarted() ? ManagerFindItem(itemAgentId) : nullptr;
    if (!view)
        return;
    if (ManagerFindChar(pickerId))
        AvItemMarkPickup(view, pickerId);
    else
        AvItemRemove(view);
}
