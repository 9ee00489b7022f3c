// Terrain bit store: the bit reader and writer of the compact terrain records.
//
//   TrnBitReader   reads a byte range most significant bit first; zeros past its end
//   TrnBitWriter   writes most significant bit first into a bounded byte range
//
// Every terrain bit stream starts with bit 7 of its first byte, and a value of n bits has its
// most significant bit first. Streams carry no length: a reader is given its byte range and
// tells how many bytes it used (bits rounded up), so that the caller can move its own cursor on.
// Both are small values that live on the caller's stack for one decode or encode.
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Types.h"

#include <cstddef>
#include <cstring>

class TrnBitReader {
public:
    // Reads [start, start + length); start may be null with length 0.
    void Init(const u8* start, size_t length) {
        m_start   = start;
        m_cursor  = start;
        m_end     = start + length;
        m_window  = 0;
        m_avail   = 0;
        m_padding = 0;
        Refill();
    }

    // The next n bits (1 to 31) as a number; zeros past the end of the range.
    u32 Read(u32 n) {
        ASSERT_MSG(n, "bitCount");
        ASSERT_MSG(n < 32, "bitCount < 8 * sizeof(dword)");
        if (m_avail < 32)
            Refill();
        const u32 value = (u32)(m_window >> (64 - n));
        m_window <<= n;
        m_avail -= n;
        return value;
    }

    // Passes over n bits (below 32).
    void Skip(u32 n) {
        ASSERT_MSG(n < 32, "bitCount < 8 * sizeof(dword)");
        if (m_avail < 32)
            Refill();
        m_window <<= n;
        m_avail -= n;
    }

    // Moves to the next byte boundary of the stream; nothing at a boundary or past the end.
    void Align() {
        if (HasRealBits())
            Skip((u32)((8 - (BitsUsed() & 7)) & 7));
    }

    // Whether bits of the range are still unread (the zeros past its end do not count).
    bool HasRealBits() const {
        return (u64)(m_end - m_cursor) * 8 + m_avail > (u64)m_padding * 8;
    }

    // Bits of the range still unread (0 past its end).
    u64 RealBitsLeft() const {
        const u64 held = (u64)(m_end - m_cursor) * 8 + m_avail, padding = (u64)m_padding * 8;
        return held > padding ? held - padding : 0;
    }

    u64    BitsUsed() const { return ((u64)(m_cursor - m_start) + m_padding) * 8 - m_avail; }
    size_t BytesUsed() const { return (size_t)((BitsUsed() + 7) >> 3); }
    // Whether a value was read that reaches past the end of the range.
    bool   Overran() const { return BitsUsed() > (u64)(m_end - m_start) * 8; }

    // For decoders that look ahead: at least 32 bits stand at the top of Window() afterwards.
    void EnsureWindow() {
        if (m_avail < 32)
            Refill();
    }
    u64  Window() const { return m_window; }  // next bits, left-aligned
    void Consume(u32 n) {                     // n bits of the window, after EnsureWindow; n <= 32
        m_window <<= n;
        m_avail -= n;
    }

private:
    // Fills the window to at least 57 bits, from the range or with zeros past its end.
    void Refill() {
        if (m_end - m_cursor >= 8) {
            u64 word;
            std::memcpy(&word, m_cursor, 8);
            m_window |= __builtin_bswap64(word) >> m_avail;
            m_cursor += (63 - m_avail) >> 3;
            m_avail |= 56;
            return;
        }
        while (m_avail <= 56) {
            u64 byte = 0;
            if (m_cursor < m_end)
                byte = *m_cursor++;
            else
                ++m_padding;
            m_window |= byte << (56 - m_avail);
            m_avail += 8;
        }
    }

    const u8* m_start   = nullptr;
    const u8* m_cursor  = nullptr;  // next byte not yet in the window
    const u8* m_end     = nullptr;
    u64       m_window  = 0;        // the next m_avail bits of the stream, left-aligned
    u32       m_avail   = 0;
    size_t    m_padding = 0;        // zero bytes taken in past the end
};

class TrnBitWriter {
public:
    // Writes into [start, start + capacity); bytes past the capacity are dropped.
    void Init(u8* start, size_t capacity) {
        m_cursor      = start;
        m_end         = start + capacity;
        m_accumulator = 0;
        m_freeBits    = 32;
    }

    // Appends the n low bits of value (n below 32, value below 2^n).
    void Write(u32 n, u32 value) {
        ASSERT_MSG(n < 32, "bitCount < 8 * sizeof(dword)");
        ASSERT_MSG(!(value & ~((1u << n) - 1)), "!(value & ~((1 << bitCount) - 1))");
        if (m_freeBits >= n) {
            m_freeBits -= n;
            if (n)
                m_accumulator |= value << m_freeBits;
            return;
        }
        const u32 rest = n - m_freeBits;
        m_accumulator |= value >> rest;
        Put(m_accumulator);
        m_accumulator = value << (32 - rest);
        m_freeBits    = 32 - rest;
    }

    // Stores the pending bits (the last byte padded with zeros) while there is room.
    void Flush() {
        while (m_freeBits < 32 && m_cursor < m_end) {
            *m_cursor++ = (u8)(m_accumulator >> 24);
            m_accumulator <<= 8;
            m_freeBits = m_freeBits + 8 < 32 ? m_freeBits + 8 : 32;
        }
    }

    u8* Cursor() const { return m_cursor; }  // next byte to write

private:
    void Put(u32 word) {
        for (int shift = 24; shift >= 0 && m_cursor < m_end; shift -= 8)
            *m_cursor++ = (u8)(word >> shift);
    }

    u8* m_cursor      = nullptr;
    u8* m_end         = nullptr;
    u32 m_accumulator = 0;   // pending bits, left-aligned
    u32 m_freeBits    = 32;  // 32 when nothing is pending
};
