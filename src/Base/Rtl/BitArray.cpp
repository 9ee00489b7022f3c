/*
 * Stores a growable set of bits in 32-bit words and searches it word by word. Writers first grow
 * the array with zeroed words, then change it, then trim, so that the stored count again ends at a
 * non-zero word. The searches rely on that count as their limit and change nothing.
 */
#include "Base/Rtl/BitArray.h"

#include <bit>
#include <cstring>

void CBitArray::GrowWords(u32 words) {
    u32 count = m_count;
    if (words <= count)
        return;
    Resize(words, words);
    std::memset(m_data + count, 0, (size_t)(words - count) * 4);
}

void CBitArray::Trim(u32 count) {
    ASSERT(count <= this->m_count);
    while (count && !m_data[count - 1])
        --count;
    m_count = count;
}

void CBitArray::SetBits(u32 first, u32 count, unsigned value) {
    // The count is checked first: shifting by 32 or more would be undefined.
    ASSERT(count <= 8 * sizeof(unsigned));
    ASSERT((count == 8 * sizeof(value)) || !(value >> count));
    if (!count)
        return;

    u32 word = first >> 5;
    u32 shift = first & 31;
    // 64 bits hold a run that crosses into the next word: first 30, count 4, value 11 puts 3 in
    // the top two bits of word 0 and 2 in word 1.
    u64 mask = ((count == 32 ? (u64)0xFFFFFFFF : ((u64)1 << count) - 1)) << shift;
    u64 bits = (u64)value << shift;
    const u32 lastWord = (first + count - 1) >> 5;  // first + count - 1 may exceed 32 bits only past 2^32 bits
    bool trim = false;
    for (u32 w = word; w <= lastWord; ++w, mask >>= 32, bits >>= 32) {
        u32 wordMask = (u32)mask, wordBits = (u32)bits;
        if (w >= m_count) {
            if (!wordBits)
                continue;  // clearing beyond the stored words changes nothing
            GrowWords(w + 1);
        }
        m_data[w] = (m_data[w] & ~wordMask) | wordBits;
        // Only a write to the last stored word can leave a zero word at the end.
        trim |= w + 1 == m_count;
    }
    if (trim)
        Trim(m_count);
}

void CBitArray::SetBytes(const void* bytes, u32 byteCount) {
    u32 words = (byteCount + 3) / 4;
    if (words < m_count)
        m_count = words;
    GrowWords(words);
    ASSERT(Bytes() >= byteCount);
    // Reused storage may hold old bits: with 5 bytes, the copy leaves the last 3 bytes of word 1
    // untouched.
    if (words)
        m_data[words - 1] = 0;  // the bytes past byteCount in the last word
    if (byteCount)
        std::memcpy(m_data, bytes, byteCount);
    Trim(m_count);
}

void CBitArray::Or(const CBitArray& other) {
    GrowWords(other.m_count);
    for (u32 w = other.m_count; w--;)
        m_data[w] |= other.m_data[w];
    Trim(m_count);
}

u32 CBitArray::FindSet(u32 startWord, u32 firstWordMask) const {
    if (startWord >= m_count)
        return BITARRAY_NONE;
    u32 bits = m_data[startWord] & firstWordMask;
    for (u32 w = startWord;;) {
        if (bits)
            return w * 32 + (u32)std::countr_zero(bits);
        if (++w >= m_count)
            return BITARRAY_NONE;
        bits = m_data[w];
    }
}

u32 CBitArray::FindClear(u32 startWord, u32 firstWordMask) const {
    if (startWord >= m_count)
        return BITARRAY_NONE;
    // Inverting comes before masking; the other way round, the bits masked out would look clear
    // and be found.
    u32 bits = ~m_data[startWord] & firstWordMask;
    for (u32 w = startWord;;) {
        if (bits)
            return w * 32 + (u32)std::countr_zero(bits);
        if (++w >= m_count)
            return BITARRAY_NONE;
        bits = ~m_data[w];
    }
}
