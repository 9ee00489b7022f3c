// The streak classes and the pair table: game data compiled into the program.
//
//   ConstStreakGet   a streak class row by index
//   ConstPairGet     the two words of a pair row
//
// Row 0 is the empty class (no streak); rows 1-21 are the program's streak classes. Tests install
// their own rows through ConstProgrammerTest.h.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_STREAK_ROWS = 22;
constexpr u32 CONST_PAIR_ROWS   = 23;
constexpr u32 CONST_STREAK_WORD = 128;  // the first word of rows 1-21

struct ConstStreak {
    u32   word;        // segment count: CONST_STREAK_WORD, 0 in the empty row 0
    float scale;       // fade time in seconds, 0.1 to 1.5
    u32   fileId;      // texture archive file id, 0: none
    i8    hue;         // the recolouring of the texture, in steps of 1/100 turn
    i8    saturation;  // percent added
    i8    value;       // percent added
    u8    alpha;       // the alpha a new segment starts with
};
struct ConstPair {
    u32 first;
    u32 second;
};
static_assert(sizeof(ConstStreak) == 16 && sizeof(ConstPair) == 8);

const ConstStreak* ConstStreakGet(u32 index);  // asserts "index < arrsize(s_streakClass)"
// Copies the row's two words; asserts "index < arrsize(s_pair)" (our callers pass only 0-22).
void ConstPairGet(u32 index, u32* first, u32* second);
