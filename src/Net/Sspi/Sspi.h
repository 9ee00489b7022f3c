// The security-package wrapper of the Windows-integrated portal login: a client or server
// context of a named package with its credential, step and query operations.
//
//   SspiCreate, SspiDestroy        a context object
//   SspiAcquireCredentials         credentials of a domain and user (0 or 48)
//   SspiAcquireDefaultCredentials  the logged-on user's credentials (0 or 48)
//   SspiStep                       one step of the exchange (0, 11 or 48)
//
// No security package of that kind exists on this platform: every credential request answers 48,
// so a context never gets as far as a step.
#pragma once

#include "Base/Os/Types.h"

#include <vector>

struct SspiContext;

SspiContext* SspiCreate(const char* package, u32 client);  // asserts "package"
void         SspiDestroy(SspiContext* context);
u32 SspiAcquireCredentials(SspiContext* context, const char* domain, u32 domainChars, const char* user,
                           u32 userChars, const char* password, u32 passwordChars);
u32 SspiAcquireDefaultCredentials(SspiContext* context);
// Runs one step with the peer's token (none at the first client step); done := 1 when the
// exchange is complete. 48 without credentials.
u32 SspiStep(SspiContext* context, const void* input, u32 inputBytes, std::vector<u8>* output, u32* done);
