// Items lying in the world: the item agents' factory and notifications, which give each agent its
// item view, and the reservations of dropped items for one player, each an item timer that ends
// the reservation when it runs out.
#include "Item/Cli/ItemCli.h"
#include "Item/Cli/ItemCliContext.h"
#include "Item/Cli/ItemCliProcs.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Agent/Agent.h"
#include "Item/ItemTimer.h"

#include <cmath>

const ItemCliUpProcs& ItemCliUp();

namespace ItemClient {

constexpr float RESERVE_MAX_SECONDS = 3600.0f;
constexpr u32   RESERVE_EVENT       = 1;

// One reservation: the timer's owner word holds the agent id the item is reserved for.
class CReserveTimer : public CItemTimer {
public:
    explicit CReserveTimer(u32 itemId) : m_itemId(itemId) {}
    ~CReserveTimer() override { ItemCliGetContext()->m_timers.erase(m_itemId); }
    void Fired(u32 id, u32 value) override;
    void Cancelled(u32, u32) override {}

    const u32 m_itemId;
};

namespace {

AgentRecord* FindRecord(u32 classData) {
    const auto& records = ItemCliGetContext()->m_agents;
    return classData && classData <= records.size() ? records[classData - 1] : nullptr;
}

void TellOwner(const CItem* item, u32 owner) {
    if (item->m_agentId && ItemCliUp().avSetItemOwner)
        ItemCliUp().avSetItemOwner(item->m_agentId, owner);
}

void OnAgentCreated(AgentRecord* record, u32 agentId) {
    record->agentId = agentId;
    CItem* item = Find(record->itemId);
    if (!item) {  // the server announced an agent for an item it never sent
        LogMsg(LOG_ERROR, "Item: agent %u shows item %u, which does not exist; it gets no view", agentId,
               record->itemId);
        return;
    }
    item->m_agentId = agentId;
    if (ItemCliUp().avCreateItem)
        ItemCliUp().avCreateItem(agentId, item->m_itemId);
    if (item->IsAssigned()) {
        const auto timer = ItemCliGetContext()->m_timers.find(item->m_itemId);
        ASSERT_MSG(timer != ItemCliGetContext()->m_timers.end(), "ptr");
        TellOwner(item, timer->second->m_owner);
    }
}

void OnAgentRemoved(u32 classData) {
    ItCliContext* context = ItemCliGetContext();
    AgentRecord* record = FindRecord(classData);
    ASSERT_MSG(record, "ptr");
    // The item may have gone before its agent (a reset on leaving the game).
    CItem* item = Find(record->itemId);
    if (item && item->m_agentId == record->agentId)
        item->m_agentId = 0;
    if (record->agentId && ItemCliUp().avRemoveItem)
        ItemCliUp().avRemoveItem(record->agentId);
    context->m_agents[classData - 1] = nullptr;
    context->m_agentFree.push_back(classData - 1);
    delete record;
}

u32 AgentNotify(const AgentNotification* notification) {
    switch (notification->code) {
        case AGENT_NOTIFY_CREATED: {
            AgentRecord* record = FindRecord(notification->classData);
            ASSERT_MSG(record, "ptr");
            OnAgentCreated(record, notification->agent);
            return 0;
        }
        case AGENT_NOTIFY_DESTROYED:
            OnAgentRemoved(notification->classData);
            return 0;
        default:
            return notification->code - 1;  // not handled
    }
}

void AgentFactory(AgentId, u32 itemId, u32 serverData, AgentNotifyFunc* notify, u32* classData, float[3], u32[3]) {
    ASSERT_MSG(!serverData, "!serverData");
    ItCliContext* context = ItemCliGetContext();
    AgentRecord* record = new AgentRecord{0, itemId};
    u32 slot;
    if (!context->m_agentFree.empty()) {
        slot = context->m_agentFree.back();
        context->m_agentFree.pop_back();
        context->m_agents[slot] = record;
    } else {
        slot = (u32)context->m_agents.size();
        context->m_agents.push_back(record);
    }
    *notify = AgentNotify;
    *classData = slot + 1;
}

}  // namespace

void CReserveTimer::Fired(u32, u32) {
    CItem* item = Get(m_itemId);
    ASSERT_MSG(item->IsAssigned(), "item->IsAssigned()");
    TellOwner(item, 0);
    item->m_internalFlags &= ~ITEM_FLAG_INTERNAL_ASSIGNED;
    ItemTimerDestroy(this);
}

void RegisterAgentDef() {
    AgentRegisterDef(AGENT_DEF_ITEM, AgentFactory);
}

void FreeAgentRecords() {
    ItCliContext* context = ItemCliGetContext();
    for (AgentRecord* record : context->m_agents)
        delete record;
    context->m_agents.clear();
    context->m_agentFree.clear();
}

u32 ReserveMilliseconds(float seconds) {
    // The duration comes from the server: not a number or below zero ends the reservation at once,
    // and an hour is the longest, so the rounding always gets a value it can convert.
    if (!(seconds > 0.0f))
        return 0;
    if (seconds > RESERVE_MAX_SECONDS)
        seconds = RESERVE_MAX_SECONDS;
    return MathRoundU(seconds * 1000.0f);
}

void ReserveItem(u32 itemId, u32 owner, float seconds) {
    CItem* item = Get(itemId);
    ASSERT_MSG(item->IsDetailHigh(), "item->IsDetailHigh()");
    if (!std::isfinite(seconds) || seconds < 0.0f || seconds > RESERVE_MAX_SECONDS)
        LogMsg(LOG_ERROR, "Item: reservation of item %u for %g s taken as %u ms", itemId, (double)seconds,
               ReserveMilliseconds(seconds));
    if (item->IsAssigned())
        UnassignItem(item);
    item->m_internalFlags |= ITEM_FLAG_INTERNAL_ASSIGNED;
    const u32 delay = ReserveMilliseconds(seconds);
    ItCliContext* context = ItemCliGetContext();
    CReserveTimer*& slot = context->m_timers[itemId];
    if (!slot)
        slot = new CReserveTimer(itemId);
    CReserveTimer* timer = slot;
    timer->m_owner = owner;
    ItemTimerAdd(timer, RESERVE_EVENT, delay, 0);  // a delay of 0 ends the reservation here
}

void UnassignItem(CItem* item) {
    if (!item->IsAssigned())
        return;
    ItCliContext* context = ItemCliGetContext();
    const auto timer = context->m_timers.find(item->m_itemId);
    if (timer != context->m_timers.end())
        ItemTimerDestroy(timer->second);
    TellOwner(item, 0);
    item->m_internalFlags &= ~ITEM_FLAG_INTERNAL_ASSIGNED;
}

void ItemTaken(CItem* item, u32 takerId) {
    UnassignItem(item);
    item->m_data.flags &= ~ITEM_FLAG_TAKEN_CLEAR;
    if (item->m_agentId && ItemCliUp().avPickUpItem)
        ItemCliUp().avPickUpItem(item->m_agentId, takerId);
}

}  // namespace ItemClient

u32 ItemCliGetAgentItemId(u32 agentId) {
    u32 kind = 0, classData = 0;
    const bool result = AgentGetClassData(agentId, &kind, &classData);
    ASSERT_MSG(result, "result");
    ASSERT_MSG(kind == AGENT_DEF_ITEM, "def == VY_AGENTDEF_ITEM");
    const ItemClient::AgentRecord* record = ItemClient::FindRecord(classData);
    ASSERT_MSG(record, "ptr");
    return record->itemId;
}
