// Sealed decks: the skills a player may use on the special maps, a reproducible choice per
// profession made from a 32-bit deck seed (seed 0: no sealed deck).
//
//   ConstSealedDeckBuild      the deck's skills, profession by profession
//   ConstSealedDeckHasSkill   whether one skill is in the deck; draws the same numbers as the
//                             build, stopping as soon as the skill comes up
//   ConstSealedDeckDraw, ConstSealedDeckDrawHas, ConstSealedDeckAppendFixed   the steps of both
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

constexpr u32 CONST_SEALED_DECK_SIZE = 20;       // the deck size whose per-profession totals are fixed
constexpr u32 CONST_SEALED_DECK_ALL = 11;        // profession selector: every profession
constexpr u32 CONST_SEALED_DECK_SUBSEEDS = 20;

// One profession's pools (extra lists may be null with size 0).
struct ConstSealedDeckPools {
    const u32* main;
    u32        mainCount;
    const u32* extra1;
    u32        extra1Count;
    const u32* extra2;
    u32        extra2Count;
    const u32* fixed;  // CONST_SKILLS = an empty slot
    u32        fixedCount;
    u32        nonEliteTotal;
    const u32* elite;
    u32        eliteCount;
    u32        elitePicks;
};

struct ConstSealedDeckList {
    const u32* skills;
    u32        count;
};

// Appends nothing for seed 0; selector 0 builds no profession, CONST_SEALED_DECK_ALL all of them,
// 1..10 one; selectors 0 and CONST_SEALED_DECK_ALL add the common skills.
void ConstSealedDeckBuild(TArray<u32>* out, u32 seed, u32 deckSize, u32 selector, u32 noElites);
// Asserts "profession < CHAR_PROFESSIONS".
u32 ConstSealedDeckHasSkill(u32 skillId, u32 seed, u32 profession, u32 elite);

void ConstSealedDeckDraw(TArray<u32>* out, ConstSealedDeckList main, ConstSealedDeckList extra1,
                         ConstSealedDeckList extra2, u32 subSeed, u32 picks);
u32  ConstSealedDeckDrawHas(u32 skillId, ConstSealedDeckList main, ConstSealedDeckList extra1,
                            ConstSealedDeckList extra2, u32 subSeed, u32 picks);
u32  ConstSealedDeckAppendFixed(TArray<u32>* out, u32 count, const u32* skills);

// The pools of profession 1..10 (row 0 is empty).
const ConstSealedDeckPools* ConstSealedDeckGetPools(u32 profession);

namespace constdata {
extern const ConstSealedDeckPools g_sealedDeck[11];
}  // namespace constdata
