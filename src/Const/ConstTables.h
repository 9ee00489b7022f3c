// Constant tables of effects, glows, markers, the end-user licence rows, the credits keys and
// the feats: game data compiled into the program, read through accessors that assert their index.
//
//   ConstGlowGet, ConstNpcBangGet, ConstEffectGet, ConstAuraGet, ConstFeatGet   rows by index
//   ConstEulaGet        the row of a territory
//   ConstKeyedFind      the rows of one credits key, one per call
//   ConstFeatGetSorted  the feat rows ordered by their sort key
//
// The glow colours are built in; the other rows are game data this build does not carry and read
// as zeros (each row's index word is set, and the values that hold for every row). Tests install
// their own rows through ConstTest.h. Callers that index with server values check the range first.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_GLOW_ROWS     = 11;
constexpr u32 CONST_NPC_BANG_ROWS = 8;
constexpr u32 CONST_EFFECT_ROWS   = 2077;
constexpr u32 CONST_AURA_ROWS     = 44;
constexpr u32 CONST_EULA_ROWS     = 7;
constexpr u32 CONST_EULA_LANGUAGES = 11;
constexpr u32 CONST_EULA_VERSION  = 25;
constexpr u32 CONST_KEYED_ROWS    = 209;
constexpr u32 CONST_KEYED_TEXTS   = 4;
constexpr u32 CONST_KEYED_NO_TEXT = 100298;  // a text id the credits screen leaves out
constexpr u32 CONST_FEAT_ROWS     = 13;

struct ConstGlow {
    u32 index;
    u32 color;  // 0xRRGGBB: byte 0 red, byte 1 green, byte 2 blue (least significant first)
};
struct ConstNpcBang {
    u32 index;
    u32 modelFileId;
    u32 fileIds[2];
};
struct ConstEffect {
    u32 index;
    u32 fileId;
    u32 flags;
    u32 packed;
};
struct ConstAura {
    u32 index;
    u32 fileId;
    u32 packed;
};
struct ConstEula {
    u32             territory;  // equals the row index
    u32             version;    // CONST_EULA_VERSION
    const char16_t* texts[CONST_EULA_LANGUAGES];  // coded strings, one per text language
};
struct ConstKeyed {
    u32 key;  // a credits category; the table is sorted by it
    u32 textIds[CONST_KEYED_TEXTS];
};
struct ConstFeat {
    u32 index;
    u32 sortKey;
    u32 titleTextId;
    u32 value;
};
static_assert(sizeof(ConstGlow) == 8 && sizeof(ConstNpcBang) == 16 && sizeof(ConstEffect) == 16);
static_assert(sizeof(ConstAura) == 12 && sizeof(ConstKeyed) == 20 && sizeof(ConstFeat) == 16);

const ConstGlow*    ConstGlowGet(u32 index);     // asserts "index < arrsize(s_glow)"
const ConstNpcBang* ConstNpcBangGet(u32 index);  // asserts "index < arrsize(s_npcBang)"
const ConstEffect*  ConstEffectGet(u32 index);   // asserts "index < arrsize(s_effect)"
const ConstAura*    ConstAuraGet(u32 index);     // asserts "index < arrsize(s_aura)"
const ConstFeat*    ConstFeatGet(u32 index);     // asserts "index < arrsize(s_featData)"
// Asserts "index < arrsize(s_eula)" and "s_eula[index].territory == index".
const ConstEula*    ConstEulaGet(u32 territory);
// The next row with the key, or null. A cursor of 0 first becomes the position of the first row
// whose key is not below key; each row returned moves the cursor past it. Asserts "cursor".
const ConstKeyed*   ConstKeyedFind(u32 key, u32* cursor);
// The feat rows ordered by sortKey (equal keys in no particular order). Asserts "index < 13".
const ConstFeat*    ConstFeatGetSorted(u32 index);
