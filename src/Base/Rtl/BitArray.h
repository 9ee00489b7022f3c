// Bit arrays over 32-bit words: bit i is bit (i mod 32) of word i / 32.
//
//   CBitArray::SetBits     writes up to 32 bits (a run may span two words)
//   CBitArray::TestBit     reads one bit; 0 beyond the stored words
//   CBitArray::SetBytes    replaces the contents with the given bytes
//   CBitArray::Or          ORs another bit array in
//   CBitArray::FindSet     next set bit from a start word under a first-word mask
//   CBitArray::FindClear   the same for clear bits within the stored words
//   CBitArray::Trim        drops trailing zero words
//   CBitArray::Bytes       byte size of the stored words
//
// Trailing zero words are always trimmed, so Count() is one past the last non-zero word (0 when
// no bit is set). Words a write needs are added zero-filled, capacity by the growth policy.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

constexpr u32 BITARRAY_NONE = 0xFFFFFFFF;  // FindSet / FindClear: no such bit

class CBitArray : protected TArray<u32> {
public:
    explicit CBitArray(u32 chunk = 16) : TArray<u32>(chunk) {}

    u32        Count() const { return m_count; }  // stored words
    const u32* Words() const { return m_data; }
    u32        Bytes() const { return m_count * 4; }
    void       Clear() { m_count = 0; }  // no bit set; storage kept
    void       Free() { TArray<u32>::Free(); }  // no bit set; storage released

    // Writes the low count bits of value from bit first on; count is at most 32.
    void SetBits(u32 first, u32 count, unsigned value);
    u32  TestBit(u32 bit) const {  // 1 when set
        u32 word = bit >> 5;
        return word < m_count ? (m_data[word] >> (bit & 31)) & 1 : 0;
    }

    void SetBytes(const void* bytes, u32 byteCount);  // bit 8 * i + j is bit j of byte i
    void Or(const CBitArray& other);

    // Lowest set bit of the words from startWord on, the first of them ANDed with firstWordMask;
    // FindSet(0, 0xFFFFFFFF) gives the first set bit, FindSet(i >> 5, ~0u << (i & 31)) the first
    // at or after bit i. BITARRAY_NONE when there is none.
    u32 FindSet(u32 startWord, u32 firstWordMask) const;
    u32 FindClear(u32 startWord, u32 firstWordMask) const;  // the same on inverted words; never beyond the stored words

    void Trim(u32 count);  // Count() becomes the last non-zero word below count, plus one

private:
    void GrowWords(u32 words);  // at least that many words, new ones zero
};
