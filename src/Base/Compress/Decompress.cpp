// Stream decoder: the words of the stream are first copied with their bytes turned round, so
// that a 64-bit MSB-first bit buffer refills by whole bytes to at least 56 bits; per-block
// Huffman tables are resolved through a 2048-entry first-level table with a short scan of the
// longer code lengths behind it. Away from the end of the input and of the output the main
// loop refills without branches, takes a whole match or two literals from one refill, looks up
// the next symbol before the copy and copies matches in whole 8- and 16-byte steps.
#include "Base/Compress/Decompress.h"

#include "Base/Compress/CmpTables.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <emmintrin.h>

static_assert(std::endian::native == std::endian::little, "words are loaded as little-endian");

namespace {

constexpr u32 FAST_BITS       = 11;
constexpr u32 MAX_CODE_LENGTH = 31;

// First-level entry, or one of the marks:
//   bits 0-5    the bits the symbol takes in all: its code and, for a length or a distance,
//               the extra bits after it (so that the bit buffer moves by the entry itself)
//   bits 6-10   the extra bits of a length or a distance
//   bits 11-19  the symbol
//   bits 20-29  the shortest length of a length code: the stream's bias plus the code's base
//               (a multiple of 2^extra bits, so that the length is that plus the extra value)
constexpr u32 ENTRY_EXTRA_SHIFT  = 6;
constexpr u32 ENTRY_SYMBOL_SHIFT = 11;
constexpr u32 ENTRY_BASE_SHIFT   = 20;
constexpr u32 ENTRY_LONG = 0x80000000u;  // the prefix starts a code longer than FAST_BITS
constexpr u32 ENTRY_NONE = 0xC0000000u;  // no code starts with this prefix

constexpr u32 EntryTotal(u32 entry) { return entry & 63; }
constexpr u32 EntryExtraBits(u32 entry) { return (entry >> ENTRY_EXTRA_SHIFT) & 31; }
constexpr u32 EntrySymbol(u32 entry) { return (entry >> ENTRY_SYMBOL_SHIFT) & 0x1FF; }
constexpr u32 EntryLength(u32 entry) { return EntryTotal(entry) - EntryExtraBits(entry); }
constexpr u32 MakeEntry(u32 sym, u32 len, u32 fields) { return fields + (sym << ENTRY_SYMBOL_SHIFT) + len; }

// Bytes of zeros after the stream's last whole word in the reader's copy: every refill of the
// fast loop stays inside them, and the bits past the end read as 0.
constexpr u64 STREAM_PAD = 64;

// Reads the stream from a copy whose words are stored most significant byte first, so that
// the bits run in byte order and a refill takes whole bytes: at least 56 bits after each.
struct BitReader {
    u64       bits;    // left-aligned: the next bit is bit 63
    u32       count;   // valid bits in `bits`
    bool      overrun; // bits past the end were consumed
    const u8* cursor;  // next byte not yet in `bits`
    const u8* end;     // end of the last whole word; STREAM_PAD zero bytes follow

    // At least 56 bits after it, at most 63. Bits below count that were loaded before are the
    // stream's own next bits, so loading them again ORs in the same values.
    void RefillFast() {
        u64 next;
        std::memcpy(&next, cursor, 8);
        bits |= __builtin_bswap64(next) >> count;
        cursor += (63 - count) >> 3;
        count |= 56;
    }
    void Refill() {
        if (cursor > end + 8) {
            // Everything loaded is past the end: the bits consumed since include some of it,
            // and all further bits are zero.
            overrun = true;
            count   = 63;
            return;
        }
        RefillFast();
    }
    // Precondition: n <= count and n <= 32.
    u32 Read(u32 n) {
        u32 value = (u32)((bits >> 1) >> (63 - n));
        bits <<= n;
        count -= n;
        return value;
    }
    void Skip(u32 n) {
        bits <<= n;
        count -= n;
    }
    // Bits consumed beyond the last word: the stream is too short for what it claims.
    bool Overrun() const { return overrun || (cursor > end && (u64)(cursor - end) * 8 > count); }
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
    u16        sorted[CMP_MAX_SYMBOLS];  // long-code symbols by length, then symbol
};

// Codes are handed out per length from the all-ones end downwards: the first code of length L
// is next[L], next[1] = 1 and next[L + 1] = 2 * (next[L] - count[L]) + 1.
// count[L] is the number of symbols of length L (count[0] is not read).
bool HuffBuild(HuffTable& t, const u8* lengths, u32 numSymbols, const u32* count, const u32* symbolFields) {
    i64 next[MAX_CODE_LENGTH + 2];
    next[1] = 1;
    for (u32 len = 1; len <= MAX_CODE_LENGTH; ++len) {
        if ((i64)count[len] > next[len] + 1)
            return false;  // over-subscribed
        next[len + 1] = 2 * (next[len] - count[len]) + 1;
    }

    // A complete code writes every first-level entry below (the long codes their prefixes): only
    // an incomplete one leaves entries that must read as no code.
    if (next[MAX_CODE_LENGTH + 1] != -1)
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
            const u32 entry = MakeEntry(sym, len, symbolFields ? symbolFields[sym] : 0);
            for (u32 i = first; i < last; ++i)
                t.fast[i] = entry;
        } else {
            t.fast[c >> (len - FAST_BITS)] = ENTRY_LONG;
            t.sorted[sortedPos[len]++]    = (u16)sym;
        }
    }
    return true;
}

