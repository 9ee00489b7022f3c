// The chat word filter.
#include "Net/Const/ConstFilter.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Str.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif


namespace {

#include "ConstFilterTable.inc"  // FILTER_TABLE, FILTER_ROOT_COUNT, made from ConstFilterWords.txt

constexpr u32 NORMALIZED_STACK_CHARS = 256;

// Half-width katakana U+FF66-U+FF9F as hiragana.
constexpr char16_t HALF_WIDTH_KANA[0xFF9F - 0xFF66 + 1] = {
    0x3092,                                                                  // FF66 wo
    0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3083, 0x3085, 0x3087, 0x3063,  // FF67-FF6F small letters
    0x309C,                                                                  // FF70
    0x3042, 0x3044, 0x3046, 0x3048, 0x304A,                                  // FF71-FF75 a i u e o
    0x304B, 0x304D, 0x304F, 0x3051, 0x3053,                                  // ka ki ku ke ko
    0x3055, 0x3057, 0x3059, 0x305B, 0x305D,                                  // sa shi su se so
    0x305F, 0x3061, 0x3063, 0x3066, 0x3068,                                  // ta chi (small) tsu te to
    0x306A, 0x306B, 0x306C, 0x306D, 0x306E,                                  // na ni nu ne no
    0x306F, 0x3072, 0x3075, 0x3078, 0x307B,                                  // ha hi fu he ho
    0x307E, 0x307F, 0x3080, 0x3081, 0x3082,                                  // ma mi mu me mo
    0x3084, 0x3086, 0x3088,                                                  // ya yu yo
    0x3089, 0x308A, 0x308B, 0x308C, 0x308D,                                  // ra ri ru re ro
    0x308F, 0x3093,                                                          // wa n
    0x309B, 0x309C,                                                          // FF9E FF9F
};
static_assert(sizeof(HALF_WIDTH_KANA) / sizeof(HALF_WIDTH_KANA[0]) == 0xFF9F - 0xFF66 + 1);

struct Cursor {
    const char16_t* start;     // position of its first character in the normalised copy
    const char16_t* matchEnd;  // end of the longest match so far, or null
    u32             first;     // the current node's child range
    u32             count;
    bool            wordStart;
    bool            spaceSeen;  // a space lies between start and the current position
};

// The child of [first, first + count) with that character, or -1. The halving steps depend on
// count alone, not on the characters compared (chat text makes those branches unpredictable).
i32 FindChild(const FilterRec* table, u32 first, u32 count, char16_t ch) {
    if (!count)
        return -1;
    u32 base = first;
    for (u32 n = count; n > 1;) {
        const u32 half = n / 2;
        base = table[base + half].character < ch ? base + half : base;
        n -= half;
    }
    base += table[base].character < ch;  // the first child not below ch, or the range's end
    return base < first + count && table[base].character == ch ? (i32)base : -1;
}

// The root's children of the ASCII characters, looked up directly (-1: none), and for each of
// them which levels give it an action and which ASCII characters its children hold: together
// they tell, from a character and the one after it, that a cursor would end at the next step
// without a match.
struct RootAscii {
    i16 child[128];
    u8  actionLevels[128];  // bit n: the child has an action at level n + 1
    u64 next[128][2];       // bit c: the child has a child of ASCII character c
    RootAscii(const FilterRec* table, u32 rootCount) : actionLevels(), next() {
        for (i16& c : child)
            c = -1;
        for (u32 i = 0; i < rootCount; ++i) {
            const u32 ch = table[i].character;
            if (ch >= 128)
                continue;
            child[ch] = (i16)i;
            for (u32 level = 0; level < CONST_FILTER_LEVELS; ++level)
                actionLevels[ch] |= (u8)((table[i].level[level] != FILTER_ACTION_NONE) << level);
            for (u32 k = 0; k < table[i].childCount; ++k) {
                const u32 second = table[table[i].firstChild + k].character;
                if (second < 128)
                    next[ch][second >> 6] |= 1ull << (second & 63);
            }
        }
    }
    // A cursor started at ASCII character ch, followed by the character after, ends no later
    // than the next step without having matched.
    bool EndsUnmatched(char16_t ch, char16_t after, u32 levelIndex) const {
        return !((actionLevels[ch] >> levelIndex) & 1) && after < 128 && !((next[ch][after >> 6] >> (after & 63)) & 1);
    }
};

// While no cursor is live, a line is scanned for the next position where a step has work: the
// end of the line, a character of U+0080 or above or followed by one, or an ASCII character
// that starts a cursor not ending unmatched at the next step. A step at any other position
// only sets the word-start state (and a phantom that cannot make 17 cursors), so the scan
// passes it by. Per level made, pairs[ch << 7 | c] tells whether ch followed by ASCII c needs
// a step: one byte read a character.
constexpr u32 QUIET_PAIRS = 128 * 128;
struct QuietScan {
    const u8* pairs[CONST_FILTER_LEVELS] = {};
    // levels: bit n makes the table of level n + 1, in the next QUIET_PAIRS bytes of storage.
    QuietScan(const RootAscii& root, u8* storage, u32 levels) {
        for (u32 level = 0; level < CONST_FILTER_LEVELS; ++level) {
            if (!((levels >> level) & 1))
                continue;
            u8* table = storage;
            storage += QUIET_PAIRS;
            pairs[level] = table;
            for (u32 ch = 0; ch < 128; ++ch) {
                u8* row = table + (ch << 7);
                if (!ch || (ch != ' ' && root.child[ch] >= 0 && ((root.actionLevels[ch] >> level) & 1))) {
                    std::memset(row, 1, 128);
                } else if (ch == ' ' || root.child[ch] < 0) {
                    std::memset(row, 0, 128);
                } else {
                    for (u32 after = 0; after < 128; ++after)
                        row[after] = (u8)((root.next[ch][after >> 6] >> (after & 63)) & 1);
                }
            }
        }
    }
    // The first position from at on that needs a step. The copy holds a second terminator
    // after its end, so the character after the end's terminator may be read.
    const char16_t* Next(const char16_t* at, u32 levelIndex) const {
        const u8* table = pairs[levelIndex];
        for (;; ++at) {
            const u32 ch = at[0], after = at[1];
            if ((ch | after) >= 128 || table[ch << 7 | after])
                return at;
        }
    }
};

// For each range of children (by its first record), which child holds each letter a-z and the
// space, so that a cursor's usual step is one lookup instead of a search: the child's place in
// the range plus one, or 0 for none. A range is looked up only with the count it was made for.
struct LetterChildren {
    struct Range {
        u8  child[27];  // a-z, then the space
        u16 count;  // 0: not made (a search finds the child)
    };
    Range* ranges = nullptr;
    u32    size = 0;

