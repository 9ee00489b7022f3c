// Stream decoder: a 64-bit MSB-first bit buffer refilled one little-endian word at a time, and
// per-block Huffman tables resolved through a 1024-entry first-level table with a short scan
// of the longer code lengths behind it.
#include "Base/Compress/Decompress.h"

#include "Base/Compress/CmpTables.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "words are loaded as little-endian");

namespace {

constexpr u32 FAST_BITS       = 10;
constexpr u32 MAX_CODE_LENGTH = 31;
constexpr u32 MAX_SYMBOLS     = 314;  // largest alphabet: literal/length codes of the delta method
constexpr u32 SYMBOLS_A_PLAIN = 285;
constexpr u32 SYMBOLS_A_DELTA = 314;
constexpr u32 SYMBOLS_B       = 32;
constexpr u32 SYMBOLS_C       = 124;
constexpr u32 BLOCK_UNIT      = 4096;

// First-level entry: symbol in the low 16 bits and code length above, or one of the marks.
constexpr u32 ENTRY_LONG = 0x80000000u;  // the prefix starts a code longer than FAST_BITS
constexpr u32 ENTRY_NONE = 0xFFFFFFFFu;  // no code starts with this prefix

struct BitReader {
    u64       bits;     // left-aligned: the next bit is bit 63
    u32       count;    // valid bits in `bits`
    const u8* cursor;
    const u8* end;      // end of the last whole word
    u64       padWords; // zero words supplied past the end