void HuffBuildSingle(HuffTable& t, u32 sym, const u32* symbolFields) {
    for (u32& entry : t.fast)
        entry = MakeEntry(sym, 0, symbolFields ? symbolFields[sym] : 0);  // zero-bit code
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
            return MakeEntry(t.sorted[ll.sortedIndex + (ll.firstCode - c)], ll.length, 0);
        }
    }
    return ENTRY_NONE;  // incomplete code: no code matches these bits
}

// The fields a first-level entry of the literal/length table and of the distance table carries
// beside its symbol and code length (a single-symbol table and the long codes leave them out):
// the extra bits of a length or a distance, in the total too, and the base of a length (the
// decoder adds the stream's bias to it).
constexpr u32 SymbolExtraField(u32 extraBits) { return extraBits << ENTRY_EXTRA_SHIFT | extraBits; }

struct SymbolFields {
    u32 length[CMP_MAX_SYMBOLS];
    u32 distance[CMP_SYMBOLS_B];
    u32 distanceBase[CMP_SYMBOLS_B];
};
constexpr SymbolFields MakeSymbolFields() {
    SymbolFields f{};
    for (u32 sym = 256; sym < CMP_MAX_SYMBOLS; ++sym) {
        const CmpLengthCode& lc = CMP_LENGTH_CODES[sym < 285 ? sym - 256 : sym - 285];
        f.length[sym]           = (u32)lc.base << ENTRY_BASE_SHIFT | SymbolExtraField(lc.extraBits);
    }
    for (u32 d = 0; d < CMP_SYMBOLS_B; ++d) {
        const u32 x       = d < 4 ? 0 : d / 2 - 1;
        f.distance[d]     = SymbolExtraField(x);
        f.distanceBase[d] = d < 4 ? d : (2 + (d & 1)) << x;
    }
    return f;
}
constexpr SymbolFields SYMBOL_FIELDS = MakeSymbolFields();

constexpr bool LengthBasesAlign() {
    for (const CmpLengthCode& lc : CMP_LENGTH_CODES)
        if (lc.base & ((1u << lc.extraBits) - 1))
            return false;
    return true;
}
static_assert(LengthBasesAlign(), "a length is its code's first length plus the extra value");

// The next n bits (n <= 63) as a number.
inline u32 TopBits(u64 bits, u32 n) { return (u32)((bits >> 1) >> (63 - n)); }

// Resolves a first-level entry against the bits it was looked up with; ENTRY_NONE when no code
// matches them.
inline u32 HuffResolve(const HuffTable& t, u64 bits, u32 entry) {
    if (entry >= ENTRY_LONG) [[unlikely]]
        return HuffDecodeLong(t, bits, entry);
    return entry;
}

// The symbol of the code at the reader's next bits, which it consumes; false when no code
// matches them. Precondition: the reader was just refilled.
inline bool HuffTake(const HuffTable& t, BitReader& r, u32& sym) {
    u32 entry = HuffResolve(t, r.bits, t.fast[r.bits >> (64 - FAST_BITS)]);
    if (entry == ENTRY_NONE)
        return false;
    r.Skip(EntryLength(entry));
    sym = EntrySymbol(entry);
    return true;
}

inline bool HuffDecode(const HuffTable& t, BitReader& r, u32& sym) {
    r.Refill();
    return HuffTake(t, r, sym);
}

// HuffDecode for a reader away from its end (RefillFast).
inline bool HuffDecodeFast(const HuffTable& t, BitReader& r, u32& sym) {
    r.RefillFast();
    return HuffTake(t, r, sym);
}

