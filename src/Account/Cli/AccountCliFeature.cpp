#include "Account/Cli/AccountCli.h"
#include "Account/Cli/AccountCliTest.h"

#include "Const/ConstAccount.h"

namespace {

struct FeatureEntry {
    bool present;
    u32  total;
    u32  used;
};

FeatureEntry s_entries[CONST_ACCOUNT_FEATURES];

}  // namespace

u32 AccountCliFeatureGetAvailable(u32 accountFeature) {
    if (accountFeature >= CONST_ACCOUNT_FEATURES)
        return 0;
    const FeatureEntry& entry = s_entries[accountFeature];
    if (!entry.present || entry.used >= entry.total)
        return 0;
    return entry.total - entry.used;
}

void AccountCliSetFeatureForTest(u32 accountFeature, u32 total, u32 used) {
    if (accountFeature < CONST_ACCOUNT_FEATURES)
        s_entries[accountFeature] = {true, total, used};
}

void AccountCliClearFeaturesForTest() {
    for (FeatureEntry& entry : s_entries)
        entry = {};
}
