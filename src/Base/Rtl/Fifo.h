// First-in first-out ring buffer of plain elements (4-byte elements in the program's uses).
//
//   TFifo<T>::Push      appends at the tail, growing when full
//   TFifo<T>::Pop       takes the element at the head; the queue must not be empty
//   TFifo<T>::Peek      the element at the head, without taking it
//   TFifo<T>::operator[] the i-th element from the head
//   TFifo<T>::Resize    capacity at least allocMin (doubling, or by the chunk above 64 elements),
//                       then count elements; a wrapped run stays contiguous after the head's run
//
// Elements are moved as raw bytes and never destroyed. No locking.
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

#include <cstring>

constexpr u32 FIFO_DOUBLING_LIMIT = 64;  // below this capacity growth doubles; above, it adds the chunk

template <class T>
class TFifo {
public:
    explicit TFifo(u32 chunk = 64) : m_chunk(chunk) {}
    ~TFifo() { MemFree(m_data); }
    TFifo(const TFifo&) = delete;
    TFifo& operator=(const TFifo&) = delete;

    u32  Count() const { return m_count; }
    u32  Alloc() const { return m_alloc; }
    bool IsEmpty() const { return !m_count; }
    void Clear() {  // storage kept
        m_head = 0;
        m_count = 0;
    }

    void Push(const T& value, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {
        if (m_count == m_alloc) {
            T copy(value);  // value may lie in this queue
            Resize(m_count + 1, m_count, file, line);
            std::memcpy((void*)Slot(m_count), (const void*)&copy, sizeof(T));
        } else {
            std::memcpy((void*)Slot(m_count), (const void*)&value, sizeof(T));
        }
        ++m_count;
    }
    T Pop() {
        ASSERT(m_count);
        T value;
        std::memcpy((void*)&value, (const void*)(m_data + m_head), sizeof(T));
        if (++m_head == m_alloc)
            m_head = 0;
        if (!--m_count)
            m_head = 0;
        return value;
    }
    T& Peek() {
        ASSERT(m_count);
        return m_data[m_head];
    }
    T& operator[](u32 index) {
        ASSERT(index < m_count);
        return *Slot(index);
    }
    const T& operator[](u32 index) const {
        ASSERT(index < m_count);
        return *Slot(index);
    }

    // Capacity becomes at least allocMin, then the count becomes count (elements past it at the
    // tail are dropped; new ones are not initialised).
    void Resize(u32 allocMin, u32 count, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {
        if (allocMin < count)
            allocMin = count;
        if (count < m_count)
            m_count = count;
        if (allocMin > m_alloc) {
            u64 grown = m_alloc < FIFO_DOUBLING_LIMIT ? 2 * (u64)m_alloc : (u64)m_alloc + m_chunk;
            Grow(allocMin > grown ? allocMin : (u32)(grown > 0xFFFFFFFFu ? 0xFFFFFFFFu : grown), file, line);
        }
        m_count = count;
    }

private:
    T* Slot(u32 index) const {
        u32 at = m_head + index;
        if (at >= m_alloc)
            at -= m_alloc;
        return m_data + at;
    }

    void Grow(u32 alloc, const char* file, u32 line) {
        u64 bytes = (u64)alloc * sizeof(T);
        ASSERT(bytes <= MAX_ALLOC);
        const u32 oldAlloc = m_alloc;
        const u32 headRun = m_head + m_count > oldAlloc ? oldAlloc - m_head : m_count;
        const u32 wrapRun = m_count - headRun;
        T* block = (T*)ArrayRealloc(m_data, (u32)bytes, file, line);
        if (block != m_data) {
            // Only the live runs are copied, to the same places.
            ArrayCopyElements(block + m_head, m_data + m_head, headRun);
            ArrayCopyElements(block, m_data, wrapRun);
            MemFree(m_data);
            m_data = block;
        }
        m_alloc = alloc;
        if (!wrapRun)
            return;
        // Make the live elements contiguous again in the larger ring: the wrapped run follows
        // the old end when it fits there, else the head's run moves to the new end.
        if (wrapRun <= alloc - oldAlloc) {
            std::memcpy((void*)(m_data + oldAlloc), (const void*)m_data, (size_t)wrapRun * sizeof(T));
        } else {
            u32 newHead = alloc - headRun;
            std::memmove((void*)(m_data + newHead), (const void*)(m_data + m_head), (size_t)headRun * sizeof(T));
            m_head = newHead;
        }
    }

public:
    T*  m_data = nullptr;
    u32 m_alloc = 0;  // capacity in elements
    u32 m_head = 0;   // index of the oldest element
    u32 m_count = 0;  // elements queued
    u32 m_chunk;      // growth step above FIFO_DOUBLING_LIMIT elements
};