// Fixed code for the code-length entries; 160 values not listed have 16 bits.
const HuffTable& EntryTable() {
    static const HuffTable s_table = [] {
        u8 lengths[256];
        CmpEntryCodeLengths(lengths);
        u32 count[MAX_CODE_LENGTH + 1] = {};
        for (u32 sym = 0; sym < 256; ++sym)
            ++count[lengths[sym]];
        HuffTable table{};
        bool      valid = HuffBuild(table, lengths, 256, count, nullptr);
        ASSERT(valid);
        return table;
    }();
    return s_table;
}

bool ReadTable(BitReader& shared, u32 maxSymbols, HuffTable& t, const u32* symbolFields) {
    BitReader r = shared;  // in registers while the entries are read
    r.Refill();
    u32 n = r.Read(16);
    if (n > maxSymbols)
        return false;
    // Every symbol below n is in one of the runs. A run is written as the 8 bytes that end at
    // its top symbol: the bytes below it belong to symbols not yet read, so the runs after it
    // write them again (the first 8 bytes give room below symbol 0).
    u8  lengthBytes[8 + CMP_MAX_SYMBOLS];
    u8* lengths = lengthBytes + 8;
    const HuffTable& entryTable = EntryTable();
    // The symbols per length are counted from the runs (one add per entry, where a count per
    // symbol would wait on the previous add to the same counter).
    u32 count[MAX_CODE_LENGTH + 1] = {};
    for (i32 c = (i32)n - 1; c >= 0;) {
        u32 entry;
        if (!HuffDecode(entryTable, r, entry))
            return false;
        u32 len    = entry & 31;
        i32 repeat = (i32)(entry >> 5) + 1;
        if (repeat > c + 1)
            return false;
        const u64 run = len * 0x0101010101010101ull;
        std::memcpy(lengths + c - 7, &run, 8);
        count[len] += (u32)repeat;
        c -= repeat;
    }
    shared = r;
    if (n && count[0] == n) {
        HuffBuildSingle(t, n - 1, symbolFields);
        return true;
    }
    return HuffBuild(t, lengths, n, count, symbolFields);
}

// Distance and old-offset magnitudes: codes below 4 stand for themselves; above, x = d / 2 - 1
// extra bits follow a base of (2 + (d & 1)) << x. Precondition: r holds 32 + bits.
inline u32 ReadMagnitude(BitReader& r, u32 d) {
    if (d < 4)
        return d;
    u32 x = d / 2 - 1;
    return ((2 + (d & 1)) << x) | r.Read(x);
}

inline u64 OutputLoad64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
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

// Room the fast copy may write past a match's end. (The fast loop's refills, at most four per
// symbol of 7 bytes each, read 8 bytes from at most the end of the stream plus 28.)
constexpr u64 COPY_SLACK = 32;
static_assert(28 + 8 <= STREAM_PAD);

// CopyMatch for a match that ends at least COPY_SLACK bytes before the end of the output. The
// first 32 bytes are copied whatever the length: most matches are shorter, and a loop whose
// end no branch predictor can foresee costs more than the extra stores.
inline void CopyMatchFast(u8* dst, u64 distance, u32 length) {
    const u8* src = dst - distance;
    if (distance >= 16) {
        std::memcpy(dst, src, 16);
        std::memcpy(dst + 16, src + 16, 16);
        for (u32 i = 32; i < length; i += 16)
            std::memcpy(dst + i, src + i, 16);
        return;
    }
    if (distance >= 8) {
        std::memcpy(dst, src, 8);
        std::memcpy(dst + 8, src + 8, 8);
        std::memcpy(dst + 16, src + 16, 8);
        std::memcpy(dst + 24, src + 24, 8);
        for (u32 i = 32; i < length; i += 8)
            std::memcpy(dst + i, src + i, 8);
        return;
    }
    if (distance == 1) {
        const u64 pattern = *src * 0x0101010101010101ull;
        for (u32 i = 0; i < length; i += 16) {
            std::memcpy(dst + i, &pattern, 8);
            std::memcpy(dst + i + 8, &pattern, 8);
        }
        return;
    }
    // A period of 2 to 7 bytes: its bytes repeated through one word (the load's bytes past the period
    // are not written yet and are masked off), stored at every whole number of periods that
    // leaves no gap.
    static constexpr u8 PERIOD_STEP[8] = {0, 0, 8, 6, 8, 5, 6, 7};
    const u32 bits    = 8 * (u32)distance;
    u64       pattern = OutputLoad64(src) & ((1ull << bits) - 1);
    pattern |= pattern << bits;             // 2 periods: at least 4 bytes
    pattern |= (pattern << bits) << bits;  // 4: at least 8 (a shift of 64 or more leaves 0)
    const u32 step = PERIOD_STEP[distance];
    for (u32 i = 0; i < length; i += step)
        std::memcpy(dst + i, &pattern, 8);
}