    void Refill() {
        if (count <= 32) {
            u32 word = 0;
            if (cursor != end) {
                std::memcpy(&word, cursor, 4);
                cursor += 4;
            } else {
                ++padWords;
            }
            bits |= (u64)word << (32 - count);
            count += 32;
        }
    }
    // Precondition: n <= count and n <= 32.
    u32 Read(u32 n) {
        u32 value = (u32)((bits >> 1) >> (63 - n));
        bits <<= n;
        count -= n;
        return value;
    }
    // Bits consumed beyond the last word: the stream is too short for what it claims.
    bool Overrun() const { return padWords * 32 > count; }
};

struct LongLength {
    u32 threshold;  // smallest code of this length, left-aligned to 32 bits
    u32 length;
    u32 firstCode;  // largest code of this length; it belongs to sortedIndex
    u32 sortedIndex;
};

struct HuffTable {
    u32        fast[1u << FAST_BITS];
    LongLength longs[MAX_CODE_LENGTH];
    u32        numLongs;
    u16        sorted[MAX_SYMBOLS];  // long-code symbols by length, then symbol
};

// Codes are handed out per length from the all-ones end downwards: the first code of length L
// is next[L], next[1] = 1 and next[L + 1] = 2 * (next[L] - count[L]) + 1.
bool HuffBuild(HuffTable& t, const u8* lengths, u32 numSymbols) {
    u32 count[MAX_CODE_LENGTH + 1] = {};
    for (u32 sym = 0; sym < numSymbols; ++sym)
        ++count[lengths[sym]];

    i64 next[MAX_CODE_LENGTH + 2];
    next[1] = 1;
    for (u32 len = 1; len <= MAX_CODE_LENGTH; ++len) {
        if ((i64)count[len] > next[len] + 1)
            return false;  // over-subscribed
        next[len + 1] = 2 * (next[len] - count[len]) + 1;
    }

    for (u32& entry : t.fast)
        entry = ENTRY_NONE;
    t.numLongs = 0;

    u32 code[MAX_CODE_LENGTH + 1];
    u32 sortedPos[MAX_CODE_LENGTH + 1];
    u32 numSorted = 0;
    for (u32 len = 1; len <= MAX_CODE_LENGTH; ++len) {
        code[len] = (u32)next[len];
        if (len > FAST_BITS && count[len]) {
            LongLength& ll = t.longs[t.numLongs++];
            ll.length      = len;
            ll.firstCode   = (u32)next[len];
            ll.threshold   = (u32)(next[len] - count[len] + 1) << (32 - len);
            ll.sortedIndex = numSorted;
            sortedPos[len] = numSorted;
            numSorted += count[len];
        }
    }

    for (u32 sym = 0; sym < numSymbols; ++sym) {
        u32 len = lengths[sym];
        if (!len)
            continue;
        u32 c = code[len]--;
        if (len <= FAST_BITS) {
            u32 first = c << (FAST_BITS - len);
            u32 last  = first + (1u << (FAST_BITS - len));
            for (u32 i = first; i < last; ++i)
                t.fast[i] = sym | (len << 16);
        } else {
            t.fast[c >> (len - FAST_BITS)] = ENTRY_LONG;
            t.sorted[sortedPos[len]++]    = (u16)sym;
        }
    }
    return true;
}

void HuffBuildSingle(HuffTable& t, u32 sym) {
    for (u32& entry : t.fast)
        entry = sym;  // zero-bit code
    t.numLongs = 0;
}

// Returns the entry (symbol and length) of a code longer than FAST_BITS, or ENTRY_NONE.
// Takes the bits by value so that the caller's reader can stay in registers.
[[gnu::noinline]] u32 HuffDecodeLong(const HuffTable& t, u64 bits, u32 entry) {
    if (entry == ENTRY_NONE)
        return ENTRY_NONE;
    u32 peek = (u32)(bits >> 32);
    for (u32 i = 0; i < t.numLongs; ++i) {
        const LongLength& ll = t.longs[i];
        if (peek >= ll.threshold) {
            u32 c = peek >> (32 - ll.length);
            return t.sorted[ll.sortedIndex + (ll.firstCode - c)] | (ll.length << 16);
        }
    }
    return ENTRY_NONE;  // incomplete code: no code matches these bits
}

inline bool HuffDecode(const HuffTable& t, BitReader& r, u32& sym) {
    r.Refill();
    u32 entry = t.fast[r.bits >> (64 - FAST_BITS)];
    if (entry >= ENTRY_LONG) [[unlikely]] {
        entry = HuffDecodeLong(t, r.bits, entry);
        if (entry == ENTRY_NONE)
            return false;
    }
    u32 len = entry >> 16;
    r.bits <<= len;
    r.count -= len;
    sym = entry & 0xFFFF;
    return true;
}

// Fixed code for the code-length entries; 160 values not listed have 16 bits.
const HuffTable& EntryTable() {
    static const HuffTable s_table = [] {
        u8 lengths[256];
        CmpEntryCodeLengths(lengths);
        HuffTable table;
        bool      valid = HuffBuild(table, lengths, 256);
        ASSERT(valid);
        return table;
    }();
    return s_table;
}

bool ReadTable(BitReader& r, u32 maxSymbols, HuffTable& t) {
    r.Refill();
    u32 n = r.Read(16);
    if (n > maxSymbols)
        return false;
    u8 lengths[MAX_SYMBOLS];
    std::memset(lengths, 0, n);
    const HuffTable& entryTable = EntryTable();
    bool             anyUsed    = false;
    for (i32 c = (i32)n - 1; c >= 0;) {
        u32 entry;
        if (!HuffDecode(entryTable, r, entry))
            return false;
        u32 len    = entry & 31;
        i32 repeat = (i32)(entry >> 5) + 1;
        if (repeat > c + 1)
            return false;
        if (len) {
            std::memset(lengths + c - repeat + 1, (int)len, (size_t)repeat);
            anyUsed = true;
        }
        c -= repeat;
    }
    if (n && !anyUsed) {
        HuffBuildSingle(t, n - 1);
        return true;
    }
    return HuffBuild(t, lengths, n);
}

// Distance and old-offset magnitudes: codes below 4 stand for themselves; above, x = d / 2 - 1
// extra bits follow a base of (2 + (d & 1)) << x. Precondition: r holds 32 + bits.
inline u32 ReadMagnitude(BitReader& r, u32 d) {
    if (d < 4)
        return d;
    u32 x = d / 2 - 1;
    return ((2 + (d & 1)) << x) | r.Read(x);
}

inline void CopyMatch(u8* out, u64 pos, u64 distance, u32 length, u64 outputBytes) {
    u8*       dst = out + pos;
    const u8* src = dst - distance;
    if (pos + length + 8 <= outputBytes) {
        // Whole 8-byte steps may write past the match; the bytes there are rewritten later.
        if (distance >= 8) {
            for (u32 i = 0; i < length; i += 8)
                std::memcpy(dst + i, src + i, 8);
            return;
        }
        if (distance == 1) {
            u64 pattern = *src * 0x0101010101010101ull;
            for (u32 i = 0; i < length; i += 8)
                std::memcpy(dst + i, &pattern, 8);
            return;
        }
    }
    for (u32 i = 0; i < length; ++i)
        dst[i] = src[i];
}

template <bool DELTA>
bool DecodeStream(u8* out, u64 outputBytes, const BitReader& reader, const u8* old, u64 oldBytes) {
    // A local reader whose address never escapes: stores to the output cannot alias it, so
    // its fields stay in registers.
    BitReader r = reader;
    auto readTable = [&r](u32 maxSymbols, HuffTable& t) {
        BitReader shared = r;
        bool      ok     = ReadTable(shared, maxSymbols, t);
        r                = shared;
        return ok;
    };
    r.Refill();
    r.Read(4);  // method, already checked
    u32 newBias   = r.Read(4) + 1;
    u32 oldBias   = DELTA ? r.Read(4) + 1 : 0;
    i64 threshold = (i64)oldBias + 255;
    i64 predicted = 0;  // P: where the old data is expected to continue
    i64 lastOld   = 0;  // Lp: start of the previous old-data match

    HuffTable tableA, tableB, tableC;
    u64       pos = 0;
    while (pos < outputBytes) {
        if (!readTable(DELTA ? SYMBOLS_A_DELTA : SYMBOLS_A_PLAIN, tableA) || !readTable(SYMBOLS_B, tableB))
            return false;
        if (DELTA && !readTable(SYMBOLS_C, tableC))
            return false;
        r.Refill();
        u64 symbols = (u64)(r.Read(4) + 1) * BLOCK_UNIT;
        u64 stop    = outputBytes;  // every symbol yields at least one byte
        for (; symbols && pos < stop; --symbols) {
            u32 sym;
            if (!HuffDecode(tableA, r, sym))
                return false;
            if (sym < 256) {
                out[pos++] = (u8)sym;
                if (DELTA)
                    ++predicted;
                continue;
            }
            r.Refill();
            if (!DELTA || sym < 285) {
                const CmpLengthCode& lc     = CMP_LENGTH_CODES[sym - 256];
                u32               length = newBias + (lc.base | r.Read(lc.extraBits));
                u32               d;
                if (!HuffDecode(tableB, r, d))
                    return false;
                r.Refill();
                u64 v = ReadMagnitude(r, d);
                if (pos + length > outputBytes || v >= pos)
                    return false;
                CopyMatch(out, pos, v + 1, length, outputBytes);
                pos += length;
                if (DELTA)
                    predicted += length;
            } else {
                const CmpLengthCode& lc     = CMP_LENGTH_CODES[sym - 285];
                u32               length = oldBias + (lc.base | r.Read(lc.extraBits));
                u32               u;
                if (!HuffDecode(tableC, r, u))
                    return false;
                r.Refill();
                i64 magnitude = ReadMagnitude(r, u >> 1);
                i64 start     = predicted + ((u & 1) ? -magnitude : magnitude);
                if (pos + length > outputBytes || start < 0 || (u64)start + length > oldBytes)
                    return false;
                i64 jump  = start - lastOld;
                predicted = (jump <= threshold && -jump <= threshold) ? start + length : predicted + length;
                lastOld   = start;
                std::memcpy(out + pos, old + start, length);
                pos += length;
            }
        }
        if (r.Overrun())
            return false;
    }
    return !r.Overrun();
}

}  // namespace

