// Reading a whole small file at once (response files, settings written by hand).
//
//   OsFileReadAll   the bytes of a file, up to a limit
//
// The asynchronous files and the archive have their own layers; this is the plain blocking
// read for the few files that the program takes in before those layers run.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

// Replaces data's contents with the file's bytes. False, with the system error in
// OsGetLastError, when the path cannot be opened or read, names a directory, or the file holds
// more than maxBytes bytes (then the error is EFBIG). Blocks while it reads.
bool OsFileReadAll(const char16_t* path, u32 maxBytes, TArray<u8>* data);
