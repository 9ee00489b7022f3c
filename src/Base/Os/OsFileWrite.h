// Replacing a whole file on disk so that no reader, and no crash, ever sees it half written.
//
//   OsFileWriteReplace   writes a temporary file beside the target, syncs it, renames it over
//                        the target and syncs the directory
#pragma once

#include "Base/Os/Types.h"

// The file at path holds exactly the bytes afterwards, or, on failure, what it held before
// (false, with the system error in OsGetLastError; the temporary file is removed). A process
// killed at any moment leaves the old or the new file under path, never a part of one. Blocks
// while it writes and syncs.
bool OsFileWriteReplace(const char16_t* path, const void* data, u32 bytes);
