// The user's runtime folder, where the program's locks lie.
#pragma once

#include "Base/Os/Types.h"

// $XDG_RUNTIME_DIR when it is a private folder of this user, else a private folder of ours in
// the temporary folder (made on first use). A lock in a folder that others may write could be
// taken or removed by them. False (errno set) when neither can be had.
bool OsGetRuntimeDir(char* out, u32 outBytes);
