// Arrays: growable blocks of plain elements.
//
//   ArrayCalcAlloc      growth policy: small arrays double, large ones grow by a chunk
//   ArrayRealloc        block routine: resizes in place when it can, never copies (for blocks
//                       whose usable size is not kept)
//   ArrayCopyElements   copy between two blocks that must not overlap
//
//   TArrayBase<T>       what both arrays share: indexing, Top, deletion, trimming, SetAlloc, Adopt
//   TArray<T>           growable array with a growth chunk: Resize, Add, New, Append, Insert,
//                       GrowTo, Assign, DestructElements
//   TArrayExact<T>      array whose capacity is always set exactly: SetCount
//
// Elements are relocated as raw bytes and the arrays never destroy them: an element that owns
// memory is released by the array's owner (see TArray::DestructElements). Members that may
// allocate take the caller's file and line by default, so that memory is reported by module.
// An array keeps its block's usable size, taken when the block is allocated: a resize within it
// keeps the block without asking the heap (whose record of the block is likely out of cache by
// then), one beyond it allocates a new block straight away.
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/Types.h"

#include <cstring>
#include <new>

// New capacity for wanted elements; may double chunk. Growth stops at limit elements: a wanted
// count within the limit never gets a capacity past it (one beyond it is returned as asked).
u32   ArrayCalcAlloc(u32 wanted, u32 alloc, u32& chunk, u32 limit = 0xFFFFFFFFu);
void* ArrayRealloc(void* block, u32 bytes, const char* file = __builtin_FILE(),
                   u32 line = __builtin_LINE());          // in place first, else a new block (null for 0 bytes); never copies

// Copies count elements between two blocks; asserts that they do not overlap.
template <class T>
inline void ArrayCopyElements(T* dest, const T* source, u32 count) {
    ASSERT((dest + count <= source) || (source + count <= dest));
    if (count)
        std::memcpy((void*)dest, (const void*)source, (size_t)count * sizeof(T));
}

template <class T>
class TArrayBase {
public:
    TArrayBase() = default;
    ~TArrayBase() { MemFree(m_data); }
    TArrayBase(const TArrayBase&) = delete;
    TArrayBase& operator=(const TArrayBase&) = delete;

    u32      Count() const { return m_count; }
    u32      Alloc() const { return m_alloc; }
    u32      Bytes() const { return m_count * (u32)sizeof(T); }  // bytes in use
    T*       Ptr() { return m_data; }
    const T* Ptr() const { return m_data; }

    T& operator[](u32 index) {
        ASSERT(index < m_count);
        return m_data[index];
    }
    const T& operator[](u32 index) const {
        ASSERT(index < m_count);
        return m_data[index];
    }
    T* At(u32 index) {  // address of an element
        ASSERT(index < m_count);
        return m_data + index;
    }
    const T* At(u32 index) const {
        ASSERT(index < m_count);
        return m_data + index;
    }
    T* Top() {  // the last element; the array must not be empty
        ASSERT(m_count);
        return m_data + m_count - 1;
    }
    const T* Top() const {
        ASSERT(m_count);
        return m_data + m_count - 1;
    }

    T*       begin() { return m_data; }
    T*       end() { return m_data + m_count; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_count; }

    // Removes the element at index; later elements move down one place.
    void DeleteOrdered(u32 index) {
        ASSERT(index < this->m_count);
        std::memmove((void*)(m_data + index), (const void*)(m_data + index + 1),
                     (size_t)(m_count - index - 1) * sizeof(T));
        --m_count;
    }
    // Removes the element at index; the last element moves into the hole.
    void DeleteUnordered(u32 index) {
        ASSERT(index < this->m_count);
        --m_count;
        if (index != m_count)
            std::memcpy((void*)(m_data + index), (const void*)(m_data + m_count), sizeof(T));
    }
    void DeleteLast() {  // drops the last element
        ASSERT(this->m_count);
        --m_count;
    }
    void Trim(u32 count) {  // lowers the count; storage kept
        ASSERT(count <= this->m_count);
        m_count = count;
    }
    void Clear() { m_count = 0; }  // storage kept

