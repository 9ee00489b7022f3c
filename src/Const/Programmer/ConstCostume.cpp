/*
 * Answers costume lookups by set number and searches the other way, from a model key to its set.
 * All lookups read through two table pointers, which start at built-in rows and can be redirected
 * by the test hook. Set numbers start at 1 and rows at 0, so each access subtracts one, and 0 is
 * left free to mean not found.
 */
#include "Const/Programmer/ConstCostume.h"

#include "Base/Os/Err.h"
#include "Const/Programmer/ConstProgrammerTest.h"

namespace {

struct CostumeRows {
    ConstCostumeBody bodies[COSTUME_BODY_COUNT];
    ConstCostumeHat  hats[COSTUME_HAT_COUNT];
    // Zeroes all rows first, so every built-in model key is 0 and the find functions match nothing
    // until other rows are installed.
    constexpr CostumeRows() : bodies(), hats() {
        for (ConstCostumeBody& body : bodies)
            body.value = COSTUME_VALUE;
        for (ConstCostumeHat& hat : hats)
            hat.value = COSTUME_VALUE;
        hats[12 - 1].value = COSTUME_HAT_12_VALUE;
    }
};
const CostumeRows s_builtIn;

const ConstCostumeBody* s_bodies = s_builtIn.bodies;
const ConstCostumeHat*  s_hats = s_builtIn.hats;

void CheckBody(u32 set) {
    // The subtraction is unsigned, so set 0 wraps to 0xFFFFFFFF and fails the same comparison that
    // rejects 24.
    ASSERT_MSG(set - 1 < COSTUME_BODY_COUNT, "set - 1 < COSTUME_BODY_COUNT");
}
void CheckHat(u32 set) {
    ASSERT_MSG(set - 1 < COSTUME_HAT_COUNT, "set - 1 < COSTUME_HAT_COUNT");
}
void CheckProfession(u32 profession) {
    ASSERT_MSG(profession < COSTUME_PROFESSIONS, "profession < CHAR_PROFESSIONS");
}

}  // namespace

u32 ConstCostumeBodyGet(u32 set) {
    CheckBody(set);
    return s_bodies[set - 1].value;
}

u32 ConstCostumeBodyModel(u32 set, u32 slot, u32 profession) {
    CheckBody(set);
    ASSERT_MSG(slot < COSTUME_BODY_SLOTS, "slot < 4");
    CheckProfession(profession);
    return s_bodies[set - 1].models[profession][slot];
}

// Key 0 is no model: rows without one are never found by it.
u32 ConstCostumeBodyFind(u32 key, u32 profession) {
    CheckProfession(profession);
    if (!key)
        return 0;
    for (u32 set = 1; set <= COSTUME_BODY_COUNT; ++set)
        if (s_bodies[set - 1].models[profession][0] == key)
            return set;
    return 0;
}

u32 ConstCostumeHatGet(u32 set) {
    CheckHat(set);
    return s_hats[set - 1].value;
}

u32 ConstCostumeHatModel(u32 set, u32 profession) {
    CheckHat(set);
    CheckProfession(profession);
    return s_hats[set - 1].models[profession];
}

u32 ConstCostumeHatFind(u32 key, u32 profession) {
    CheckProfession(profession);
    if (!key)
        return 0;
    for (u32 set = 1; set <= COSTUME_HAT_COUNT; ++set)
        if (s_hats[set - 1].models[profession] == key)
            return set;
    return 0;
}

// Only the pointers are kept, so the arrays must outlive their use. Each argument is handled
// separately: a null one restores its own table.
void ConstCostumeSetForTest(const ConstCostumeBody* bodies, const ConstCostumeHat* hats) {
    s_bodies = bodies ? bodies : s_builtIn.bodies;
    s_hats = hats ? hats : s_builtIn.hats;
}
