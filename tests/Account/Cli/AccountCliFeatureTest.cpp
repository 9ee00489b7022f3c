/*
 * Switches between two property contexts to show that feature counts are written to, read from and
 * cleared in the current one only.
 */
#include "Account/Cli/AccountCli.h"
#include "Account/Cli/AccountCliContext.h"
#include "Account/Cli/AccountCliTest.h"

#include "Base/Rtl/Prop.h"

#include <gtest/gtest.h>

// Each property context has its own account entries, made with it in slot 10 and freed with it.
TEST(AccountCliFeature, EntriesBelongToTheThreadsContext) {
    PropContext* first = PropContextCreate(0);
    PropContext* second = PropContextCreate(0);
    ASSERT_NE(first->slot[PROP_SLOT_ACCOUNT], nullptr);
    PropContextSet(first);
    AccountCliSetFeatureForTest(40, 5, 2);
    AccountCliSetFeatureForTest(3, 1, 0);
    AccountCliSetFeatureForTest(40, 6, 2);  // replaces
    AccountCliSetFeatureForTest(7, 2, 9);   // more used than owned
    EXPECT_EQ(AccountCliFeatureGetAvailable(40), 4u);
    EXPECT_EQ(AccountCliFeatureGetAvailable(3), 1u);
    // Feature 7 has 2 owned and 9 used, so available stops at 0 instead of wrapping as an unsigned
    // 2 - 9 would.
    EXPECT_EQ(AccountCliFeatureGetAvailable(7), 0u);
    EXPECT_EQ(AccountCliFeatureGetAvailable(8), 0u);
    const TArray<AcctCliFeature>& features = AcctCliGetContext()->m_features;
    // Four sets leave three entries, ordered by feature number: 40, 3, 40, 7 ends as 3, 7, 40.
    ASSERT_EQ(features.Count(), 3u);
    EXPECT_EQ(features[0].feature, 3u);
    EXPECT_EQ(features[1].feature, 7u);
    EXPECT_EQ(features[2].feature, 40u);
    PropContextSet(second);
    EXPECT_EQ(AccountCliFeatureGetAvailable(40), 0u);
    PropContextSet(first);
    AccountCliClearFeaturesForTest();
    EXPECT_EQ(AccountCliFeatureGetAvailable(40), 0u);
    // Gives the first context an entry to hold when it is destroyed.
    AccountCliSetFeatureForTest(40, 1, 0);
    PropContextSet(nullptr);
    PropContextDestroy(first);
    PropContextDestroy(second);
}