    // Capacity becomes exactly alloc (it may shrink); elements beyond count are dropped first,
    // new elements are not initialised.
    void SetAlloc(u32 alloc, u32 count, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {
        ASSERT(count <= alloc);
        SetBlock(alloc, count, file, line);
    }
    void Free() { SetBlock(0, 0, __FILE__, __LINE__); }  // releases the block

    // Hands the block to the caller (who frees it with MemFree) and leaves the array empty.
    T* Detach() {
        T* data = m_data;
        m_data = nullptr;
        m_alloc = 0;
        m_count = 0;
        m_room = 0;
        return data;
    }
    // Takes a heap block (from MemAlloc, or null) holding count elements, in place of the one it
    // had; the capacity becomes what the block can hold.
    void Adopt(T* block, u32 count) {
        MemFree(m_data);
        m_data = block;
        m_room = block ? MemSize(block) / (u32)sizeof(T) : 0;
        m_alloc = m_room;
        ASSERT(count <= m_alloc);
        m_count = count;
    }

protected:
    // Drops elements beyond count and makes the capacity alloc elements: the block stays where
    // its usable size holds them, else the elements move to a new block (none for 0); then sets
    // the count.
    void SetBlock(u32 alloc, u32 count, const char* file, u32 line) {
        if (count < m_count)
            m_count = count;
        if (alloc != m_alloc) {
            if (alloc > m_room)
                MoveToNewBlock(alloc, file, line);
            else if (!alloc) {
                MemFree(m_data);
                m_data = nullptr;
                m_room = 0;
            }
            m_alloc = alloc;
        }
        m_count = count;
    }

    void TakeFrom(TArrayBase& other) {
        MemFree(m_data);
        m_data = other.m_data;
        m_alloc = other.m_alloc;
        m_count = other.m_count;
        m_room = other.m_room;
        other.m_data = nullptr;
        other.m_alloc = 0;
        other.m_count = 0;
        other.m_room = 0;
    }

private:
    [[gnu::noinline]] void MoveToNewBlock(u32 alloc, const char* file, u32 line) {
        const u64 bytes = (u64)alloc * sizeof(T);
        ASSERT(bytes <= MAX_ALLOC);
        T* block = (T*)MemAlloc((u32)bytes, 0, file, line);
        ArrayCopyElements(block, m_data, m_count);
        MemFree(m_data);
        m_data = block;
        m_room = MemSize(block) / (u32)sizeof(T);  // the heap's record of a new block is in cache
    }

public:
    T*  m_data = nullptr;
    u32 m_alloc = 0;  // capacity in elements
    u32 m_count = 0;  // elements in use; never above m_alloc
    u32 m_room = 0;   // elements the block can hold (its usable size); at least m_alloc, 0 without a block
};

template <class T>
class TArray : public TArrayBase<T> {
public:
    explicit TArray(u32 chunk = 64) : m_chunk(chunk) {}
    // Copies are deep as far as T's copy constructor is.
    TArray(const TArray& other) : m_chunk(other.m_chunk) { Assign(other); }
    TArray& operator=(const TArray& other) {
        if (this != &other)
            Assign(other);
        return *this;
    }
    TArray(TArray&& other) noexcept : m_chunk(other.m_chunk) { this->TakeFrom(other); }
    TArray& operator=(TArray&& other) noexcept {
        if (this != &other) {
            this->TakeFrom(other);
            m_chunk = other.m_chunk;
        }
        return *this;
    }

    u32  Chunk() const { return m_chunk; }
    void SetChunk(u32 chunk) { m_chunk = chunk; }

