// Stream encoder: a bit writer that drops words beyond the output limit, the two match finders,
// the lazy parsers of both methods and the per-block Huffman builder.
#include "Base/Compress/Compress.h"

#include "Base/Compress/CmpTables.h"
#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Math.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

static_assert(std::endian::native == std::endian::little, "words are stored as little-endian");

namespace {

constexpr u32 WINDOW           = 32768;
constexpr u32 MAX_NEW_LENGTH   = 258;
constexpr u32 MIN_OLD_LENGTH   = 6;
constexpr u32 MAX_OLD_LENGTH   = 261;
constexpr u32 MAX_CODE_BITS    = 31;
constexpr u32 MAX_POSSIBLE_BITS = 48;
constexpr u32 MAX_BLOCK_SYMBOLS = 65536;
constexpr u32 NEW_HASH_SIZE    = 1u << 15;
constexpr u32 OLD_HASH_SIZE    = 1u << 18;
constexpr u32 OLD_EMPTY        = 0xFFFFFFFFu;
constexpr u32 OLD_MAX_BYTES    = MAX_ALLOC / (u32)sizeof(u32);  // the most old data the chains can index
constexpr i64 MAX_OFFSET       = 0x7FFFFFFF;

// Well-mixed byte table for the match hashes (any fixed values serve; they only steer which
// matches are found).
struct ByteTable {
    u32 v[256];
};
constexpr ByteTable MakeByteTable() {
    ByteTable t{};
    u64       x = 0x9E3779B97F4A7C15ull;
    for (u32 i = 0; i < 256; ++i) {
        x += 0x9E3779B97F4A7C15ull;
        u64 z = x;
        z     = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z     = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        t.v[i] = (u32)(z ^ (z >> 31));
    }
    return t;
}
constexpr ByteTable s_byteTable = MakeByteTable();

inline u32 Hash3(const u8* p) {
    return (s_byteTable.v[p[0]] + s_byteTable.v[p[1]] + s_byteTable.v[p[2]]) & (NEW_HASH_SIZE - 1);
}
inline u32 Hash6(const u8* p) {
    const u32* t = s_byteTable.v;
    return (t[p[0]] + t[p[1]] + t[p[2]] + t[p[3]] + t[p[4]] + t[p[5]]) & (OLD_HASH_SIZE - 1);
}

inline u32 Load32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
inline u64 Load64(const u8* p) {
    u64 v;
    std::memcpy(&v, p, 8);
    return v;
}

// The finer chains of the new-data index: level i links the positions whose first
// PREFIX_BYTES[i] bytes hash alike (a multiplicative hash of those bytes to PREFIX_KEY_BITS).
constexpr u32 PREFIX_LEVELS               = 3;
constexpr u32 PREFIX_BYTES[PREFIX_LEVELS] = {3, 6, 10};
constexpr u32 PREFIX_KEY_BITS             = 15;
// The longest level costs more to keep than it saves unless many candidates share the
// shorter prefixes but not its own: it is kept for ADAPT_LONG_SEGMENTS segments of the input
// after one in which the walks would have saved more than a step per byte with it, then
// measured again.
constexpr u32 LONG_LEVEL          = PREFIX_LEVELS - 1;
constexpr u64 ADAPT_SEGMENT       = 32768;
constexpr u64 ADAPT_LONG_SEGMENTS = 16;
// The distance back of a position whose key has no earlier position within the window.
constexpr u16 NO_BACK = 0xFFFF;
static_assert(NO_BACK > WINDOW);

// The first `bytes` bytes at p as a number (up to 8).
inline u64 LoadPrefix(const u8* p, u32 bytes) {
    u64 v = 0;
    for (u32 i = 0; i < bytes; ++i)
        v |= (u64)p[i] << 8 * i;
    return v;
}
constexpr u64 PrefixMask(u32 bytes) { return bytes >= 8 ? ~0ull : (1ull << 8 * bytes) - 1; }
// Prefixes longer than 8 bytes: the bytes after the first 8 are read in the 8 bytes that end
// the prefix (the two loads overlap).
constexpr u32 PrefixTailOffset(u32 bytes) { return bytes > 8 ? bytes - 8 : 0; }
inline u32 PrefixKey(u64 head, u64 tail) {
    return (u32)(((head ^ tail * 0xC2B2AE3D27D4EB4Full) * 0x9E3779B97F4A7C15ull) >> (64 - PREFIX_KEY_BITS));
}

// Number of equal bytes of p and q from offset start up to limit, eight at a time.
inline u32 MatchLength(const u8* p, const u8* q, u32 start, u32 limit) {
    u32 len = start;
    while (len + 8 <= limit) {
        u64 a, b;
        std::memcpy(&a, p + len, 8);
        std::memcpy(&b, q + len, 8);
        if (u64 diff = a ^ b)
            return len + (u32)(std::countr_zero(diff) >> 3);
        len += 8;
    }
    while (len < limit && p[len] == q[len])
        ++len;
    return len;
}

struct LengthTable {
    u8 code[256];
};
constexpr LengthTable MakeLengthTable() {
    LengthTable t{};
    for (u32 c = 0; c < 28; ++c)
        for (u32 e = 0; e < (1u << CMP_LENGTH_CODES[c].extraBits); ++e)
            t.code[CMP_LENGTH_CODES[c].base + e] = (u8)c;
    t.code[255] = 28;  // the zero-extra-bit code is cheaper than code 27 with 5 bits
    return t;
}
constexpr LengthTable s_codeLength = MakeLengthTable();

// Distance codes of small values; larger values use the highest bit.
struct SmallDistTable {
    u8 code[32];
};
constexpr SmallDistTable MakeSmallDistTable() {
    SmallDistTable t{};
    for (u32 d = 0; d < 10; ++d) {
        u32 x    = d < 4 ? 0 : d / 2 - 1;
        u32 base = d < 4 ? d : (2 + (d & 1)) << x;
        for (u32 e = 0; e < (1u << x); ++e)
            t.code[base | e] = (u8)d;
    }
    return t;
}
constexpr SmallDistTable s_smallDist = MakeSmallDistTable();

inline u32 DistCode(u32 v) {
    if (v < 32)
        return s_smallDist.code[v];
    u32 h = MathHighBitPos(v);
    return 2 * h + ((v >> (h - 1)) & 1);
}
inline u32 DistExtraBits(u32 code) { return code < 4 ? 0 : code / 2 - 1; }

struct BitWriter {
    u8* out;
    u64 limitWords;  // words at or beyond this index are dropped
    u64 words;       // words produced, stored or not
    u64 acc;         // pending bits, right-aligned
    u32 count;

