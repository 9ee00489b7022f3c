#include "Const/ConstAccount.h"

#include "Base/Os/Err.h"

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
