// Sealed decks: the build against a Python rendering of the recipe (with the generator's formula
// written out), the membership test against the build for many seeds, and the fixed cases.
#include "Const/ConstSealedDeck.h"
#include "Const/ConstSkill.h"

#include "Base/Rtl/Rand.h"

#include "Support/PythonOracle.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Expected values for one profession, in the order the rows below fill them in. The nonElite
// number is the whole non-elite share of a default deck with the fixed skills counted in, so
// profession 2, with 19 and two fixed skills, draws only 17.
struct Sizes {
    u32 main, extra1, extra2, fixed, nonElite, elite, elitePicks;
};
// The pool sizes of professions 1..10; fixed counts include the empty slots.
const Sizes s_sizes[11] = {
    {},
    {102, 0, 0, 1, 17, 36, 3},
    {102, 0, 0, 2, 19, 35, 4},
    {104, 0, 0, 1, 16, 35, 4},
    {100, 5, 0, 1, 20, 34, 5},
    {101, 0, 0, 1, 20, 32, 5},
    {107, 0, 0, 1, 20, 35, 5},
    {69, 9, 5, 1, 17, 24, 3},
    {65, 19, 0, 1, 16, 25, 4},
    {68, 0, 0, 1, 17, 15, 3},
    {67, 0, 0, 1, 17, 15, 3},
};

// Copies the built deck into a vector so that tests can compare it whole. A selector from 1 to 10
// builds one profession, 11 builds all ten, and 0 leaves only the common skills.
std::vector<u32> Build(u32 seed, u32 size, u32 selector, u32 noElites = 0) {
    TArray<u32> out;
    ConstSealedDeckBuild(&out, seed, size, selector, noElites);
    return std::vector<u32>(out.begin(), out.end());
}

// Writes a Python list literal. The comma after the last element is valid Python, and a count of
// zero gives "[]", which the script's draw treats as false and skips.
std::string PyList(const u32* skills, u32 count) {
    std::string s = "[";
    for (u32 n = 0; n < count; ++n)
        s += std::to_string(skills[n]) + ",";
    return s + "]";
}

// Collects the skills that can reach a deck from one side of a profession's pools. Being a set, it
// hides a skill listed twice within one side, so the size check in the first test has to catch
// that.
std::set<u32> PoolSkills(u32 profession, bool elite) {
    const ConstSealedDeckPools* pools = ConstSealedDeckGetPools(profession);
    std::set<u32> out;
    if (elite) {
        out.insert(pools->elite, pools->elite + pools->eliteCount);
        return out;
    }
    out.insert(pools->main, pools->main + pools->mainCount);
    if (pools->extra1Count)
        out.insert(pools->extra1, pools->extra1 + pools->extra1Count);
    if (pools->extra2Count)
        out.insert(pools->extra2, pools->extra2 + pools->extra2Count);
    // A fixed slot holding CONST_SKILLS is empty and names no skill, so it stays out of the set
    // although fixedCount includes it.
    for (u32 n = 0; n < pools->fixedCount; ++n)
        if (pools->fixed[n] != CONST_SKILLS)
            out.insert(pools->fixed[n]);
    return out;
}

}  // namespace

