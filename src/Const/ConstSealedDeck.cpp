/*
 * Turns a seed into a repeatable choice of skills from each profession's pools. The seed is
 * expanded into twenty sub-seeds, two per profession: one for the draw from the main and extra
 * lists, one for the elite draw. Building a deck and asking for one skill both end in Run, which
 * either collects what it draws or stops at the skill looked for. The two agree only while they
 * use the same sub-seed, list order and number of picks, so a change to one side must be made to
 * the other.
 */
#include "Const/ConstSealedDeck.h"
#include "Const/ConstAttrib.h"
#include "Const/ConstSkill.h"
#include "Const/ConstTest.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Rand.h"

#include <initializer_list>

namespace {

const u32 s_common[] = {0, 2};
// The order the professions are built in; a profession's place in it picks its sub-seeds.
const u32 s_order[10] = {7, 5, 4, 6, 3, 1, 2, 10, 8, 9};

const ConstSealedDeckPools* s_pools = constdata::g_sealedDeck;

// Entries 0..9 seed the non-elite draws and 10..19 the elite draws, both indexed by place in
// s_order.
void SubSeeds(u32 seed, u32 numbers[CONST_SEALED_DECK_SUBSEEDS]) {
    CRandom random;
    random.Seed(seed);
    for (u32 n = 0; n < CONST_SEALED_DECK_SUBSEEDS; ++n)
        numbers[n] = random.Next();
}

// Finds the index the build loop has when it reaches this profession: 7 gives 0 and 9 gives 9.
// Profession 0 is not in the order, so callers handle it first.
u32 Place(u32 profession) {
    for (u32 n = 0; n < 10; ++n)
        if (s_order[n] == profession)
            return n;
    ASSERT(!"profession in the build order");
    return 0;
}

ConstSealedDeckList Main(const ConstSealedDeckPools& pools) {
    return {pools.main, pools.mainCount};
}
ConstSealedDeckList Extra1(const ConstSealedDeckPools& pools) {
    return {pools.extra1, pools.extra1Count};
}
ConstSealedDeckList Extra2(const ConstSealedDeckPools& pools) {
    return {pools.extra2, pools.extra2Count};
}
ConstSealedDeckList Elite(const ConstSealedDeckPools& pools) {
    return {pools.elite, pools.eliteCount};
}

// Must skip the same empty slots as ConstSealedDeckAppendFixed, because the query subtracts this
// count from its picks where the build subtracts the appended count.
u32 FixedCount(const ConstSealedDeckPools& pools) {
    u32 count = 0;
    for (u32 n = 0; n < pools.fixedCount; ++n)
        count += pools.fixed[n] != CONST_SKILLS;
    return count;
}

bool Contains(ConstSealedDeckList list, u32 skillId) {
    for (u32 n = 0; n < list.count; ++n)
        if (list.skills[n] == skillId)
            return true;
    return false;
}

// One draw: the granted element of each extra list, then picks from the rest and the main list.
// With skillId given the draw stops as soon as that skill is granted or drawn (1).
u32 Run(TArray<u32>* out, u32 skillId, bool find, ConstSealedDeckList main, ConstSealedDeckList extra1,
        ConstSealedDeckList extra2, u32 subSeed, u32 picks) {
    CRandom random;
    random.Seed(subSeed);
    TArray<u32> candidates;
    // A non-empty extra list uses up one random number even if it holds a single skill; an empty
    // one uses none.
    for (const ConstSealedDeckList& extra : {extra1, extra2}) {
        if (!extra.count)
            continue;
        const u32 granted = random.Next() % extra.count;
        if (find && extra.skills[granted] == skillId)
            return 1;
        if (out)
            out->Add(extra.skills[granted]);
        // The granted skill costs a pick but is handed out even when none is left; the test keeps
        // the unsigned count from wrapping.
        if (picks)
            --picks;
        // The rest of the extra lists stand before the main list among the candidates, and this
        // order decides which skill a drawn index means.
        for (u32 n = 0; n < extra.count; ++n)
            if (n != granted)
                candidates.Add(extra.skills[n]);
    }
    candidates.Append(main.skills, main.count);
    while (picks && candidates.Count()) {
        const u32 drawn = random.Next() % candidates.Count();
        if (find && candidates[drawn] == skillId)
            return 1;
        if (out)
            out->Add(candidates[drawn]);
        // Removal must keep the order, or later indexes would name other skills: after index 1 is
        // drawn from {5, 8, 9}, index 1 means 9.
        candidates.DeleteOrdered(drawn);
        --picks;
    }
    return 0;
}

}  // namespace

