// The entry state every render back end keeps: its contexts by device id, the thread that owns
// it, and the walk over a block of command records.
//
//   CBackEndOwner            the owner thread: taken by the first caller, freed with the last context
//   TBackEndTable<Context>   the contexts by device id (null: none) with the owner
//   BackEndExecute           walks a block, dispatching each record; the result of the last one
//   BackEndCheckRecord       a record's own length against the block (the dispatch's first check)
//   BackEndBatchBytes, BackEndCheckClipPlanes, BackEndCheckTextureUpdate   checks of the records
//                            whose length is their own
//   TBackEndReleaseProcs, BackEndRelease   the release of one id by its kind
//
// One thread owns a back end at a time: the first caller takes it (compare-exchange) and a call
// from another thread is a broken invariant; the binding ends when the table is trimmed empty.
// Records are the core's own data: a malformed one is a broken invariant and asserts.
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Types.h"
#include "Engine/Gr/Ddi.h"

#include <algorithm>
#include <atomic>
#include <vector>

class CBackEndOwner {
public:
    // Binds the calling thread; asserts "s_threadId == threadId" when another thread holds it.
    void Take();
    void Free() { m_threadId.store(0, std::memory_order_release); }
    u32  Thread() const { return m_threadId.load(std::memory_order_acquire); }  // 0 when none

private:
    std::atomic<u32> m_threadId{0};
};

template <class Context>
class TBackEndTable {
public:
    Context* At(u32 deviceId) const { return deviceId < m_contexts.size() ? m_contexts[deviceId] : nullptr; }
    u32      Slots() const { return (u32)m_contexts.size(); }
    u32      OwnerThread() const { return m_owner.Thread(); }

    // The calling thread takes the back end and the table holds a slot for the device.
    Context* Enter(u32 deviceId) {
        m_owner.Take();
        if (m_contexts.size() <= deviceId)
            m_contexts.resize((size_t)deviceId + 1, nullptr);
        return m_contexts[deviceId];
    }

    // A new context in the device's empty slot (asserted), its device id set.
    Context* Create(u32 deviceId) {
        ASSERT(deviceId < m_contexts.size() && !m_contexts[deviceId]);
        auto* created        = new Context();
        created->deviceId    = deviceId;
        m_contexts[deviceId] = created;
        return created;
    }

    // Deletes the device's context (the caller tore it down) and empties its slot.
    void Destroy(u32 deviceId) {
        ASSERT(deviceId < m_contexts.size());
        delete m_contexts[deviceId];
        m_contexts[deviceId] = nullptr;
    }

    // Drops the empty slots at the end; an empty table frees the owner thread.
    void Trim() {
        while (!m_contexts.empty() && !m_contexts.back())
            m_contexts.pop_back();
        if (m_contexts.empty())
            m_owner.Free();
    }

private:
    std::vector<Context*> m_contexts;  // by device id; null: no context
    CBackEndOwner         m_owner;
};

// Asserts that the record holds its header and lies within the remaining bytes of its block: a
// shorter record would never advance, a longer one reads beyond the block.
inline void BackEndCheckRecord(const DdiCmd* record, u32 remaining) {
    ASSERT_MSG(record->bytes >= sizeof(DdiCmd) && record->bytes <= remaining,
               "record->bytes >= sizeof(DdiCmd) && record->bytes <= remaining");
}

// A draw batch's bytes, the batch record and all its items: how far the walk steps past it.
inline u32 BackEndBatchBytes(const DdiCmdDrawBatch* cmd, u32 remaining) {
    ASSERT_MSG(cmd->batchBytes >= sizeof(DdiCmdDrawBatch) && cmd->batchBytes <= remaining,
               "cmd->batchBytes >= sizeof(DdiCmdDrawBatch) && cmd->batchBytes <= remaining");
    return cmd->batchBytes;
}

// The record holds count planes, none included: it may be shorter than the struct.
inline const DdiCmdSetClipPlanes* BackEndCheckClipPlanes(const DdiCmd* record) {
    const auto* cmd = DdiAs<DdiCmdSetClipPlanes>(record);
    ASSERT_MSG((u64)DDI_CMD_SET_CLIP_PLANES_BYTES + 16ull * cmd->count <= record->bytes,
               "DDI_CMD_SET_CLIP_PLANES_BYTES + 16 * cmd->count <= record->bytes");
    return cmd;
}

inline const DdiCmdTextureUpdate* BackEndCheckTextureUpdate(const DdiCmd* record) {
    const auto* cmd = DdiAs<DdiCmdTextureUpdate>(record);
    ASSERT_MSG((u64)DDI_CMD_TEXTURE_UPDATE_BYTES + 4ull * cmd->wordCount <= record->bytes,
               "DDI_CMD_TEXTURE_UPDATE_BYTES + 4 * cmd->wordCount <= record->bytes");
    return cmd;
}

// Executes a block of records for a device: the calling thread takes the back end, each record
// goes to dispatch(deviceId, context, record, remaining, &advance), which says how far to step.
// Results 2 and 3 count as 0; the block's result is its last record's. Creation and destruction
// change the device's slot, so the context is read again after every record.
template <class Context, class Dispatch>
u32 BackEndExecute(TBackEndTable<Context>* table, u32 deviceId, u32 bytes, const DdiCmd* records, Dispatch&& dispatch) {
    Context*  context   = table->Enter(deviceId);
    u32       result    = DDI_RESULT_OK;
    u32       remaining = bytes;
    const u8* record    = (const u8*)records;
    while (remaining) {
        ASSERT_MSG(remaining >= sizeof(DdiCmd), "remaining >= sizeof(DdiCmd)");
        u32 advance = 0;
        result      = dispatch(deviceId, context, DdiRecordsAt(record), remaining, &advance);
        if (result == DDI_RESULT_DEVICE_LOST || result == DDI_RESULT_LOST_RESET)
            result = DDI_RESULT_OK;
        record += advance;
        remaining -= std::min(advance, remaining);
        context = table->At(deviceId);
    }
    return result;
}

// What a back end does to give up an id of each kind (null: nothing to do).
template <class Context>
struct TBackEndReleaseProcs {
    void (*geoset)(Context* context, u32 id);
    void (*perfGraph)(Context* context, u32 id);
    void (*shader)(Context* context, u32 id);
    void (*texture)(Context* context, u32 id);
};

// The release record: the id goes to its kind's procedure; a kind of no procedure is a broken
// invariant. Answers 0.
template <class Context>
u32 BackEndRelease(Context* context, const DdiCmdRelease* cmd, const TBackEndReleaseProcs<Context>& procs) {
    void (*proc)(Context*, u32) = nullptr;
    switch (cmd->kind) {
        case DDI_ID_GEOSET: proc = procs.geoset; break;
        case DDI_ID_PERF_GRAPH: proc = procs.perfGraph; break;
        case DDI_ID_SHADER: proc = procs.shader; break;
        case DDI_ID_TEXTURE: proc = procs.texture; break;
        default: ErrAssert("No valid case for switch variable 'cmd.type'", __FILE__, __LINE__);
    }
    if (proc)
        proc(context, cmd->id);
    return DDI_RESULT_OK;
}
