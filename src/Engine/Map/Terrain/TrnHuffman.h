// Canonical Huffman code of the terrain height records: the code-length table as stored in a
// bit stream and its decoder with an 8-bit fast table.
//
//   TrnHuffmanTable     counts per code length and the symbols in code order (Init, Read, Free)
//   TrnHuffmanDecoder   canonical codes of a table (Build, Decode, Free)
//
// Codes are assigned as in the JPEG standard: lengths from the shortest, symbols of one length
// in table order, each the previous code plus one, the code doubling after every length. A
// table read from a stream is checked before it is used: a count width of 32 bits or more, more
// symbols than the table holds or codes that do not fit their length fail the read. A table may
// leave codes unassigned; such a code decodes to symbol 0, as the format's readers expect.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Map/Terrain/TrnBitStore.h"

constexpr u32 TRN_HUFFMAN_MAX_LENGTH_LIMIT = 31;  // longest code length a table may have

struct TrnHuffmanTable {
    u32  maxSymbols = 0;    // symbols the table may hold; a stored symbol has HighBitPos(maxSymbols - 1) + 1 bits
    u32  total      = 0;    // codes in the table
    u32  maxLength  = 0;    // longest code length
    u32* counts     = nullptr;  // maxLength + 1 entries: counts[l] codes of length l; counts[0] = 0
    u32* symbols    = nullptr;  // total symbols in code order

    // Empty table for symbols below maxSymbols (at least 1) and lengths up to maxLength (1 to 31).
    void Init(u32 maxSymbolCount, u32 maxCodeLength);
    // Reads the stored form: a count width less one in widthBits bits, maxLength counts of that
    // width, then the symbols. False when the counts exhaust the stream or break the limits.
    bool Read(TrnBitReader* reader, u32 widthBits);
    void Free();
};

struct TrnHuffmanCode {
    u32 symbol;
    u32 code;
    u32 length;
};

class TrnHuffmanDecoder {
public:
    // Assigns the canonical codes of table (which must stay alive while the decoder is used);
    // asserts that the codes fit their lengths, as a table that Read accepted does.
    void Build(const TrnHuffmanTable* table);

    // The next symbol of reader's stream; 0 for a code that is not assigned (then the longest
    // code length, at least 8 bits, is passed over).
    u32 Decode(TrnBitReader* reader) const {
        reader->EnsureWindow();
        const u64      window = reader->Window();
        const FastEntry fast  = m_fast[window >> 56];
        if (fast.length) {
            reader->Consume(fast.length);
            return fast.symbol;
        }
        return DecodeLong(reader, window);
    }

    void Free();

    const TrnHuffmanCode* Codes() const { return m_codes; }  // one record a symbol, in table order

private:
    struct FastEntry {
        u32 symbol;
        u32 length;  // 0: no code of at most 8 bits starts with these 8 bits
    };

    u32 DecodeLong(TrnBitReader* reader, u64 window) const;

    const TrnHuffmanTable* m_table = nullptr;
    TrnHuffmanCode*        m_codes = nullptr;
    FastEntry              m_fast[256];
    // The lengths above 8 that have codes, shortest first, each as the range of 64-bit windows
    // that start with one of its codes (from its first code to its last).
    struct LongLength {
        u64 low, high;
        u32 length;
        u32 base;  // symbol-list index of the code 0 of the length (wraps below the first code)
    };
    LongLength m_long[TRN_HUFFMAN_MAX_LENGTH_LIMIT];
    u32        m_longCount = 0;
};
