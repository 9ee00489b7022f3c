// Priority queues: an array heap of intrusive nodes whose priority record knows its place.
//
//   TPriority<V, ORDER>   the record a node embeds: owning queue, heap index, value; the ORDER
//                         decides which of two values is strictly higher (closer to the top)
//   TPriQ<T, P>           SetLinkOffset, Add, Dequeue, Remove (at a heap index), Unlink (a node),
//                         Top, Count, Clear
//
// Record types in use (the top is the highest priority):
//   TPriorityTime       u32 milliseconds; earlier is higher, by the sign of the wrapping difference
//   TPriorityTimeId     the same, then the smaller id (PriorityTimeId {time, id})
//   TPriorityU32        unsigned; larger is higher
//   TPriorityF32        float; larger is higher
//   TPriorityCost       float cost; lower is higher
//   TPriorityF64Early   f64 fire time; earlier is higher
//   TPriorityI32High    signed; larger is higher
//   TPriorityI32Low     signed; smaller is higher
//
// A node moves only past nodes of strictly lower priority, so equal priorities keep their places.
// Changing a queued node's priority is Unlink, then Add. A record destroyed while queued leaves
// its queue. The queue never owns its nodes and does not lock.
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"

template <class P>
class TPriQBase;

// The orders: Higher(a, b) is true when a belongs strictly above b.
struct PriorityEarlierTime {
    static bool Higher(u32 a, u32 b) { return (i32)(a - b) < 0; }
};
struct PriorityLarger {
    template <class V>
    static bool Higher(const V& a, const V& b) { return b < a; }
};
struct PrioritySmaller {
    template <class V>
    static bool Higher(const V& a, const V& b) { return a < b; }
};

struct PriorityTimeId {
    u32 time;
    u32 id;
};
struct PriorityEarlierTimeThenId {
    static bool Higher(const PriorityTimeId& a, const PriorityTimeId& b) {
        i32 diff = (i32)(a.time - b.time);
        return diff < 0 || (diff == 0 && a.id < b.id);
    }
};

template <class V, class ORDER>
class TPriority {
public:
    using Value = V;

    TPriority() = default;
    explicit TPriority(const V& value) : m_value(value) {}
    TPriority(const TPriority& other) : m_value(other.m_value) {}  // a copy is not queued
    TPriority& operator=(const TPriority& other) {
        ASSERT(!IsLinked());
        m_value = other.m_value;
        return *this;
    }
    ~TPriority();

    bool IsLinked() const { return m_queue != nullptr; }
    bool IsHigher(const TPriority& other) const { return ORDER::Higher(m_value, other.m_value); }
    const V& Get() const { return m_value; }
    void Set(const V& value) {  // only while not queued
        ASSERT(!IsLinked());
        m_value = value;
    }

    TPriQBase<TPriority>* m_queue = nullptr;  // null while not queued
    u32                   m_index = 0;        // place in the queue's heap
    V                     m_value{};
};

using TPriorityTime     = TPriority<u32, PriorityEarlierTime>;
using TPriorityTimeId   = TPriority<PriorityTimeId, PriorityEarlierTimeThenId>;
using TPriorityU32      = TPriority<u32, PriorityLarger>;
using TPriorityF32      = TPriority<f32, PriorityLarger>;
using TPriorityCost     = TPriority<f32, PrioritySmaller>;
using TPriorityF64Early = TPriority<f64, PrioritySmaller>;
using TPriorityI32High  = TPriority<i32, PriorityLarger>;
using TPriorityI32Low   = TPriority<i32, PrioritySmaller>;

// The untyped heap over node addresses; TPriQ adds the node type.
template <class P>
class TPriQBase {
public:
    explicit TPriQBase(i32 linkOffset = LINK_OFFSET_UNINIT, u32 chunk = 64) : m_heap(chunk) {
        m_linkOffset = LINK_OFFSET_UNINIT;
        if (linkOffset != LINK_OFFSET_UNINIT)
            SetLinkOffset(linkOffset);
    }
    ~TPriQBase() { Clear(); }
    TPriQBase(const TPriQBase&) = delete;
    TPriQBase& operator=(const TPriQBase&) = delete;

