// The chat word filter.
#include "Net/Const/ConstFilter.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Str.h"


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

// The child of [first, first + count) with that character, or -1.
i32 FindChild(const FilterRec* table, u32 first, u32 count, char16_t ch) {
    u32 low = first, high = first + count;
    while (low < high) {
        const u32 middle = (low + high) / 2;
        if (table[middle].character < ch)
            low = middle + 1;
        else
            high = middle;
    }
    return low < first + count && table[low].character == ch ? (i32)low : -1;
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

void FilterChat(char16_t* text, u32 filterLevelIndex, const FilterRec* table, u32 rootCount, const RootAscii& rootAscii) {

    // The normalised copy: on the stack for usual lines, on the heap for long ones.
    const u32 length = StrLen(text);
    char16_t  stackCopy[NORMALIZED_STACK_CHARS];
    char16_t* copy = length < NORMALIZED_STACK_CHARS ? stackCopy
                                                      : (char16_t*)ALLOC((length + 1) * (u32)sizeof(char16_t));
    for (u32 i = 0; i < length; ++i)
        copy[i] = text[i] <= 0xFF ? LATIN1_FORMS.form[text[i]] : ConstFilterNormalize(text[i]);
    copy[length] = 0;

    // The live cursors in the order they started; at most 17, a new one replaces the oldest.
    Cursor cursors[CONST_FILTER_CURSORS];
    u32    live      = 0;
    bool   wordStart = true;
    // A cursor that would end without a match is left out. One that would still be live in the
    // next step counts there as it would have (phantom): while 17 cursors are live, a new one
    // makes the oldest leave.
    u32 phantom = 0;
    for (const char16_t* at = copy;; ++at) {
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
                child = FindChild(table, cursor.first, cursor.count, ch);
            if (child >= 0 && ch) {
                const FilterRec& node = table[child];
                cursor.first = node.firstChild;
                cursor.count = node.childCount;
                bool match   = false;
                switch (node.level[filterLevelIndex]) {
                case FILTER_ACTION_ALWAYS: match = true; break;
                case FILTER_ACTION_NO_SPACE: match = !cursor.spaceSeen; break;
                case FILTER_ACTION_WORD_START: match = cursor.wordStart && !cursor.spaceSeen; break;
                case FILTER_ACTION_WHOLE_WORD:
                    match = cursor.wordStart && !cursor.spaceSeen && (at[1] == ' ' || !at[1]);
                    break;
                default: break;
                }
                if (match)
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
        static const RootAscii s_builtInRoot(FILTER_TABLE, FILTER_ROOT_COUNT);
        FilterChat(text, filterLevelIndex, table, rootCount, s_builtInRoot);
        return;
    }
    // Another tree (tests, tools): its root table is built for the call.
    const RootAscii ownRoot(table, rootCount);
    FilterChat(text, filterLevelIndex, table, rootCount, ownRoot);
}

void ConstFilterChat(char16_t* text, u32 level) {
    ConstFilterChatTable(text, level, FILTER_TABLE, FILTER_ROOT_COUNT);
}