    void StoreWord(u32 word) {
        if (words < limitWords)
            std::memcpy(out + words * 4, &word, 4);
        ++words;
    }
    // Precondition: n <= 32 and value < 2^n.
    void Put(u32 value, u32 n) {
        acc = (acc << n) | value;
        count += n;
        if (count >= 32) {
            count -= 32;
            StoreWord((u32)(acc >> count));
        }
    }
    void Flush() {
        if (count) {
            StoreWord((u32)(acc << (32 - count)));
            count = 0;
        }
    }
};

struct Code {
    u32 bits;
    u8  length;
};

struct EntryCode {
    Code code[256];
};

// Codes per length from the all-ones end: next[1] = 1, next[L + 1] = 2 (next[L] - count[L]) + 1;
// symbols of one length get next[L], next[L] - 1, ... in rising order.
void AssignCodes(const u8* lengths, u32 numSymbols, Code* codes) {
    u32 count[MAX_CODE_BITS + 1] = {};
    for (u32 s = 0; s < numSymbols; ++s)
        ++count[lengths[s]];
    i64 next[MAX_CODE_BITS + 2];
    next[1] = 1;
    for (u32 len = 1; len <= MAX_CODE_BITS; ++len)
        next[len + 1] = 2 * (next[len] - count[len]) + 1;
    for (u32 s = 0; s < numSymbols; ++s) {
        codes[s].length = lengths[s];
        codes[s].bits   = lengths[s] ? (u32)next[lengths[s]]-- : 0;
    }
}

const EntryCode& FixedEntryCode() {
    static const EntryCode s_code = [] {
        EntryCode c;
        u8        lengths[256];
        CmpEntryCodeLengths(lengths);
        AssignCodes(lengths, 256, c.code);
        return c;
    }();
    return s_code;
}

// Length-limited Huffman code of an alphabet; writes the table when a writer is given.
void BuildTable(const u32* freq, u32 alphabet, Code* codes, BitWriter& w) {
    u32 n = alphabet;
    while (n && !freq[n - 1])
        --n;
    u8 lengths[CMP_MAX_SYMBOLS] = {};

    u16 sorted[CMP_MAX_SYMBOLS];
    u32 used = 0;
    for (u32 s = 0; s < n; ++s)
        if (freq[s])
            sorted[used++] = (u16)s;
    std::sort(sorted, sorted + used, [freq](u16 a, u16 b) { return freq[a] != freq[b] ? freq[a] > freq[b] : a < b; });

    if (used >= 2) {
        // Two-queue construction: leaves enter from the least frequent end, nodes are created
        // in non-decreasing weight order and the oldest two unmerged nodes merge when lighter
        // than the next leaf.
        u64 weight[2 * CMP_MAX_SYMBOLS];
        u32 parent[2 * CMP_MAX_SYMBOLS];
        i32 leafOf[2 * CMP_MAX_SYMBOLS];  // sorted index of a leaf, -1 for inner nodes
        u32 created = 0, firstUnmerged = 0;
        i32 nextLeaf = (i32)used - 1;
        auto placeLeaf = [&] {
            weight[created] = freq[sorted[nextLeaf]];
            leafOf[created] = nextLeaf--;
            ++created;
        };
        placeLeaf();
        placeLeaf();
        for (;;) {
            u32 unmerged = created - firstUnmerged;
            if (unmerged >= 2 &&
                (nextLeaf < 0 || weight[firstUnmerged] + weight[firstUnmerged + 1] < freq[sorted[nextLeaf]])) {
                weight[created]              = weight[firstUnmerged] + weight[firstUnmerged + 1];
                leafOf[created]              = -1;
                parent[firstUnmerged]        = created;
                parent[firstUnmerged + 1]    = created;
                firstUnmerged += 2;
                ++created;
            } else if (nextLeaf >= 0) {
                placeLeaf();
            } else {
                break;
            }
        }
        u32 depth[2 * CMP_MAX_SYMBOLS];
        u32 groupCount[MAX_POSSIBLE_BITS + 1] = {};
        depth[created - 1] = 0;
        for (i32 i = (i32)created - 2; i >= 0; --i) {
            depth[i] = depth[parent[i]] + 1;
            if (leafOf[i] >= 0)
                ++groupCount[std::min(depth[i], MAX_POSSIBLE_BITS)];
        }
        for (u32 i = MAX_POSSIBLE_BITS; i > MAX_CODE_BITS; --i) {
            while (groupCount[i]) {
                u32 j = i - 2;
                while (j && !groupCount[j])
                    --j;
                groupCount[i] -= 2;
                groupCount[i - 1] += 1;
                groupCount[j + 1] += 2;
                groupCount[j] -= 1;
            }
        }
        ASSERT(!groupCount[0]);
        u32 k = 0;
        for (u32 len = 1; len <= MAX_CODE_BITS; ++len)
            for (u32 c = 0; c < groupCount[len]; ++c)
                lengths[sorted[k++]] = (u8)len;
    }
    AssignCodes(lengths, n, codes);

    const EntryCode& entry = FixedEntryCode();
    w.Put(n, 16);
    for (i32 s = (i32)n - 1; s >= 0;) {
        u32 len = lengths[s];
        u32 run = 1;
        while (run < 8 && s - (i32)run >= 0 && lengths[s - run] == len)
            ++run;
        const Code& c = entry.code[len + 32 * (run - 1)];
        w.Put(c.bits, c.length);
        s -= (i32)run;
    }
}

struct Compressor {
    const u8* src;
    u32       srcBytes;
    const u8* old;
    u32       oldBytes;
    u32       method;
    BitWriter w;

