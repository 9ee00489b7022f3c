/*
 * Holds fixed tables in static storage and hands out pointers to single rows after asserting the
 * index. Glows, NPC bangs, auras and EULA rows are read straight from their arrays, while keyed
 * rows, feats and effects are read through pointers that test setters can redirect. Keyed lookup
 * is a binary search that continues through a cursor kept by the caller. Sorted feat access goes
 * through an array of row pointers, built on first use and rebuilt after the feat table is
 * replaced.
 */
#include "Const/ConstTables.h"

#include "Base/Os/Err.h"
#include "Const/ConstTest.h"

#include <algorithm>
#include <mutex>

namespace {

const ConstGlow s_glow[CONST_GLOW_ROWS] = {
    {0, 0x005E94}, {1, 0x409400}, {2, 0xC00000}, {3, 0x008000}, {4, 0x800080},  {5, 0x0000C0},
    {6, 0xE987A7}, {7, 0xC8C800}, {8, 0x848EB5}, {9, 0x8CF7F7}, {10, 0x606000},
};

template <class Row, u32 N>
struct Indexed {
    // Value-initialised first, so every field other than index stays zero. The constexpr
    // constructor lets the tables be filled before any dynamic initialiser runs.
    Row rows[N];
    constexpr Indexed() : rows() {
        for (u32 i = 0; i < N; ++i)
            rows[i].index = i;
    }
};

const Indexed<ConstNpcBang, CONST_NPC_BANG_ROWS> s_npcBang;
const Indexed<ConstEffect, CONST_EFFECT_ROWS>    s_effect;
const Indexed<ConstAura, CONST_AURA_ROWS>        s_aura;

struct EulaRows {
    ConstEula rows[CONST_EULA_ROWS];
    constexpr EulaRows() : rows() {
        for (u32 i = 0; i < CONST_EULA_ROWS; ++i) {
            rows[i].territory = i;
            rows[i].version = CONST_EULA_VERSION;
        }
    }
};
const EulaRows s_eula;

// Rows with equal keys already satisfy the ascending order that ConstKeyedFind's binary search
// needs.
const ConstKeyed s_keyedBuiltIn[CONST_KEYED_ROWS] = {};

struct FeatRows {
    ConstFeat rows[CONST_FEAT_ROWS];
    constexpr FeatRows() : rows() {
        for (u32 i = 0; i < CONST_FEAT_ROWS; ++i)
            rows[i].index = i;
        // Row 0 alone gets a nonzero value; sortKey stays zero in every built-in row.
        rows[0].value = 10;
    }
};
const FeatRows s_featBuiltIn;

// The tables in use: the built-in ones unless a test installed its own.
const ConstKeyed* s_keyed = s_keyedBuiltIn;
u32               s_keyedCount = CONST_KEYED_ROWS;
const ConstFeat*  s_featData = s_featBuiltIn.rows;

std::mutex       s_featSortLock;
bool             s_featSorted;
// Points into the table at s_featData, so it is valid only while s_featSorted is true.
const ConstFeat* s_featSortedRows[CONST_FEAT_ROWS];

void SortFeats() {
    std::lock_guard<std::mutex> hold(s_featSortLock);
    // Tested under the lock, so concurrent first calls sort once.
    if (s_featSorted)
        return;
    for (u32 i = 0; i < CONST_FEAT_ROWS; ++i)
        s_featSortedRows[i] = &s_featData[i];
    std::sort(s_featSortedRows, s_featSortedRows + CONST_FEAT_ROWS,
              [](const ConstFeat* a, const ConstFeat* b) { return a->sortKey < b->sortKey; });
    s_featSorted = true;
}

}  // namespace

const ConstGlow* ConstGlowGet(u32 index) {
    ASSERT_MSG(index < CONST_GLOW_ROWS, "index < arrsize(s_glow)");
    return &s_glow[index];
}

const ConstNpcBang* ConstNpcBangGet(u32 index) {
    ASSERT_MSG(index < CONST_NPC_BANG_ROWS, "index < arrsize(s_npcBang)");
    return &s_npcBang.rows[index];
}

namespace {
// Redirected by ConstEffectSetForTest. The bound stays CONST_EFFECT_ROWS, so a replacement needs
// all 2077 rows.
const ConstEffect* s_effectRows = s_effect.rows;
}  // namespace

const ConstEffect* ConstEffectGet(u32 index) {
    ASSERT_MSG(index < CONST_EFFECT_ROWS, "index < arrsize(s_effect)");
    return &s_effectRows[index];
}

const ConstAura* ConstAuraGet(u32 index) {
    ASSERT_MSG(index < CONST_AURA_ROWS, "index < arrsize(s_aura)");
    return &s_aura.rows[index];
}

const ConstFeat* ConstFeatGet(u32 index) {
    ASSERT_MSG(index < CONST_FEAT_ROWS, "index < arrsize(s_featData)");
    return &s_featData[index];
}

const ConstEula* ConstEulaGet(u32 territory) {
    ASSERT_MSG(territory < CONST_EULA_ROWS, "index < arrsize(s_eula)");
    ASSERT_MSG(s_eula.rows[territory].territory == territory, "s_eula[index].territory == index");
    return &s_eula.rows[territory];
}

const ConstKeyed* ConstKeyedFind(u32 key, u32* cursor) {
    ASSERT(cursor);
    if (!*cursor) {
        // With keys 3, 5, 5, 9 and key 5, the search sets the cursor to 1. Two calls return rows 1
        // and 2, and a third finds 9 at position 3 and returns null.
        const ConstKeyed* first = std::lower_bound(s_keyed, s_keyed + s_keyedCount, key,
                                                   [](const ConstKeyed& row, u32 k) { return row.key < k; });
        *cursor = (u32)(first - s_keyed);
    }
    // The count is tested first because the search yields s_keyedCount when every key is smaller.
    if (*cursor < s_keyedCount && s_keyed[*cursor].key == key)
        return &s_keyed[(*cursor)++];
    return nullptr;
}

const ConstFeat* ConstFeatGetSorted(u32 index) {
    ASSERT_MSG(index < CONST_FEAT_ROWS, "index < arrsize(s_featData)");
    SortFeats();
    return s_featSortedRows[index];
}

void ConstKeyedSetForTest(const ConstKeyed* rows, u32 count) {
    // A cursor is a position in the current table, so a search must restart from 0 after a swap.
    s_keyed = rows ? rows : s_keyedBuiltIn;
    s_keyedCount = rows ? count : CONST_KEYED_ROWS;
}

void ConstFeatSetForTest(const ConstFeat* rows) {
    std::lock_guard<std::mutex> hold(s_featSortLock);
    s_featData = rows ? rows : s_featBuiltIn.rows;
    // Forces a new sort; otherwise the sorted pointers would still lead into the previous table.
    s_featSorted = false;
}

void ConstEffectSetForTest(const ConstEffect* rows) {
    s_effectRows = rows ? rows : s_effect.rows;
}
