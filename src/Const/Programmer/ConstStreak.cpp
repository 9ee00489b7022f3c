/*
 * Serves streak classes and word pairs by row index from constant tables. Both accessors read
 * through pointers that the test hook can redirect, so a row's content depends on the last call to
 * that hook.
 */
#include "Const/Programmer/ConstStreak.h"

#include "Base/Os/Err.h"
#include "Const/Programmer/ConstProgrammerTest.h"

namespace {

// {segments, fade time, texture file, hue, saturation, value, alpha}
const ConstStreak s_streakBuiltIn[CONST_STREAK_ROWS] = {
    {0, 0.0f, 0, 0, 0, 0, 0},
    {128, 0.1f, 0, 0, -100, 100, 32},  // 1
    {128, 0.1f, 0, 0, -100, 100, 64},  // 2
    {128, 0.3f, 0, 19, 0, -10, 128},  // 3
    {128, 0.3f, 0, 6, 50, 10, 128},  // 4
    {128, 0.2f, 9192, 35, 10, 30, 192},  // 5
    {128, 0.2f, 9192, 0, 0, 0, 192},  // 6
    {128, 0.2f, 85014, 91, 4, -7, 192},  // 7
    {128, 0.2f, 85014, 39, 98, 0, 192},  // 8
    {128, 1.5f, 9192, -120, -120, -120, 200},  // 9
    {128, 0.5f, 0, 46, 20, 125, 100},  // 10
    {128, 1.0f, 9192, -2, 120, 120, 128},  // 11
    {128, 1.0f, 9192, 83, 100, 50, 128},  // 12
    {128, 1.0f, 9192, 33, 100, 50, 128},  // 13
    {128, 1.0f, 9192, 65, 100, 75, 128},  // 14
    {128, 1.0f, 9192, 0, 100, 75, 128},  // 15
    {128, 1.0f, 9192, 10, 100, 58, 128},  // 16
    {128, 1.0f, 9192, 40, 100, 58, 128},  // 17
    {128, 1.0f, 9192, 72, 42, 91, 128},  // 18
    {128, 1.0f, 9192, 50, 100, 78, 128},  // 19
    {128, 1.0f, 9192, 17, 43, 97, 128},  // 20
    {128, 1.0f, 9192, 3, 27, 71, 128},  // 21
};
// Every built-in pair is zero, so ConstPairGet yields 0 and 0 until other rows are installed.
const ConstPair  s_pairBuiltIn[CONST_PAIR_ROWS] = {};

const ConstStreak* s_streakClass = s_streakBuiltIn;
const ConstPair*   s_pair = s_pairBuiltIn;

}  // namespace

// Returns a pointer into the table current at the call; a later table switch does not redirect a
// pointer already handed out.
const ConstStreak* ConstStreakGet(u32 index) {
    ASSERT_MSG(index < CONST_STREAK_ROWS, "index < arrsize(s_streakClass)");
    return &s_streakClass[index];
}

// Both outputs are required, and all checks come before the first write.
void ConstPairGet(u32 index, u32* first, u32* second) {
    ASSERT_MSG(index < CONST_PAIR_ROWS, "index < arrsize(s_pair)");
    ASSERT(first);
    ASSERT(second);
    *first = s_pair[index].first;
    *second = s_pair[index].second;
}

// The arrays are not copied and their length is not checked, so they need 22 and 23 rows and must
// stay alive while installed.
void ConstStreakSetForTest(const ConstStreak* rows, const ConstPair* pairs) {
    s_streakClass = rows ? rows : s_streakBuiltIn;
    s_pair = pairs ? pairs : s_pairBuiltIn;
}
