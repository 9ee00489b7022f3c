// Replacing a whole file on disk so that no reader, and no crash, ever sees it half written.
//
//   OsFileWriteReplace   writes a temporary file beside the target, syncs it, renames it over
//                        the target and syncs the directory
#pragma once

#include "Base/Os/Types.h"

// OsFileWriteReplace flags.
constexpr u32 OS_FILE_WRITE_PRIVATE = 1;  // the file is the user's alone (0600), for what others may not read

// The file at path holds exactly the bytes afterwards, or, on failure, what it held before
// (false, with the system error in OsGetLastError; the temporary file is removed). A process
// killed at any moment leaves the old or the new file under path, never a part of one. The new
// file has the mode a plain new file gets, or the user's alone with OS_FILE_WRITE_PRIVATE.
// Blocks while it writes and syncs.
bool OsFileWriteReplace(const char16_t* path, const void* data, u32 bytes, u32 flags = 0);