    LetterChildren(const FilterRec* table, u32 rootCount) {
        // The records up to the end of the last range of children (the tree's records are
        // contiguous: each range found extends the records to look at).
        size = rootCount;
        for (u32 i = 0; i < size; ++i) {
            if (table[i].childCount)
                size = std::max(size, (u32)table[i].firstChild + table[i].childCount);
        }
        ranges = (Range*)ALLOCZERO(std::max(size, 1u) * (u32)sizeof(Range));
        for (u32 i = 0; i < size; ++i) {
            const u32 first = table[i].firstChild, count = table[i].childCount;
            if (!count || count > 254 || ranges[first].count)
                continue;
            ranges[first].count = (u16)count;
            for (u32 k = 0; k < count; ++k) {
                const u32 slot = Slot(table[first + k].character);
                if (slot < 27)
                    ranges[first].child[slot] = (u8)(k + 1);
            }
        }
    }
    ~LetterChildren() { FREE(ranges); }
    // Where a character's child is kept; 27: not kept.
    static u32 Slot(char16_t ch) {
        const u32 letter = (u32)ch - u'a';
        return letter < 26 ? letter : ch == u' ' ? 26 : 27;
    }
    LetterChildren(const LetterChildren&) = delete;
    LetterChildren& operator=(const LetterChildren&) = delete;
};

// The child of the range [first, first + count) with character ch, or -1.
inline i32 ChildOf(const FilterRec* table, const LetterChildren& letters, u32 first, u32 count, char16_t ch) {
    const u32 slot = LetterChildren::Slot(ch);
    if (slot < 27 && first < letters.size && letters.ranges[first].count == count) {
        const u32 place = letters.ranges[first].child[slot];
        return place ? (i32)(first + place - 1) : -1;
    }
    return ch ? FindChild(table, first, count, ch) : -1;  // no child holds the terminator
}

struct RootTables {
    RootAscii      root;
    QuietScan      quiet;
    LetterChildren letters;
    // levels: bit n makes the quiet scan of level n + 1, in QUIET_PAIRS bytes of pairs each.
    RootTables(const FilterRec* table, u32 rootCount, u8* pairs, u32 levels)
        : root(table, rootCount), quiet(root, pairs, levels), letters(table, rootCount) {}
};

// The normalised form of the characters up to U+00FF (ConstFilterNormalize's first steps for
// them), looked up instead of tested for every character of a line.
struct Latin1Forms {
    char16_t form[256];
    constexpr Latin1Forms() : form() {
        for (u32 c = 0; c < 256; ++c) {
            u32 n = c >= 'A' && c <= 'Z' ? c + 32 : c;
            if ((n >= 0x20 && n <= 0x2F) || (n >= 0x3A && n <= 0x40) || (n >= 0x5B && n <= 0x60) ||
                (n >= 0x7B && n <= 0xBF))
                n = ' ';
            form[c] = (char16_t)n;
        }
    }
};
constexpr Latin1Forms LATIN1_FORMS;

#if defined(__SSE2__)
// Eight characters of U+00FF or below to their normalised forms, as LATIN1_FORMS has them.
inline __m128i NormalizeLatin1Eight(__m128i c) {
    const auto inRange = [](__m128i v, short low, short high) {
        return _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16((short)(low - 1))),
                             _mm_cmplt_epi16(v, _mm_set1_epi16((short)(high + 1))));
    };
    const __m128i n = _mm_add_epi16(c, _mm_and_si128(inRange(c, 'A', 'Z'), _mm_set1_epi16(32)));
    const __m128i space = _mm_or_si128(_mm_or_si128(inRange(n, 0x20, 0x2F), inRange(n, 0x3A, 0x40)),
                                       _mm_or_si128(inRange(n, 0x5B, 0x60), inRange(n, 0x7B, 0xBF)));
    return _mm_or_si128(_mm_andnot_si128(space, n), _mm_and_si128(space, _mm_set1_epi16(' ')));
}
#endif

