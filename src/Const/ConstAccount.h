// Account texts: the names of the account features.
//
//   CONST_ACCOUNT_FEATURES        account feature numbers 0..131
//   ConstAccountGetFeatureTextId  the text id of a feature's name
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_ACCOUNT_FEATURES = 132;
constexpr u32 CONST_TEXTSTRS = 100298;  // the "no text" id of the constant tables

// The feature's name text: 1 → 2073; 2 and 44 → 2074; 3 and 45 → 2075; 4 → 2077; 5 → 2076;
// 36 → 78987; any other feature has no name (100298). Asserts "accountFeature < ACCOUNT_FEATURES".
u32 ConstAccountGetFeatureTextId(u32 accountFeature);