TEST(ConstSealedDeck, PoolsHaveTheirSizes) {
    // Indexed by profession, with row 0 unused. Only profession 2 has two fixed skills; the zero
    // that fills the second column elsewhere is not compared, because the loop stops at
    // fixedCount.
    const u32 fixed[11][2] = {{}, {1}, {446, 3068}, {CONST_SKILLS}, {115}, {40}, {180}, {814}, {CONST_SKILLS}, {1584}, {1506}};
    for (u32 p = 1; p <= 10; ++p) {
        const ConstSealedDeckPools* pools = ConstSealedDeckGetPools(p);
        EXPECT_EQ(pools->mainCount, s_sizes[p].main) << p;
        EXPECT_EQ(pools->extra1Count, s_sizes[p].extra1) << p;
        EXPECT_EQ(pools->extra2Count, s_sizes[p].extra2) << p;
        EXPECT_EQ(pools->fixedCount, s_sizes[p].fixed) << p;
        EXPECT_EQ(pools->nonEliteTotal, s_sizes[p].nonElite) << p;
        EXPECT_EQ(pools->eliteCount, s_sizes[p].elite) << p;
        EXPECT_EQ(pools->elitePicks, s_sizes[p].elitePicks) << p;
        for (u32 n = 0; n < pools->fixedCount; ++n)
            EXPECT_EQ(pools->fixed[n], fixed[p][n]) << p;
        // Each skill once in the profession's pools, and every id a skill.
        std::multiset<u32> all;
        for (bool elite : {false, true})
            for (u32 skill : PoolSkills(p, elite)) {
                all.insert(skill);
                EXPECT_LT(skill, CONST_SKILLS);
            }
        // The first check finds a skill that is both elite and non-elite. The second finds one
        // repeated within a side, since the sets would then add up to less than the table.
        // Profession 1 must give 102 + 36 + 1 = 139; professions 3 and 8 add nothing for their one
        // fixed slot, which is empty.
        EXPECT_EQ(all.size(), std::set<u32>(all.begin(), all.end()).size()) << p;
        EXPECT_EQ(all.size(), s_sizes[p].main + s_sizes[p].extra1 + s_sizes[p].extra2 + s_sizes[p].elite +
                                  (p == 3 || p == 8 ? 0 : s_sizes[p].fixed))
            << p;
    }
}