    // New-data index. The match rules count candidates along the chain of the three-byte hash
    // (Hash3), but a sum of byte values puts every reordering of three bytes into one chain, and
    // most of its entries fail the first bytes. The walk therefore follows finer chains of
    // positions that share a longer prefix (PREFIX_BYTES), the longest that a better match must
    // share, and reads each entry's place in the Hash3 chain from ranks: hashCount[h] counts the
    // positions inserted under h, and a position keeps the count it got, so the candidate's
    // number is the difference.
    //   prefixHead  per level and key: the last position inserted plus one (0: none)
    //   ranks       per position of the window: its Hash3 rank
    //   backs       per level and position of the window: the distance back to the previous
    //               position of its key (NO_BACK: none within the window, so that a walk steps
    //               beyond the window and ends there)
    u32* prefixHead;
    u16* ranks;
    u16* backs[PREFIX_LEVELS];
    u16* hashCount;
    // Whether the long level is kept, until where, and the steps it would have saved in the
    // current segment without it.
    bool longLevel;
    u64  longUntil;
    u64  shortSteps;
    u64  segmentStart;
    // Old-data index (method 1).
    u32* oldHead;
    u32* oldChain;

    // Pending block.
    u16* symbols;
    u16* dists;
    i32* offsets;
    u32  numSymbols, numDists, numOffsets;
    u32  freqA[CMP_SYMBOLS_A_DELTA];
    u32  m_distWindowFreq[CMP_SYMBOLS_B];
    u32  m_distDeltaFreq[CMP_SYMBOLS_C];
    u32  matches, lastCheck;

