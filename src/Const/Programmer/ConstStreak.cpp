#include "Const/Programmer/ConstStreak.h"

#include "Base/Os/Err.h"
#include "Const/Programmer/ConstProgrammerTest.h"

namespace {

struct StreakRows {
    ConstStreak rows[CONST_STREAK_ROWS];
    constexpr StreakRows() : rows() {
        for (u32 i = 1; i < CONST_STREAK_ROWS; ++i)
            rows[i].word = CONST_STREAK_WORD;
    }
};
const StreakRows s_streakBuiltIn;
const ConstPair  s_pairBuiltIn[CONST_PAIR_ROWS] = {};

const ConstStreak* s_streakClass = s_streakBuiltIn.rows;
const ConstPair*   s_pair = s_pairBuiltIn;

}  // namespace

const ConstStreak* ConstStreakGet(u32 index) {
    ASSERT_MSG(index < CONST_STREAK_ROWS, "index < arrsize(s_streakClass)");
    return &s_streakClass[index];
}

void ConstPairGet(u32 index, u32* first, u32* second) {
    ASSERT_MSG(index < CONST_PAIR_ROWS, "index < arrsize(s_pair)");
    ASSERT(first);
    ASSERT(second);
    *first = s_pair[index].first;
    *second = s_pair[index].second;
}

void ConstStreakSetForTest(const ConstStreak* rows, const ConstPair* pairs) {
    s_streakClass = rows ? rows : s_streakBuiltIn.rows;
    s_pair = pairs ? pairs : s_pairBuiltIn;
}
