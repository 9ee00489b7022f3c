// Account client: what the interface asks of the account's features.
//
//   AccountCliFeatureGetAvailable  how many unlocks of a feature the account has left
//
// The entries live in the account client's context (property slot 10, AccountCliContext.h). The
// account client's traffic is not built yet: the account has no feature entries until it lands,
// so every feature has 0 left; tests give the calling thread's account entries (AccountCliTest.h).
// Game thread only.
#pragma once

#include "Base/Os/Types.h"

// The feature's total minus its used count; 0 when none is left or the account has no entry.
u32 AccountCliFeatureGetAvailable(u32 accountFeature);