    [[gnu::always_inline]] void Insert(u64 pos) {
        if (pos + 3 > srcBytes)
            return;
        ranks[pos & (WINDOW - 1)] = hashCount[Hash3(src + pos)]++;
        if (pos + 8 > srcBytes)
            InsertPrefixes<false>(pos, std::make_index_sequence<PREFIX_LEVELS>());
        else if (longLevel)
            InsertPrefixes<true>(pos, std::make_index_sequence<PREFIX_LEVELS>());
        else
            InsertPrefixes<true>(pos, std::make_index_sequence<PREFIX_LEVELS - 1>());
    }
    // Inserts the positions first to last, which a match covers. Away from the end every
    // position takes the same levels, and the Hash3 values roll along (one table look-up each).
    void InsertRun(u64 first, u64 last) {
        if (last + 8 > srcBytes) {
            for (u64 pos = first; pos <= last; ++pos)
                Insert(pos);
        } else if (longLevel) {
            InsertWideRun(first, last, std::make_index_sequence<PREFIX_LEVELS>());
        } else {
            InsertWideRun(first, last, std::make_index_sequence<PREFIX_LEVELS - 1>());
        }
    }
    template <size_t... LEVEL>
    void InsertWideRun(u64 first, u64 last, std::index_sequence<LEVEL...>) {
        const u32* const t = s_byteTable.v;
        u32              a = t[src[first]], b = t[src[first + 1]];
        for (u64 pos = first; pos <= last; ++pos) {
            const u32 c               = t[src[pos + 2]];
            ranks[pos & (WINDOW - 1)] = hashCount[(a + b + c) & (NEW_HASH_SIZE - 1)]++;
            a                         = b;
            b                         = c;
            const u64 whole           = Load64(src + pos);
            (InsertPrefix<true, LEVEL>(pos, whole), ...);
        }
    }
    // The long level's chains of the window before pos, as if it had been kept all along: a
    // position whose predecessor of its key was not entered again lies outside the window.
    void EnterLongLevel(u64 pos) {
        const u64 first = pos > WINDOW ? pos - WINDOW : 0;
        for (u64 i = first; i < pos && i + PREFIX_BYTES[LONG_LEVEL] <= srcBytes; ++i)
            InsertPrefix<false, LONG_LEVEL>(i, 0);
    }
    template <bool WIDE, size_t... LEVEL>
    void InsertPrefixes(u64 pos, std::index_sequence<LEVEL...>) {
        const u64 whole = WIDE ? Load64(src + pos) : 0;
        (InsertPrefix<WIDE, LEVEL>(pos, whole), ...);
    }
    // The head of pos's prefix at LEVEL, or null where the level takes no entry for pos (too
    // close to the end, or the long level while it is off). The wide form has 8 bytes at pos,
    // given in `whole`.
    template <bool WIDE, u32 LEVEL>
    [[gnu::always_inline]] u32* PrefixHeadAt(u64 pos, u64 whole) {
        constexpr u32 BYTES = PREFIX_BYTES[LEVEL];
        if ((!WIDE || BYTES > 8) && pos + BYTES > srcBytes)
            return nullptr;
        if (LEVEL == LONG_LEVEL && !WIDE && !longLevel)
            return nullptr;
        u32 key;
        if constexpr (BYTES > 8)
            key = PrefixKey(Load64(src + pos), Load64(src + pos + PrefixTailOffset(BYTES)));
        else
            key = PrefixKey(WIDE ? whole & PrefixMask(BYTES) : LoadPrefix(src + pos, BYTES), 0);
        return &prefixHead[LEVEL << PREFIX_KEY_BITS | key];
    }
    template <bool WIDE, u32 LEVEL>
    void InsertPrefix(u64 pos, u64 whole) {
        u32* head = PrefixHeadAt<WIDE, LEVEL>(pos, whole);
        if (!head)
            return;
        const u64 back = *head ? pos + 1 - *head : NO_BACK;
        backs[LEVEL][pos & (WINDOW - 1)] = back <= WINDOW ? (u16)back : NO_BACK;
        *head                            = (u32)pos + 1;
    }

    // At the start of every segment of the input (the positions before pos are in the index):
    // whether to keep the long level for the next.
    void Adapt(u64 pos) {
        if (pos - segmentStart < ADAPT_SEGMENT)
            return;
        if (longLevel) {
            longLevel = pos < longUntil;
        } else if (shortSteps > pos - segmentStart) {
            longLevel = true;
            longUntil = pos + ADAPT_LONG_SEGMENTS * ADAPT_SEGMENT;
            EnterLongLevel(pos);
        }
        shortSteps   = 0;
        segmentStart = pos;
    }

    // Enters pos into the index as Insert does, except for its window slot (rank and distances
    // back), which still belongs to the position a window before until EnterSlot: the heads it
    // replaced, the rank and the distances back are left in `e`.
    struct Entry {
        u32 count;                       // the rank of pos
        u32 heads[PREFIX_LEVELS];        // per level, the head before pos (0: none, or not entered)
        u16 backs[PREFIX_LEVELS];        // per level, the distance back for the slot
        u32 levels;                      // levels entered (the first ones)
    };
    [[gnu::always_inline]] void EnterHeads(u64 pos, Entry& e) {
        e.count = hashCount[Hash3(src + pos)]++;
        e.levels = 0;
        if (pos + 8 > srcBytes)
            EnterPrefixes<false>(pos, e, std::make_index_sequence<PREFIX_LEVELS>());
        else if (longLevel)
            EnterPrefixes<true>(pos, e, std::make_index_sequence<PREFIX_LEVELS>());
        else
            EnterPrefixes<true>(pos, e, std::make_index_sequence<PREFIX_LEVELS - 1>());
    }
    template <bool WIDE, size_t... LEVEL>
    void EnterPrefixes(u64 pos, Entry& e, std::index_sequence<LEVEL...>) {
        const u64 whole = WIDE ? Load64(src + pos) : 0;
        (EnterPrefix<WIDE, LEVEL>(pos, whole, e), ...);
    }
    template <bool WIDE, u32 LEVEL>
    void EnterPrefix(u64 pos, u64 whole, Entry& e) {
        u32* head = PrefixHeadAt<WIDE, LEVEL>(pos, whole);
        if (!head)
            return;
        const u64 back = *head ? pos + 1 - *head : NO_BACK;
        e.heads[LEVEL] = *head;
        e.backs[LEVEL] = back <= WINDOW ? (u16)back : NO_BACK;
        e.levels       = LEVEL + 1;
        *head          = (u32)pos + 1;
    }
    void EnterSlot(u64 pos, const Entry& e) {
        ranks[pos & (WINDOW - 1)] = (u16)e.count;
        for (u32 level = 0; level < e.levels; ++level)
            backs[level][pos & (WINDOW - 1)] = e.backs[level];
    }

