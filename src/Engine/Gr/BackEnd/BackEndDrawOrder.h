// The draw batch's order, alike in both render back ends: within a run of items that may be
// reordered, the items of one vertex format follow each other (up to BACKEND_DRAW_FORMATS formats a
// run; items of further formats join the last run of formats), in the order they arrived. Items are
// records of the caller's array linked by their `next` index; the order ends with -1.
//
//   TBackEndDrawOrder   Add each item, Flush at the end of a run, End after the last item
#pragma once

#include "Base/Os/Types.h"

#include <vector>

constexpr u32 BACKEND_DRAW_FORMATS = 4;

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
