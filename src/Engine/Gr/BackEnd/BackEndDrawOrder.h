// The draw batch's order, alike in both render back ends: within a run of items that may be
// reordered, the items of one vertex format follow each other (up to BACKEND_DRAW_FORMATS formats a
// run; items of further formats join the last run of formats), in the order they arrived. Items are
// records of the caller's array linked by their `next` index; the order ends with -1.
//
//   TBackEndDrawOrder       Add each item, Flush at the end of a run, End after the last item
//   BackEndDrawBatchBuild   walks a batch's records into the caller's array in that order, a run
//                           being the items of one order group
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Types.h"
#include "Engine/Gr/BackEnd/BackEndTable.h"
#include "Engine/Gr/Ddi.h"

#include <vector>

constexpr u32 BACKEND_DRAW_FORMATS      = 4;
constexpr u32 BACKEND_DRAW_RECORD_CHUNK = 256;  // the records array's first capacity

template <class Record>
class TBackEndDrawOrder {
public:
    // records: the items (each with an s32 `next`); first receives the index of the first item.
    TBackEndDrawOrder(std::vector<Record>& records, s32& first) : m_records(records), m_first(first) {}

    void Add(s32 index, u32 fvf) {
        u32 b = 0;
        while (b < BACKEND_DRAW_FORMATS - 1 && m_buckets[b].used && m_buckets[b].fvf != fvf)
            ++b;
        Bucket& bucket = m_buckets[b];
        if (!bucket.used) {
            bucket.used = true;
            bucket.fvf  = fvf;
        }
        if (bucket.tail < 0)
            bucket.head = index;
        else
            m_records[(size_t)bucket.tail].next = index;
        bucket.tail = index;
    }
    // Ends a run: its formats' items are linked after what came before.
    void Flush() {
        for (Bucket& bucket : m_buckets) {
            if (bucket.head >= 0) {
                if (m_tail < 0)
                    m_first = bucket.head;
                else
                    m_records[(size_t)m_tail].next = bucket.head;
                m_tail = bucket.tail;
            }
            bucket = Bucket{};
        }
    }
    void End() {
        Flush();
        if (m_tail >= 0)
            m_records[(size_t)m_tail].next = -1;
    }

private:
    struct Bucket {
        bool used = false;
        u32  fvf  = 0;
        s32  head = -1;
        s32  tail = -1;
    };
    std::vector<Record>& m_records;
    s32&                 m_first;
    Bucket               m_buckets[BACKEND_DRAW_FORMATS];
    s32                  m_tail = -1;
};

// The records of a batch, from the end of its batch record to its batchBytes: each draw item with
// the state and group records last seen before it (null before the first). records is emptied and
// gets one record per item, with item, group and state set; fill(record) completes the rest (the
// back end's buffers) and answers the record's vertex format. The items are ordered by
// TBackEndDrawOrder, a new run starting where the order group changes; first receives the first
// record's index (-1 for a batch without items).
// The core writes a state or group record only before an item, and nothing but these three kinds
// into a batch: a state or group at the batch's end, or another record, is a broken invariant.
template <class Record, class Fill>
void BackEndDrawBatchBuild(const DdiCmdDrawBatch* cmd, std::vector<Record>& records, s32& first, Fill&& fill) {
    records.clear();
    if (records.capacity() < BACKEND_DRAW_RECORD_CHUNK)
        records.reserve(BACKEND_DRAW_RECORD_CHUNK);
    first = -1;
    TBackEndDrawOrder<Record> order(records, first);
    const DdiCmdDrawState* state = nullptr;
    const DdiCmdDrawGroup* group = nullptr;
    bool                   keyed = false;
    u32                    key   = 0;
    const u8*              curr  = (const u8*)cmd + cmd->hdr.bytes;
    const u8* const        term  = (const u8*)cmd + cmd->batchBytes;
    while (curr < term) {
        const DdiCmd* record = DdiRecordsAt(curr);
        BackEndCheckRecord(record, (u32)(term - curr));
        curr += record->bytes;
        switch (record->type) {
            case DDI_CMD_DRAW_STATE:
                ASSERT_MSG(curr != term, "curr != term");
                state = DdiAs<DdiCmdDrawState>(record);
                continue;
            case DDI_CMD_DRAW_GROUP:
                ASSERT_MSG(curr != term, "curr != term");
                group = DdiAs<DdiCmdDrawGroup>(record);
                continue;
            case DDI_CMD_DRAW_GEOSET:
            case DDI_CMD_DRAW_DYNAMIC: break;
            default: ErrAssert("Encountered a command other than a draw item in a draw batch", __FILE__, __LINE__);
        }
        const DdiCmdDraw* item = DdiAs<DdiCmdDraw>(record);
        if (!keyed || item->orderGroup != key) {
            order.Flush();
            key   = item->orderGroup;
            keyed = true;
        }
        Record& added = records.emplace_back();
        added.item    = item;
        added.group   = group;
        added.state   = state;
        added.next    = -1;
        const u32 fvf = fill(added);
        order.Add((s32)records.size() - 1, fvf);
    }
    order.End();
}
