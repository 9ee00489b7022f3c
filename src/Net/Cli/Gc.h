// Game-client API of the network client: what is settled before the client starts.
//
//   GcSetAuthServer   overrides the authentication server's address from text
//   GcGetAuthServer   the override, when one was set
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Os/Types.h"

constexpr u16 GC_AUTH_DEFAULT_PORT = 6112;

// Parses text as an IPv4 address with an optional port (default GC_AUTH_DEFAULT_PORT); on
// success logs "AuthSrv (<address:port>)" (severity Perf) and makes it the authentication
// server's address; otherwise the built-in choice stays. Asserts "text".
void GcSetAuthServer(const char16_t* text);
// True with the address set by GcSetAuthServer; false when the built-in choice holds.
bool GcGetAuthServer(NetAddress* addr);
