// Values of 1 to 32 bits packed tightly into bytes, least significant bit first.
//
//   MathBitMaskCreate   the low count bits set
//   CBitReader          reads from the caller's bytes; running out sets m_error instead of asserting
//   CBitWriter          appends completed bytes to the caller's byte array; Flush adds the last part
//
// Writing values and flushing, then reading the bytes with the same bit counts, gives the values
// back. Neither class locks or owns its bytes.
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

// The low count bits set; 0 for count 0. Asserts "count <= 8 * sizeof(unsigned)".
inline u32 MathBitMaskCreate(u32 count) {
    ASSERT(count <= 8 * sizeof(unsigned));
    return count ? 0xFFFFFFFFu >> (32 - count) : 0;
}

class CBitReader {
public:
    CBitReader() = default;                 // no data: every read fails
    void Init(const TArray<u8>& data);      // reads the array's elements; clears rack and error
    void Init(const u8* data, u32 length);  // reads the caller's buffer; clears rack and error
    // The next bitCount (≤ 32) bits; past the end the missing bits read as 0 and m_error is set.
    u32  Read(u32 bitCount);
    u32  BytesRead() const { return (u32)(m_readPos - m_start); }  // bytes in the rack count as taken
    bool IsAtEnd() const { return !m_rackBitCount && m_readPos == m_end; }

    bool      m_error = false;  // a read ran past the end; stays set until Init
    u32       m_rackBitCount = 0;
    u64       m_rackData = 0;   // bit 0 is the next bit to be read
    const u8* m_readPos = nullptr;
    const u8* m_start = nullptr;
    const u8* m_end = nullptr;
};

class CBitWriter {
public:
    CBitWriter() = default;
    void Init(TArray<u8>* target);          // empties the rack; target stays the caller's
    // Appends the low bitCount bits of value. Asserts "!(value & ~MathBitMaskCreate(bitCount))".
    void Write(u32 bitCount, u32 value);
    void Flush();                           // appends the last partial byte, high bits 0

    u32         m_rackBitCount = 0;
    u64         m_rackData = 0;             // bit 0 is the oldest bit not yet in the target
    TArray<u8>* m_targetArray = nullptr;
};