// The normalised forms of length characters of text.
void NormalizeLine(char16_t* copy, const char16_t* text, u32 length) {
    u32 i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= length; i += 8) {
        const __m128i c = _mm_loadu_si128((const __m128i*)(text + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_srli_epi16(c, 8), _mm_setzero_si128())) != 0xFFFF) {
            for (u32 k = i; k < i + 8; ++k)
                copy[k] = text[k] <= 0xFF ? LATIN1_FORMS.form[text[k]] : ConstFilterNormalize(text[k]);
            continue;
        }
        _mm_storeu_si128((__m128i*)(copy + i), NormalizeLatin1Eight(c));
    }
#endif
    for (; i < length; ++i)
        copy[i] = text[i] <= 0xFF ? LATIN1_FORMS.form[text[i]] : ConstFilterNormalize(text[i]);
}

// Normalises text into copy up to its terminator, measuring it on the way, and returns its
// length; copy holds room for capacity characters. A text that does not end within it returns
// STR_UNBOUNDED with the first *normalized characters done. Eight characters are read a step;
// a read never reaches into the next page (within 16 bytes of a page end the characters are
// taken one by one), and the forms of the characters a read holds past the terminator are
// written to copy but never used, though the sanitizers see them as outside the text.
__attribute__((no_sanitize_address, no_sanitize_thread)) u32 NormalizeMeasured(char16_t* copy, const char16_t* text,
                                                                               u32 capacity, u32* normalized) {
    u32 i = 0;
    for (; i + 8 <= capacity; i += 8) {
#if defined(__SSE2__)
        if (((uintptr_t)(text + i) & 4095) <= 4096 - 16) {
            const __m128i c = _mm_loadu_si128((const __m128i*)(text + i));
            const u32 zeros = (u32)_mm_movemask_epi8(_mm_cmpeq_epi16(c, _mm_setzero_si128()));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_srli_epi16(c, 8), _mm_setzero_si128())) == 0xFFFF) {
                _mm_storeu_si128((__m128i*)(copy + i), NormalizeLatin1Eight(c));
                if (zeros)
                    return i + (u32)__builtin_ctz(zeros) / 2;
                continue;
            }
        }
