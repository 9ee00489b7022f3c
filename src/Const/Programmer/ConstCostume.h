// Costume sets: bodies (sets 1-23) and hats (sets 1-59), each with a value and a model key per
// profession (and, for bodies, per slot).
//
//   ConstCostumeBodyGet, ConstCostumeBodyModel, ConstCostumeBodyFind
//   ConstCostumeHatGet, ConstCostumeHatModel, ConstCostumeHatFind
//
// The values are built in (44, and 41 for hat set 12); the model keys are game data this build
// does not carry and read as 0. Tests install their own keys through ConstProgrammerTest.h.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 COSTUME_BODY_COUNT   = 23;
constexpr u32 COSTUME_HAT_COUNT    = 59;
constexpr u32 COSTUME_BODY_SLOTS   = 4;
constexpr u32 COSTUME_PROFESSIONS  = 11;  // professions 0-10
constexpr u32 COSTUME_VALUE        = 44;
constexpr u32 COSTUME_HAT_12_VALUE = 41;

struct ConstCostumeBody {
    u32 value;
    u32 models[COSTUME_PROFESSIONS][COSTUME_BODY_SLOTS];
};
struct ConstCostumeHat {
    u32 value;
    u32 models[COSTUME_PROFESSIONS];
};
static_assert(sizeof(ConstCostumeBody) == 4 + 11 * 4 * 4 && sizeof(ConstCostumeHat) == 4 + 11 * 4);

// Each asserts "set - 1 < COSTUME_BODY_COUNT" (hats: COSTUME_HAT_COUNT), "slot < 4" and
// "profession < CHAR_PROFESSIONS" where they apply.
u32 ConstCostumeBodyGet(u32 set);
u32 ConstCostumeBodyModel(u32 set, u32 slot, u32 profession);
u32 ConstCostumeBodyFind(u32 key, u32 profession);  // the first set whose slot-0 key matches, else 0 (also for key 0)
u32 ConstCostumeHatGet(u32 set);
u32 ConstCostumeHatModel(u32 set, u32 profession);
u32 ConstCostumeHatFind(u32 key, u32 profession);   // the first set whose key matches, else 0 (also for key 0)
