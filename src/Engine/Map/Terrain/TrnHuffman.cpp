/*
 * Turns stored code-length counts into canonical codes and looks symbols up by them. A table goes
 * through Init, then Read, and an accepted table goes to Build; the decoder keeps a pointer to it,
 * so the table is freed last. Codes of up to 8 bits are answered from the fast table, longer ones
 * by a scan over one window range per length.
 */
#include "Engine/Map/Terrain/TrnHuffman.h"

#include "Base/Os/Mem.h"
#include "Base/Rtl/Math.h"

#include <cstring>

void TrnHuffmanTable::Init(u32 maxSymbolCount, u32 maxCodeLength) {
    ASSERT(maxSymbolCount);
    ASSERT(maxCodeLength && maxCodeLength <= TRN_HUFFMAN_MAX_LENGTH_LIMIT);
    maxSymbols = maxSymbolCount;
    maxLength  = maxCodeLength;
    total      = 0;
    symbols    = nullptr;
    counts     = (u32*)MemAlloc((maxLength + 1) * (u32)sizeof(u32), MEM_FLAG_ZERO, __FILE__, __LINE__);
}

// After a failed read the counts may be partly filled, so the caller still has to call Free.
bool TrnHuffmanTable::Read(TrnBitReader* reader, u32 widthBits) {
    ASSERT(counts);
    // Counts wider than 31 bits cannot be read; a stored width of 32 or more is damaged data.
    const u32 width = reader->Read(widthBits) + 1;
    if (width >= 32)
        return false;

    u64 sum = 0;
    for (u32 l = 1; l <= maxLength; ++l) {
        counts[l] = reader->Read(width);
        sum += counts[l];
    }
    if (!reader->HasRealBits())
        return false;
    if (sum > maxSymbols)
        return false;
    // Every length must leave room for its codes, else the codes of that length would run past
    // the codes of its length (and past the fast table).
    u64 code = 0;
    // With counts[1] = 1 and counts[2] = 2 the code runs 1, 2, 4 and just fills length 2; one more
    // code there gives 5 > 4 and fails.
    for (u32 l = 1; l <= maxLength; ++l) {
        code += counts[l];
        if (code > (u64)1 << l)
            return false;
        code <<= 1;
    }

    total = (u32)sum;
    if (total) {
        symbols           = (u32*)MemAlloc(total * (u32)sizeof(u32), 0, __FILE__, __LINE__);
        // For 1024 symbols the high bit of 1023 is 9, so each symbol takes 10 bits.
        const u32 sizeBits = MathHighBitPos(maxSymbols - 1) + 1;
        for (u32 i = 0; i < total; ++i)
            symbols[i] = reader->Read(sizeBits);
    }
    return true;
}

void TrnHuffmanTable::Free() {
    MemFree(counts);
    MemFree(symbols);
    counts  = nullptr;
    symbols = nullptr;
    total   = 0;
}

void TrnHuffmanDecoder::Build(const TrnHuffmanTable* table) {
    ASSERT(table && table->counts);
    ASSERT(table->maxLength <= TRN_HUFFMAN_MAX_LENGTH_LIMIT);
    m_table = table;
    m_codes = table->total ? (TrnHuffmanCode*)MemAlloc(table->total * (u32)sizeof(TrnHuffmanCode), 0, __FILE__, __LINE__) : nullptr;
    // Length 0 marks an entry without a short code and sends Decode to DecodeLong.
    std::memset(m_fast, 0, sizeof(m_fast));

    u64 code  = 0;
    u32 index = 0;
    m_longCount = 0;
    for (u32 l = 1; l <= table->maxLength; ++l) {
        const u32 count = table->counts[l];
        ASSERT_MSG(code + count <= (u64)1 << l, "code + count <= 1 << length");
        ASSERT(index + count <= table->total);
        if (count && l > 8) {
            const u32 shift       = 64 - l;
            // The base may wrap below zero, and adding the code wraps it back: with 3 shorter
            // codes and a first code of 448, code 449 gives 3 - 448 + 449 = 4.
            m_long[m_longCount++] = {code << shift, ((code + count - 1) << shift) | (((u64)1 << shift) - 1), l,
                                     index - (u32)code};
        }
        for (u32 i = 0; i < count; ++i, ++index, ++code) {
            const u32 symbol = table->symbols[index];
            m_codes[index]   = {symbol, (u32)code, l};
            if (l <= 8) {
                // A short code owns every byte that starts with it: code 6 of length 3 fills
                // entries 192 to 223.
                const u32 shift = 8 - l;
                for (u32 e = (u32)code << shift, last = e + (1u << shift); e < last; ++e)
                    m_fast[e] = {symbol, l};
            }
        }
        code <<= 1;
    }
}

u32 TrnHuffmanDecoder::DecodeLong(TrnBitReader* reader, u64 window) const {
    const u32 maxLength = m_table->maxLength;
    // The first length whose codes hold the window's first bits, as the canonical code's
    // first and last code of each length tell.
    for (u32 i = 0; i < m_longCount; ++i) {
        const LongLength& range = m_long[i];
        if (window >= range.low && window <= range.high) {
            reader->Consume(range.length);
            return m_table->symbols[range.base + (u32)(window >> (64 - range.length))];
        }
    }
    // An unassigned code still uses up bits, so the stream moves on.
    reader->Consume(maxLength > 8 ? maxLength : 8);
    return 0;
}

void TrnHuffmanDecoder::Free() {
    MemFree(m_codes);
    m_codes = nullptr;
    m_table = nullptr;
}