    // Enters pos into the index (as Insert) and returns the longest new-data match at pos among
    // the positions before it (0 when none; v its distance - 1). With a pending match of length
    // `pending` the caller only needs a longer one: candidates up to min(pending, 9) bytes long
    // are then skipped, which changes no outcome (they cannot push the best above 9, on which
    // the walk's end depends, nor beat the pending match), and a result not above `pending` may
    // be too short.
    u32 EnterAndFindNew(u64 pos, u32& v, u32 pending = 0) {
        if (pos + 3 > srcBytes)
            return 0;
        Entry entry{};
        EnterHeads(pos, entry);
        const u32 len = FindNew(pos, entry, v, pending);
        EnterSlot(pos, entry);
        return len;
    }

    // The search of EnterAndFindNew, between the heads and the slot of pos.
    u32 FindNew(u64 pos, const Entry& entry, u32& v, u32 pending) {
        // Away from the end of the input prefixes are compared in one 8-byte load, and the end
        // cannot cut the walk short (pos + best < srcBytes for every best).
        if (pos + MAX_NEW_LENGTH + 8 <= srcBytes)
            return FindNewAt<true>(pos, entry, v, std::clamp(pending, 2u, 9u));
        return FindNewAt<false>(pos, entry, v, 2);
    }

    // The state of one search: the best match so far, and what the walk's end depends on.
    struct Search {
        const u8* p;
        u64       pos;
        u64       whole;    // the 8 bytes at p (wide searches)
        u32       maxLen;
        u32       count;    // the Hash3 rank of pos
        u32       best;
        u32       limit;    // the first candidate number the walk does not examine
        i64       bestPos;  // -1: none beat the start
        u32       saved;
    };

    // The first position of LEVEL's chain from `head` (a head as the index keeps it) that lies
    // before `before`, or one beyond the window (a walk from there ends at once).
    i64 ChainBefore(u32 level, u64 pos, u32 head, i64 before) const {
        const i64        lowest = (i64)pos - WINDOW;
        i64              cand   = head ? (i64)head - 1 : lowest - 1;
        const u16* const chain  = backs[level];
        while (cand >= lowest && cand >= before)
            cand -= chain[cand & (WINDOW - 1)];
        return cand;
    }

    template <bool WIDE>
    u32 FindNewAt(u64 pos, const Entry& entry, u32& v, u32 start) {
        Search s;
        s.p       = src + pos;
        s.pos     = pos;
        s.whole   = WIDE ? Load64(s.p) : 0;
        s.maxLen  = (u32)std::min<u64>(MAX_NEW_LENGTH, srcBytes - pos);
        s.count   = entry.count;
        s.best    = start;
        s.limit   = 256;
        s.bestPos = -1;
        s.saved   = 0;
        // A better match shares best + 1 bytes: walk the chain of the longest such prefix, from
        // its first position before the candidate that raised the best.
        const u32 levels = longLevel ? PREFIX_LEVELS : PREFIX_LEVELS - 1;
        u32       level  = 0;
        i64       cand   = (i64)pos;
        for (;;) {
            while (level + 1 < levels && PREFIX_BYTES[level + 1] <= s.best + 1)
                ++level;
            cand = ChainBefore(level, pos, entry.heads[level], cand);
            bool climb;
            switch (level) {
                case 0: climb = WalkLevel<WIDE, 0>(s, cand, levels); break;
                case 1: climb = WalkLevel<WIDE, 1>(s, cand, levels); break;
                default: climb = WalkLevel<WIDE, 2>(s, cand, levels); break;
            }
            if (!climb)
                break;
        }
        shortSteps += s.saved;
        if (s.bestPos < 0)
            return 0;
        v = (u32)(pos - (u64)s.bestPos - 1);
        return s.best;
    }