template <bool DELTA>
bool DecodeStream(u8* out, u64 outputBytes, const BitReader& reader, const u8* old, u64 oldBytes) {
    // A local reader whose address never escapes: stores to the output cannot alias it, so
    // its fields stay in registers.
    BitReader r = reader;
    auto readTable = [&r](u32 maxSymbols, HuffTable& t, const u32* symbolFields) {
        BitReader shared = r;
        bool      ok     = ReadTable(shared, maxSymbols, t, symbolFields);
        r                = shared;
        return ok;
    };
    r.Refill();
    r.Read(4);  // method, already checked
    u32 newBias   = r.Read(4) + 1;
    u32 oldBias   = DELTA ? r.Read(4) + 1 : 0;
    i64 threshold = (i64)oldBias + 255;
    // The literal/length fields with the biases added to the bases.
    u32 lengthFields[CMP_MAX_SYMBOLS];
    for (u32 sym = 0; sym < CMP_MAX_SYMBOLS; ++sym)
        lengthFields[sym] = SYMBOL_FIELDS.length[sym] +
                            ((sym < 256 ? 0 : sym < 285 ? newBias : oldBias) << ENTRY_BASE_SHIFT);
    i64 predicted = 0;  // P: where the old data is expected to continue
    i64 lastOld   = 0;  // Lp: start of the previous old-data match

    // The fast loop runs while the input has not reached its padding and the output has room
    // for the longest symbol and its copy's overshoot.
    const u64 outputFast = outputBytes > 512 + COPY_SLACK ? outputBytes - 512 - COPY_SLACK : 0;

    HuffTable tableA, tableB, tableC;
    u64       pos = 0;

    // An old-data match's start from its code u (the reader refilled): a magnitude from the
    // prediction, backwards when bit 0 is set.
    auto oldStart = [&r, &predicted](u32 u) {
        const i64 magnitude = ReadMagnitude(r, u >> 1);
        return predicted + ((u & 1) ? -magnitude : magnitude);
    };
    // Copies a checked old-data match; the prediction continues after it when it starts within
    // the threshold of the previous one, else it moves on by the length.
    // Returns the output position after it.
    auto copyOld = [&](u8* dst, i64 start, u32 length) {
        const i64 jump = start - lastOld;
        predicted      = (jump <= threshold && -jump <= threshold) ? start + length : predicted + length;
        lastOld        = start;
        std::memcpy(dst, old + start, length);
        return dst + length;
    };

    while (pos < outputBytes) {
        if (!readTable(DELTA ? CMP_SYMBOLS_A_DELTA : CMP_SYMBOLS_A_PLAIN, tableA, lengthFields) ||
            !readTable(CMP_SYMBOLS_B, tableB, SYMBOL_FIELDS.distance))
            return false;
        if (DELTA && !readTable(CMP_SYMBOLS_C, tableC, nullptr))
            return false;
        r.Refill();
        u64 symbols = (u64)(r.Read(4) + 1) * CMP_BLOCK_UNIT;
        u64 stop    = outputBytes;  // every symbol yields at least one byte

        // Fast loop: symbols left in the block, the output and input far from their ends. A
        // refill leaves at least 56 bits: two first-level codes (11 bits each), or one and a
        // match with its length and distance codes and their extra bits (41).
        // Each step ends with at least 11 bits and looks up the next symbol's entry before the
        // refill at the top of the next, so that the two loads overlap.
        r.Refill();
        u32 entry = tableA.fast[r.bits >> (64 - FAST_BITS)];
        // The fast loop writes through op; it keeps two symbols in the block so that a second
        // literal needs no check of the count.
        u8*             op     = out + pos;
        u8* const       opFast = out + std::max(outputFast, pos);
        const u8* const inFast = r.end;
        while (symbols > 1 && op < opFast && r.cursor <= inFast) {
            r.RefillFast();
            if (entry >= ENTRY_LONG) [[unlikely]] {
                // A long code: its bits first, then a refill for the extra bits behind it.
                entry = HuffDecodeLong(tableA, r.bits, entry);
                if (entry == ENTRY_NONE)
                    return false;
                r.Skip(EntryTotal(entry));
                r.RefillFast();
                entry = MakeEntry(EntrySymbol(entry), 0, lengthFields[EntrySymbol(entry)]);
            }
            --symbols;
            if (!(entry & 256 << ENTRY_SYMBOL_SHIFT)) {
                r.Skip(EntryTotal(entry));
                *op++ = (u8)(entry >> ENTRY_SYMBOL_SHIFT);
                if (DELTA)
                    ++predicted;
                entry = tableA.fast[r.bits >> (64 - FAST_BITS)];
                // At least 45 bits are left: a second literal needs no refill. It is taken
                // without a branch: its byte is stored whatever the entry (the next symbol
                // writes there when it is no literal) and the bits move by its length or by
                // nothing, so that the lookup after it finds the same entry again when it
                // was none. (The move is masked rather than chosen, which compilers would
                // turn back into a branch around the lookup.)
                const u32 second = !(entry & (ENTRY_LONG | 256 << ENTRY_SYMBOL_SHIFT));
                *op = (u8)(entry >> ENTRY_SYMBOL_SHIFT);
                op += second;
                symbols -= second;
                if (DELTA)
                    predicted += second;
                r.Skip(EntryTotal(entry) & (0u - second));
                entry = tableA.fast[r.bits >> (64 - FAST_BITS)];
                continue;
            }
            // The length code and its extra bits in one step (at most 11 + 5 bits).
            const u32 sym         = EntrySymbol(entry);
            const u32 lengthExtra = TopBits(r.bits, EntryTotal(entry)) & ((1u << EntryExtraBits(entry)) - 1);
            const u32 lengthFirst = entry >> ENTRY_BASE_SHIFT;  // (no mark: bits 30 and 31 are clear)
            r.Skip(EntryTotal(entry));
            if (!DELTA || sym < 285) {
                const u32 length = lengthFirst + lengthExtra;
                u32       e      = tableB.fast[r.bits >> (64 - FAST_BITS)];
                if (e >= ENTRY_LONG) [[unlikely]] {
                    e = HuffDecodeLong(tableB, r.bits, e);
                    if (e == ENTRY_NONE)
                        return false;
                    r.Skip(EntryTotal(e));
                    r.RefillFast();
                    e = MakeEntry(EntrySymbol(e), 0, SYMBOL_FIELDS.distance[EntrySymbol(e)]);
                }
                // The distance code and its extra bits (at most 11 + 14 bits).
                const u64 v = SYMBOL_FIELDS.distanceBase[EntrySymbol(e)] |
                              (TopBits(r.bits, EntryTotal(e)) & ((1u << EntryExtraBits(e)) - 1));
                r.Skip(EntryTotal(e));
                entry = tableA.fast[r.bits >> (64 - FAST_BITS)];
                if (v >= (u64)(op - out))
                    return false;
                CopyMatchFast(op, v + 1, length);
                op += length;
                if (DELTA)
                    predicted += length;
            } else {
                const u32 length = lengthFirst + lengthExtra;
                u32       u;
                if (!HuffDecodeFast(tableC, r, u))
                    return false;
                r.RefillFast();
                const i64 start = oldStart(u);
                entry           = tableA.fast[r.bits >> (64 - FAST_BITS)];
                if (start < 0 || (u64)start + length > oldBytes)
                    return false;
                op = copyOld(op, start, length);
            }
        }
        pos = (u64)(op - out);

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
                const i64 start = oldStart(u);
                if (pos + length > outputBytes || start < 0 || (u64)start + length > oldBytes)
                    return false;
                pos = (u64)(copyOld(out + pos, start, length) - out);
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

    // The reader's copy: each word's bytes turned round, then the padding.
    const u64 streamBytes = compressedBytes & ~3u;
    u8*       stream      = (u8*)ALLOC(streamBytes + STREAM_PAD);
    u64       i           = 0;
    for (; i + 16 <= streamBytes; i += 16) {
        // Four words at a time: the bytes of each 16-bit half swapped, then the halves.
        __m128i x = _mm_loadu_si128((const __m128i*)(compressedData + i));
        x         = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
        x         = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1);
        _mm_storeu_si128((__m128i*)(stream + i), x);
    }
    for (; i < streamBytes; i += 4) {
        u32 word;
        std::memcpy(&word, compressedData + i, 4);
        word = __builtin_bswap32(word);
        std::memcpy(stream + i, &word, 4);
    }
    std::memset(stream + streamBytes, 0, STREAM_PAD);

    BitReader reader;
    reader.bits    = 0;
    reader.count   = 0;
    reader.overrun = false;
    reader.cursor  = stream;
    reader.end     = stream + streamBytes;
    reader.Refill();
    u32  method = (u32)(reader.bits >> 60);
    bool ok     = false;
    if (method == 0)
        ok = DecodeStream<false>(outputData, outputBytes, reader, nullptr, 0);
    else if (method == 1)
        ok = DecodeStream<true>(outputData, outputBytes, reader, oldSourceData, oldSourceBytes);
    FREE(stream);
    if (!ok)
        LogMsg(LOG_ERROR, "CmpDecompress(): corrupt data");
    return ok;
}
