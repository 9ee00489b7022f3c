// Test control of the account client's feature entries.
#pragma once

#include "Base/Os/Types.h"

// Gives the account an entry for the feature (replacing one it has).
void AccountCliSetFeatureForTest(u32 accountFeature, u32 total, u32 used);
void AccountCliClearFeaturesForTest();  // the account has no entries again
