// Test control of the network client: seams for tests and fuzz targets only.
//
//   GcTestConnReset        forgets the fixed address, the lookup's addresses and the preferred
//                          address (the manager must be stopped and drained)
//   GcTestSetClock         the seconds clock that ages the remembered server address
//   GcTestSetNextTransId   the id the next transaction takes
//   GcTestAuthReset        forgets what the authentication commands keep for the process (the
//                          machine id, the remembered address, the language); no session alive
//   GcTestGameReset        forgets the client report's id and the ping history
//   GcTestSetSecretProc    sees each connection's key-agreement secret as it is drawn
#pragma once

#include "Base/Os/Types.h"

void GcTestConnReset();
void GcTestSetClock(u32 (*seconds)());  // null restores TimeGetSeconds
void GcTestSetNextTransId(u32 next);
void GcTestAuthReset();
void GcTestGameReset();
void GcTestSetSecretProc(void (*proc)(const u8* secret));  // null removes it; called under the manager's lock