    // Walks LEVEL's chain from cand until the walk ends (false) or the best grows long enough
    // for a longer prefix's chain (true; cand is then the candidate that raised it).
    template <bool WIDE, u32 LEVEL>
    [[gnu::always_inline]] bool WalkLevel(Search& s, i64& cand, u32 levels) {
        constexpr u32    BYTES    = PREFIX_BYTES[LEVEL];
        constexpr u64    MASK     = PrefixMask(BYTES);
        constexpr u32    TAIL_OFF = PrefixTailOffset(BYTES);
        constexpr u32    LONG_OFF = PREFIX_BYTES[LONG_LEVEL] - 4;
        const u16* const chain    = backs[LEVEL];
        const u16* const rank     = ranks;
        const u8* const  p        = s.p;
        const u64        pos      = s.pos;
        const i64        lowest   = (i64)pos - WINDOW;
        const u64        whole    = s.whole & MASK;
        const u64        tail     = WIDE && BYTES > 8 ? Load64(p + TAIL_OFF) : 0;
        const u32        count    = s.count;
        const bool       climbs   = LEVEL + 1 < levels;
        u32              best     = s.best;
        u32              limit    = s.limit;
        // A longer match must agree on bytes best - 3 to best as well: (Load32(q + off) & keep)
        // == want (nothing to compare below 3 bytes). At the level below the long one, a
        // candidate that fails this while the best is 9 or more but differs in bytes 6 to 9 is a
        // step the long level would have saved.
        u32  off, keep, want;
        bool tally;
        auto aim = [&] {
            off   = best >= 3 ? best - 3 : 0;
            keep  = best >= 3 ? ~0u : 0;
            want  = keep ? Load32(p + off) : 0;
            tally = LEVEL == LONG_LEVEL - 1 && best >= PREFIX_BYTES[LONG_LEVEL] - 1;
        };
        aim();
        bool climb = false;
        for (;;) {
            const i64 c = cand;
            if (c < lowest)
                break;
            cand        = c - chain[c & (WINDOW - 1)];
            const u8* q = src + c;
            if (WIDE ? (Load64(q) & MASK) != whole || (BYTES > 8 && Load64(q + TAIL_OFF) != tail)
                     : std::memcmp(q, p, BYTES) != 0)
                continue;  // another prefix of the same key
            // Its place in the Hash3 chain (the head is the first). The walk ends before the
            // 256th and, once a length above 9 is found, at the next of the 64th, 128th and
            // 192nd; the entries between that are not on this chain cannot be longer than the
            // best and change nothing.
            const u32 n = (u16)(count - rank[c & (WINDOW - 1)]);
            if (n >= limit || (!WIDE && pos + best >= srcBytes))
                break;
            if ((Load32(q + off) & keep) != want) {
                if (tally)
                    s.saved += Load32(q + LONG_OFF) != Load32(p + LONG_OFF);
                continue;
            }
            const u32 len = MatchLength(p, q, BYTES, s.maxLen);
            if (len <= best)
                continue;
            if (best <= 9 && len > 9)
                limit = std::min(256u, ((n >> 6) + 1) << 6);
            best      = len;
            s.bestPos = c;
            if (len >= MAX_NEW_LENGTH || (!WIDE && pos + best >= srcBytes))
                break;
            if constexpr (LEVEL + 1 < PREFIX_LEVELS) {
                if (climbs && PREFIX_BYTES[LEVEL + 1] <= best + 1) {
                    cand  = c;
                    climb = true;
                    break;
                }
            }
            aim();
        }
        s.best  = best;
        s.limit = limit;
        return climb;
    }

    u32 FindOld(u64 pos, u32& where) const {
        if (pos + MIN_OLD_LENGTH > srcBytes)
            return 0;
        u32       best    = MIN_OLD_LENGTH - 1;
        u32       bestPos = 0;
        u64       limit   = std::min(oldBytes, srcBytes);
        const u8* p       = src + pos;
        u32       cand    = oldHead[Hash6(p)];
        for (u32 n = 1; cand != OLD_EMPTY; ++n, cand = oldChain[cand]) {
            if ((n == 64 || n == 128 || n == 192) && best > 12)
                break;
            if (n == 256 || pos + best >= srcBytes)
                break;
            if ((u64)cand + best >= limit)
                continue;
            const u8* q = old + cand;
            if (q[best] != p[best] || std::memcmp(q, p, MIN_OLD_LENGTH) != 0)
                continue;
            u32 maxLen = (u32)std::min<u64>({(u64)oldBytes - cand, srcBytes - pos, MAX_OLD_LENGTH});
            u32 len    = MatchLength(p, q, MIN_OLD_LENGTH, maxLen);
            if (len > best) {
                best    = len;
                bestPos = cand;
                if (len >= MAX_OLD_LENGTH)
                    break;
            }
        }
        if (best < MIN_OLD_LENGTH)
            return 0;
        where = bestPos;
        return best;
    }

    void AfterSymbol() {
        ++numSymbols;
        if (numSymbols % CMP_BLOCK_UNIT)
            return;
        if (numSymbols == MAX_BLOCK_SYMBOLS || 2 * matches - lastCheck >= 5120)
            EndBlock();
        else
            lastCheck = matches;
    }

