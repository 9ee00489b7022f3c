// The process-wide random pool of the network client: the secrets of the key agreements, the
// seeds of the connection layer and the client nonces of the account commands.
//
//   GmRandomBytes   mixes the caller's bytes into the pool, then XORs fresh random bytes in
//   GmRandomWord    the same for exactly 4 bytes
//
// The pool (20 bytes) still gathers the callers' bytes, the clocks and the I/O counters and is
// stirred with SHA-1 on every use, but the bytes handed out come from the system's generator
// (getrandom), so an output never depends on the pool's predictable start.
#pragma once

#include "Base/Os/Types.h"

void GmRandomBytes(u32 bytes, void* buffer);  // bytes >= 1; buffer's contents are mixed in, then XORed with random bytes
void GmRandomWord(void* buffer);              // 4 bytes
