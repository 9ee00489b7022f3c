// Test control of the streak, pair and costume tables.
#pragma once

#include "Const/Programmer/ConstCostume.h"
#include "Const/Programmer/ConstStreak.h"

// Replace the rows (the full count of each table; null restores the built-in rows).
void ConstStreakSetForTest(const ConstStreak* rows, const ConstPair* pairs);
void ConstCostumeSetForTest(const ConstCostumeBody* bodies, const ConstCostumeHat* hats);