    void EmitLiteral(u8 b) {
        symbols[numSymbols] = b;
        ++freqA[b];
        AfterSymbol();
    }
    void EmitNew(u32 len, u32 v) {
        symbols[numSymbols] = (u16)(256 + len - CMP_MIN_LENGTH_VALUE);
        ++freqA[256 + s_codeLength.code[len - CMP_MIN_LENGTH_VALUE]];
        dists[numDists++] = (u16)v;
        ++m_distWindowFreq[DistCode(v)];
        ++matches;
        AfterSymbol();
    }
    void EmitOld(u32 len, i32 offset) {
        symbols[numSymbols] = (u16)(512 + len - MIN_OLD_LENGTH);
        ++freqA[285 + s_codeLength.code[len - MIN_OLD_LENGTH]];
        offsets[numOffsets++] = offset;
        ++m_distDeltaFreq[OffsetCode(offset)];
        ++matches;
        AfterSymbol();
    }
    static u32 OffsetCode(i32 offset) {
        u32 magnitude = offset <= 0 ? (u32)(-(i64)offset) : (u32)offset;
        return 2 * DistCode(magnitude) + (offset <= 0 ? 1 : 0);
    }

    void EndBlock() {
        if (!numSymbols)
            return;
        Code codesA[CMP_SYMBOLS_A_DELTA], codesB[CMP_SYMBOLS_B], codesC[CMP_SYMBOLS_C];
        BuildTable(freqA, method ? CMP_SYMBOLS_A_DELTA : CMP_SYMBOLS_A_PLAIN, codesA, w);
        BuildTable(m_distWindowFreq, CMP_SYMBOLS_B, codesB, w);
        if (method)
            BuildTable(m_distDeltaFreq, CMP_SYMBOLS_C, codesC, w);
        u32 totalCode = (numSymbols + CMP_BLOCK_UNIT - 1) / CMP_BLOCK_UNIT - 1;
        ASSERT(totalCode < 0x10);
        w.Put(totalCode, 4);

        u32 di = 0, oi = 0;
        for (u32 i = 0; i < numSymbols; ++i) {
            u32 s = symbols[i];
            if (s < 256) {
                w.Put(codesA[s].bits, codesA[s].length);
            } else if (s < 512) {
                u32 value = s - 256;
                u32 c     = s_codeLength.code[value];
                u32 x     = CMP_LENGTH_CODES[c].extraBits;
                w.Put(codesA[256 + c].bits, codesA[256 + c].length);
                w.Put(value - CMP_LENGTH_CODES[c].base, x);
                u32 v  = dists[di++];
                u32 d  = DistCode(v);
                u32 dx = DistExtraBits(d);
                w.Put(codesB[d].bits, codesB[d].length);
                w.Put(v & ((1u << dx) - 1), dx);
            } else {
                u32 value = s - 512;
                u32 c     = s_codeLength.code[value];
                u32 x     = CMP_LENGTH_CODES[c].extraBits;
                w.Put(codesA[285 + c].bits, codesA[285 + c].length);
                w.Put(value - CMP_LENGTH_CODES[c].base, x);
                i32 offset    = offsets[oi++];
                u32 magnitude = offset <= 0 ? (u32)(-(i64)offset) : (u32)offset;
                u32 u         = OffsetCode(offset);
                u32 dx        = DistExtraBits(u >> 1);
                w.Put(codesC[u].bits, codesC[u].length);
                w.Put(magnitude & ((1u << dx) - 1), dx);
            }
        }
        numSymbols = numDists = numOffsets = 0;
        std::memset(freqA, 0, sizeof(freqA));
        std::memset(m_distWindowFreq, 0, sizeof(m_distWindowFreq));
        std::memset(m_distDeltaFreq, 0, sizeof(m_distDeltaFreq));
        matches = lastCheck = 0;
    }

    static constexpr u32 CMP_MIN_LENGTH_VALUE = 3;

    void CodePlain() {
        w.Put(2, 4);
        bool pending = false;
        u32  plen = 0, pv = 0;
        for (u64 pos = 0; pos < srcBytes;) {
            Adapt(pos);
            u32 v   = 0;
            u32 len = EnterAndFindNew(pos, v, pending ? plen : 0);
            if (pending && plen >= len) {
                EmitNew(plen, pv);
                InsertRun(pos + 1, pos + plen - 2);
                pos += plen - 1;
                pending = false;
                continue;
            }
            if (!pending && len) {
                pending = true;
                plen    = len;
                pv      = v;
                ++pos;
                continue;
            }
            EmitLiteral(src[pending ? pos - 1 : pos]);
            pending = len != 0;
            plen    = len;
            pv      = v;
            ++pos;
        }
        EndBlock();
    }

    void IndexOld() {
        for (u32 i = 0; i < OLD_HASH_SIZE; ++i)
            oldHead[i] = OLD_EMPTY;
        for (u64 p = 0; p + MIN_OLD_LENGTH < oldBytes; ++p) {
            u32 h       = Hash6(old + p);
            oldChain[p] = oldHead[h];
            oldHead[h]  = (u32)p;
        }
    }

