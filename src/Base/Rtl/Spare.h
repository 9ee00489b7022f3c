// CSpare: a pool of equal-sized elements for records that are made and dropped often.
//
//   CSpare::New     takes a free element, growing the pool by a block when none is free
//   CSpare::Delete  gives an element back to the pool
//   CSpare::Clear   frees every block at once; every element becomes invalid
//
// Blocks grow geometrically and memory goes back to the heap only through Clear or the
// destructor. A pool holds one element size; its owner serialises access (no lock inside).
#pragma once

#include "Base/Os/Types.h"

// Growth limits of CSpare blocks, in bytes of elements (each bound also has an element
// count floor: a first block holds at least 1 element, a full-grown one at least 512).
constexpr u32 SPARE_FIRST_BLOCK_BYTES = 256;
constexpr u32 SPARE_MAX_BLOCK_BYTES   = 32768;
constexpr u32 SPARE_MAX_BLOCK_MIN_ELEMENTS = 512;

class CSpare {
public:
    CSpare() = default;
    ~CSpare() { Clear(); }  // frees every block
    CSpare(const CSpare&) = delete;
    CSpare& operator=(const CSpare&) = delete;

    // An element of elemSize bytes (uninitialised); tag names the owner in the heap's
    // records. Every call on one pool passes the same elemSize. A few instructions when an
    // element is free; otherwise one heap allocation of a new block.
    void* New(u32 elemSize, const char* tag);

    // Gives back an element this pool handed out and that is not already free (unchecked).
    void Delete(void* element);

    // Frees every block; elements given out or free become invalid; growth starts anew.
    void Clear();

private:
    void Grow(u32 elemSize, const char* tag);

    void* m_freeList = nullptr;   // first free element; its first word links the next
    void* m_blockList = nullptr;  // newest block; its header links the previous block
    u32   m_growCount = 0;        // elements in the newest block
};