    // Capacity becomes at least allocMin (by the growth policy, never shrinking), then the
    // count becomes count; new elements are not initialised.
    void Resize(u32 allocMin, u32 count, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {
        if (allocMin < count)
            allocMin = count;
        u32 alloc = this->m_alloc;
        if (alloc < allocMin)
            alloc = ArrayCalcAlloc(allocMin, alloc, m_chunk, MAX_ALLOC / (u32)sizeof(T));
        this->SetBlock(alloc, count, file, line);
    }
    void SetCount(u32 count, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {  // Resize(count, count)
        Resize(count, count, file, line);
    }

    // Appends a copy of value; returns its index.
    u32 Add(const T& value, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {
        u32 index = this->m_count;
        if (index < this->m_alloc) {
            ::new ((void*)(this->m_data + index)) T(value);
            this->m_count = index + 1;
            return index;
        }
        return AddGrow(value, file, line);
    }
    // Grows by count uninitialised elements; returns the first of them.
    T* New(u32 count = 1, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {
        u32 first = this->m_count;
        Resize(first + count, first + count, file, line);
        return this->m_data + first;
    }
    // Appends count elements copied as bytes; returns the old count. data may lie in this array.
    u32 Append(const T* data, u32 count, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {
        u32 first = this->m_count;
        if (!count)
            return first;
        if (first + count > this->m_alloc && data >= this->m_data && data < this->m_data + first) {
            u32 offset = (u32)(data - this->m_data);
            Resize(first + count, first + count, file, line);
            std::memmove((void*)(this->m_data + first), (const void*)(this->m_data + offset), (size_t)count * sizeof(T));
            return first;
        }
        Resize(first + count, first + count, file, line);
        std::memmove((void*)(this->m_data + first), (const void*)data, (size_t)count * sizeof(T));
        return first;
    }
    // Inserts a copy of value at index (at most the count); later elements move up one place.
    void Insert(u32 index, const T& value, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {
        ASSERT(index <= this->m_count);
        T copy(value);  // value may lie in this array
        u32 count = this->m_count;
        Resize(count + 1, count + 1, file, line);
        std::memmove((void*)(this->m_data + index + 1), (const void*)(this->m_data + index),
                     (size_t)(count - index) * sizeof(T));
        ::new ((void*)(this->m_data + index)) T(copy);
    }
    // Makes index exist, zero-filling the new elements when asked; returns that element.
    T* GrowTo(u32 index, bool zeroFill, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {
        u32 count = this->m_count;
        if (index >= count) {
            Resize(index + 1, index + 1, file, line);
            if (zeroFill)
                std::memset((void*)(this->m_data + count), 0, (size_t)(index + 1 - count) * sizeof(T));
        }
        return this->m_data + index;
    }
    // Makes this array a copy of other, element by element through T's copy constructor
    // (the elements it had are overwritten, not destroyed).
    void Assign(const TArray& other, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {
        if (this == &other)
            return;
        u32 count = other.m_count;
        Resize(count, count, file, line);
        for (u32 i = 0; i < count; ++i)
            ::new ((void*)(this->m_data + i)) T(other.m_data[i]);
    }

    // Frees count arrays stored back to back, last first, and zeroes each one's data, capacity
    // and count (for arrays kept inside other arrays or raw records).
    static void DestructElements(TArray* elements, u32 count) {
        while (count--) {
            TArray* array = elements + count;
            MemFree(array->m_data);
            array->m_data = nullptr;
            array->m_alloc = 0;
            array->m_count = 0;
            array->m_room = 0;
        }
    }

private:
    [[gnu::noinline]] u32 AddGrow(const T& value, const char* file, u32 line) {
        T copy(value);  // value may lie in this array
        u32 index = this->m_count;
        Resize(index + 1, index + 1, file, line);
        ::new ((void*)(this->m_data + index)) T(copy);
        return index;
    }

public:
    u32 m_chunk;  // growth step in elements; the growth policy may double it
};

template <class T>
class TArrayExact : public TArrayBase<T> {
public:
    TArrayExact() = default;
    TArrayExact(TArrayExact&& other) noexcept { this->TakeFrom(other); }
    TArrayExact& operator=(TArrayExact&& other) noexcept {
        if (this != &other)
            this->TakeFrom(other);
        return *this;
    }

    void SetCount(u32 count, const char* file = __builtin_FILE(), u32 line = __builtin_LINE()) {  // SetAlloc(count, count)
        this->SetBlock(count, count, file, line);
    }
};