    void SetLinkOffset(i32 linkOffset) {  // once
        ASSERT(m_linkOffset == LINK_OFFSET_UNINIT);
        m_linkOffset = linkOffset;
    }
    u32 Count() const { return m_heap.Count(); }

    // Every queued record gets queue null and index 0; the queue is left empty.
    void Clear() {
        for (void* node : m_heap)
            ClearPosition(RecordOf(node));
        m_heap.Clear();
    }

protected:
    P* RecordOf(const void* node) const { return (P*)((unsigned_ptr)node + m_linkOffset); }

    void SetPosition(void* node, u32 index) {
        m_heap.m_data[index] = node;
        P* priority = RecordOf(node);
        priority->m_queue = this;
        priority->m_index = index;
    }
    static void ClearPosition(P* priority) {
        priority->m_queue = nullptr;
        priority->m_index = 0;
    }

    void AddNode(void* node) {
        ASSERT(m_linkOffset != LINK_OFFSET_UNINIT);
        P* priority = RecordOf(node);
        ASSERT(!priority->IsLinked());
        u32 index = m_heap.Add(node);
        SiftUp(node, priority, index);
    }

    // Takes out the node at index; the last node fills the hole, rising first, then sinking.
    void* RemoveAt(u32 index) {
        void* node = m_heap[index];
        ClearPosition(RecordOf(node));
        u32 last = m_heap.Count() - 1;
        void* fill = m_heap.m_data[last];
        m_heap.DeleteLast();
        if (index == last)
            return node;
        SiftUp(fill, RecordOf(fill), index);
        SiftDown(m_heap.m_data[index], index);
        return node;
    }

    // Moves node up from index past every strictly lower parent; returns its place.
    u32 SiftUp(void* node, P* priority, u32 index) {
        while (index) {
            u32 parent = (index - 1) / 2;
            void* parentNode = m_heap.m_data[parent];
            if (!priority->IsHigher(*RecordOf(parentNode)))
                break;
            SetPosition(parentNode, index);
            index = parent;
        }
        SetPosition(node, index);
        return index;
    }

    // Moves node down from index while a child is strictly higher (the right child only when
    // strictly higher than the left).
    void SiftDown(void* node, u32 index) {
        const P* priority = RecordOf(node);
        const u32 count = m_heap.Count();
        for (;;) {
            u32 child = 2 * index + 1;
            if (child >= count)
                break;
            void* childNode = m_heap.m_data[child];
            if (child + 1 < count) {
                void* rightNode = m_heap.m_data[child + 1];
                if (RecordOf(rightNode)->IsHigher(*RecordOf(childNode))) {
                    ++child;
                    childNode = rightNode;
                }
            }
            if (!RecordOf(childNode)->IsHigher(*priority))
                break;
            SetPosition(childNode, index);
            index = child;
        }
        SetPosition(node, index);
    }

    friend P;
    void UnlinkRecord(P* priority) {
        ASSERT(priority->m_queue == this);
        RemoveAt(priority->m_index);
    }

public:
    i32           m_linkOffset;  // of the priority record inside every node
    TArray<void*> m_heap;        // node addresses; element 0 is the top
};

template <class V, class ORDER>
TPriority<V, ORDER>::~TPriority() {
    if (m_queue)
        m_queue->UnlinkRecord(this);
}

template <class T, class P>
class TPriQ : public TPriQBase<P> {
public:
    explicit TPriQ(i32 linkOffset = LINK_OFFSET_UNINIT, u32 chunk = 64) : TPriQBase<P>(linkOffset, chunk) {}

    void Add(T* node) { this->AddNode(node); }  // queues node; it must not be queued
    T*   Top() const { return this->m_heap.Count() ? (T*)this->m_heap.m_data[0] : nullptr; }
    T*   Dequeue() { return this->m_heap.Count() ? (T*)this->RemoveAt(0) : nullptr; }  // the old top, or null
    T*   Remove(u32 index) { return (T*)this->RemoveAt(index); }                        // the node at a heap index
    void Unlink(T* node) { this->UnlinkRecord(this->RecordOf(node)); }                   // node must be in this queue
    T*   At(u32 index) const { return (T*)this->m_heap[index]; }
};