    void CodeDelta() {
        w.Put(2, 4);
        w.Put(5, 4);
        IndexOld();
        i64 P = 0, Lp = 0;
        enum Kind { NONE, NEW, OLD } pendKind = NONE;
        u32 plen = 0, pv = 0;
        i64 pB = 0, pOffset = 0, pAfter = 0;
        for (u64 pos = 0; pos < srcBytes;) {
            Adapt(pos);
            u32 oldPos = 0, v = 0;
            u32 oldLen = FindOld(pos, oldPos);
            if (oldLen && std::abs((i64)oldPos - P) > MAX_OFFSET)
                oldLen = 0;  // offsets are coded in 31 bits of magnitude
            u32 newLen = EnterAndFindNew(pos, v, pendKind != NONE ? plen : 0);
            u32 maxLen = std::max(newLen, oldLen);
            if (pendKind != NONE && plen >= maxLen) {
                if (pendKind == NEW) {
                    EmitNew(plen, pv);
                } else {
                    EmitOld(plen, (i32)pOffset);
                    Lp = pB;
                }
                P = pAfter;
                InsertRun(pos + 1, pos + plen - 2);
                pos += plen - 1;
                pendKind = NONE;
                continue;
            }
            if (pendKind != NONE)
                EmitLiteral(src[pos - 1]);
            else if (!maxLen)
                EmitLiteral(src[pos]);
            if (!maxLen) {
                pendKind = NONE;
            } else if (newLen >= oldLen) {
                pendKind = NEW;
                plen     = newLen;
                pv       = v;
                pAfter   = P + newLen;
            } else {
                pendKind = OLD;
                plen     = oldLen;
                pB       = oldPos;
                pOffset  = (i64)oldPos - P;
                pAfter   = std::abs((i64)oldPos - Lp) <= (i64)MAX_OLD_LENGTH ? (i64)oldPos + oldLen : P + oldLen;
            }
            ++P;
            ++pos;
        }
        EndBlock();
    }
};

}  // namespace

void CmpCompress(u8* outputData, u32* outputBytes, const u8* sourceData, u32 sourceBytes,
                 const u8* oldSourceData, u32 oldSourceBytes, u32 flags) {
    ASSERT(((unsigned_ptr)outputData + sourceBytes <= (unsigned_ptr)sourceData) || ((unsigned_ptr)sourceData + sourceBytes <= (unsigned_ptr)outputData));
    ASSERT(((unsigned_ptr)outputData + sourceBytes <= (unsigned_ptr)oldSourceData) || ((unsigned_ptr)oldSourceData + oldSourceBytes <= (unsigned_ptr)outputData));
    ASSERT(!flags);

    // An empty old version offers nothing to copy from, and one whose index (4 bytes per byte,
    // in one block) the heap cannot give offers nothing it can find: code it plainly.
    u32 method = (oldSourceData && oldSourceBytes && oldSourceBytes <= OLD_MAX_BYTES &&
                  2 * (u64)oldSourceBytes >= sourceBytes && 2 * (u64)sourceBytes >= oldSourceBytes)
                     ? 1
                     : 0;

    Compressor* c = (Compressor*)ALLOCZERO(sizeof(Compressor));
    c->src        = sourceData;
    c->srcBytes   = sourceBytes;
    c->old        = oldSourceData;
    c->oldBytes   = oldSourceBytes;
    c->method     = method;
    c->w.out      = outputData;
    c->w.limitWords = sourceBytes / 4;
    c->prefixHead  = (u32*)ALLOCZERO(sizeof(u32) * PREFIX_LEVELS << PREFIX_KEY_BITS);
    c->ranks       = (u16*)ALLOC(WINDOW * sizeof(u16));
    for (u16*& back : c->backs)
        back = (u16*)ALLOC(WINDOW * sizeof(u16));
    c->hashCount   = (u16*)ALLOCZERO(NEW_HASH_SIZE * sizeof(u16));
    c->symbols = (u16*)ALLOC(MAX_BLOCK_SYMBOLS * sizeof(u16));
    c->dists   = (u16*)ALLOC(MAX_BLOCK_SYMBOLS * sizeof(u16));
    c->offsets = (i32*)ALLOC(MAX_BLOCK_SYMBOLS * sizeof(i32));

    c->w.Put(method, 4);
    switch (method) {
        case 0:
            c->CodePlain();
            break;
        case 1:
            ASSERT(oldSourceData);
            ASSERT(oldSourceBytes);
            c->oldHead  = (u32*)ALLOC(OLD_HASH_SIZE * sizeof(u32));
            c->oldChain = (u32*)ALLOC(oldSourceBytes * (u32)sizeof(u32));
            c->CodeDelta();
            FREE(c->oldHead);
            FREE(c->oldChain);
            break;
        default:
            ASSERT_MSG(false, "No valid case for switch variable 'method'");
    }
    c->w.Flush();
    u64 written = c->w.words * 4;

    FREE(c->prefixHead);
    FREE(c->ranks);
    for (u16* back : c->backs)
        FREE(back);
    FREE(c->hashCount);
    FREE(c->symbols);
    FREE(c->dists);
    FREE(c->offsets);
    FREE(c);

    if (written + 4 > sourceBytes) {
        if (sourceBytes)
            std::memcpy(outputData, sourceData, sourceBytes);
        *outputBytes = sourceBytes;
        return;
    }
    *outputBytes = (u32)written;
    ASSERT(*outputBytes <= sourceBytes);
}
