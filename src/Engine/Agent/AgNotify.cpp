#include "Base/Os/Err.h"
#include "Engine/Agent/AgPrivate.h"

AgNotifyQueue::AgNotifyQueue() : m_entries(21), m_records{TArray<AgNotifyRecord>(7), TArray<AgNotifyRecord>(7)} {}

void AgNotifyQueue::Register(AgentId id, AgentNotifyFunc func, u32 classData) {
    ASSERT_MSG(id, "agent");
    ASSERT(func);
    ASSERT(id < AGENT_ID_LIMIT);
    *m_entries.GrowTo(id, true) = {func, classData};
}

void AgNotifyQueue::Unregister(AgentId id) {
    ASSERT_MSG(id, "agent");
    if (id < m_entries.Count())
        m_entries[id] = {};
}

void AgNotifyQueue::Queue(u32 code, const CAgent* agent, const CAgent* other, u32 word) {
    ASSERT_MSG(agent, "target");
    if (agent->IsDestroying() || (other && other->IsDestroying()))
        return;
    const AgNotifyEntry* entry = Entry(agent->m_id);
    ASSERT_MSG(entry && entry->func, "entry.func");
    AgNotifyRecord record{entry->func, {code, agent->m_id, agent->m_agentDef, entry->classData, 0, 0, 0, word}};
    if (other) {
        const AgNotifyEntry* otherEntry = Entry(other->m_id);
        record.n.other = other->m_id;
        record.n.otherKind = other->m_agentDef;
        record.n.otherClassData = otherEntry ? otherEntry->classData : 0;
    }
    m_records[m_current].Add(record);
}

void AgNotifyQueue::DeliverArray(TArray<AgNotifyRecord>* records) {
    // The functions queue into the other array, so this one does not change under the loop.
    for (u32 i = 0; i < records->Count(); ++i) {
        AgNotifyRecord record = (*records)[i];
        record.func(&record.n);
        if (record.n.code == AGENT_NOTIFY_DESTROYED) {
            for (u32 world = 0; world < WORLD_COUNT; ++world) {
                CAgent* agent = AgFind(world, record.n.agent);
                ASSERT_MSG(agent, "agentPtr");
                delete agent;  // the destructor empties the array entry
            }
        }
    }
    records->Clear();
}

// At most two passes: records queued by the functions during the first go out in the second;
// those queued during the second wait for the next delivery.
void AgNotifyQueue::Deliver() {
    for (u32 pass = 0; pass < 2; ++pass) {
        if (!m_records[m_current].Count())
            return;
        m_current ^= 1;  // new records join the other array meanwhile
        DeliverArray(&m_records[m_current ^ 1]);
    }
}
