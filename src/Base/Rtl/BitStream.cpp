/*
 * Packs values into bytes and unpacks them through a 64-bit rack, which holds the bits between
 * whole bytes. The writer adds above the bits waiting there and the reader takes from the bottom,
 * so both must use the same sequence of bit counts.
 */
#include "Base/Rtl/BitStream.h"

void CBitReader::Init(const TArray<u8>& data) {
    Init(data.Ptr(), data.Count());
}

void CBitReader::Init(const u8* data, u32 length) {
    m_error = false;
    m_rackBitCount = 0;
    m_rackData = 0;
    m_start = data;
    m_readPos = data;
    m_end = data + length;
}

u32 CBitReader::Read(u32 bitCount) {
    ASSERT(bitCount <= 32);
    if (!m_rackBitCount && m_readPos == m_end) {
        if (bitCount)
            m_error = true;
        return 0;
    }
    while (m_rackBitCount < bitCount) {
        ASSERT(m_rackBitCount + 8 <= 8 * sizeof(m_rackData));
        if (m_readPos == m_end) {
            m_error = true;
            // Pretending the rack is full lets the subtraction below end at 0: Read(12) with only
            // the byte 0xAB left returns 0x0AB.
            m_rackBitCount = bitCount;  // the bits above the rack's content are 0
            break;
        }
        m_rackData |= (u64)*m_readPos++ << m_rackBitCount;
        m_rackBitCount += 8;
    }
    const u32 result = (u32)m_rackData & MathBitMaskCreate(bitCount);
    m_rackData >>= bitCount;
    m_rackBitCount -= bitCount;
    return result;
}

void CBitWriter::Init(TArray<u8>* target) {
    m_rackBitCount = 0;
    m_rackData = 0;
    m_targetArray = target;
}

void CBitWriter::Write(u32 bitCount, u32 value) {
    ASSERT(!(value & ~MathBitMaskCreate(bitCount)));
    ASSERT(m_targetArray);
    ASSERT(m_rackBitCount + bitCount <= 8 * sizeof(m_rackData));
    m_rackData |= (u64)value << m_rackBitCount;
    m_rackBitCount += bitCount;
    // At most 7 bits stay behind, so a following 32-bit value always fits the rack.
    while (m_rackBitCount >= 8) {
        m_targetArray->Add((u8)m_rackData);
        m_rackData >>= 8;
        m_rackBitCount -= 8;
    }
}

// Later writes start on a new byte, so a flush between values leaves padding the reader must also
// consume.
void CBitWriter::Flush() {
    ASSERT(m_targetArray);
    ASSERT(m_rackBitCount < 8);
    if (m_rackBitCount) {
        m_targetArray->Add((u8)m_rackData);
        m_rackData = 0;
        m_rackBitCount = 0;
    }
}