bool CmpDecompress(u8* outputData, u32 outputBytes, const u8* compressedData, u32 compressedBytes,
                   const u8* oldSourceData, u32 oldSourceBytes) {
    ASSERT(compressedBytes <= outputBytes);
    ASSERT(oldSourceData || !oldSourceBytes);
    ASSERT(((unsigned_ptr)outputData + outputBytes <= (unsigned_ptr)compressedData) || ((unsigned_ptr)compressedData + compressedBytes <= (unsigned_ptr)outputData));
    ASSERT(((unsigned_ptr)outputData + outputBytes <= (unsigned_ptr)oldSourceData) || ((unsigned_ptr)oldSourceData + oldSourceBytes <= (unsigned_ptr)outputData));

    if (compressedBytes == outputBytes) {
        if (outputBytes)
            std::memcpy(outputData, compressedData, outputBytes);
        return true;
    }

    BitReader reader;
    reader.bits     = 0;
    reader.count    = 0;
    reader.cursor   = compressedData;
    reader.end      = compressedData + (compressedBytes & ~3u);
    reader.padWords = 0;
    reader.Refill();
    u32  method = (u32)(reader.bits >> 60);
    bool ok     = false;
    if (method == 0)
        ok = DecodeStream<false>(outputData, outputBytes, reader, nullptr, 0);
    else if (method == 1)
        ok = DecodeStream<true>(outputData, outputBytes, reader, oldSourceData, oldSourceBytes);
    if (!ok)
        LogMsg(LOG_ERROR, "CmpDecompress(): corrupt data");
    return ok;
}