TEST(ConstSealedDeck, TheBuildFollowsThePythonRenderingOfTheRecipe) {
    // The generator's sequence first: seed 1 gives these five numbers (the fifth is where a
    // plain minimal-standard generator would differ).
    CRandom random;
    random.Seed(1);
    for (u32 want : {48271u, 182605794u, 1291394886u, 1914720637u, 2078669042u})
        EXPECT_EQ(random.Next(), want);

    std::ostringstream script;
    // A negative difference wraps to 2**31 or more, and taking off 2**31 then leaves it one higher
    // than adding the modulus 2**31 - 1 would. From 1914720637 the quotient is 43039 and the
    // difference -68814606, so the fifth number is 2078669042 and not 2078669041.
    script << "class R:\n"
              "    def __init__(self, s):\n        self.state = s if s else 123459876\n"
              "    def next(self):\n"
              "        s = self.state\n"
              "        t = (48271 * s - (s // 44488) * 2147483647) % 2**32\n"
              "        if t >= 2**31: t -= 2**31\n"
              "        if t == 0: t = 123459876\n"
              "        self.state = t\n        return t\n"
              "pools = {}\n";
    // The pools are written out from the tables themselves, so this comparison covers the drawing
    // steps, while the pool sizes are checked in the test above.
    for (u32 p = 1; p <= 10; ++p) {
        const ConstSealedDeckPools* pools = ConstSealedDeckGetPools(p);
        script << "pools[" << p << "] = (" << PyList(pools->main, pools->mainCount) << ", "
               << PyList(pools->extra1, pools->extra1Count) << ", " << PyList(pools->extra2, pools->extra2Count)
               << ", " << PyList(pools->fixed, pools->fixedCount) << ", " << pools->nonEliteTotal << ", "
               << PyList(pools->elite, pools->eliteCount) << ", " << pools->elitePicks << ")\n";
    }
    // The order of the candidates matters, because each pick is a remainder that indexes the list:
    // what is left of the extras comes first, then main, and pop keeps the rest in order. All
    // twenty sub-seeds are taken before any drawing, so a profession gets the same ones whether it
    // is built alone or with the others. The script spells CONST_SKILLS as 3436, so the two must
    // change together.
    script << "def draw(out, main, e1, e2, sub, picks):\n"
              "    r = R(sub)\n    cand = []\n"
              "    for e in (e1, e2):\n"
              "        if not e: continue\n"
              "        g = r.next() % len(e)\n        out.append(e[g])\n        picks = max(0, picks - 1)\n"
              "        cand += [x for i, x in enumerate(e) if i != g]\n"
              "    cand += main\n"
              "    while picks and cand:\n"
              "        i = r.next() % len(cand)\n        out.append(cand.pop(i))\n        picks -= 1\n"
              "def build(seed, size, sel, noelite):\n"
              "    out = []\n"
              "    if not seed: return out\n"
              "    r = R(seed)\n    nums = [r.next() for _ in range(20)]\n"
              "    for place, p in enumerate([7, 5, 4, 6, 3, 1, 2, 10, 8, 9]):\n"
              "        if sel != 11 and sel != p: continue\n"
              "        main, e1, e2, fixed, total, elite, epicks = pools[p]\n"
              "        if size != 20: epicks, total = size // 4, size - size // 4\n"
              "        f = [x for x in fixed if x != 3436]\n        out += f\n"
              "        draw(out, main, e1, e2, nums[place], max(0, total - len(f)))\n"
              "        if not noelite: draw(out, elite, [], [], nums[10 + place], epicks)\n"
              "    if sel in (0, 11): out += [0, 2]\n"
              "    return out\n";
    struct Case {
        u32 seed, size, selector, noElites;
    };
    // Sizes other than 20 give a quarter, rounded down, to elites: 30 splits into 7 and 23, 8 into
    // 2 and 6, and 3 into 0 and 3. Seed 0 gives an empty deck, and so does selector 12, which
    // matches no profession and adds no common skills.
    std::vector<Case> cases = {{1, 20, 11, 0}, {0x7FFFFFFF, 20, 11, 0}, {0xFFFFFFFF, 20, 11, 1}, {12345, 30, 11, 0},
                               {99, 20, 7, 0},  {99, 8, 4, 0},          {5, 20, 0, 0},           {5, 3, 8, 1},
                               {0, 20, 11, 0},  {77, 20, 12, 0}};
    CRandom seeds;
    seeds.Seed(2024);
    // Doubling and adding one keeps the seed odd, hence never zero, and reaches the upper half of
    // the 32-bit range without overflowing: the largest Next, 2**31 - 1, becomes 0xFFFFFFFF.
    for (u32 n = 0; n < 40; ++n)
        cases.push_back({seeds.Next() * 2 + 1, 20, 11, 0});
    script << "for seed, size, sel, noelite in [";
    for (const Case& c : cases)
        script << "(" << c.seed << "," << c.size << "," << c.selector << "," << c.noElites << "),";
    script << "]:\n    print(*build(seed, size, sel, noelite))\n";
    const std::vector<std::string> lines = PythonOracleRun(script.str());
    // An empty deck prints a blank line, so there must still be one line for each case. Stopping
    // on a mismatch keeps the loop from indexing past the output.
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t n = 0; n < cases.size(); ++n) {
        std::string got;
        for (u32 skill : Build(cases[n].seed, cases[n].size, cases[n].selector, cases[n].noElites))
            got += (got.empty() ? "" : " ") + std::to_string(skill);
        EXPECT_EQ(got, lines[n]) << cases[n].seed << " " << cases[n].size << " " << cases[n].selector;
    }
}

TEST(ConstSealedDeck, TheMembershipTestAgreesWithTheBuild) {
    std::set<u32> pools[11][2];
    for (u32 p = 1; p <= 10; ++p)
        for (bool elite : {false, true})
            pools[p][elite] = PoolSkills(p, elite);
    // Each seed asks about every skill of every pool: under the sanitizers a quarter of the seeds.
    const u32 rounds = kSanitizedBuild ? 250 : 1000;
    CRandom seeds;
    seeds.Seed(31337);
    for (u32 round = 0; round < rounds; ++round) {
        // Setting the lowest bit avoids seed zero, for which the deck is empty but the membership
        // test says yes.
        const u32 seed = seeds.Next() | 1;
        const std::vector<u32> deck = Build(seed, 20, 11);
        const std::set<u32> inDeck(deck.begin(), deck.end());
        // No skill may be dealt twice, the common skills 0 and 2 included; otherwise the counts
        // below could not add up to the deck's size.
        ASSERT_EQ(deck.size(), inDeck.size()) << seed;
        // Starts with the two common skills, which belong to no profession's count. The non-elite
        // shares add 179 and the elite picks 39, so each deck has 220 skills.
        u32 total = 2;
        for (u32 p = 1; p <= 10; ++p) {
            for (bool elite : {false, true}) {
                u32 count = 0;
                for (u32 skill : pools[p][elite]) {
                    const bool member = inDeck.count(skill) != 0;
                    count += member;
                    ASSERT_EQ(ConstSealedDeckHasSkill(skill, seed, p, elite ? 1 : 0), member ? 1u : 0u)
                        << "seed " << seed << " profession " << p << " skill " << skill << " elite " << elite;
                }
                EXPECT_EQ(count, elite ? s_sizes[p].elitePicks : s_sizes[p].nonElite) << seed << " " << p;
                total += count;
            }
        }
        EXPECT_EQ(deck.size(), total);
    }
}

