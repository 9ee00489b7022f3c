// Test control of the account client.
#pragma once

#include "Base/Os/Types.h"

// Gives the account an entry for the feature (replacing one it has).
void AccountCliSetFeatureForTest(u32 accountFeature, u32 total, u32 used);
void AccountCliClearFeaturesForTest();  // the account has no entries again
// Sends the account client's UI messages to proc instead of the frames (null: the frames again).
void AccountCliSetBroadcastProcForTest(void (*proc)(u32 msgId, const void* p1));
