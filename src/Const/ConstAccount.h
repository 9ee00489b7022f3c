// Account texts: the names of the account features and the texts and pictures of promotions.
//
//   CONST_ACCOUNT_FEATURES        account feature numbers 0..131
//   ConstAccountGetFeatureTextId  the text id of a feature's name
//   ConstAccountGetPromotion...   a promotion's picture, title and text (the feature is the one it offers)
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_ACCOUNT_FEATURES = 132;
constexpr u32 CONST_ACCOUNT_PROMOTIONS = 10;
constexpr u32 CONST_TEXTSTRS = 100298;  // the "no text" id of the constant tables

struct ConstAccountPromotion {
    u32 titleId;
    u32 imageFileId;
    u32 textId;
};

// The feature's name text: 1 → 2073; 2 and 44 → 2074; 3 and 45 → 2075; 4 → 2077; 5 → 2076;
// 36 → 78987; any other feature has no name (100298). Asserts "accountFeature < ACCOUNT_FEATURES".
u32 ConstAccountGetFeatureTextId(u32 accountFeature);

// Each asserts "promotion < ACCOUNT_PROMOTIONS".
u32 ConstAccountGetPromotionImage(u32 promotion);
u32 ConstAccountGetPromotionTitle(u32 promotion, u32 feature);  // 82764 for feature 79
u32 ConstAccountGetPromotionText(u32 promotion, u32 feature);   // 82766 for 79, 88083 for 81, 88082 for 82
// By the offered feature alone.
u32 ConstAccountGetPromotionTextA(u32 feature);   // 82404 for 78, 82405 for 79..97, else 81955
u32 ConstAccountGetPromotionTextB(u32 feature);   // 82799 for 78, else 81953
u32 ConstAccountGetPromotionTextC(u32 feature);   // 82800 for 78, else 81954
u32 ConstAccountGetPromotionFileId(u32 feature);  // 79, 80, 81, 82 have pictures; else 0