#endif
        for (u32 k = i; k < i + 8; ++k) {
            if (!text[k])
                return k;
            copy[k] = text[k] <= 0xFF ? LATIN1_FORMS.form[text[k]] : ConstFilterNormalize(text[k]);
        }
    }
    *normalized = i;
    return STR_UNBOUNDED;
}

}  // namespace

char16_t ConstFilterNormalize(char16_t ch) {
    if (ch >= 0xFF01 && ch <= 0xFF5E)
        ch = (char16_t)(ch - 0xFEE0);
    if (ch >= 'A' && ch <= 'Z')
        ch = (char16_t)(ch + 32);
    if (ch <= 0xFF) {
        if ((ch >= 0x20 && ch <= 0x2F) || (ch >= 0x3A && ch <= 0x40) || (ch >= 0x5B && ch <= 0x60) ||
            (ch >= 0x7B && ch <= 0xBF))
            return ' ';
        return ch;
    }
    if ((ch >= 0x3000 && ch <= 0x301F) || (ch >= 0x2010 && ch <= 0x2670) || (ch >= 0xFF61 && ch <= 0xFF65))
        return ' ';
    if (ch >= 0x30A1 && ch <= 0x30F6)
        return (char16_t)(ch - 0x60);
    if (ch >= 0xFF66 && ch <= 0xFF9F)
        return HALF_WIDTH_KANA[ch - 0xFF66];
    return ch;
}

