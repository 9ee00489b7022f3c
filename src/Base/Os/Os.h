// Platform layer, lowest level: types, assertions, the heap, the lock, system text and paths.
//
//   Types.h     u8 ... u64, i8 ... i64, f32, f64
//   Err.h       ErrAssert, ASSERT
//   Mem.h       MemAlloc, MemRealloc, MemFree, MemSize, OsGetMemoryStatus
//   CritSect.h  CCritSect
//   Path.h      PathSplit, PathMake, PathGetFileName, PathGetExtension, PathIsRelative,
//               PathMakeRelative, PathFromString, PathFromStringInDir, PathGetModulePath,
//               PathGetProgramPath, PathGetOwnModulePath, GetPersonalDir, PathGetTempDir,
//               PathSetCurrentDirToExe
//   PathFile.h  PathCreateDirectory, PathRemoveDirectory, PathFindFiles, PathIsFile,
//               PathDeleteFile, OsGetDiskFreeBytes
//   OsStr.h     OsStrWideToAnsi, OsStrAnsiToWide, OsCmdGetCommandLine
//   OsError.h   ERROR_* codes, OsGetLastError, OsSetLastError, OsFormatError
#pragma once

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsError.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/Path.h"
#include "Base/Os/PathFile.h"
#include "Base/Os/Types.h"