const ConstSealedDeckPools* ConstSealedDeckGetPools(u32 profession) {
    ASSERT_MSG(profession < CONST_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    return &s_pools[profession];
}

u32 ConstSealedDeckAppendFixed(TArray<u32>* out, u32 count, const u32* skills) {
    u32 appended = 0;
    for (u32 n = 0; n < count; ++n) {
        if (skills[n] == CONST_SKILLS)
            continue;
        out->Add(skills[n]);
        ++appended;
    }
    return appended;
}

void ConstSealedDeckDraw(TArray<u32>* out, ConstSealedDeckList main, ConstSealedDeckList extra1,
                         ConstSealedDeckList extra2, u32 subSeed, u32 picks) {
    Run(out, 0, false, main, extra1, extra2, subSeed, picks);
}

u32 ConstSealedDeckDrawHas(u32 skillId, ConstSealedDeckList main, ConstSealedDeckList extra1,
                           ConstSealedDeckList extra2, u32 subSeed, u32 picks) {
    // A skill in none of the lists fails before any number is drawn.
    if (!Contains(main, skillId) && !Contains(extra1, skillId) && !Contains(extra2, skillId))
        return 0;
    return Run(nullptr, skillId, true, main, extra1, extra2, subSeed, picks);
}

void ConstSealedDeckBuild(TArray<u32>* out, u32 seed, u32 deckSize, u32 selector, u32 noElites) {
    if (!seed)
        return;
    u32 numbers[CONST_SEALED_DECK_SUBSEEDS];
    SubSeeds(seed, numbers);
    for (u32 place = 0; place < 10; ++place) {
        const u32 profession = s_order[place];
        // Skipping does not shift the sub-seeds, which go by place, so a profession built alone
        // gets the same skills as in the full deck.
        if (selector != CONST_SEALED_DECK_ALL && selector != profession)
            continue;
        const ConstSealedDeckPools& pools = s_pools[profession];
        u32 nonElite = pools.nonEliteTotal;
        u32 elite = pools.elitePicks;
        // Other sizes are split one quarter to elites, rounded down: size 10 gives 2 elite and 8
        // non-elite picks.
        if (deckSize != CONST_SEALED_DECK_SIZE) {
            elite = deckSize / 4;
            nonElite = deckSize - deckSize / 4;
        }
        const u32 fixed = ConstSealedDeckAppendFixed(out, pools.fixedCount, pools.fixed);
        // Fixed skills count towards the non-elite total; if they already fill it, the picks are 0
        // instead of a wrapped difference.
        ConstSealedDeckDraw(out, Main(pools), Extra1(pools), Extra2(pools), numbers[place],
                            nonElite > fixed ? nonElite - fixed : 0);
        if (!noElites)
            ConstSealedDeckDraw(out, Elite(pools), {}, {}, numbers[10 + place], elite);
    }
    if (selector == CONST_SEALED_DECK_ALL || selector == 0)
        out->Append(s_common, 2);
}

u32 ConstSealedDeckHasSkill(u32 skillId, u32 seed, u32 profession, u32 elite) {
    // Without a seed every skill passes, although the build appends nothing for it.
    if (!seed)
        return 1;
    if (!profession)
        return skillId == s_common[0] || skillId == s_common[1];
    ASSERT_MSG(profession < CONST_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    if (profession >= CONST_PROFESSIONS)
        return 0;
    const ConstSealedDeckPools& pools = s_pools[profession];
    u32 numbers[CONST_SEALED_DECK_SUBSEEDS];
    SubSeeds(seed, numbers);
    const u32 place = Place(profession);
    // The flag chooses which of the two draws is replayed, and the pick counts are those of a
    // CONST_SEALED_DECK_SIZE deck.
    if (elite)
        return ConstSealedDeckDrawHas(skillId, Elite(pools), {}, {}, numbers[10 + place], pools.elitePicks);
    for (u32 n = 0; n < pools.fixedCount; ++n)
        if (pools.fixed[n] != CONST_SKILLS && pools.fixed[n] == skillId)
            return 1;
    const u32 fixed = FixedCount(pools);
    return ConstSealedDeckDrawHas(skillId, Main(pools), Extra1(pools), Extra2(pools), numbers[place],
                                  pools.nonEliteTotal > fixed ? pools.nonEliteTotal - fixed : 0);
}

// Null brings the built-in pools back. The table is not copied, so it must outlive its use, and it
// is indexed by profession number.
void ConstSealedDeckSetPoolsForTest(const ConstSealedDeckPools* pools) {
    s_pools = pools ? pools : constdata::g_sealedDeck;
}