namespace {

// The quiet scan's next position, passing by also those where a cursor would start and end
// without a match two steps on: neither its first two nodes has an action at this level, and
// the second has no child for the character after. Such a cursor, and one passed by at the
// position after, count as phantoms until they end, but with no cursor live those cannot make
// 17 either.
const char16_t* QuietNext(const char16_t* at, u32 levelIndex, const FilterRec* table, const RootTables& roots) {
    for (;; ++at) {
        at = roots.quiet.Next(at, levelIndex);
        const u32 ch = at[0], after = at[1];
        if (!ch || (ch | after) >= 128 || roots.root.child[ch] < 0 || ((roots.root.actionLevels[ch] >> levelIndex) & 1))
            return at;
        const FilterRec& first = table[roots.root.child[ch]];
        const i32 second = ChildOf(table, roots.letters, first.firstChild, first.childCount, (char16_t)after);
        if (second < 0 || !after)
            return at;
        const FilterRec& node = table[second];
        if (node.level[levelIndex] != FILTER_ACTION_NONE ||
            (node.childCount && ChildOf(table, roots.letters, node.firstChild, node.childCount, at[2]) >= 0))
            return at;
    }
}

void FilterChat(char16_t* text, u32 filterLevelIndex, const FilterRec* table, u32 rootCount, const RootTables& roots) {
    const RootAscii&      rootAscii = roots.root;
    const LetterChildren& letters   = roots.letters;

    // The normalised copy, with two terminators: on the stack for usual lines, on the heap for
    // long ones, which keep the part already normalised on the stack.
    char16_t  stackCopy[NORMALIZED_STACK_CHARS];
    char16_t* copy = stackCopy;
    u32       normalized = 0;
    u32       length = NormalizeMeasured(stackCopy, text, NORMALIZED_STACK_CHARS, &normalized);
    if (length >= NORMALIZED_STACK_CHARS - 1) {  // also STR_UNBOUNDED
        if (length == STR_UNBOUNDED)
            length = normalized + StrLen(text + normalized);
        else
            normalized = length;
        copy = (char16_t*)ALLOC((length + 2) * (u32)sizeof(char16_t));
        std::memcpy(copy, stackCopy, normalized * sizeof(char16_t));
        NormalizeLine(copy + normalized, text + normalized, length - normalized);
    }
    copy[length] = 0;
    copy[length + 1] = 0;

    // The live cursors in the order they started; at most 17, a new one replaces the oldest.
    Cursor cursors[CONST_FILTER_CURSORS];
    u32    live      = 0;
    bool   wordStart = true;
    // A cursor that would end without a match is left out. One that would still be live in the
    // next step counts there as it would have (phantom): while 17 cursors are live, a new one
    // makes the oldest leave.
    u32 phantom = 0;
    for (const char16_t* at = copy;; ++at) {
        if (!live) {
            const char16_t* next = QuietNext(at, filterLevelIndex, table, roots);
            if (next != at) {
                wordStart = next[-1] == ' ';
                phantom   = 0;
                at        = next;
            }
        }
        const char16_t ch = *at;
        const u32 phantomNow = phantom;
        phantom = 0;
        if (ch == ' ') {
            wordStart = true;
        } else {
            if (live + phantomNow == CONST_FILTER_CURSORS) {
                for (u32 i = 1; i < live; ++i)
                    cursors[i - 1] = cursors[i];
                --live;
            }
            if (ch >= 128) {
                cursors[live++] = Cursor{at, nullptr, 0, rootCount, wordStart, false};
            } else if (rootAscii.child[ch] >= 0) {
                // Started here, it would end in this step (a leaf) or the next one unmatched.
                if (!rootAscii.EndsUnmatched(ch, at[1], filterLevelIndex))
                    cursors[live++] = Cursor{at, nullptr, 0, rootCount, wordStart, false};
                else
                    phantom = table[rootAscii.child[ch]].childCount ? 1 : 0;
            }
            wordStart = false;
        }
        if (!live) {
            if (!ch)
                break;
            continue;
        }
        u32 kept = 0;
        for (u32 i = 0; i < live; ++i) {
            Cursor& cursor = cursors[i];
            i32     child;
            if (cursor.start == at && ch < 128)
                child = rootAscii.child[ch];
            else
                child = ChildOf(table, letters, cursor.first, cursor.count, ch);
            if (child >= 0 && ch) {
                const FilterRec& node = table[child];
                cursor.first = node.firstChild;
                cursor.count = node.childCount;
                // Bit n: whether action n makes a match here (none never does).
                const u32 noSpace   = !cursor.spaceSeen;
                const u32 fromStart = noSpace & cursor.wordStart;
                const u32 wholeWord = fromStart & (at[1] == ' ' || !at[1]);
                const u32 matches   = (noSpace << FILTER_ACTION_NO_SPACE) | (1u << FILTER_ACTION_ALWAYS) |
                                    (fromStart << FILTER_ACTION_WORD_START) | (wholeWord << FILTER_ACTION_WHOLE_WORD);
                const u32 action    = node.level[filterLevelIndex];
                if (action <= FILTER_ACTION_WHOLE_WORD && ((matches >> action) & 1))
                    cursor.matchEnd = at + 1;
                if (ch == ' ')
                    cursor.spaceSeen = true;
                if (node.childCount || ch == ' ') {
                    if (kept != i)  // a cursor that keeps its place is not copied onto itself
                        cursors[kept] = cursor;
                    ++kept;
                    continue;
                }
                // A leaf: the cursor ends with whatever it matched.
            }
            if (cursor.matchEnd) {
                for (const char16_t* masked = cursor.start; masked < cursor.matchEnd; ++masked) {
                    if (*masked != ' ')
                        text[masked - copy] = '-';
                }
            }
        }
        live = kept;
        if (!ch)
            break;
    }
    if (copy != stackCopy)
        FREE(copy);
}

}  // namespace

void ConstFilterChatTable(char16_t* text, u32 level, const FilterRec* table, u32 rootCount) {
    if (!level || level > CONST_FILTER_LEVELS)
        return;
    const u32 filterLevelIndex = level - 1;
    ASSERT(filterLevelIndex < CONST_FILTER_LEVELS);
    if (table == FILTER_TABLE) {
        static u8               s_builtInPairs[CONST_FILTER_LEVELS * QUIET_PAIRS];
        static const RootTables s_builtInRoots(FILTER_TABLE, FILTER_ROOT_COUNT, s_builtInPairs,
                                               (1u << CONST_FILTER_LEVELS) - 1);
        FilterChat(text, filterLevelIndex, table, rootCount, s_builtInRoots);
        return;
    }
    // Another tree (tests, tools): its root tables are built for the call.
    u8               ownPairs[QUIET_PAIRS];
    const RootTables ownRoots(table, rootCount, ownPairs, 1u << filterLevelIndex);
    FilterChat(text, filterLevelIndex, table, rootCount, ownRoots);
}

void ConstFilterChat(char16_t* text, u32 level) {
    ConstFilterChatTable(text, level, FILTER_TABLE, FILTER_ROOT_COUNT);
}