TEST(ConstSealedDeck, SeedZeroCommonSkillsAndBounds) {
    // Seed zero builds nothing, yet the membership test answers 1 for the skills sampled here, so
    // the two agree only for other seeds.
    EXPECT_TRUE(Build(0, 20, 11).empty());
    for (u32 skill : {0u, 1u, 2u, 500u, 3435u})
        EXPECT_EQ(ConstSealedDeckHasSkill(skill, 0, 4, 0), 1u) << skill;
    // Profession 0 owns no pool, so with a real seed only the two common skills are members.
    for (u32 skill = 0; skill < 50; ++skill)
        EXPECT_EQ(ConstSealedDeckHasSkill(skill, 77, 0, 0), skill == 0 || skill == 2 ? 1u : 0u) << skill;
    // Profession 1: its fixed skill, 16 drawn, 3 elite; then the common skills.
    const std::vector<u32> one = Build(77, 20, 1);
    // The 17 already include the fixed skill, which comes first. A total of 20 also shows that a
    // single-profession selector does not append skills 0 and 2.
    ASSERT_EQ(one.size(), 17u + 3u);
    EXPECT_EQ(one[0], 1u);
    EXPECT_EQ(Build(77, 20, 1, 1).size(), 17u);
    const std::vector<u32> none = Build(77, 20, 0);
    EXPECT_EQ(none, (std::vector<u32>{0, 2}));
    EXPECT_DEATH(ConstSealedDeckHasSkill(1, 77, 11, 0), "profession < CHAR_PROFESSIONS");
}

TEST(ConstSealedDeck, DrawStepsOnSmallLists) {
    const u32 main[] = {10, 11, 12};
    const u32 extra[] = {20, 21};
    TArray<u32> out;
    // The granted extra counts as a pick; with one pick nothing else is drawn.
    ConstSealedDeckDraw(&out, {main, 3}, {extra, 2}, {}, 5, 1);
    ASSERT_EQ(out.Count(), 1u);
    EXPECT_TRUE(out[0] == 20 || out[0] == 21);
    // Picks beyond the candidates stop when they run out: the granted extra, then the other
    // extra and the main list, each once.
    out.Clear();
    // One granted extra, the other extra and three main skills make five, so 45 of the 50 picks go
    // unused.
    ConstSealedDeckDraw(&out, {main, 3}, {extra, 2}, {}, 5, 50);
    EXPECT_EQ(std::set<u32>(out.begin(), out.end()), (std::set<u32>{10, 11, 12, 20, 21}));
    EXPECT_EQ(out.Count(), 5u);
    EXPECT_EQ(ConstSealedDeckDrawHas(99, {main, 3}, {extra, 2}, {}, 5, 50), 0u);
    const u32 fixed[] = {7, CONST_SKILLS, 8};
    out.Clear();
    // The result counts the skills appended, not the slots: three slots with one empty give 2. The
    // recipe subtracts that number from the non-elite share, so an empty slot leads to one more
    // drawn skill.
    EXPECT_EQ(ConstSealedDeckAppendFixed(&out, 3, fixed), 2u);
    EXPECT_EQ(out.Count(), 2u);
}
