/*
 * Computes character numbers from constant tables and closed formulas, keeping no state between
 * calls. Packing and reading an appearance slot go through the same table row, so the pieces of
 * different slots can be joined with a bitwise or. The experience functions share one threshold
 * formula: the step lookup inverts it, and the range lookup asks for the threshold of the step
 * found and of the one after it.
 */
#include "Char/CharData.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"

#include <cmath>

namespace {

struct AppearanceSlot {
    u32 slot;
    u32 shift;
    u32 bits;
};

constexpr AppearanceSlot s_appearanceSlot[CHAR_APPEARANCES] = {
    {0, 15, 5}, {1, 10, 5}, {2, 24, 6}, {3, 20, 4}, {4, 30, 2}, {5, 1, 4}, {6, 0, 1}, {7, 5, 5},
};

// Overlapping slots give 0 and a gap leaves a bit clear, so either mistake in the table stops the
// build.
constexpr u32 SlotsCover() {
    u32 bits = 0;
    for (const AppearanceSlot& s : s_appearanceSlot) {
        const u32 mask = (u32)(((u64)1 << s.bits) - 1) << s.shift;
        if (bits & mask)
            return 0;
        bits |= mask;
    }
    return bits;
}
static_assert(SlotsCover() == 0xFFFFFFFFu, "the appearance slots cover the word without overlap");

constexpr i32 s_attribPoints[CHAR_ATTRIB_LEVELS] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, -1};

constexpr u32 PRICE_COUNTS = 21;
constexpr u32 s_price[2][PRICE_COUNTS] = {
    {50, 60, 70, 80, 90, 100, 125, 150, 175, 200, 250, 300, 350, 400, 475, 550, 625, 700, 800, 900, 1000},
    {25, 30, 35, 40, 45, 50, 60, 75, 90, 100, 125, 150, 175, 200, 225, 250, 300, 350, 400, 450, 500},
};

constexpr u32 SKILL_STEP_LINEAR = 22;      // from this step on the thresholds grow linearly
// Both formulas give 182600 at step 22, so the thresholds join without a jump.
constexpr u32 SKILL_LINEAR_START = 182600;  // R(22)

const AppearanceSlot& Slot(u32 slot) {
    ASSERT_MSG(slot < ARRAY_COUNT(s_appearanceSlot), "slot < arrsize(s_appearanceSlot)");
    const AppearanceSlot& data = s_appearanceSlot[slot];
    ASSERT_MSG(data.slot == slot, "data.slot == slot");
    return data;
}

u32 SlotMask(const AppearanceSlot& data) {
    return (u32)(((u64)1 << data.bits) - 1);
}

}  // namespace

u32 CharDataAppearancePack(u32 slot, u32 value) {
    const AppearanceSlot& data = Slot(slot);
    // Excess bits are dropped, so they cannot spill into a neighbour: slot 3 with value 0x1F keeps
    // 0xF and gives 0x00F00000.
    return (value & SlotMask(data)) << data.shift;
}

u32 CharDataAppearanceGet(u32 slot, u32 appearance) {
    const AppearanceSlot& data = Slot(slot);
    return (appearance >> data.shift) & SlotMask(data);
}

i32 CharDataAttribPointsCost(u32 level) {
    ASSERT_MSG(level < ARRAY_COUNT(s_attribPoints), "level < arrsize(s_attribPoints)");
    return s_attribPoints[level];
}

i32 CharDataAttribPointsRefund(u32 level) {
    ASSERT_MSG(level < ARRAY_COUNT(s_attribPoints), "level < arrsize(s_attribPoints)");
    // Lowering from a level returns what raising to it cost: level 4 gives entry 3, which is 4
    // points.
    return level ? s_attribPoints[level - 1] : 0;
}

u64 CharDataExperienceGetSkillRequirement(u32 step) {
    if (step < SKILL_STEP_LINEAR)
        return ((u64)300 * step + 1700) * step;
    return (u64)15000 * step - 147400;
}

u32 CharDataExperienceGetSkillStep(u32 experience) {
    u32 n;
    if (experience >= SKILL_LINEAR_START) {
        n = (u32)(((u64)experience + 147400) / 15000);
    } else {
        // Solves 300 n² + 1700 n = experience for n, times 600. Experience 2000 gives 2300 - 1700
        // = 600, so step 1.
        const float x = (float)(std::sqrt(1200.0 * experience + 2890000.0) - 1700.0);
        n = MathRoundU(x) / 600;
        // Rounding can land one step off: if 1999 yields 600 instead of 599.74, n becomes 1, and
        // R(1) = 2000 takes it back to 0.
        if (experience < CharDataExperienceGetSkillRequirement(n))
            --n;
        else if (experience >= CharDataExperienceGetSkillRequirement(n + 1))
            ++n;
    }
    ASSERT_MSG(experience >= CharDataExperienceGetSkillRequirement(n),
               "experience >= CharDataExperienceGetSkillRequirement(skills)");
    return n;
}

void CharDataExperienceGetSkillRange(u32 experience, u32* current, u32* next) {
    const u32 n = CharDataExperienceGetSkillStep(experience);
    const u64 nextReq = CharDataExperienceGetSkillRequirement(n + 1);
    *current = (u32)CharDataExperienceGetSkillRequirement(n);
    *next = nextReq > 0xFFFFFFFFu ? 0xFFFFFFFFu : (u32)nextReq;
}

u32 CharDataGetPrice(u32 count, u32 flag) {
    ASSERT(flag < 2);
    return s_price[flag][count < PRICE_COUNTS ? count : PRICE_COUNTS - 1];
}
