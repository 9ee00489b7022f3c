/*
 * Maps account features and promotions to text and file ids. Titles, images and the main text
 * start from a promotion's table row, reached through one bounds-checked helper, and certain
 * features override the row's title or text. The remaining promotion lookups depend on the feature
 * alone and are not range-checked; an unlisted feature gets a default.
 */
#include "Const/ConstAccount.h"

#include "Base/Os/Err.h"

namespace {

// Titles and the shared text are the program's; the pictures are ours (none).
const ConstAccountPromotion s_promotion[CONST_ACCOUNT_PROMOTIONS] = {
    {91, 0, 73491},    {92, 0, 73491},    {51763, 0, 73491}, {91, 0, 73491},    {91, 0, 73491},
    {92, 0, 73491},    {51763, 0, 73491}, {57877, 0, 73491}, {82798, 0, 73491}, {82798, 0, 73491},
};

// All access to the table goes through here, so the bound is asserted in one place.
const ConstAccountPromotion& Promotion(u32 promotion) {
    ASSERT_MSG(promotion < CONST_ACCOUNT_PROMOTIONS, "promotion < ACCOUNT_PROMOTIONS");
    return s_promotion[promotion];
}

}  // namespace

u32 ConstAccountGetFeatureTextId(u32 accountFeature) {
    ASSERT_MSG(accountFeature < CONST_ACCOUNT_FEATURES, "accountFeature < ACCOUNT_FEATURES");
    switch (accountFeature) {
        case 1: return 2073;
        case 2:
        case 44: return 2074;
        case 3:
        case 45: return 2075;
        case 4: return 2077;
        case 5: return 2076;
        case 36: return 78987;
        default: return CONST_TEXTSTRS;
    }
}

u32 ConstAccountGetPromotionImage(u32 promotion) {
    return Promotion(promotion).imageFileId;
}

// The row is fetched before the feature is looked at, so a bad promotion asserts even when feature
// 79 would ignore the row.
u32 ConstAccountGetPromotionTitle(u32 promotion, u32 feature) {
    const ConstAccountPromotion& row = Promotion(promotion);
    return feature == 79 ? 82764 : row.titleId;
}

u32 ConstAccountGetPromotionText(u32 promotion, u32 feature) {
    const ConstAccountPromotion& row = Promotion(promotion);
    switch (feature) {
        case 79: return 82766;
        case 81: return 88083;
        case 82: return 88082;
        default: return row.textId;
    }
}

u32 ConstAccountGetPromotionTextA(u32 feature) {
    if (feature == 78)
        return 82404;
    // The range includes both ends: 79 and 97 give 82405, while 98 gives 81955.
    return feature >= 79 && feature <= 97 ? 82405 : 81955;
}

u32 ConstAccountGetPromotionTextB(u32 feature) {
    return feature == 78 ? 82799 : 81953;
}

u32 ConstAccountGetPromotionTextC(u32 feature) {
    return feature == 78 ? 82800 : 81954;
}

u32 ConstAccountGetPromotionFileId(u32 feature) {
    switch (feature) {
        case 79: return 345011;
        case 80: return 344388;
        case 81: return 359267;
        case 82: return 359265;
        default: return 0;
    }
}
